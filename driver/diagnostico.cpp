#include "driver/diagnostico.h"

#include <string>
#include <vector>

#include "command_file/pilacom.h"
#include "command_file/tablas.h"
#include "driver/despacho.h"
#include "driver/globales.h"
#include "edited_file/memoria.h"
#include "platform/ascii.h"

namespace {

// "LOAD php.nii: No such file or directory"; without the reason when the
// failure was none of the system's.
std::string ConMotivo(const std::string& que, const platform::ErrorSistema& e) {
  return e.numero != 0 ? que + ": " + e.Texto() : que;
}

// The same for what the edited file's last load or save did: its own
// reason first (a UTF-16 file that is not UTF-16, a NUL in the file),
// else the system's.
std::string ConMotivoFichero(const std::string& que,
                             const platform::ErrorSistema& e) {
  return fe.fallo.empty() ? ConMotivo(que, e) : que + ": " + fe.fallo;
}

// The section and key commands, which refuse a name that cannot be
// written with the rule in fe.fallo.
bool DeSecciones(int16_t codigo) {
  return codigo == kCodInsertaValor || codigo == kCodEliminaClave ||
         codigo == kCodEliminaSeccion || codigo == kCodInsertaSeccion ||
         codigo == kCodAnadeValor || codigo == kCodImprimeClave;
}

// A reason that a failure left untold: memory that ran out (the failed
// allocation gives no errno of its own when it threw).
std::string SinMotivo(const std::string& dicho, const std::string& que,
                      bool sin_memoria) {
  return dicho == que && sin_memoria ? que + ": out of memory" : dicho;
}

// Why REPEAT, whose count argument is `cuenta`, opened no block.
std::string MotivoRepetir(const std::string& orden, const char* cuenta) {
  int64_t n = 0;
  const std::string que = orden + " " + cuenta;
  if (!platform::Numero64(cuenta, &n)) {
    return que + ": the count is beyond 64 bits";
  }
  if (n < 0) return que + ": a negative count opens no block";
  return que + ": " + std::to_string(pilacom::kMaximo) +
         " blocks are open already, the most there can be";
}

}  // namespace

diagnostico::diagnostico(informe* inf) : inf_(inf) {
  fc.tras_linea = [this] { TrasLinea(); };
}

diagnostico::~diagnostico() { fc.tras_linea = nullptr; }

void diagnostico::Empieza() {
  empezado_ = true;
  for (const st_pendiente& p : pendientes_) UnaVez(p.linea, p.error, p.mensaje);
  pendientes_.clear();
}

void diagnostico::UnaVez(long linea, bool error, const std::string& mensaje) {
  if (!empezado_) {
    pendientes_.push_back({linea, error, mensaje});
    return;
  }
  if (!dichos_.insert({linea, mensaje}).second) return;
  if (error) {
    inf_->Error(linea, mensaje);
  } else {
    inf_->Aviso(linea, mensaje);
  }
}

void diagnostico::TrasLinea() {
  const long linea = long(fc.ncomando) + 1;
  if (fc.con_nulo) {
    UnaVez(linea, true, "the line holds a NUL byte: it is not run");
    return;
  }
  if (!fc.desconocida.empty()) {
    // An indented remark is skipped like any line without a keyword, but
    // it is what the writer meant: a warning, not an error.
    if (fc.desconocida[0] == '\'') {
      UnaVez(linea, false,
             "a remark starts with ' in the first column: this line is "
             "skipped");
    } else {
      UnaVez(linea, true, "unknown keyword '" + fc.desconocida + "'");
    }
    return;
  }
  if (fc.codigo == 0 || fc.codigo == kCodFin) return;
  const std::string orden = PalabraInforme(fc.codigo);
  if (fc.sin_cerrar > 0) {
    UnaVez(linea, false,
           orden + ": argument " + std::to_string(fc.sin_cerrar) +
               " opens a quote with '" + fc.comilla +
               "' that is not closed: it runs to the end of the line");
  }
  if (Reservado(fc.codigo)) {
    UnaVez(linea, true, orden + " is a reserved keyword: it does nothing");
    return;
  }
  const std::string rechazo = MotivoRechazo(fc);
  if (!rechazo.empty()) {
    UnaVez(linea, true, rechazo);
    return;
  }
  for (int i : ArgumentosSobrantes(fc)) {
    UnaVez(linea, false,
           orden + ": argument " + std::to_string(i + 1) + " '" + fc.Arg(i) +
               "' is not used");
  }
}

void diagnostico::Antes() {
  linea_ = long(fc.ncomando) + 1;
  cargado_ = fe.texto != nullptr;
  lote_ = fc.retorno != -1;
  fallos_memoria_ = FallosMemoria();
}

void diagnostico::Espera(int64_t plazo) {
  inf_->Aviso(linea_, PalabraInforme(fc.codigo) + ": waiting for " + fe.nombre +
                          ", locked by another process (for up to " +
                          std::to_string(plazo) +
                          (plazo == 1 ? " second)" : " seconds)"));
}

void diagnostico::Despues(int16_t resultado) {
  const int16_t codigo = fc.codigo;
  const TipoDiagnostico tipo = TipoDiagnosticoDe(codigo);
  // SAVEEACH loads the batch's next file whatever became of its save.
  if (tipo == TipoDiagnostico::kLote && lote_ && fc.retorno != -1 &&
      fe.texto == nullptr) {
    inf_->Error(linea_,
                ConMotivoFichero(PalabraInforme(codigo) + ": the next file " +
                                     fe.nombre + " cannot be loaded",
                                 fe.error));
  }
  // A FOREACH that searched: every matching entry it had to leave out, each
  // time it searches.
  if (codigo == kCodCargaTodo && resultado != -1) {
    for (const auto& o : fc.busqueda.Omitidos()) {
      inf_->Aviso(linea_,
                  ConMotivo(PalabraInforme(codigo) + " " + fc.Arg(0) + ": " +
                                fc.prefijo + o.nombre + " is left out",
                            o.error));
    }
  }
  // A REPEAT that opened no block, refused or failed: the ENDREPEAT that
  // then finds none open names it.
  if (codigo == kCodRepetir && resultado != 1) repetir_fallido_ = linea_;
  if (resultado != 0) return;  // done, or refused (told when it was read)
  const std::string orden = PalabraInforme(codigo);
  const bool sin_memoria = FallosMemoria() != fallos_memoria_;
  switch (tipo) {
    case TipoDiagnostico::kCarga: {
      const std::string que = orden + " " + fc.Arg(0);
      inf_->Error(linea_, SinMotivo(ConMotivoFichero(que, MotivoFallo(fc, fe)),
                                    que, sin_memoria));
      return;
    }
    case TipoDiagnostico::kBusqueda: {
      // The search failed, or its first file did not load.  Nothing
      // matched: no file to load, no error.
      const platform::ErrorSistema e =
          fc.retorno == -1 ? fc.busqueda.Error() : fe.error;
      if (fc.retorno == -1 && e.numero == 0) return;
      std::string que = orden + " " + fc.Arg(0);
      if (fc.retorno != -1) {
        que += ": " + fe.nombre;
        inf_->Error(linea_,
                    SinMotivo(ConMotivoFichero(que, e), que, sin_memoria));
        return;
      }
      inf_->Error(linea_, SinMotivo(ConMotivo(que, e), que, sin_memoria));
      return;
    }
    case TipoDiagnostico::kGrabacion:
      if (!cargado_) {
        inf_->Error(linea_, orden + ": no file is loaded");
      } else {
        const std::string que =
            orden + " " + (fc.nargs > 0 ? fc.Arg(0) : fe.nombre.c_str());
        inf_->Error(linea_, SinMotivo(ConMotivoFichero(que, fe.error), que,
                                      sin_memoria));
      }
      return;
    case TipoDiagnostico::kLote:
      if (!lote_) {
        inf_->Error(linea_, orden + ": no FOREACH batch is running");
      } else if (!cargado_) {
        inf_->Error(linea_, orden + ": no file is loaded");
      } else {
        const std::string que = orden + " " + fc.destino_lote;
        inf_->Error(linea_,
                    SinMotivo(ConMotivo(que, fc.error_lote), que, sin_memoria));
      }
      return;
    case TipoDiagnostico::kDirectorio: {
      const std::string que = orden + " " + fc.Arg(0);
      inf_->Error(linea_, SinMotivo(ConMotivo(que, MotivoFallo(fc, fe)), que,
                                    sin_memoria));
      return;
    }
    case TipoDiagnostico::kComun:
      break;
  }
  // The commands whose failure has a reason of their own.
  switch (codigo) {
    case kCodRepetir:
      UnaVez(linea_, true, MotivoRepetir(orden, fc.Arg(0)));
      return;
    case kCodFinRepetir: {
      // Told once for the line, naming the REPEAT whose block this
      // ENDREPEAT would have closed, where one failed.
      std::string m = orden + ": no REPEAT block is open";
      if (repetir_fallido_ > 0) {
        m += " (the REPEAT of line " + std::to_string(repetir_fallido_) +
             " opened none)";
        repetir_fallido_ = 0;
      }
      UnaVez(linea_, true, m);
      return;
    }
    case kCodEliminaNumero:
    case kCodAntesNumero:
    case kCodDespuesNumero: {
      int64_t n = 0;
      if (!platform::Numero64(fc.Arg(0), &n)) {
        UnaVez(linea_, true,
               orden + " " + fc.Arg(0) + ": the line number is beyond 64 bits");
        return;
      }
      break;
    }
    default:
      break;
  }
  if (EditaTexto(codigo) && !cargado_) {
    inf_->Error(linea_, orden + ": no file is loaded");
  } else if (sin_memoria) {
    inf_->Error(linea_, orden + ": out of memory");
  } else if (DeSecciones(codigo) && !fe.fallo.empty()) {
    // A name no line can be written with: the line's own fault, told once.
    UnaVez(linea_, true, orden + ": " + fe.fallo);
  }
}
