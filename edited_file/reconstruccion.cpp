#include "edited_file/reconstruccion.h"

#include <cassert>
#include <optional>
#include <vector>

#include "edited_file/expresion.h"
#include "edited_file/fin_de_linea.h"
#include "edited_file/presencia.h"

namespace {

// The rule of `o` over the lines of its scope in the text that starts at
// `texto`: its fixed pattern, or its regular expression (whose matching
// lines `halladas` lists when given).
regla ReglaDe(const ordenlinea& o, const char* texto, int64_t largo,
              const lineashalladas* halladas = nullptr) {
  const char* ini = texto + o.donde.ini;
  const char* fin = texto + o.donde.Fin(largo);
  regla r = o.regex != nullptr
                ? regla(o.regex, o.coincide, ini, fin, halladas, texto)
                : regla(o.patron, o.coincide, o.exacto, ini, fin, o.avance);
  if (!o.donde.secciones.empty()) r.Limita(&o.donde, texto);
  return r;
}

struct tramo {
  const char* p;
  int64_t n;
};

// The line of the text before the one that starts at `inicio`, without its
// line end; the empty string above the first line.
tramo Anterior(const char* texto, const char* inicio) {
  if (inicio == texto) return {inicio, 0};
  const char* lf = inicio - 1;
  const void* antes = memrchr(texto, '\n', static_cast<size_t>(lf - texto));
  const char* a = antes ? static_cast<const char*>(antes) + 1 : texto;
  return {a, AntesDelSalto(a, lf) - a};
}

// The line that starts at `inicio`, before `fin`, without its line end.
tramo LineaEn(const char* inicio, const char* fin) {
  return {inicio, FinDeLinea(inicio, fin) - inicio};
}

// The line of the text that starts at `tras`, right after a line's end;
// the empty string below the last line.
tramo Posterior(const char* tras, const char* fin) {
  if (tras == fin) return {fin, 0};
  return LineaEn(tras, fin);
}

// For an insertion with the whole-scope check: whether each matching line,
// in the order the passes meet them, gets its new line.  A line inserted
// counts as standing in the file and in the section it goes into.
std::vector<bool> Decide(const char* texto, int64_t largo, const ordenlinea& o,
                         const lineashalladas* halladas) {
  const char* fin = texto + largo;
  const std::string_view nueva =
      SinBlancos(o.nueva, o.nueva + std::strlen(o.nueva));
  regla r = ReglaDe(o, texto, largo, halladas);
  std::vector<bool> pone;
  if (o.donde.falta) return pone;
  // The scope stands for the file: the new line is looked for there.
  const tramolineas todo{texto + o.donde.ini, texto + o.donde.Fin(largo)};
  if (largo == 0) {
    // One empty line, which is the new one when that is blank.
    if (r.Coincide(texto, 0)) pone.push_back(!nueva.empty());
    return pone;
  }
  std::optional<bool> en_fichero;
  bool puesto = false;
  // No two headers give a line to the same section, so a section may only
  // have one already from the one line inserted next to a line that is no
  // header: the end of that section (ends tell sections apart, also the
  // empty one above a header on line 1).
  const char* suelta = nullptr;
  const bool despues = o.que == accion::kDespues;
  const char* resto = todo.ini;
  while (resto < todo.fin) {
    const char* fin_linea;
    const char* inicio = r.Proxima(resto, &fin_linea);
    if (inicio == nullptr) break;
    bool esta;
    if (EsCabecera(inicio, fin_linea)) {
      const tramolineas destino = SeccionDestino(texto, fin, inicio, despues);
      esta = destino.fin == suelta || LineaPresente(destino, nueva, o.exacto);
    } else {
      if (!en_fichero) {
        en_fichero = LineaPresente(todo, nueva, o.exacto);
      }
      esta = puesto || *en_fichero;
      if (!esta) suelta = SeccionDestino(texto, fin, inicio, despues).fin;
    }
    pone.push_back(!esta);
    puesto = puesto || !esta;
    resto = TrasSalto(fin_linea, todo.fin);
  }
  return pone;
}

// One line operation over one text: both passes make the same decisions,
// the sizing pass examining the empty line ahead of line 1 as well.
class lineas {
 public:
  // `pone_en`: the decisions of the whole-scope check, for o.en_todo;
  // `halladas`: the lines a regular expression matches.
  lineas(const char* texto, int64_t largo, const ordenlinea& o,
         const std::vector<bool>* pone_en, const lineashalladas* halladas)
      : pone_en_(pone_en),
        texto_(texto),
        fin_(texto + largo),
        o_(o),
        salto_(static_cast<int64_t>(o.salto.size())),
        largo_nueva_(o.que == accion::kElimina
                         ? 0
                         : static_cast<int64_t>(std::strlen(o.nueva))),
        ini_(texto + o.donde.ini),
        fin_ambito_(texto + o.donde.Fin(largo)),
        regla_(ReglaDe(o, texto, largo, halladas)) {}

  // Writes the rebuilt text to `out`; yields the counted size change.
  template <class Salida>
  int64_t Pasada(Salida& out) {
    const tramo vacia{texto_, 0};
    hallada_ = 0;
    if (fin_ == texto_) return o_.donde.falta ? 0 : TrataVacia(out, vacia);
    int64_t cambio = 0;
    if constexpr (Salida::kMide) {
      // Sizing also counts an empty line ahead of line 1, with the empty
      // string above it and line 1 below: it can reserve a line more than
      // is written (where the pattern meets an empty line), never less.
      if (!o_.donde.falta && regla_.Coincide(vacia.p, 0)) {
        const tramo vecina =
            o_.que == accion::kDespues ? LineaEn(texto_, fin_) : vacia;
        cambio += Cambio(vacia, Pone(vecina));
      }
    }
    const char* resto = texto_;
    const char* desde = ini_;
    while (!o_.donde.falta && desde < fin_ambito_) {
      const char* fin_linea;
      const char* inicio = regla_.Proxima(desde, &fin_linea);
      if (inicio == nullptr) break;
      out.Pon(resto, inicio - resto);
      const char* tras = TrasSalto(fin_linea, fin_);
      cambio +=
          Trata(out, {inicio, fin_linea - inicio}, tras, Vecina(inicio, tras));
      resto = desde = tras;
    }
    out.Pon(resto, fin_ - resto);
    return cambio;
  }

 private:
  // An empty text is one empty line without a line end, with the empty
  // string on both sides; left alone it stays empty.
  template <class Salida>
  int64_t TrataVacia(Salida& out, tramo vacia) {
    if (regla_.Coincide(vacia.p, 0)) return Trata(out, vacia, vacia.p, vacia);
    return 0;
  }

  // The neighbour the no-repeat check looks at, for the line that starts
  // at `inicio` and whose line end ends at `tras`.
  tramo Vecina(const char* inicio, const char* tras) const {
    if (!o_.sin_repetir) return {inicio, 0};
    if (o_.que == accion::kAntes) return Anterior(texto_, inicio);
    return Posterior(tras, fin_);
  }

  // Writes a matching line that stays, with its own line end; a line next
  // to which a new line is written (`pone`) gains the file's when it has
  // none, so that an empty text is then an empty line.
  template <class Salida>
  void PonPropia(Salida& out, tramo linea, const char* tras, bool pone) {
    if (tras > linea.p + linea.n || !pone) {
      out.Pon(linea.p, tras - linea.p);
    } else {
      EscribeLinea(out, linea.p, linea.n, o_.salto);
    }
  }

  // Whether an insertion passes the no-repeat check against `vecina`; with
  // the whole-scope check, for the sizing ahead of line 1, always.
  bool Pone(tramo vecina) const {
    return o_.en_todo || !o_.sin_repetir ||
           !MismaLinea(vecina.p, vecina.n, o_.nueva, largo_nueva_, o_.exacto);
  }

  // The size change the sizing pass counts for one matching line.
  int64_t Cambio(tramo linea, bool pone) const {
    switch (o_.que) {
      case accion::kReemplaza:
        return regla_.Alcance() == alcance::kContiene
                   ? largo_nueva_ - linea.n
                   : largo_nueva_ - regla_.Largo() + salto_;
      case accion::kElimina:
        return -linea.n;
      case accion::kAntes:
      case accion::kDespues:
        break;
    }
    return pone ? largo_nueva_ + salto_ : 0;
  }

  // Writes what becomes of one matching line, whose line end ends at
  // `tras`; yields its counted change.
  template <class Salida>
  int64_t Trata(Salida& out, tramo linea, const char* tras, tramo vecina) {
    const bool pone = o_.en_todo ? (*pone_en_)[hallada_++] : Pone(vecina);
    switch (o_.que) {
      case accion::kReemplaza:
        out.Leido(tras);
        if (o_.nueva_de != nullptr) return PonReemplazo(out, linea);
        EscribeLinea(out, o_.nueva, largo_nueva_, o_.salto);
        break;
      case accion::kElimina:
        out.Leido(tras);
        break;
      case accion::kAntes:
        if (pone) EscribeLinea(out, o_.nueva, largo_nueva_, o_.salto);
        PonPropia(out, linea, tras, pone);
        break;
      case accion::kDespues:
        PonPropia(out, linea, tras, pone);
        if (pone) EscribeLinea(out, o_.nueva, largo_nueva_, o_.salto);
        break;
    }
    return Cambio(linea, pone);
  }

  // The new line made from the line's first match (matched again: the
  // line is known to match); yields its counted change.
  template <class Salida>
  int64_t PonReemplazo(Salida& out, tramo linea) {
    int64_t a, b;
    o_.regex->Busca(linea.p, linea.n, 0, false, &a, &b);
    int64_t n = 0;
    o_.nueva_de->Expande(linea.p, *o_.regex, [&](const char* p, int64_t k) {
      out.Pon(p, k);
      n += k;
    });
    out.Pon(o_.salto.data(), salto_);
    return n + salto_ - linea.n;
  }

  const std::vector<bool>* pone_en_;
  size_t hallada_ = 0;  // the matching lines the pass has met
  const char* texto_;
  const char* fin_;
  const ordenlinea& o_;
  int64_t salto_;  // length of the line end written
  int64_t largo_nueva_;
  const char* ini_;         // the scope's first line
  const char* fin_ambito_;  // the end of its last line's line end
  regla regla_;
};

// One pass of the substitution by a regular expression over the lines of
// [ini, fin_ambito) of the text [texto, fin); false when a match failed.
template <class Salida>
bool PasadaExpresion(const char* texto, const char* ini, const char* fin_ambito,
                     const char* fin, const expresion& e, const reemplazo& r,
                     const tramoambito& donde, Salida& out) {
  regla lineas(&e, alcance::kContiene, ini, fin_ambito);
  if (!donde.secciones.empty()) lineas.Limita(&donde, texto);
  const char* resto = texto;
  const char* desde = ini;
  while (desde < fin_ambito) {
    const char* fin_linea;
    const char* linea = lineas.Proxima(desde, &fin_linea);
    if (linea == nullptr) break;
    // The line's first match is the one that found it.
    const int64_t n = fin_linea - linea;
    int64_t a, b;
    e.Grupo(0, &a, &b);
    do {
      out.Pon(resto, linea + a - resto);
      out.Leido(linea + b);
      r.Expande(linea, e, [&out](const char* p, int64_t k) { out.Pon(p, k); });
      resto = linea + b;
    } while (e.Busca(linea, n, b, a == b, &a, &b));
    if (e.Fallo()) return false;
    desde = TrasSalto(fin_linea, fin);
  }
  out.Pon(resto, fin - resto);
  return !e.Fallo();
}

// One pass of the substitution.  An occurrence never holds an LF; one that
// ends in the CR of a CR LF line end (the search text ends in a CR) would
// take a part of the line end and is passed over.
template <class Salida>
int64_t PasadaSubstitucion(const char* texto, const char* ini, const char* fin,
                           std::optional<buscador>& busca, int64_t m,
                           const char* nuevo, int64_t largo_nuevo,
                           const tramoambito& donde, Salida& out) {
  int64_t veces = 0;
  const char* resto = texto;
  if (busca) {
    const bool toca_salto = busca->TerminaEnRetorno();
    constexpr int64_t kCupo = 256;
    const char* hallados[kCupo];
    const char* desde = ini;
    int64_t n;
    do {
      n = busca->Varias(desde, hallados, kCupo);
      for (int64_t i = 0; i < n; ++i) {
        const char* tras = hallados[i] + m;
        if (toca_salto && tras < fin && *tras == '\n') continue;
        const int64_t en = hallados[i] - texto;
        if (donde.EnOTras(en) != en) continue;
        out.Pon(resto, hallados[i] - resto);
        out.Leido(tras);
        out.Pon(nuevo, largo_nuevo);
        resto = tras;
        ++veces;
      }
      if (n > 0) desde = hallados[n - 1] + m;
    } while (n == kCupo);
  }
  out.Pon(resto, fin - resto);
  return veces * (largo_nuevo - m + 1);
}

// Runs `pasada(salida)` once, in place, over the text of `largo` bytes in
// its block of `longitud` bytes; the new text is no longer than the old.
template <class Pasada>
textonuevo EnSuSitio(char* texto, int64_t largo, int64_t longitud,
                     Pasada&& pasada) {
  enlugar out(texto, texto, texto + largo);
  pasada(out);
  assert(out.Fin() <= texto + largo);
  *out.Fin() = '\0';
  return {texto, out.Fin() - texto, longitud, true};
}

// Resizes the text's block to `longitud` bytes, moves the text up so that it
// ends where the new text of `nuevo` bytes will end, and has `escribe(origen,
// salida)` write the new text from the moved text at `origen` into the start of
// the block.  Fails, with the text as it was, when the block cannot be resized.
template <class Escribe>
textonuevo CreceEnSuSitio(char* texto, int64_t largo, int64_t longitud,
                          int64_t nuevo, Escribe&& escribe) {
  char* bloque = ReubicarMemoria(texto, longitud);
  if (bloque == nullptr) return {};
  char* origen = bloque + (nuevo - largo);
  std::memmove(origen, bloque, static_cast<size_t>(largo));
  enlugar out(bloque, origen, origen + largo);
  escribe(origen, out);
  assert(out.Fin() == bloque + nuevo);
  *out.Fin() = '\0';
  return {bloque, out.Fin() - bloque, longitud, true};
}

// Whether the operation only adds to the text and its no-repeat check, if
// any, looks at the line below (which the writing pass has not reached),
// never at the line above (which it may have written over).
bool SoloAnade(const ordenlinea& o) {
  return o.que == accion::kDespues ||
         (o.que == accion::kAntes && !o.sin_repetir);
}

}  // namespace

textonuevo ReconstruyeLineas(char* texto, int64_t largo, int64_t longitud,
                             const ordenlinea& o) {
  if (texto == nullptr) return {};
  // A regular expression's lines are found once, before anything is
  // written, so that a match that fails leaves the text as it was.
  lineashalladas halladas;
  const lineashalladas* h = nullptr;
  if (o.regex != nullptr && !o.donde.falta) {
    regla r = ReglaDe(o, texto, largo);
    if (!HallaLineas(r, texto, texto + o.donde.ini, texto + o.donde.Fin(largo),
                     &halladas)) {
      return {};
    }
    h = &halladas;
  }
  std::vector<bool> pone_en;
  if (o.en_todo) pone_en = Decide(texto, largo, o, h);
  lineas op(texto, largo, o, &pone_en, h);
  auto pasada = [&op](auto& out) { return op.Pasada(out); };
  if (o.que == accion::kElimina)
    return EnSuSitio(texto, largo, longitud, pasada);
  if (!SoloAnade(o)) return Reconstruye(longitud, pasada);
  medida m;
  const int64_t cambio = op.Pasada(m);
  return CreceEnSuSitio(texto, largo, std::max(longitud + cambio, m.largo + 2),
                        m.largo, [&](const char* origen, enlugar& out) {
                          lineas movido(origen, largo, o, &pone_en, h);
                          movido.Pasada(out);
                        });
}

textonuevo ReconstruyeSubstitucion(char* texto, int64_t largo, int64_t longitud,
                                   const char* buscado, const char* nuevo,
                                   bool exacto, tramoambito donde,
                                   const avance_busqueda* avance) {
  if (texto == nullptr || *buscado == '\0') return {};
  const int64_t m = static_cast<int64_t>(std::strlen(buscado));
  const int64_t largo_nuevo = static_cast<int64_t>(std::strlen(nuevo));
  // No line holds an LF, so a search text with one occurs nowhere.
  const bool sin_lf = std::strchr(buscado, '\n') == nullptr;
  auto pasada_en = [&](const char* origen, auto& out) {
    std::optional<buscador> busca;
    if (sin_lf && !donde.falta) {
      busca.emplace(buscado, m, exacto, origen + donde.Fin(largo), avance);
    }
    return PasadaSubstitucion(origen, origen + donde.ini, origen + largo, busca,
                              m, nuevo, largo_nuevo, donde, out);
  };
  auto pasada = [&](auto& out) { return pasada_en(texto, out); };
  if (largo_nuevo <= m) return EnSuSitio(texto, largo, longitud, pasada);
  medida medido;
  const int64_t cambio = pasada(medido);
  return CreceEnSuSitio(texto, largo,
                        std::max(longitud + cambio, medido.largo + 2),
                        medido.largo, pasada_en);
}

textonuevo ReconstruyeSubstitucionExpresion(char* texto, int64_t largo,
                                            int64_t longitud,
                                            const expresion& e,
                                            const reemplazo& r,
                                            tramoambito donde) {
  if (texto == nullptr) return {};
  const char* fin = texto + largo;
  const char* ini = texto + donde.ini;
  const char* fin_ambito = donde.falta ? ini : texto + donde.Fin(largo);
  medida m;
  if (!PasadaExpresion(texto, ini, fin_ambito, fin, e, r, donde, m)) return {};
  const int64_t longitud_nueva = std::max(longitud, m.largo + 2);
  char* bloque = PedirMemoria(longitud_nueva);
  if (bloque == nullptr) return {};
  copia c(bloque, bloque + m.largo);
  PasadaExpresion(texto, ini, fin_ambito, fin, e, r, donde, c);
  assert(c.Fin() == bloque + m.largo);
  bloque[m.largo] = '\0';
  return {bloque, m.largo, longitud_nueva};
}
