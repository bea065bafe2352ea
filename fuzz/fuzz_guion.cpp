// Fuzz target: a whole script run through the real dispatch, against an
// edited file in a scratch directory.
//
// Input: the script's bytes; after the first NUL byte, if there is one, the
// bytes of the file a.ini.  The script is read from an in-memory file.  The
// scratch directory (under /dev/shm where there is one) is laid afresh for
// each input: a.ini, b.txt, sub/c.ini, link.ini (a symbolic link to a.ini)
// and an empty directory empty/; it is the current directory when the run
// starts.
//
// The loop runs the tool's own step (PasoGuion: dispatch, report line, read
// on until a command or the end), with three rules of its own:
// - at most kMaxOrdenes commands are dispatched, so that an endless repeat
//   block ends;
// - the run stops when the text grows past kMaxTexto bytes (a repeat block
//   can double it on every pass);
// - a command whose path could lead outside the scratch directory (an
//   absolute path other than /dev/null, /dev/full and /dev/zero, or one
//   with a ".." part) is not dispatched, and a CD that left the directory
//   is undone at once.  Fuzzing runs as root on shared machines: nothing
//   outside the scratch directory may ever be written.  Nor is a command
//   whose path holds "varnek-", the mark of a save's temporary file.
//
// What must hold besides no crash and no sanitizer report: while a text is
// loaded it holds no NUL, `largo` is its length and `longitud` is at least
// `largo` + 2; no temporary save file is ever left behind; and a run that
// dispatched no save leaves every file of the directory as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <new>
#include <string>

#include "command_file/tablas.h"
#include "driver/despacho.h"
#include "driver/ejecucion.h"
#include "driver/globales.h"
#include "fuzz/memfd.h"
#include "platform/ficheros.h"
#include "platform/utf16.h"
#include "tests/util/foto.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMaxOrdenes = 300;
constexpr int64_t kMaxTexto = 256 * 1024;

std::string raiz;  // the scratch directory, a canonical path
FILE* nulo = nullptr;

void Comprueba(bool cierto) {
  if (!cierto) std::abort();
}

void EscribeFichero(const std::string& nombre, const char* p, size_t n) {
  std::ofstream out(raiz + "/" + nombre, std::ios::binary | std::ios::trunc);
  out.write(p, std::streamsize(n));
  Comprueba(bool(out));
}

void PreparaDirectorio(const char* ini, size_t n) {
  Comprueba(::chdir(raiz.c_str()) == 0);
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(raiz, ec)) {
    fs::remove_all(e.path(), ec);
    Comprueba(!ec);
  }
  Comprueba(!ec);
  EscribeFichero("a.ini", ini, n);
  const char kB[] = "[s]\nk=v\n";
  EscribeFichero("b.txt", kB, sizeof kB - 1);
  fs::create_directory(raiz + "/sub", ec);
  Comprueba(!ec);
  const char kC[] = "[t]\r\nx=1\r\n";
  EscribeFichero("sub/c.ini", kC, sizeof kC - 1);
  fs::create_symlink("a.ini", raiz + "/link.ini", ec);
  Comprueba(!ec);
  fs::create_directory(raiz + "/empty", ec);
  Comprueba(!ec);
}

Foto FotoRaiz() { return FotoDe(raiz); }

// True when `arg`, a script path, stays inside the current directory.
bool RutaSegura(const char* arg) {
  std::string r = platform::RutaSistema(arg);
  size_t i = r.find_first_not_of(' ');  // the batch skips leading spaces
  r = i == std::string::npos ? std::string() : r.substr(i);
  if (r == "/dev/null" || r == "/dev/full" || r == "/dev/zero") return true;
  if (!r.empty() && r[0] == '/') return false;
  return ("/" + r + "/").find("/../") == std::string::npos;
}

// A script may name a file as a save's temporary file is named; the
// harness refuses such names so that any file of that name left in the
// directory is a temporary file the tool failed to remove.
bool NombreDeTemporal(const char* arg) {
  return std::strstr(arg, "varnek-") != nullptr;
}

bool Permitida(const fichcom& f) {
  switch (f.codigo) {
    case kCodGraba:
    case kCodGuardaTodo:
      return f.nargs == 0 ||
             (RutaSegura(f.Arg(0)) && !NombreDeTemporal(f.Arg(0)));
    case kCodCarga:
    case kCodCargaTodo:
      return RutaSegura(f.Arg(0)) && !NombreDeTemporal(f.Arg(0));
    default:
      return true;  // CD is checked after it ran
  }
}

void VuelveDentro() {
  char* cwd = ::getcwd(nullptr, 0);
  Comprueba(cwd != nullptr);
  std::string dentro = cwd;
  std::free(cwd);
  if (dentro != raiz && dentro.rfind(raiz + "/", 0) != 0) {
    Comprueba(::chdir(raiz.c_str()) == 0);
  }
}

void CompruebaTexto() {
  if (fe.texto == nullptr) return;
  Comprueba(fe.largo >= 0 && fe.texto[fe.largo] == '\0');
  Comprueba(std::strlen(fe.texto) == size_t(fe.largo));
  Comprueba(fe.longitud >= fe.largo + 2);
}

// A save's temporary file: ".NAME.varnek-" and six characters.
bool HayTemporales() {
  for (const auto& [ruta, valor] : FotoRaiz()) {
    std::string nombre = fs::path(ruta).filename().string();
    size_t marca = nombre.rfind(".varnek-");
    if (nombre.size() > 1 && nombre[0] == '.' && marca != std::string::npos &&
        marca > 1 && nombre.size() == marca + 8 + 6) {
      return true;
    }
  }
  return false;
}

template <typename T>
void Renueva(T* objeto) {
  objeto->~T();
  new (objeto) T();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  PreparaTablas(kripto);
  const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string plantilla = std::string(base) + "/varnek-fuzz-XXXXXX";
  Comprueba(::mkdtemp(plantilla.data()) != nullptr);
  raiz = fs::canonical(plantilla).string();
  nulo = std::fopen("/dev/null", "w");
  Comprueba(nulo != nullptr);
  std::atexit([] {
    std::error_code ec;
    if (::chdir("/") == 0) fs::remove_all(raiz, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n) {
  const uint8_t* corte =
      static_cast<const uint8_t*>(std::memchr(datos, '\0', n));
  const size_t nguion = corte ? size_t(corte - datos) : n;
  const char* ini = corte ? reinterpret_cast<const char*>(corte + 1) : "";
  const size_t nini = corte ? n - nguion - 1 : 0;

  PreparaDirectorio(ini, nini);
  const auto antes = FotoRaiz();
  FicheroMemoria guion(datos, nguion);

  Renueva(&fe);
  Renueva(&fc);
  Renueva(&sal);
  sal.consola = nulo;

  bool grabo = false;
  // Only a script with a UTF-16 mark that is not UTF-16 fails to open.
  if (fc.CargaFichero(guion.Ruta().c_str()) == 0) {
    platform::CodecUtf16::Orden orden_no_usado;
    Comprueba(
        platform::CodecUtf16::LeeMarca(reinterpret_cast<const char*>(datos),
                                       int64_t(nguion), &orden_no_usado) &&
        fc.fichero.Error().numero == EILSEQ);
    return 0;
  }
  for (int ordenes = 0;
       !FinGuion() && ordenes < kMaxOrdenes && fe.largo <= kMaxTexto;
       ++ordenes) {
    const int16_t codigo = fc.codigo;
    const bool permitida = Permitida(fc);
    const int16_t resultado = PasoGuion(true, permitida);
    Comprueba(resultado >= -1 && resultado <= 1);
    if (permitida) {
      grabo = grabo || codigo == kCodGraba || codigo == kCodGuardaTodo;
      if (codigo == kCodCambiaDir) VuelveDentro();
    }
    CompruebaTexto();
  }
  fc.Cierra();
  sal.Cierra();

  VuelveDentro();
  Comprueba(!HayTemporales());
  if (!grabo) Comprueba(FotoRaiz() == antes);
  return 0;
}
