#include "driver/ejecucion.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "cipher/tablas_cifradas.h"
#include "command_file/tablas.h"
#include "driver/despacho.h"
#include "driver/diagnostico.h"
#include "driver/globales.h"
#include "driver/informe.h"
#include "driver/opciones.h"
#include "driver/revision.h"
#include "driver/seguimiento.h"
#include "platform/ascii.h"
#include "platform/sistema.h"

namespace {

// Prints a built-in text from a deciphered copy; nothing when the copy
// cannot be made.
void ImprimeTexto(const char* cifrado, const char* antes = "") {
  char* claro = kripto.Descifrado(cifrado);
  if (claro == nullptr) return;
  std::fputs(antes, stdout);
  std::fputs(claro, stdout);
  std::free(claro);
}

// True when `ruta` names the very file `guion` describes, so that opening
// it to write would destroy the script.
bool MismoFichero(const std::string& ruta, const struct stat& guion) {
  struct stat a;
  return !ruta.empty() && platform::Consulta(ruta.c_str(), &a) == 0 &&
         a.st_dev == guion.st_dev && a.st_ino == guion.st_ino;
}

// "the log file NAME" or "the report file NAME" when that file of the run's
// own output is the script, which opening it would empty; else empty.
// `*es_informe` tells whether the report file is the script.  A
// script on standard input is a file only when it is redirected from one
// (`varnek - < fix.vk`).
std::string SalidaSobreGuion(const st_opciones& o, bool entrada,
                             bool* es_informe) {
  *es_informe = false;
  struct stat guion;
  const bool hay = entrada
                       ? platform::ConsultaAbierto(STDIN_FILENO, &guion) == 0 &&
                             S_ISREG(guion.st_mode)
                       : platform::Consulta(o.fcom.c_str(), &guion) == 0;
  if (!hay) return std::string();
  *es_informe = MismoFichero(o.json, guion);
  for (const st_registro& r : o.registros) {
    if (MismoFichero(r.ruta, guion)) return "the log file " + r.ruta;
  }
  if (*es_informe) return "the report file " + o.json;
  return std::string();
}

// Opens the log files in the order given: each that opens becomes the
// channel's.  One that cannot be opened is a warning.
void AbreRegistros(const st_opciones& o, informe* inf) {
  for (const st_registro& r : o.registros) {
    if (r.ruta.empty()) {
      inf->Aviso(0, std::string("log option -") + (r.anadir ? 'a' : 'l') +
                        " names no file: the lines go to the console");
      continue;
    }
    errno = 0;
    if (sal.FicheroLog(r.ruta.c_str(), r.anadir ? 1 : 0) == 0) {
      inf->Aviso(0, "log file " + r.ruta +
                        " cannot be opened: " + std::strerror(errno));
    }
  }
}

// --syntax-check: reads the rest of the script, the diagnostics of every
// line told as a run tells them, and pairs its blocks and batches; runs no
// command, opens no log file.  Yields the exit status: 1 after an error,
// else 0.
int RevisaGuion(diagnostico* diag, informe* inf, seguimiento* seg) {
  diag->Empieza();
  revision r(inf);
  try {
    while (!FinGuion()) {
      r.Orden(long(fc.inicio_orden) + 1, fc.codigo, fc.nargs, fc.Arg(0));
      while (fc.SiguienteComando() == 0) {
      }
    }
  } catch (const std::bad_alloc&) {
    inf->Error(long(fc.inicio_orden) + 1,
               "out of memory: the rest of the script is not checked");
  }
  r.Final();
  fc.Cierra();
  const int estado = inf->errores() > 0 ? 1 : 0;
  seg->Final(estado);
  return estado;
}

// A run that cannot start: `mensaje` goes to standard error as
// "varnek: MESSAGE" and, when a JSON report is asked for, into the report
// with its last line (exit status 1), so that a program reading the
// report learns why nothing ran.  Yields the exit status, 1.
int NoEmpieza(const st_opciones& o, informe* inf, const std::string& mensaje) {
  seguimiento seg;
  std::string error;
  const bool informa = !o.json.empty() && seg.Prepara(o, inf, &error);
  if (!error.empty())
    std::fprintf(stderr, "varnek: %s\n",
                 platform::Legible(error, false).c_str());
  inf->Error(0, mensaje);
  if (informa) seg.Final(1);
  return 1;
}

// The script of a one-line run: for each FILE, LOAD FILE, the commands
// and SAVE.  The FILE goes in as a parameter of its own, named by its
// number, which no definition can take: its name is never split nor read
// as a quote.
std::string GuionUnaLinea(st_opciones* o) {
  std::string guion;
  for (size_t k = 0; k < o->ficheros.size(); ++k) {
    const std::string nombre = std::to_string(k + 1);
    o->parametros[nombre] = o->ficheros[k];
    guion += PalabraInforme(kCodCarga) + " {{" + nombre + "}}\n";
    for (const std::string& c : o->ordenes) guion += c + "\n";
    guion += PalabraInforme(kCodGraba) + "\n";
  }
  return guion;
}

// A strict run stops at fc's current command, whose line had the run's
// first error told as it was read: the command is refused unrun, its
// report line (with `informe`) and its JSON line written as those of any
// refused command.
void Rehusa(bool informe, seguimiento* seg, const diagnostico& diag) {
  if (fc.codigo == 0 || fc.codigo == kCodFin || !diag.Rehusada()) return;
  const long linea = long(fc.inicio_orden) + 1;
  Resultado r;
  r.codigo = -1;
  r.tipo = TipoResultado::kError;
  r.motivo = diag.MotivoLinea();
  r.de_linea = true;
  seg->AntesComando();
  if (informe) Notificar(&fc, r.codigo);
  seg->TrasComando(linea, r);
}

}  // namespace

bool TocaPunto(const platform::Hora& ultimo, const platform::Hora& ahora) {
  return ultimo.segundos != ahora.segundos;
}

bool FinGuion() {
  return fc.codigo == kCodFin || (fc.codigo == 0 && fc.AlFinal());
}

int16_t PasoGuion(bool informe, bool despacha, seguimiento* seg,
                  diagnostico* diag) {
  if (diag != nullptr) diag->Antes();
  // A jump (ENDREPEAT, SAVEEACH) moves the script's line: the command's
  // own line is the one read before it runs.
  const long linea = long(fc.inicio_orden) + 1;
  // A batch that found no file has no pass: every command up to the
  // SAVEEACH that ends it is skipped (a no-op, told nothing), as a loop
  // over no file runs its body no time.  A FOREACH starts a batch afresh.
  const bool omitido = fc.tanda_vacia && fc.codigo != kCodCargaTodo;
  if (omitido && fc.codigo == kCodGuardaTodo) fc.tanda_vacia = false;
  if (seg != nullptr && !omitido) seg->AntesComando();
  Resultado resultado;
  resultado.codigo = -1;
  if (omitido) {
    resultado.codigo = 0;
    resultado.tipo = TipoResultado::kNada;
    resultado.motivo = PalabraInforme(fc.codigo) +
                       ": skipped, as the FOREACH batch found no file";
  } else if (despacha) {
    resultado = Despacha();
  }
  // Without memory the diagnostics and the report line are lost, and the
  // run goes on.
  try {
    if (diag != nullptr && !omitido) diag->Despues(&resultado);
    if (seg != nullptr && seg->Pendiente()) {
      seg->TrasPendiente(linea, informe);
    } else {
      if (informe) Notificar(&fc, resultado.codigo);
      if (seg != nullptr) seg->TrasComando(linea, resultado);
    }
  } catch (const std::bad_alloc&) {
  }
  // A script line that cannot be held in memory cannot be run, nor can
  // the lines after it: the script ends there.
  try {
    while (fc.SiguienteComando() == 0) {
    }
  } catch (const std::bad_alloc&) {
    fc.codigo = kCodFin;
  }
  return resultado.codigo;
}

int16_t Ayuda() {
  ImprimeTexto(txtayuda);
  return 1;
}

int Ejecuta(int argc, char** argv) {
  // A file-size limit makes a write fail (EFBIG), and the save with it,
  // instead of killing the run.
  std::signal(SIGXFSZ, SIG_IGN);
  PreparaTablas(kripto);
  st_opciones o;
  std::string error;
  if (!LeeLineaOrdenes(argc, argv, &o, &error)) {
    std::fprintf(stderr, "varnek: %s\n",
                 platform::Legible(error, false).c_str());
    return 1;
  }
  if (o.version) {
    std::printf("varnek %s\n", version_varnek);
    return 0;
  }
  // A one-line run's standard output is only what its commands print.
  const bool una_linea = !o.ordenes.empty();
  if (una_linea) o.presentacion = false;
  if (o.presentacion) ImprimeTexto(txtpresentacion);
  if (o.ayuda) {
    Ayuda();
    return o.ayuda_larga ? 0 : 1;
  }
  // The messages of a run that cannot start: the tool's own text on
  // standard output, as it always was, and a diagnostic with the system's
  // reason on standard error (and in the JSON report).
  const bool entrada = o.fcom == "-";  // the script comes on standard input
  informe inf(una_linea ? "-e" : entrada ? "<stdin>" : o.fcom);
  if (una_linea) inf.UnaLinea(long(o.ordenes.size()));
  if (o.fcom.empty() && !una_linea) {
    ImprimeTexto(txtfaltafichero, "\n");
    return NoEmpieza(o, &inf, "no script given (see varnek --help)");
  }
  errno = 0;
  if (!una_linea && !entrada && !platform::Existe(o.fcom.c_str())) {
    const platform::ErrorSistema e = platform::ErrorSistema::Ahora();
    std::printf("\nFile %s doesn't exists\n", o.fcom.c_str());
    return NoEmpieza(o, &inf, o.fcom + ": " + e.Texto());
  }
  bool es_informe = false;
  std::string salida =
      una_linea ? std::string() : SalidaSobreGuion(o, entrada, &es_informe);
  if (!salida.empty()) {
    // A report that is the script is not opened; another one tells it.
    st_opciones sin_informe = o;
    if (es_informe) sin_informe.json.clear();
    return NoEmpieza(sin_informe, &inf,
                     salida + " is the script itself: nothing was run");
  }
  diagnostico diag(&inf);
  if (o.estricto) diag.Estricto();
  platform::Hora ultimo = platform::LeeHora();
  // The parameters live in the run's options; fc outlives them.
  fc.parametros = &o.parametros;
  struct Olvida {
    ~Olvida() { fc.parametros = nullptr; }
  } olvida;
  // A script that cannot be read is told on standard error alone, with the
  // system's reason: standard output holds only the tool's own texts and
  // what a script prints.
  if (una_linea) {
    fc.CargaTexto(GuionUnaLinea(&o));
  } else if (fc.CargaFichero(o.fcom.c_str()) == 0) {
    return NoEmpieza(o, &inf,
                     (entrada ? std::string("standard input") : o.fcom) + ": " +
                         fc.fichero.Error().Texto());
  }
  seguimiento seg;
  if (!seg.Prepara(o, &inf, &error)) {
    std::fprintf(stderr, "varnek: %s\n",
                 platform::Legible(error, false).c_str());
    return 1;
  }
  if (o.revision) return RevisaGuion(&diag, &inf, &seg);
  seg.AvisoEspera([&diag, &o] { diag.Espera(o.espera_cerrojo); });
  AbreRegistros(o, &inf);
  // With a log file, each diagnostic stands there too, among the lines
  // and report lines it explains.
  if (sal.modo == 2) {
    inf.registro = [](const std::string& texto) { sal.Print(texto.c_str()); };
  }
  seg.SalidasPropias();
  diag.Empieza();
  // Progress dots are for a person watching: piped or redirected, they
  // would corrupt what a program reads.
  const bool puntos = !una_linea && platform::EsTerminal(1);
  // So is the live progress line, on standard error.
  const bool avance = platform::EsTerminal(2);
  if (avance) {
    sal.avance.Activa(stderr, platform::Columnas(2));
    fe.avance = [](int64_t hecho, int64_t total) {
      // The file's name as every line for people shows it.
      sal.avance.Bytes(PalabraInforme(fc.codigo) + " " +
                           Muestra(PartesDe(fe.nombre, fe.ruta_sistema)),
                       hecho, total);
    };
  }
  struct Calla {
    ~Calla() {
      fe.avance = nullptr;
      sal.avance.FinPaso();
      sal.avance.FinTanda();
      sal.avance.Activa(nullptr, 0);
    }
  } calla;
  // --strict: the run stops at its first error, also one of the lines read
  // before the first command, which then does not run.
  bool parado = o.estricto && inf.errores() > 0;
  if (parado) Rehusa(o.informe, &seg, diag);
  while (!parado && !FinGuion()) {
    platform::Hora ahora = platform::LeeHora();
    if (puntos && TocaPunto(ultimo, ahora)) {
      ultimo = ahora;
      sal.PonePunto();
    }
    const long linea = long(fc.inicio_orden) + 1;
    const int16_t r = PasoGuion(o.informe, true, &seg, &diag);
    if (avance) {
      sal.avance.FinPaso();
      if (fc.retorno != -1) {
        sal.avance.Tanda(int64_t(fc.busqueda.Indice()),
                         int64_t(fc.busqueda.Total()));
      } else {
        sal.avance.FinTanda();
      }
    }
    if (o.estricto && inf.errores() > 0) {
      parado = true;
      Rehusa(o.informe, &seg, diag);
      break;
    }
    // A one-line run's FILE that did not load: its commands and its SAVE
    // would only fail for want of it.
    if (una_linea && inf.EnBloque(linea) == 0 && r != 1) {
      while (!FinGuion() && inf.EnBloque(long(fc.inicio_orden) + 1) != 0) {
        while (fc.SiguienteComando() == 0) {
        }
      }
    }
  }
  // Every save held is committed and told before the log is closed.
  seg.Confirma();
  // Edits a strict run never saved are an error, told before its commit.
  if (o.estricto && !parado) {
    seg.FinSinGuardar();
    parado = inf.errores() > 0;
  }
  fc.Cierra();
  const bool confirmado = seg.Compromete(parado, o.informe);
  inf.registro = nullptr;  // the log file is closed: stderr alone
  sal.Cierra();
  std::fflush(stdout);
  int estado = o.salida_detallada ? inf.EstadoDetallado() : 0;
  // A one-line run fails after any error, as sed does.
  if (una_linea && inf.errores() > 0) estado = 1;
  if (o.estricto && (parado || !confirmado)) estado = 1;
  seg.Final(estado);
  return estado;
}
