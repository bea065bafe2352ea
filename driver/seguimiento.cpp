#include "driver/seguimiento.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "command_file/tablas.h"
#include "driver/despacho.h"
#include "driver/globales.h"
#include "platform/ascii.h"
#include "platform/sistema.h"

seguimiento::~seguimiento() {
  Confirma();
  // The edited file and the output channel outlive the run's state.
  if (fe.guardado == &guardado_) fe.guardado = nullptr;
  sal.aplaza = nullptr;
  if (inf_ != nullptr) {
    inf_->copia = nullptr;
    inf_->aplaza = nullptr;
  }
}

namespace {

// Where a backup stands, as the report names it: beside the target as the
// script named it (`junto`), or where a link at the target's last part led
// the save.
st_ruta RutaRespaldo(const st_ruta& destino, const std::string& respaldo,
                     bool junto) {
  if (!junto) return PartesDe(respaldo, respaldo);
  const size_t barra = respaldo.rfind('/');
  return {destino.carpeta,
          respaldo.substr(barra == std::string::npos ? 0 : barra + 1)};
}

}  // namespace

bool seguimiento::Prepara(const st_opciones& o, informe* inf,
                          std::string* error) {
  inf_ = inf;
  guardado_.ensayo = o.simulacion;
  guardado_.diferencias = o.diferencias;
  guardado_.sincroniza = !o.sin_sincronizar;
  guardado_.cierres = &cierres_;
  guardado_.espera.plazo = o.espera_cerrojo;
  guardado_.respaldo = o.respaldo;
  informe_ = o.informe;
  // The command line was checked: the command splits.
  std::string sin_uso;
  if (!o.validacion.empty() && comprobador_.Prepara(o.validacion, &sin_uso)) {
    guardado_.comprobador = &comprobador_;
  }
  comprobadores_.resize(o.validaciones_por.size());
  guardado_.comprobadores.clear();
  for (size_t k = 0; k < o.validaciones_por.size(); ++k) {
    if (comprobadores_[k].Prepara(o.validaciones_por[k].second, &sin_uso)) {
      guardado_.comprobadores.emplace_back(o.validaciones_por[k].first,
                                           &comprobadores_[k]);
    }
  }
  estricto_ = o.estricto;
  // The saves a batch or a strict run holds at once take descriptors: the
  // soft limit is raised as far as the system lets, and they are given
  // what the run does not keep for its own (standard streams, the script,
  // the log and report, the file being loaded and saved, a check's pipes).
  constexpr uint64_t kPropios = 16;
  const uint64_t limite = platform::AlzaLimiteFicheros();
  const uint64_t libres =
      limite > 2 * kPropios ? limite - kPropios : limite / 2;
  if (o.estricto && !o.simulacion) {
    lote_ = std::make_unique<platform::Lote>(true);
    lote_->Limita(libres);
    guardado_.lote = lote_.get();
  }
  // A dry run writes nothing, so it keeps no other run waiting: it waits
  // only for a run that is writing the file, and reads it whole.
  guardado_.espera.compartido = o.simulacion;
  // A diff follows the output lines so far on the console, on a line of
  // its own after a row of progress dots.
  guardado_.salida = [](std::string_view d) {
    sal.CierraFila();
    sal.avance.Borra();
    std::fwrite(d.data(), 1, d.size(), sal.consola);
    std::fflush(sal.consola);
  };
  // The output lines so far come out before a save writes, so that a save
  // into the run's own output lands after them.
  guardado_.antes = [] {
    std::fflush(stdout);
    std::fflush(sal.consola);
    sal.Vacia();
  };
  fe.guardado = &guardado_;
  // A batch's saves are committed in groups, overlapping the next files'
  // work (a dry run writes nothing; a diff is told as its save writes).
  if (!o.simulacion && !o.diferencias) {
    grupo_ =
        std::make_unique<platform::Grupo>(!o.sin_sincronizar, true, &cierres_);
    grupo_->Limita(libres);
    guardado_.grupo = grupo_.get();
    guardado_.confirma = [this] { Confirma(); };
    auto aplaza = [this](std::function<void()> f) {
      return Aplaza(std::move(f));
    };
    sal.aplaza = aplaza;
    inf->aplaza = aplaza;
    json_.aplaza = aplaza;
  }
  if (!o.json.empty()) {
    errno = 0;
    if (!json_.Abre(o.json)) {
      *error = "report file " + o.json +
               " cannot be opened: " + std::strerror(errno);
      return false;
    }
    inf->copia = [this](long linea, bool es_error, const std::string& m) {
      json_.Diagnostico(linea, es_error, m);
    };
  }
  return true;
}

void seguimiento::SalidasPropias() {
  // Each descriptor is looked at once: the file behind it stays the same.
  guardado_.propios.clear();
  auto propio = [&](int fd) {
    struct stat st;
    if (platform::ConsultaAbierto(fd, &st) != 0) return false;
    guardado_.propios.push_back({fd, platform::IdentidadDe(st)});
    return true;
  };
  propio(STDOUT_FILENO);
  if (sal.fichero >= 0 && propio(sal.fichero)) {
    fc.propios.push_back(guardado_.propios.back().id);
  }
  // Nor does it pick up the JSON report, which a batch edit would break.
  struct stat st;
  if (json_.Abierto() &&
      platform::ConsultaAbierto(json_.Descriptor(), &st) == 0) {
    fc.propios.push_back(platform::IdentidadDe(st));
    guardado_.vedados = {platform::IdentidadDe(st)};
  }
}

void seguimiento::AntesComando() {
  despachado_ = true;
  en_tanda_ = fc.retorno != -1;
  const int16_t codigo = fc.codigo;
  if (codigo != kCodGuardaTodo && !EditaTexto(codigo)) Confirma();
  guardado_.agrupa = codigo == kCodGuardaTodo && en_tanda_;
}

bool seguimiento::Aplaza(std::function<void()> f) {
  if (reproduce_ || cola_.empty()) return false;
  cola_.push_back({std::move(f), {}});
  return true;
}

void seguimiento::Vacia() {
  if (grupo_ != nullptr) grupo_->Recoge(&hechos_);
  reproduce_ = true;
  while (!cola_.empty()) {
    Pieza p = std::move(cola_.front());
    if (p.guardado) {
      if (hechos_.empty()) {
        cola_.front() = std::move(p);
        break;
      }
      const platform::Grupo::Hecho h = hechos_.front();
      hechos_.pop_front();
      cola_.pop_front();
      p.guardado(h);
    } else {
      cola_.pop_front();
      p.dicho();
    }
  }
  reproduce_ = false;
}

void seguimiento::Confirma() {
  if (grupo_ == nullptr) return;
  grupo_->Confirma();
  Vacia();
}

void seguimiento::TrasPendiente(long linea, bool linea_informe) {
  despachado_ = false;
  const clguardado::Registro r = guardado_.Ultimo();
  guardado_.Olvida();
  const int16_t codigo = fc.codigo;
  const std::string orden = PalabraInforme(codigo);
  const std::string bien = linea_informe ? LineaInforme(fc, 1) : "";
  const std::string mal = linea_informe ? LineaInforme(fc, 0) : "";
  const st_ruta destino = PartesDe(r.destino, guardado_.Sistema());
  const std::string que = orden + " " + Muestra(destino);
  // As TrasComando: SAVEEACH drops the text for the batch's next file; a
  // failed save then drops its edits unsaved.
  const bool suelta = en_tanda_ && fc.retorno != -1;
  std::string aviso;
  if (suelta && sin_guardar_) {
    aviso = orden + ": the edits of " + editado_ +
            " are dropped, never saved (the last at " +
            inf_->Lugar(ultima_edicion_) + ")";
  }
  if (suelta) sin_guardar_ = false;
  std::vector<std::string> args;
  for (int i = 0; i < fc.nargs; ++i) args.emplace_back(fc.Arg(i));
  const bool hay_texto = fe.texto != nullptr;
  const st_ruta fichero = PartesDe(fe.nombre, fe.ruta_sistema);
  cola_.push_back(
      {{}, [=, this](const platform::Grupo::Hecho& h) {
         regjson::Fallo fallo;
         if (!h.bien) {
           fallo.motivo = ConMotivo(que, h.error);
           inf_->Error(linea, fallo.motivo);
         }
         if (linea_informe) sal.Print((h.bien ? bien : mal).c_str());
         if (!h.bien && !aviso.empty()) SinGuardar(linea, aviso);
         if (h.bien && !suelta) sin_guardar_ = false;
         if (h.bien) inf_->Cambio(destino);
         Apartados(linea, que, h.apartados);
         Quitados(linea, que, r.quitados);
         st_ruta respaldo;
         if (h.bien && !h.respaldo.empty()) {
           respaldo = RutaRespaldo(destino, h.respaldo, h.respaldo_junto);
           Respaldado(respaldo);
         }
         if (json_.Abierto()) {
           regjson::Guardado g{destino, h.bien, guardado_.respaldo, respaldo};
           json_.Comando(inf_->Mostrada(linea), orden, args,
                         h.bien ? nullptr : &fallo,
                         hay_texto ? &fichero : nullptr, &g, nullptr);
         }
       }});
  // The batch's last file: its group commits now.
  if (fc.retorno == -1) {
    Confirma();
  } else {
    Vacia();
  }
}

void seguimiento::TrasComando(long linea, const Resultado& resultado) {
  if (despachado_ && inf_ != nullptr) {
    despachado_ = false;
    const int16_t codigo = fc.codigo;
    if ((codigo == kCodGraba || codigo == kCodGuardaTodo) &&
        resultado.codigo == 1) {
      sin_guardar_ = false;
    }
    // LOAD and FOREACH drop the text before anything else, even when they
    // then fail; SAVEEACH drops it for the batch's next file.
    const bool suelta =
        codigo == kCodCarga || codigo == kCodCargaTodo
            ? resultado.codigo != -1
            : codigo == kCodGuardaTodo && en_tanda_ && fc.retorno != -1;
    if (suelta && sin_guardar_) {
      std::string orden = PalabraInforme(codigo);
      if (codigo != kCodGuardaTodo) orden += std::string(" ") + fc.Arg(0);
      SinGuardar(linea, orden + ": the edits of " + editado_ +
                            " are dropped, never saved (the last at " +
                            inf_->Lugar(ultima_edicion_) + ")");
      sin_guardar_ = false;
    }
    // PRINTKEY and the like work on the loaded text but only read it.
    if (EditaTexto(codigo) && !SoloLee(codigo) && resultado.codigo == 1) {
      sin_guardar_ = true;
      editado_ = Muestra(PartesDe(fe.nombre, fe.ruta_sistema));
      ultima_edicion_ = linea;
    }
  }
  const clguardado::Registro& r = guardado_.Ultimo();
  const st_ruta destino =
      r.intentado ? PartesDe(r.destino, guardado_.Sistema()) : st_ruta();
  if (r.intentado && r.cambiado) inf_->Cambio(destino);
  if (r.intentado) {
    Apartados(linea, PalabraInforme(fc.codigo) + " " + Muestra(destino),
              r.apartados);
    Quitados(linea, PalabraInforme(fc.codigo) + " " + Muestra(destino),
             r.quitados);
  }
  // A backup stands beside the target as the script named it, or where a
  // link at the target's last part led the save.
  st_ruta respaldo;
  if (r.intentado && !r.respaldo.empty()) {
    respaldo = RutaRespaldo(destino, r.respaldo, r.respaldo_junto);
    Respaldado(respaldo);
  }
  if (json_.Abierto()) {
    std::vector<std::string> args;
    for (int i = 0; i < fc.nargs; ++i) args.emplace_back(fc.Arg(i));
    const bool es_guardado =
        fc.codigo == kCodGraba || fc.codigo == kCodGuardaTodo;
    regjson::Guardado g{destino, r.cambiado, guardado_.respaldo, respaldo,
                        r.escalonado};
    const st_ruta fichero = PartesDe(fe.nombre, fe.ruta_sistema);
    regjson::Fallo fallo;
    if (resultado.codigo != 1) {
      fallo.nada = resultado.tipo == TipoResultado::kNada;
      fallo.motivo = resultado.motivo;
    }
    // What PRINTKEY and the like printed; none when it failed.
    const std::vector<std::string> ninguno;
    const std::vector<std::string>* valores = nullptr;
    if (SoloLee(fc.codigo)) {
      valores = resultado.codigo == 1 ? &fe.valores : &ninguno;
    }
    json_.Comando(inf_->Mostrada(linea), PalabraInforme(fc.codigo), args,
                  resultado.codigo == 1 ? nullptr : &fallo,
                  fe.texto != nullptr ? &fichero : nullptr,
                  es_guardado ? &g : nullptr, valores);
  }
  guardado_.Olvida();
  // Groups committed meanwhile: their saves' outcomes told.
  if (!cola_.empty()) Vacia();
}

void seguimiento::Apartados(long linea, const std::string& que,
                            const std::vector<std::string>& nombres) {
  for (const std::string& n : nombres) {
    inf_->Aviso(linea, que + ": the backup " + platform::Legible(n, true) +
                           " is left out of the numbering: its number cannot "
                           "be counted past");
  }
}

void seguimiento::Quitados(long linea, const std::string& que,
                           const std::vector<std::string>& nombres) {
  for (const std::string& n : nombres) {
    inf_->Aviso(linea, que + ": removed " + platform::Legible(n, true) +
                           ", left behind by a run that was stopped");
  }
}

void seguimiento::Respaldado(const st_ruta& respaldo) {
  inf_->Respaldo(respaldo);
  if (informe_) sal.Print(("  backup: " + Muestra(respaldo)).c_str());
}

bool seguimiento::Compromete(bool parado, bool lineas) {
  if (!estricto_ || inf_ == nullptr) return true;
  parado_ = parado;
  if (parado) {
    if (lote_ != nullptr) lote_->Abandona();
    inf_->Nota(
        "nothing was written: the run stopped at its first error (--strict)");
    return true;
  }
  if (lote_ == nullptr) return true;  // a dry run: nothing to commit
  const size_t n = lote_->Cuantos();
  confirmado_ = lote_->Confirma(guardado_.sincroniza);
  if (confirmado_) {
    // A staged save's backup is made at the commit, right before its rename.
    for (size_t k = 0; k < n; ++k) {
      const platform::Escritor& e = lote_->Entrada(k);
      Apartados(0, platform::Legible(e.Ruta(), true), e.Apartados());
      const std::string& b = e.Respaldado();
      if (!b.empty()) Respaldado(PartesDe(b, b));
    }
    if (lineas) {
      sal.Print(("--strict: " + std::to_string(n) + " staged save" +
                 (n == 1 ? "" : "s") + " committed")
                    .c_str());
    }
    return true;
  }
  const long i = lote_->Fallido();
  inf_->Error(0, "the staged saves could not be committed: " +
                     (i >= 0 ? platform::Legible(
                                   lote_->Entrada(size_t(i)).Ruta(), true) +
                                   ": "
                             : std::string()) +
                     lote_->Error().Texto());
  for (const std::string& q : lote_->Quedan()) inf_->Error(0, q);
  if (lote_->Quedan().empty()) {
    inf_->Nota(
        "nothing was written: every file committed before the failure was "
        "put back (--strict)");
  }
  return false;
}

void seguimiento::SinGuardar(long linea, const std::string& mensaje) {
  if (estricto_) {
    inf_->Error(linea, mensaje + " (--strict)");
  } else {
    inf_->Aviso(linea, mensaje);
  }
}

void seguimiento::FinSinGuardar() {
  if (!sin_guardar_ || inf_ == nullptr) return;
  SinGuardar(ultima_edicion_, "the edits of " + editado_ +
                                  " are never saved: the run ends with no "
                                  "save done after this line");
  sin_guardar_ = false;
}

void seguimiento::Final(int salida) {
  Confirma();
  // A strict run that stopped says so; the edits it never saved would
  // only repeat its error.
  if (parado_) sin_guardar_ = false;
  FinSinGuardar();
  if (inf_ == nullptr) return;
  const std::vector<st_ruta>* respaldos =
      guardado_.respaldo ? &inf_->respaldos() : nullptr;
  if (!estricto_) {
    json_.Final(salida, inf_->cambiados(), inf_->errores(), inf_->avisos(),
                respaldos);
    return;
  }
  // A strict run that wrote nothing lists nothing as changed (a dry run's
  // list is of what it would change, as always, unless it stopped).
  const std::vector<st_ruta> ninguno;
  const bool lista = confirmado_ || (lote_ == nullptr && !parado_);
  json_.Final(salida, lista ? inf_->cambiados() : ninguno, inf_->errores(),
              inf_->avisos(),
              lista ? respaldos : (respaldos ? &ninguno : nullptr),
              &confirmado_);
}
