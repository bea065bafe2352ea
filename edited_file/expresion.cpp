#include "edited_file/expresion.h"

#include <new>

#include "edited_file/memoria.h"
#include "platform/ascii.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace {

// PCRE2's memory, through operator new so that the tests that make
// allocations fail reach it; a failure is counted and told as none.
void* Pide(size_t n, void*) {
  try {
    return ::operator new(n == 0 ? 1 : n);
  } catch (const std::bad_alloc&) {
    AnotaFalloMemoria();
    return nullptr;
  }
}

void Suelta(void* p, void*) { ::operator delete(p); }

pcre2_code* Codigo(void* c) { return static_cast<pcre2_code*>(c); }
pcre2_match_data* Datos(void* d) { return static_cast<pcre2_match_data*>(d); }

std::string Mensaje(int numero) {
  PCRE2_UCHAR texto[256];
  if (pcre2_get_error_message(numero, texto, sizeof texto) < 0) {
    return "error " + std::to_string(numero);
  }
  return reinterpret_cast<const char*>(texto);
}

}  // namespace

struct expresion::contextos {
  pcre2_general_context* general = nullptr;
  pcre2_compile_context* compila = nullptr;
  pcre2_match_context* casa = nullptr;
  ~contextos() {
    pcre2_match_context_free(casa);
    pcre2_compile_context_free(compila);
    pcre2_general_context_free(general);
  }
};

expresion::expresion(std::string_view patron, alcance a, bool exacto)
    : alcance_(a) {
  ctx_ = std::unique_ptr<contextos>(new (std::nothrow) contextos);
  if (ctx_ != nullptr) {
    ctx_->general = pcre2_general_context_create(Pide, Suelta, nullptr);
  }
  if (ctx_ == nullptr || ctx_->general == nullptr ||
      (ctx_->compila = pcre2_compile_context_create(ctx_->general)) ==
          nullptr ||
      (ctx_->casa = pcre2_match_context_create(ctx_->general)) == nullptr) {
    error_ = "out of memory";
    sin_memoria_ = true;
    return;
  }
  uint32_t opciones = PCRE2_NEVER_UTF | PCRE2_NEVER_UCP;
  if (!exacto) opciones |= PCRE2_CASELESS;
  if (a != alcance::kContiene) opciones |= PCRE2_ANCHORED;
  if (a == alcance::kEntera) opciones |= PCRE2_ENDANCHORED;
  int numero = 0;
  PCRE2_SIZE donde = 0;
  pcre2_code* c =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(patron.data()), patron.size(),
                    opciones, &numero, &donde, ctx_->compila);
  if (c == nullptr) {
    sin_memoria_ = numero == PCRE2_ERROR_HEAP_FAILED;
    error_ = sin_memoria_
                 ? "out of memory"
                 : Mensaje(numero) + " at offset " + std::to_string(donde);
    return;
  }
  pcre2_match_data* d = pcre2_match_data_create_from_pattern(c, ctx_->general);
  if (d == nullptr) {
    pcre2_code_free(c);
    error_ = "out of memory";
    sin_memoria_ = true;
    return;
  }
  codigo_ = c;
  datos_ = d;
  // Without a JIT (another processor, or no memory for its code) the
  // interpreter matches the same.
  jit_ = pcre2_jit_compile(c, PCRE2_JIT_COMPLETE) == 0;
  uint32_t n = 0;
  pcre2_pattern_info(c, PCRE2_INFO_CAPTURECOUNT, &n);
  grupos_ = int(n);
  pcre2_pattern_info(c, PCRE2_INFO_MINLENGTH, &minimo_);
  uint32_t tipo = 0, unidad = 0;
  if (pcre2_pattern_info(c, PCRE2_INFO_FIRSTCODETYPE, &tipo) == 0 &&
      tipo == 1) {
    pcre2_pattern_info(c, PCRE2_INFO_FIRSTCODEUNIT, &unidad);
    pista_ = inicial_ = {true, char(unidad)};
  } else if (pcre2_pattern_info(c, PCRE2_INFO_LASTCODETYPE, &tipo) == 0 &&
             tipo == 1) {
    pcre2_pattern_info(c, PCRE2_INFO_LASTCODEUNIT, &unidad);
    pista_ = {true, char(unidad)};
  }
  const uint8_t* mapa = nullptr;
  if (pcre2_pattern_info(c, PCRE2_INFO_FIRSTBITMAP, &mapa) == 0) {
    primeros_ = mapa;
  }
}

expresion::~expresion() {
  pcre2_match_data_free(Datos(datos_));
  pcre2_code_free(Codigo(codigo_));
}

bool expresion::Resultado(int r) const {
  if (r >= 0) return true;
  if (r != PCRE2_ERROR_NOMATCH) {
    fallo_ = true;
    sin_memoria_ = sin_memoria_ || r == PCRE2_ERROR_NOMEMORY;
    error_ = Mensaje(r);
  }
  return false;
}

bool expresion::Busca(const char* linea, int64_t n, int64_t desde,
                      bool no_vacia, int64_t* ini, int64_t* fin) const {
  if (codigo_ == nullptr) return false;
  const auto s = reinterpret_cast<PCRE2_SPTR>(linea);
  const uint32_t opciones = no_vacia ? PCRE2_NOTEMPTY_ATSTART : 0;
  int r = PCRE2_ERROR_JIT_STACKLIMIT;
  if (jit_) {
    r = pcre2_jit_match(Codigo(codigo_), s, size_t(n), size_t(desde), opciones,
                        Datos(datos_), ctx_->casa);
  }
  // The JIT's own stack is small; the interpreter takes over where a match
  // needs more.
  if (r == PCRE2_ERROR_JIT_STACKLIMIT) {
    r = pcre2_match(Codigo(codigo_), s, size_t(n), size_t(desde), opciones,
                    Datos(datos_), ctx_->casa);
  }
  if (!Resultado(r)) return false;
  const PCRE2_SIZE* v = pcre2_get_ovector_pointer(Datos(datos_));
  *ini = int64_t(v[0]);
  *fin = int64_t(v[1]);
  return true;
}

bool expresion::Coincide(const char* linea, int64_t n) const {
  if (codigo_ == nullptr || n < int64_t(minimo_)) return false;
  // A match at the line's start must begin with one of the bytes the
  // pattern can begin with: most lines are turned down here, unmatched.
  if (alcance_ != alcance::kContiene && n > 0) {
    const auto c = static_cast<unsigned char>(linea[0]);
    if (primeros_ != nullptr && (primeros_[c / 8] & (1u << (c % 8))) == 0) {
      return false;
    }
    if (inicial_.hay &&
        platform::Minuscula(linea[0]) != platform::Minuscula(inicial_.byte)) {
      return false;
    }
  }
  int64_t a, b;
  return Busca(linea, n, 0, false, &a, &b);
}

bool expresion::Grupo(int k, int64_t* ini, int64_t* fin) const {
  if (datos_ == nullptr || k < 0 || k > grupos_) return false;
  const PCRE2_SIZE* v = pcre2_get_ovector_pointer(Datos(datos_));
  if (v[2 * k] == PCRE2_UNSET) return false;
  *ini = int64_t(v[2 * k]);
  *fin = int64_t(v[2 * k + 1]);
  return true;
}

int expresion::NumeroDe(const std::string& nombre) const {
  if (codigo_ == nullptr) return -1;
  const int r = pcre2_substring_number_from_name(
      Codigo(codigo_), reinterpret_cast<PCRE2_SPTR>(nombre.c_str()));
  return r < 0 ? -1 : r;
}

bool reemplazo::Prepara(std::string_view texto, const expresion& e,
                        std::string* error) {
  texto_.assign(texto);
  piezas_.clear();
  const int64_t n = int64_t(texto_.size());
  auto literal = [this](int64_t ini, int64_t largo) {
    if (largo <= 0) return;
    if (!piezas_.empty() && piezas_.back().grupo < 0 &&
        piezas_.back().ini + piezas_.back().largo == ini) {
      piezas_.back().largo += largo;
    } else {
      piezas_.push_back({-1, ini, largo});
    }
  };
  auto grupo = [&](int k, const std::string& como) {
    if (k < 0 || k > e.Grupos()) {
      *error = "the replacement names " + como +
               ", which the regular expression does not have";
      return false;
    }
    piezas_.push_back({k, 0, 0});
    return true;
  };
  auto digitos = [](const std::string& s) {
    return !s.empty() && s.size() <= 5 &&
           s.find_first_not_of("0123456789") == std::string::npos;
  };
  int64_t i = 0;
  while (i < n) {
    const size_t d = texto_.find('$', size_t(i));
    if (d == std::string::npos) {
      literal(i, n - i);
      break;
    }
    const int64_t p = int64_t(d);
    literal(i, p - i);
    if (p + 1 < n && texto_[p + 1] == '$') {
      literal(p + 1, 1);
      i = p + 2;
    } else if (p + 1 < n && texto_[p + 1] >= '0' && texto_[p + 1] <= '9') {
      // "$12" is group 12 when there is one, else group 1 and a "2".
      int k = texto_[p + 1] - '0';
      int64_t q = p + 2;
      if (q < n && texto_[q] >= '0' && texto_[q] <= '9' &&
          k * 10 + (texto_[q] - '0') <= e.Grupos()) {
        k = k * 10 + (texto_[q] - '0');
        ++q;
      }
      if (!grupo(k, "group " + std::to_string(k))) return false;
      i = q;
    } else if (p + 1 < n && texto_[p + 1] == '{') {
      const size_t cierra = texto_.find('}', size_t(p + 2));
      if (cierra == std::string::npos) {
        *error = "the replacement opens \"${\" at " + std::to_string(p) +
                 " and never closes it";
        return false;
      }
      const std::string nombre = texto_.substr(size_t(p + 2), cierra - p - 2);
      const int k = digitos(nombre) ? std::stoi(nombre) : e.NumeroDe(nombre);
      if (!grupo(k, "group {" + nombre + "}")) return false;
      i = int64_t(cierra) + 1;
    } else {
      *error = "a \"$\" in the replacement (at " + std::to_string(p) +
               ") must be followed by a group's number, {name} or \"$\"";
      return false;
    }
  }
  return true;
}

int64_t reemplazo::Largo(const expresion& e) const {
  int64_t n = 0;
  for (const pieza& p : piezas_) {
    if (p.grupo < 0) {
      n += p.largo;
      continue;
    }
    int64_t a, b;
    if (e.Grupo(p.grupo, &a, &b)) n += b - a;
  }
  return n;
}
