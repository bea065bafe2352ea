#include "driver/diagnostico.h"

#include <string>
#include <vector>

#include "command_file/tablas.h"
#include "driver/despacho.h"
#include "driver/globales.h"
#include "edited_file/memoria.h"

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
  if (resultado != 0) return;  // done, or refused (told when it was read)
  const std::string orden = PalabraInforme(codigo);
  const bool sin_memoria = FallosMemoria() != fallos_memoria_;
  switch (tipo) {
    case TipoDiagnostico::kCarga:
      inf_->Error(linea_, ConMotivoFichero(orden + " " + fc.Arg(0),
                                           MotivoFallo(fc, fe)));
      return;
    case TipoDiagnostico::kBusqueda: {
      // The search failed, or its first file did not load.  Nothing
      // matched: no file to load, no error.
      const platform::ErrorSistema e =
          fc.retorno == -1 ? fc.busqueda.Error() : fe.error;
      if (fc.retorno == -1 && e.numero == 0) return;
      std::string que = orden + " " + fc.Arg(0);
      if (fc.retorno != -1) {
        inf_->Error(linea_, ConMotivoFichero(que + ": " + fe.nombre, e));
        return;
      }
      inf_->Error(linea_, ConMotivo(que, e));
      return;
    }
    case TipoDiagnostico::kGrabacion:
      if (!cargado_) {
        inf_->Error(linea_, orden + ": no file is loaded");
      } else {
        inf_->Error(
            linea_,
            ConMotivoFichero(
                orden + " " + (fc.nargs > 0 ? fc.Arg(0) : fe.nombre.c_str()),
                fe.error));
      }
      return;
    case TipoDiagnostico::kLote:
      if (!lote_) {
        inf_->Error(linea_, orden + ": no FOREACH batch is running");
      } else if (!cargado_) {
        inf_->Error(linea_, orden + ": no file is loaded");
      } else {
        inf_->Error(linea_,
                    ConMotivo(orden + " " + fc.destino_lote, fc.error_lote));
      }
      return;
    case TipoDiagnostico::kDirectorio:
      inf_->Error(linea_,
                  ConMotivo(orden + " " + fc.Arg(0), MotivoFallo(fc, fe)));
      return;
    case TipoDiagnostico::kComun:
      break;
  }
  if (EditaTexto(codigo) && !cargado_) {
    inf_->Error(linea_, orden + ": no file is loaded");
  } else if (sin_memoria) {
    inf_->Error(linea_, orden + ": out of memory");
  }
}
