#include "edited_file/diferencias.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dtl/dtl.hpp>
#include <vector>

namespace {

constexpr int kContexto = 3;

using Lineas = std::vector<std::string_view>;

// Length of the common head of a and b: memcmp over big blocks, then
// smaller ones inside the block that differs, so that a 100 MB head costs
// a few milliseconds.
size_t CabezaComun(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  for (size_t bloque : {size_t(1) << 16, size_t(256), size_t(8), size_t(1)}) {
    while (i + bloque <= n &&
           std::memcmp(a.data() + i, b.data() + i, bloque) == 0) {
      i += bloque;
    }
  }
  return i;
}

// Length of the common tail of a and b, at most `max`.
size_t ColaComun(std::string_view a, std::string_view b, size_t max) {
  const char* fin_a = a.data() + a.size();
  const char* fin_b = b.data() + b.size();
  size_t i = 0;
  for (size_t bloque : {size_t(1) << 16, size_t(256), size_t(8), size_t(1)}) {
    while (i + bloque <= max &&
           std::memcmp(fin_a - i - bloque, fin_b - i - bloque, bloque) == 0) {
      i += bloque;
    }
  }
  return i;
}

// The number of LFs in t, 16 bytes at a time: each lane of `suma` counts
// the LFs seen in its place, and is emptied before it can overflow.
int64_t CuentaSaltos(std::string_view t) {
  typedef unsigned char Carril __attribute__((vector_size(16)));
  const char* p = t.data();
  size_t n = t.size();
  int64_t total = 0;
  while (n >= sizeof(Carril)) {
    Carril suma = {};
    for (int k = 0; k < 255 && n >= sizeof(Carril); ++k) {
      Carril v;
      std::memcpy(&v, p, sizeof v);
      suma -= (Carril)(v == '\n');  // a lane of all ones where a LF is
      p += sizeof v;
      n -= sizeof v;
    }
    for (size_t k = 0; k < sizeof(Carril); ++k) total += suma[k];
  }
  return total + std::count(p, p + n, '\n');
}

bool InicioDeLinea(std::string_view t, size_t i) {
  return i == 0 || t[i - 1] == '\n';
}

// Start of the line before the one that starts at `i` (i > 0).
size_t LineaAnterior(std::string_view t, size_t i) {
  size_t lf = i >= 2 ? t.rfind('\n', i - 2) : std::string_view::npos;
  return lf == std::string_view::npos ? 0 : lf + 1;
}

// Position after the line that starts at `i` (i < size).
size_t LineaSiguiente(std::string_view t, size_t i) {
  size_t lf = t.find('\n', i);
  return lf == std::string_view::npos ? t.size() : lf + 1;
}

// The lines of t, each with its line end (a last line may have none).
Lineas Parte(std::string_view t) {
  Lineas v;
  for (size_t i = 0; i < t.size();) {
    size_t j = LineaSiguiente(t, i);
    v.push_back(t.substr(i, j - i));
    i = j;
  }
  return v;
}

struct Paso {
  dtl::edit_t tipo;
  std::string_view linea;
};

void PoneLinea(std::string* out, char marca, std::string_view linea) {
  *out += marca;
  out->append(linea);
  if (linea.empty() || linea.back() != '\n') {
    *out += "\n\\ No newline at end of file\n";
  }
}

void PoneRango(std::string* out, char signo, int64_t desde, int64_t cuantas) {
  *out += signo;
  // An empty range names the line after which it stands.
  *out += std::to_string(cuantas == 0 ? desde - 1 : desde);
  if (cuantas != 1) {
    *out += ',';
    *out += std::to_string(cuantas);
  }
}

// The name as a header line gives it to patch: as it is, or between double
// quotes with C escapes when it holds a blank, a quote, a backslash or a
// control byte, which patch would otherwise cut or misread.
std::string NombreCabecera(std::string_view ruta) {
  bool comillas = ruta.empty();
  for (unsigned char c : ruta) {
    comillas = comillas || c <= ' ' || c == '"' || c == '\\' || c == 127;
  }
  if (!comillas) return std::string(ruta);
  std::string out = "\"";
  for (unsigned char c : ruta) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        if (c < ' ' || c == 127) {
          char octal[5];
          std::snprintf(octal, sizeof octal, "\\%03o", c);
          out += octal;
        } else {
          out += char(c);
        }
    }
  }
  out += '"';
  return out;
}

// The hunks that turn `viejo` into `nuevo`, appended to `*out`.  False,
// and nothing appended, when the two are equal.
bool PoneHunks(std::string* out, std::string_view viejo,
               std::string_view nuevo) {
  // The common head, cut back to whole lines; all of both when they are
  // equal.
  size_t cabeza = CabezaComun(viejo, nuevo);
  if (cabeza == viejo.size() && cabeza == nuevo.size()) return false;
  while (!InicioDeLinea(viejo, cabeza)) --cabeza;
  // The common tail, of whole lines, not reaching into the head.
  const size_t max = std::min(viejo.size(), nuevo.size()) - cabeza;
  size_t cola = ColaComun(viejo, nuevo, max);
  if (!InicioDeLinea(viejo, viejo.size() - cola) ||
      !InicioDeLinea(nuevo, nuevo.size() - cola)) {
    // A line end inside the common tail is a line end in both texts.
    size_t lf = viejo.find('\n', viejo.size() - cola);
    cola = lf == std::string_view::npos ? 0 : viejo.size() - lf - 1;
  }

  // The changed stretch with up to kContexto lines on either side.
  size_t desde = cabeza;
  for (int k = 0; k < kContexto && desde > 0; ++k) {
    desde = LineaAnterior(viejo, desde);
  }
  size_t hasta_viejo = viejo.size() - cola;
  size_t hasta_nuevo = nuevo.size() - cola;
  for (int k = 0; k < kContexto && hasta_viejo < viejo.size(); ++k) {
    size_t siguiente = LineaSiguiente(viejo, hasta_viejo);
    hasta_nuevo += siguiente - hasta_viejo;
    hasta_viejo = siguiente;
  }
  const int64_t antes = CuentaSaltos(viejo.substr(0, desde));

  Lineas a = Parte(viejo.substr(desde, hasta_viejo - desde));
  Lineas b = Parte(nuevo.substr(desde, hasta_nuevo - desde));
  dtl::Diff<std::string_view, Lineas> d(a, b, true);
  d.onHuge();
  d.compose();
  std::vector<Paso> pasos;
  for (const auto& e : d.getSes().getSequence()) {
    pasos.push_back({e.second.type, e.first});
  }

  // Line numbers (from 1) of the next old and new line of the stretch.
  int64_t nv = antes + 1, nn = antes + 1;
  size_t i = 0;
  const size_t n = pasos.size();
  while (i < n) {
    // The next change; a hunk starts kContexto common lines before it.
    size_t cambio = i;
    while (cambio < n && pasos[cambio].tipo == dtl::SES_COMMON) ++cambio;
    if (cambio == n) break;
    size_t inicio = cambio - std::min<size_t>(cambio - i, kContexto);
    nv += int64_t(inicio - i);
    nn += int64_t(inicio - i);
    // The hunk runs on while fewer than 2 * kContexto + 1 common lines
    // separate one change from the next.
    size_t fin = cambio;
    for (;;) {
      while (fin < n && pasos[fin].tipo != dtl::SES_COMMON) ++fin;
      size_t comunes = fin;
      while (comunes < n && pasos[comunes].tipo == dtl::SES_COMMON) ++comunes;
      if (comunes < n && comunes - fin <= 2 * kContexto) {
        fin = comunes;
        continue;
      }
      fin = std::min(comunes, fin + kContexto);
      break;
    }
    int64_t lv = 0, ln = 0;
    for (size_t k = inicio; k < fin; ++k) {
      if (pasos[k].tipo != dtl::SES_ADD) ++lv;
      if (pasos[k].tipo != dtl::SES_DELETE) ++ln;
    }
    *out += "@@ ";
    PoneRango(out, '-', nv, lv);
    *out += ' ';
    PoneRango(out, '+', nn, ln);
    *out += " @@\n";
    for (size_t k = inicio; k < fin; ++k) {
      const char marca = pasos[k].tipo == dtl::SES_ADD      ? '+'
                         : pasos[k].tipo == dtl::SES_DELETE ? '-'
                                                            : ' ';
      PoneLinea(out, marca, pasos[k].linea);
    }
    nv += lv;
    nn += ln;
    i = fin;
  }
  return true;
}

// The first line of every diff: patch ends a diff that has no hunk (the
// creation of an empty file) only at the next such line, so that every
// diff has one, and none is taken for the header of the one before.
std::string LineaGit(const std::string& nombre) {
  return "diff --git " + nombre + " " + nombre + "\n";
}

std::string Cabeceras(const std::string& nombre) {
  return "--- " + nombre + "\n+++ " + nombre + "\n";
}

}  // namespace

std::string DiferenciaUnificada(std::string_view ruta, std::string_view viejo,
                                std::string_view nuevo) {
  const std::string nombre = NombreCabecera(ruta);
  std::string out = LineaGit(nombre) + Cabeceras(nombre);
  return PoneHunks(&out, viejo, nuevo) ? out : std::string();
}

std::string DiferenciaCreacion(std::string_view ruta, std::string_view nuevo,
                               unsigned permisos) {
  const std::string nombre = NombreCabecera(ruta);
  char modo[32];
  std::snprintf(modo, sizeof modo, "new file mode 100%03o\n", permisos & 0777);
  std::string out = LineaGit(nombre) + modo;
  // An empty new file is the two lines alone: a hunk cannot add nothing.
  if (nuevo.empty()) return out;
  out += Cabeceras(nombre);
  PoneHunks(&out, std::string_view(), nuevo);
  return out;
}
