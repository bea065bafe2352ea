// Fuzz target: the command reader on raw script bytes.
//
// The script is read from an in-memory file.  What must hold:
// - every command has a code of the keyword table (or 999 at the end), and
//   its arguments, however many, together hold fewer bytes than the script
//   (than its decoded text, for a UTF-16 script; one that is not valid
//   UTF-16 does not open);
// - line numbers go up by one per line read, and every line read has its
//   start recorded; a BLOCK command reads its lines with it, so the line
//   after it is its ENDBLOCK's (or the end);
// - a jump back to any recorded line reads that line exactly as it was read
//   the first time (same code, same arguments, same line number), and
//   reading on from there gives the same lines again.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cipher/tablas_cifradas.h"
#include "command_file/fichcom.h"
#include "command_file/tablas.h"
#include "driver/globales.h"
#include "fuzz/memfd.h"
#include "platform/utf16.h"

namespace {

// A script of 64 KiB holds far fewer lines; the cap only guards the test.
constexpr int kMaxLineas = 200000;
// What stands in the list for a line a BLOCK command read as its text.
constexpr int16_t kDentroDeBloque = -1;

struct Leido {
  int16_t codigo;
  int32_t linea;
  std::vector<std::string> args;
  bool operator==(const Leido& o) const {
    return codigo == o.codigo && linea == o.linea && args == o.args;
  }
};

void Comprueba(bool cierto) {
  if (!cierto) std::abort();
}

bool CodigoConocido(int16_t c) {
  if (c == 0 || c == kCodFin) return true;
  for (int16_t k : codi) {
    if (k == c) return true;
  }
  return false;
}

Leido Actual(const fichcom& f, size_t n) {
  // A BLOCK's line is where it began: the reader counted its lines on.
  Leido l{f.codigo, f.codigo == kCodBloque ? f.inicio_orden : f.ncomando, {}};
  Comprueba(f.nargs >= 0 && size_t(f.nargs) == f.args.size());
  size_t total = 0;
  for (int i = 0; i < f.nargs; ++i) {
    total += std::strlen(f.Arg(i)) + 1;  // and at least its separator
    l.args.push_back(f.Arg(i));
  }
  Comprueba(total <= n + 1);
  Comprueba(f.Arg(f.nargs)[0] == '\0');
  return l;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  PreparaTablas(kripto);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n) {
  FicheroMemoria m(datos, n);
  fichcom lector;
  fichcom* f = &lector;
  // A script with a UTF-16 mark is decoded first: only one that is not
  // UTF-16 fails to open, and its text may be half as long again.
  platform::CodecUtf16::Orden orden;
  const bool ancho = platform::CodecUtf16::LeeMarca(
      reinterpret_cast<const char*>(datos), int64_t(n), &orden);
  if (f->CargaFichero(m.Ruta().c_str()) == 0) {
    Comprueba(ancho && f->fichero.Error().numero == EILSEQ);
    return 0;
  }
  const size_t cota =
      ancho ? size_t(platform::CodecUtf16::HuecoDecodificar(int64_t(n))) : n;
  const Leido primero = Actual(*f, cota);
  Comprueba(primero.codigo != 0);
  if (f->nposiciones() == 0) {  // nothing to read at all
    Comprueba(primero.codigo == kCodFin && f->AlFinal());
    return 0;
  }

  // The first pass, from line 0: what each line number reads as, up to the
  // end of the script or its first end command.
  Comprueba(f->IrNumeroComando(0) == 1);
  std::vector<Leido> lineas;
  // A BLOCK no ENDBLOCK closed read every line to the end.
  bool bloque_hasta_el_final = false;
  while (int(lineas.size()) < kMaxLineas) {
    int16_t r = f->SiguienteComando();
    Comprueba(r == f->codigo && CodigoConocido(r));
    Leido l = Actual(*f, cota);
    // The lines a block read are skipped, and only after its BLOCK line.
    if (l.linea > int32_t(lineas.size())) {
      Comprueba(!lineas.empty() && lineas.back().codigo == kCodBloque);
      while (int32_t(lineas.size()) < l.linea) {
        lineas.push_back({kDentroDeBloque, int32_t(lineas.size()), {}});
      }
    }
    if (r == kCodFin) {
      // The end met at the start of a call counts no line; after a block
      // that ran to the end, the line it counts is the block's last.
      if (l.linea == int32_t(lineas.size())) {
        lineas.push_back(
            bloque_hasta_el_final ? Leido{kDentroDeBloque, l.linea, {}} : l);
      }
      Comprueba(l.linea == int32_t(lineas.size()) - 1);
      break;
    }
    Comprueba(l.linea == int32_t(lineas.size()));
    bloque_hasta_el_final = r == kCodBloque && f->bloque_abierto;
    lineas.push_back(l);
  }
  const int32_t total = int32_t(lineas.size());
  Comprueba(f->nposiciones() == total);
  if (f->AlFinal()) Comprueba(f->SiguienteComando() == kCodFin);
  // CargaFichero stopped on the first line that holds a command.
  for (const Leido& l : lineas) {
    if (l.codigo == 0) continue;
    Comprueba(l == primero);
    break;
  }

  // Jumps: to a few lines chosen from the bytes, each read again with a few
  // lines on from there.
  for (size_t i = 0; i < 4; ++i) {
    uint32_t semilla = 2166136261u ^ uint32_t(i);
    for (size_t j = i; j < n; j += 7) {
      semilla = (semilla ^ datos[j]) * 16777619u;
    }
    int32_t destino = int32_t(semilla % uint32_t(total));
    // A line inside a block is no command's start: a jump goes to lines
    // the first pass began a command at.
    if (lineas[size_t(destino)].codigo == kDentroDeBloque) continue;
    Comprueba(f->IrNumeroComando(destino) == 1);
    for (int32_t k = destino, leidas = 0; k < total && leidas < 3; ++leidas) {
      f->SiguienteComando();
      const Leido a = Actual(*f, cota);
      Comprueba(a.linea >= k && a.linea < total);
      for (int32_t j = k; j < a.linea; ++j) {
        Comprueba(lineas[size_t(j)].codigo == kDentroDeBloque);
      }
      // The end, met again inside a block that ran to the end.
      if (a.codigo == kCodFin &&
          lineas[size_t(a.linea)].codigo == kDentroDeBloque) {
        break;
      }
      Comprueba(a == lineas[size_t(a.linea)]);
      if (f->codigo == kCodFin) break;
      k = a.linea + 1;
    }
  }
  Comprueba(f->IrNumeroComando(total) == 0);
  Comprueba(f->IrNumeroComando(-1) == 0);
  return 0;
}
