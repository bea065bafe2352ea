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
#include "driver/seguimiento.h"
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
// own output is the script, which opening it would empty; else empty.  A
// script on standard input is a file only when it is redirected from one
// (`varnek - < fix.vk`).
std::string SalidaSobreGuion(const st_opciones& o, bool entrada) {
  struct stat guion;
  const bool hay = entrada
                       ? platform::ConsultaAbierto(STDIN_FILENO, &guion) == 0 &&
                             S_ISREG(guion.st_mode)
                       : platform::Consulta(o.fcom.c_str(), &guion) == 0;
  if (!hay) return std::string();
  for (const st_registro& r : o.registros) {
    if (MismoFichero(r.ruta, guion)) return "the log file " + r.ruta;
  }
  if (MismoFichero(o.json, guion)) return "the report file " + o.json;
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
  const long linea = long(fc.ncomando) + 1;
  Resultado resultado;
  resultado.codigo = -1;
  if (despacha) resultado = Despacha();
  // Without memory the diagnostics and the report line are lost, and the
  // run goes on.
  try {
    if (diag != nullptr) diag->Despues(&resultado);
    if (informe) Notificar(&fc, resultado.codigo);
    if (seg != nullptr) seg->TrasComando(linea, resultado);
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
    std::fprintf(stderr, "varnek: %s\n", error.c_str());
    return 1;
  }
  if (o.version) {
    std::printf("varnek %s\n", version_varnek);
    return 0;
  }
  if (o.presentacion) ImprimeTexto(txtpresentacion);
  if (o.ayuda) {
    Ayuda();
    return o.ayuda_larga ? 0 : 1;
  }
  if (o.fcom.empty()) {
    ImprimeTexto(txtfaltafichero, "\n");
    return 1;
  }
  const bool entrada = o.fcom == "-";  // the script comes on standard input
  if (!entrada && !platform::Existe(o.fcom.c_str())) {
    std::printf("\nFile %s doesn't exists\n", o.fcom.c_str());
    return 1;
  }
  informe inf(entrada ? "<stdin>" : o.fcom);
  std::string salida = SalidaSobreGuion(o, entrada);
  if (!salida.empty()) {
    std::fprintf(stderr, "varnek: %s is the script itself: nothing was run\n",
                 salida.c_str());
    return 1;
  }
  diagnostico diag(&inf);
  platform::Hora ultimo = platform::LeeHora();
  if (fc.CargaFichero(o.fcom.c_str()) == 0) {
    std::printf("\nFile %s cannot be read\n", o.fcom.c_str());
    return 1;
  }
  seguimiento seg;
  if (!seg.Prepara(o, &inf, &error)) {
    std::fprintf(stderr, "varnek: %s\n", error.c_str());
    return 1;
  }
  seg.AvisoEspera([&diag, &o] { diag.Espera(o.espera_cerrojo); });
  AbreRegistros(o, &inf);
  seg.SalidasPropias();
  diag.Empieza();
  // Progress dots are for a person watching: piped or redirected, they
  // would corrupt what a program reads.
  const bool puntos = platform::EsTerminal(1);
  while (!FinGuion()) {
    platform::Hora ahora = platform::LeeHora();
    if (puntos && TocaPunto(ultimo, ahora)) {
      ultimo = ahora;
      sal.PonePunto();
    }
    PasoGuion(o.informe, true, &seg, &diag);
  }
  fc.Cierra();
  sal.Cierra();
  std::fflush(stdout);
  const int estado = o.salida_detallada ? inf.EstadoDetallado() : 0;
  seg.Final(estado);
  return estado;
}
