#include "driver/ejecucion.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "command_file/tablas.h"
#include "driver/despacho.h"
#include "driver/globales.h"
#include "platform/sistema.h"

namespace {

struct Opciones {
  bool informe = false;
  bool ayuda = false;
  bool presentacion = true;
  bool version = false;
  std::string fcom;  // the script path
};

// Prints a built-in text from a deciphered copy; nothing when the copy
// cannot be made.
void ImprimeTexto(const char* cifrado, const char* antes = "") {
  char* claro = kripto.Descifrado(cifrado);
  if (claro == nullptr) return;
  std::fputs(antes, stdout);
  std::fputs(claro, stdout);
  std::free(claro);
}

void LeeOpcion(const char* arg, Opciones* o) {
  // "--help" and "--version" are the long forms users expect; any other
  // "--" is the option letter '-', which is ignored.
  if (std::strcmp(arg, "--help") == 0) {
    o->ayuda = true;
    return;
  }
  if (std::strcmp(arg, "--version") == 0) {
    o->version = true;
    return;
  }
  char letra = static_cast<char>(arg[1] | 0x20);
  switch (letra) {
    case '?':
    case 'h':
      o->ayuda = true;
      break;
    case 'a':
      sal.FicheroLog(arg + 2, 1);
      break;
    case 'l':
      sal.FicheroLog(arg + 2, 0);
      break;
    case 'd':
      o->informe = true;
      break;
    case 'o':
      o->presentacion = false;
      break;
    default:
      break;
  }
}

Opciones LeeLineaOrdenes(int argc, char** argv) {
  Opciones o;
  for (int i = 1; i < argc; ++i) {
    // On POSIX an absolute script path also starts with "/": as the first
    // argument, a "/" word that names something existing, or that holds a
    // second "/", is the path (so a mistyped path is reported missing, and
    // never taken for a log option that would empty some file).
    bool ruta_absoluta =
        i == 1 && argv[i][0] == '/' &&
        (platform::Existe(argv[i]) || std::strchr(argv[i] + 1, '/') != nullptr);
    if ((argv[i][0] == '/' && !ruta_absoluta) || argv[i][0] == '-') {
      LeeOpcion(argv[i], &o);
    } else if (i == 1) {
      o.fcom = argv[i];
    }
  }
  return o;
}

}  // namespace

bool TocaPunto(const platform::Hora& ultimo, const platform::Hora& ahora) {
  return ultimo.segundos != ahora.segundos;
}

bool FinGuion() {
  return fc.codigo == kCodFin || (fc.codigo == 0 && fc.AlFinal());
}

int16_t PasoGuion(bool informe, bool despacha) {
  const int16_t resultado = despacha ? Despacha() : -1;
  if (informe) Notificar(&fc, resultado);
  while (fc.SiguienteComando() == 0) {
  }
  return resultado;
}

int16_t Ayuda() {
  ImprimeTexto(txtayuda);
  return 1;
}

int Ejecuta(int argc, char** argv) {
  PreparaTablas();
  Opciones o = LeeLineaOrdenes(argc, argv);
  if (o.version) {
    std::printf("varnek %s\n", version_varnek);
    return 0;
  }
  if (o.presentacion) ImprimeTexto(txtpresentacion);
  if (o.ayuda) {
    Ayuda();
    return 1;
  }
  if (o.fcom.empty()) {
    ImprimeTexto(txtfaltafichero, "\n");
    return 1;
  }
  if (!platform::Existe(o.fcom.c_str())) {
    std::printf("\nFile %s doesn't exists\n", o.fcom.c_str());
    return 1;
  }
  platform::Hora ultimo = platform::LeeHora();
  if (fc.CargaFichero(o.fcom.c_str()) == 0) {
    std::printf("\nFile %s cannot be read\n", o.fcom.c_str());
    return 1;
  }
  while (!FinGuion()) {
    platform::Hora ahora = platform::LeeHora();
    if (TocaPunto(ultimo, ahora)) {
      ultimo = ahora;
      sal.PonePunto();
    }
    PasoGuion(o.informe);
  }
  fc.Cierra();
  sal.Cierra();
  std::fflush(stdout);
  return 0;
}
