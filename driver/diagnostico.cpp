#include "driver/diagnostico.h"

#include <string>
#include <vector>

#include "command_file/tablas.h"
#include "driver/despacho.h"
#include "driver/globales.h"

diagnostico::diagnostico(informe* inf) : inf_(inf) {
  fc.tras_linea = [this] { TrasLinea(); };
}

diagnostico::~diagnostico() { fc.tras_linea = nullptr; }

void diagnostico::Empieza() {
  empezado_ = true;
  for (const st_pendiente& p : pendientes_) UnaVez(p.linea, p.error, p.mensaje);
  pendientes_.clear();
}

void diagnostico::UnaVez(long linea, bool error, const std::string& texto) {
  // A strict run stops at every doubt about the script.
  const std::string mensaje =
      estricto_ && !error ? texto + " (--strict)" : texto;
  error = error || estricto_;
  if (leyendo_ && error && motivo_linea_.empty()) motivo_linea_ = mensaje;
  if (!empezado_) {
    pendientes_.push_back({linea, error, mensaje});
    return;
  }
  // A one-line run's command stands on one line per FILE: told once.
  if (!dichos_.insert({inf_->Mostrada(linea), mensaje}).second) return;
  if (error) {
    inf_->Error(linea, mensaje);
  } else {
    inf_->Aviso(linea, mensaje);
  }
}

void diagnostico::TrasLinea() {
  motivo_linea_.clear();
  previos_ = inf_->errores();
  leyendo_ = true;
  DiceLinea();
  leyendo_ = false;
}

void diagnostico::DiceLinea() {
  const long linea = long(fc.inicio_orden) + 1;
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
      // A "#" remark, as in shell and many configuration files, is still an
      // unknown word here; the hint names the remark this language has.
      UnaVez(linea, true,
             "unknown keyword '" + fc.desconocida + "'" +
                 (fc.desconocida[0] == '#'
                      ? ": a remark starts with ' in the first column"
                  : fc.desconocida.starts_with("{{")
                      ? ": a parameter stands only in an argument, never "
                        "for the keyword"
                      : ""));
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
    UnaVez(linea, true, MotivoReservado(fc.codigo));
    return;
  }
  const std::string rechazo = MotivoRechazo(fc);
  if (!rechazo.empty()) {
    UnaVez(linea, true, rechazo);
    return;
  }
  for (int i : ArgumentosSobrantes(fc)) {
    UnaVez(
        linea, false,
        orden + ": argument " + std::to_string(i + 1) + " '" + fc.Arg(i) +
            "' is not used" +
            (fc.EsLiteral(i) ? " (a parameter's value is never a flag)" : ""));
  }
}

void diagnostico::Antes() {
  linea_ = long(fc.inicio_orden) + 1;
  hallado_ = fc.retorno != -1 ? Muestra(PartesDe(fe.nombre, fe.ruta_sistema))
                              : std::string();
}

void diagnostico::Espera(int64_t plazo) {
  inf_->Aviso(linea_, PalabraInforme(fc.codigo) + ": waiting for " +
                          Muestra(PartesDe(fe.nombre, fe.ruta_sistema)) +
                          ", locked by another process (for up to " +
                          std::to_string(plazo) +
                          (plazo == 1 ? " second)" : " seconds)"));
}

void diagnostico::Despues(Resultado* resultado) {
  Resultado& r = *resultado;
  const int16_t codigo = fc.codigo;
  // What it met besides its result: a batch's next file that does not
  // load, the entries a search left out.
  for (const Resultado::Nota& n : r.notas) {
    if (n.error) {
      inf_->Error(linea_, n.texto);
    } else {
      inf_->Aviso(linea_, n.texto);
    }
  }
  // A REPEAT that opened no block, refused or failed: the ENDREPEAT that
  // then finds none open names it.
  if (codigo == kCodRepetir && r.codigo != 1) {
    repetir_fallido_ = linea_;
  }
  // Done, a no-op, refused (told when it was read), or a reason that
  // memory did not suffice to make.
  if (r.codigo != 0 || r.tipo != TipoResultado::kError || r.motivo.empty()) {
    return;
  }
  if (codigo == kCodFinRepetir) {
    // Told once for the line, naming the REPEAT whose block this
    // ENDREPEAT would have closed, where one failed.
    if (repetir_fallido_ > 0) {
      r.motivo += " (the REPEAT of line " + std::to_string(repetir_fallido_) +
                  " opened none)";
      repetir_fallido_ = 0;
    }
    UnaVez(linea_, true, r.motivo);
  } else if (r.de_linea) {
    UnaVez(linea_, true, r.motivo);
  } else if (!hallado_.empty() && codigo != kCodCargaTodo &&
             codigo != kCodGuardaTodo && codigo != kCodCarga) {
    // Inside a batch the same line fails for some files and not for
    // others: the error names the file it was about.  FOREACH, SAVEEACH
    // and LOAD name theirs already.
    inf_->Error(linea_, hallado_ + ": " + r.motivo);
  } else {
    inf_->Error(linea_, r.motivo);
  }
}
