#include "driver/despacho.h"

#include <cstring>
#include <new>

#include "cipher/tablas_cifradas.h"
#include "command_file/pilacom.h"
#include "command_file/tablas.h"
#include "driver/globales.h"
#include "driver/informe.h"
#include "edited_file/expresion.h"
#include "edited_file/filtro.h"
#include "edited_file/memoria.h"
#include "platform/ascii.h"

namespace {

using enum Palabra;

// The commands that look for lines or text, and the managed blocks: they
// take a scope.
constexpr std::initializer_list<int16_t> kBuscan = {
    kCodSubstituye,     kCodEliminaLinea,    kCodInsertaAntes,
    kCodInsertaDespues, kCodReemplazaLinea,  kCodEliminaContiene,
    kCodAntesContiene,  kCodDespuesContiene, kCodReemplazaContiene,
    kCodPonLinea,       kCodBloque,          kCodEliminaBloque};

// Those that choose one section of a name: the section commands, and those
// that take IN SECTION.
constexpr std::initializer_list<int16_t> kEligen = {
    kCodInsertaValor,      kCodEliminaClave,   kCodAnadeValor,
    kCodImprimeClave,      kCodComentaClave,   kCodImprimeSeccion,
    kCodEliminaSeccion,    kCodSubstituye,     kCodEliminaLinea,
    kCodInsertaAntes,      kCodInsertaDespues, kCodReemplazaLinea,
    kCodEliminaContiene,   kCodAntesContiene,  kCodDespuesContiene,
    kCodReemplazaContiene, kCodPonLinea,       kCodBloque,
    kCodEliminaBloque};

// The trailing words of the commands.  Adding a word is one row here, its
// entries in cipher/plain_words.txt and the operation's use of it (through
// `Presentes`): the dispatch, the argument check, the unused-argument
// warning (and so --syntax-check) and the tests all read this table.
const FilaPalabra kPalabras[] = {
    {.palabra = kMayusculas,
     .primera = kPalMayusculas,
     .entradas = 3,
     .ordenes = {kCodSubstituye, kCodEliminaLinea, kCodInsertaAntes,
                 kCodInsertaDespues, kCodReemplazaLinea, kCodEliminaContiene,
                 kCodAntesContiene, kCodDespuesContiene, kCodReemplazaContiene,
                 kCodAntesNumero, kCodDespuesNumero, kCodInsertaPrimera,
                 kCodInsertaFinal, kCodPonLinea, kCodBloque}},
    {.palabra = kEntera,
     .primera = kPalEntera,
     .entradas = 3,
     .ordenes = {kCodEliminaLinea, kCodInsertaAntes, kCodInsertaDespues,
                 kCodReemplazaLinea, kCodPonLinea}},
    {.palabra = kSinRepetir,
     .primera = kPalSinRepetir,
     .entradas = 3,
     .ordenes = {kCodInsertaValor, kCodInsertaAntes, kCodInsertaDespues,
                 kCodAntesContiene, kCodDespuesContiene}},
    // Read by the commands that look for something: each row among these
    // has its `halla`.
    {.palabra = kDebe,
     .primera = kPalDebe,
     .entradas = 3,
     .ordenes = {kCodCargaTodo, kCodInsertaValor, kCodEliminaClave,
                 kCodImprimeClave, kCodComentaClave, kCodImprimeSeccion,
                 kCodEliminaSeccion, kCodSubstituye, kCodEliminaLinea,
                 kCodInsertaAntes, kCodInsertaDespues, kCodReemplazaLinea,
                 kCodEliminaContiene, kCodAntesContiene, kCodDespuesContiene,
                 kCodReemplazaContiene}},
    {.palabra = kDondeSea,
     .primera = kPalDondeSea,
     .entradas = 1,
     .ordenes = {kCodInsertaAntes, kCodInsertaDespues, kCodAntesContiene,
                 kCodDespuesContiene, kCodAntesNumero, kCodDespuesNumero,
                 kCodInsertaPrimera, kCodInsertaFinal}},
    {.palabra = kCrea,
     .primera = kPalCrea,
     .entradas = 1,
     .ordenes = {kCodCarga}},
    {.palabra = kUltima,
     .primera = kPalUltima,
     .entradas = 3,
     .ordenes = {kCodInsertaValor, kCodImprimeClave}},
    {.palabra = kTodas,
     .primera = kPalTodas,
     .entradas = 3,
     .ordenes = {kCodInsertaValor, kCodEliminaClave}},
    {.palabra = kDescomenta,
     .primera = kPalDescomenta,
     .entradas = 3,
     .ordenes = {kCodInsertaValor}},
    {.palabra = kPrimera,
     .primera = kPalPrimera,
     .entradas = 3,
     .ordenes = {kCodImprimeClave}},
    // COMMENTKEY's comment mark: the argument after MARK.
    {.palabra = kMarca,
     .primera = kPalMarca,
     .entradas = 3,
     .papel = Papel::kValor,
     .siguen = 1,
     .ordenes = {kCodComentaClave, kCodBloque, kCodEliminaBloque}},
    // LOAD's mode and owner of a file a save creates: the argument after.
    {.palabra = kModo,
     .primera = kPalModo,
     .entradas = 3,
     .papel = Papel::kValor,
     .siguen = 1,
     .ordenes = {kCodCarga}},
    {.palabra = kDueno,
     .primera = kPalDueno,
     .entradas = 3,
     .papel = Papel::kValor,
     .siguen = 1,
     .ordenes = {kCodCarga}},
    {.palabra = kReemplazo,
     .primera = kPalReemplazo,
     .entradas = 2,
     .papel = Papel::kConector,
     .siguen = 1,
     .ordenes = {kCodSubstituye, kCodReemplazaLinea, kCodReemplazaContiene}},
    {.palabra = kInsercion,
     .primera = kPalInsercion,
     .entradas = 2,
     .papel = Papel::kConector,
     .siguen = 1,
     .ordenes = {kCodInsertaAntes, kCodInsertaDespues, kCodAntesContiene,
                 kCodDespuesContiene, kCodAntesNumero, kCodDespuesNumero,
                 kCodPonLinea}},
    // SETLINE's anchor: the first of BEFORE and AFTER that stands counts.
    {.palabra = kAntesDe,
     .primera = kPalAntesDe,
     .entradas = 1,
     .papel = Papel::kValor,
     .siguen = 1,
     .grupo = 1,
     .ordenes = {kCodPonLinea, kCodBloque}},
    {.palabra = kDespuesDe,
     .primera = kPalDespuesDe,
     .entradas = 1,
     .papel = Papel::kValor,
     .siguen = 1,
     .grupo = 1,
     .ordenes = {kCodPonLinea, kCodBloque}},
    // How the line commands, SUBST and SETLINE look: the pattern (and the
    // anchors) a regular expression, and the scope, each scope word with
    // its argument.
    {.palabra = kRegex,
     .primera = kPalRegex,
     .entradas = 3,
     .ordenes = {kCodSubstituye, kCodEliminaLinea, kCodInsertaAntes,
                 kCodInsertaDespues, kCodReemplazaLinea, kCodEliminaContiene,
                 kCodAntesContiene, kCodDespuesContiene, kCodReemplazaContiene,
                 kCodPonLinea, kCodEliminaClave, kCodBloque,
                 kCodEliminaBloque}},
    {.palabra = kEnSeccion,
     .primera = kPalEnSeccion,
     .entradas = 1,
     .papel = Papel::kValor,
     .siguen = 1,
     .ordenes = kBuscan},
    {.palabra = kDesde,
     .primera = kPalDesde,
     .entradas = 1,
     .papel = Papel::kValor,
     .siguen = 1,
     .ordenes = kBuscan},
    {.palabra = kHasta,
     .primera = kPalHasta,
     .entradas = 1,
     .papel = Papel::kValor,
     .siguen = 1,
     .ordenes = kBuscan},
    // Which section of a name: its position among them, a key's value in
    // it, or every one.
    {.palabra = kNumero,
     .primera = kPalNumero,
     .entradas = 1,
     .papel = Papel::kValor,
     .siguen = 1,
     .ordenes = kEligen},
    {.palabra = kDonde,
     .primera = kPalDonde,
     .entradas = 1,
     .papel = Papel::kValor,
     .siguen = 2,
     .ordenes = kEligen},
    {.palabra = kCada,
     .primera = kPalCada,
     .entradas = 1,
     .ordenes = {kCodInsertaValor, kCodEliminaClave, kCodAnadeValor,
                 kCodImprimeClave, kCodComentaClave, kCodImprimeSeccion,
                 kCodEliminaSeccion, kCodSubstituye, kCodEliminaLinea,
                 kCodInsertaAntes, kCodInsertaDespues, kCodReemplazaLinea,
                 kCodEliminaContiene, kCodAntesContiene, kCodDespuesContiene,
                 kCodReemplazaContiene}},
    // How the file's keys are written: "=", ":" or a blank between a key
    // and its value.
    {.palabra = kSeparador,
     .primera = kPalSeparador,
     .entradas = 1,
     .papel = Papel::kValor,
     .siguen = 1,
     .ordenes = {kCodInsertaValor, kCodEliminaClave, kCodAnadeValor,
                 kCodImprimeClave, kCodComentaClave, kCodImprimeSeccion}},
};

bool Toma(const FilaPalabra& p, int16_t codigo) {
  for (int16_t c : p.ordenes) {
    if (c == codigo) return true;
  }
  return false;
}

// How many arguments from slot i one of word row `p`'s entries covers.
int CubrePalabra(const fichcom& f, int i, const FilaPalabra& p) {
  for (int e = p.primera; e < p.primera + p.entradas; ++e) {
    if (const int n = CubreEntrada(f, i, staux[e])) return n;
  }
  return 0;
}

// Whether `arg` is one of word row `p`'s entries.
bool EsPalabra(const char* arg, const FilaPalabra& p) {
  for (int e = p.primera; e < p.primera + p.entradas; ++e) {
    if (staux[e][0] != '\0' && platform::IgualSinCaso(arg, staux[e])) {
      return true;
    }
  }
  return false;
}

const FilaPalabra& FilaDe(Palabra p) { return kPalabras[int(p)]; }

// The connector a command takes as its argument 2; null when it takes none.
const FilaPalabra* ConectorDe(int16_t codigo) {
  for (const FilaPalabra& p : kPalabras) {
    if (p.papel == Papel::kConector && Toma(p, codigo)) return &p;
  }
  return nullptr;
}

// Where the trailing words of its command stand on fc's line.
class Presentes {
 public:
  // The words command `codigo` takes, looked for from slot `desde` on; a
  // connector only in slot 1.
  Presentes(const fichcom& f, int16_t codigo, int16_t desde) {
    for (const FilaPalabra& p : kPalabras) {
      const int w = int(p.palabra);
      donde_[w] = -1;
      cubre_[w] = 0;
      if (!Toma(p, codigo)) continue;
      const int primero = p.papel == Papel::kConector ? 1 : desde;
      const int ultimo = p.papel == Papel::kConector ? 1 : f.nargs - 1;
      for (int i = primero < 0 ? 0 : primero; i <= ultimo; ++i) {
        if (const int n = CubrePalabra(f, i, p)) {
          donde_[w] = i;
          cubre_[w] = n + p.siguen;
          break;
        }
      }
    }
    // Of the words of a group, only the first that stands counts.
    for (const FilaPalabra& p : kPalabras) {
      for (const FilaPalabra& q : kPalabras) {
        const int w = int(p.palabra), v = int(q.palabra);
        if (p.grupo != 0 && p.grupo == q.grupo && w != v && donde_[w] >= 0 &&
            donde_[v] >= 0 && donde_[v] < donde_[w]) {
          donde_[w] = -1;
          cubre_[w] = 0;
        }
      }
    }
  }
  // Whether word p stands on the line.
  bool Esta(Palabra p) const { return donde_[int(p)] >= 0; }
  // The n-th argument (from 0) of those that follow word p, whose value
  // they are; null when p does not stand.
  const char* Valor(const fichcom& f, Palabra p, int n = 0) const {
    const int w = int(p);
    return donde_[w] < 0 ? nullptr
                         : f.Arg(donde_[w] + cubre_[w] - FilaDe(p).siguen + n);
  }
  // Whether word p stands without the arguments that are its value.
  bool Falta(const fichcom& f, Palabra p) const {
    const int w = int(p);
    return donde_[w] >= 0 && donde_[w] + cubre_[w] > f.nargs;
  }
  // Whether argument slot i is the counted word of a row with arguments
  // of its own, or one of those.
  bool EsDeValor(int i) const {
    for (const FilaPalabra& p : kPalabras) {
      const int w = int(p.palabra);
      if (p.papel == Papel::kValor && donde_[w] >= 0 && i >= donde_[w] &&
          i < donde_[w] + cubre_[w]) {
        return true;
      }
    }
    return false;
  }

 private:
  int donde_[int(kCuantas)];  // the word's slot, -1 when it does not stand
  int cubre_[int(kCuantas)];  // the slots it and its arguments cover
};

// The section of a name the words choose: NUMBER n, WHERE key value; the
// first by default.
eleccion_seccion EleccionDe(const fichcom& f, const Presentes& b) {
  eleccion_seccion es;
  if (b.Esta(kNumero)) platform::Numero64(b.Valor(f, kNumero), &es.numero);
  if ((es.por_valor = b.Esta(kDonde))) {
    es.clave = b.Valor(f, kDonde, 0);
    es.valor = b.Valor(f, kDonde, 1);
  }
  return es;
}

// Calls `op(es)` on the section the words choose, or, with EVERY, on each
// section named `nombre` in turn: from the last to the first for an edit,
// so that what one changes moves none of those still to come; in the
// text's order for a reading command, whose values are gathered.  Done
// when it was done on any.
template <class Op>
int16_t PorSeccion(const fichcom& f, const Presentes& b, const char* nombre,
                   bool lee, Op op) {
  eleccion_seccion es = EleccionDe(f, b);
  if (!b.Esta(kCada)) return op(es);
  const int64_t n = fe.CuentaSecciones(nombre);
  int16_t r = 0;
  std::vector<std::string> leidos;
  for (int64_t i = 1; i <= n; ++i) {
    es.numero = lee ? i : n + 1 - i;
    if (op(es) != 1) continue;
    r = 1;
    if (lee) {
      for (std::string& v : fe.valores) leidos.push_back(std::move(v));
    }
  }
  if (lee) fe.valores = std::move(leidos);
  return r;
}

// The separator of keys SEPARATOR names: '=' without it, ' ' for a blank
// (a space or a tab), 0 for anything else.
char SeparadorPedido(const fichcom& f, const Presentes& b) {
  if (!b.Esta(kSeparador)) return '=';
  const std::string v = b.Valor(f, kSeparador);
  if (v == "=" || v == ":") return v[0];
  if (v == " " || v == "\t") return ' ';
  return 0;
}

// The separator of keys for one command, "=" again after it.
class separacion {
 public:
  explicit separacion(char c) { fe.separador = c == 0 ? '=' : c; }
  ~separacion() { fe.separador = '='; }
  separacion(const separacion&) = delete;
  separacion& operator=(const separacion&) = delete;
};

// The side BEFORE (-1) or AFTER (1) names, 0 without either.
int16_t LadoDe(const Presentes& b) {
  return b.Esta(kAntesDe) ? -1 : b.Esta(kDespuesDe) ? 1 : 0;
}

// The anchor after BEFORE or AFTER; null without either.
const char* AnclaDe(const fichcom& f, const Presentes& b) {
  return LadoDe(b) < 0 ? b.Valor(f, kAntesDe) : b.Valor(f, kDespuesDe);
}

// A block's comment mark: MARK's argument, else "#".
const char* MarcaDeBloque(const fichcom& f, const Presentes& b) {
  return b.Esta(kMarca) ? b.Valor(f, kMarca) : "#";
}

// How the command looks, from its words: REGEX and the scope.
filtro FiltroDe(const fichcom& f, const Presentes& b) {
  filtro fl;
  fl.regex = b.Esta(kRegex);
  ambito& a = fl.donde;
  if ((a.en_seccion = b.Esta(kEnSeccion))) a.seccion = b.Valor(f, kEnSeccion);
  a.cual = EleccionDe(f, b);
  a.cada = a.en_seccion && b.Esta(kCada);
  if ((a.hay_desde = b.Esta(kDesde))) a.desde = b.Valor(f, kDesde);
  if ((a.hay_hasta = b.Esta(kHasta))) a.hasta = b.Valor(f, kHasta);
  return fl;
}

// A command's operation: it yields its result, done or failed with its
// kind and its reason, which it makes where it knows what went wrong.
using Operacion = Resultado (*)(const fichcom& f, const Presentes& b);
// Whether the loaded text holds what a command looks for (a line, a key,
// a section): done when it does, else the error MUSTMATCH makes of it.  A
// row that has one reads MUSTMATCH, from its `desde`.
using Hallazgo = Resultado (*)(const fichcom& f, const Presentes& b);

// Everything the dispatcher and the diagnostics know of one command code.
// Every code of the word list has one (the tests name a code without).
// The argument check is `minimo` and `lleno`, and the connector argument 2
// must be when the command takes one (kPalabras).
struct Fila {
  int16_t codigo;
  Clase clase = Clase::kOrden;
  int16_t minimo = 0;  // the fewest arguments it runs with
  bool lleno = false;  // argument 1 must not be empty
  int16_t usados = 1;  // arguments read, from the first, trailing words apart
  int16_t desde = 0;   // first argument slot searched for trailing words
  bool edita = false;  // works on the loaded text: fails with none loaded
  bool lee = false;    // only reads it, and prints what it read (fe.valores)
  Operacion llama = nullptr;  // none for a reserved code and for END
  Hallazgo halla = nullptr;   // what MUSTMATCH asks to find; none: not read
  // What its reasons name besides the keyword ("LOAD php.ini"), for memory
  // that ran out; none: the keyword alone.
  std::string (*sujeto)(const fichcom& f) = nullptr;
  // Why its arguments cannot be taken (a mode that is no mode), checked
  // when the line is read, as the argument check is; empty when they can.
  std::string (*valida)(const fichcom& f) = nullptr;
};

const char* A(const fichcom& f, int i) { return f.Arg(i); }
std::string Orden(const fichcom& f) { return PalabraInforme(f.codigo); }

// A failure of kind `tipo`, told as `motivo` ("DELKEY s k: no such key").
Resultado Falla(TipoResultado tipo, std::string motivo) {
  Resultado r;
  r.codigo = 0;
  r.tipo = tipo;
  r.motivo = std::move(motivo);
  return r;
}
Resultado Error(std::string motivo) {
  return Falla(TipoResultado::kError, std::move(motivo));
}
Resultado Nada(std::string motivo) {
  return Falla(TipoResultado::kNada, std::move(motivo));
}
// The reason is the line's own: told once however often the line runs.
Resultado DeLinea(Resultado r) {
  r.de_linea = true;
  return r;
}
// The reason is exact: memory that ran out meanwhile does not replace it.
Resultado Propio(Resultado r) {
  r.propio = true;
  return r;
}
// An error about `que` with the system's reason, which is then exact.
Resultado ErrorSistema(const std::string& que,
                       const platform::ErrorSistema& e) {
  Resultado r = Error(ConMotivo(que, e));
  r.sistema = e;
  r.propio = e.numero != 0;
  return r;
}
// The same with the edited file's own reason first (ConMotivoFichero).
Resultado ErrorFichero(const std::string& que,
                       const platform::ErrorSistema& e) {
  Resultado r = ErrorSistema(que, e);
  r.motivo = ConMotivoFichero(que, e);
  r.propio = r.propio || !fe.fallo.empty();
  return r;
}
// Done when the operation yielded 1, else what `falla` makes.
template <typename F>
Resultado Tras(int16_t r, F falla) {
  return r == 1 ? Resultado{} : falla();
}
// An operation whose only failures are those every command may meet (no
// file loaded, memory), which the dispatch tells.
Resultado Comun(const fichcom& f, int16_t r) {
  return Tras(r, [&f] { return Error(Orden(f) + ": failed"); });
}
// A command that looks (REGEX, a scope): what it met in this text
// (fe.fallo: a regular expression's match that failed, SETLINE's scope not
// there), else what every command may meet.
Resultado Buscado(const fichcom& f, int16_t r) {
  return Tras(r, [&f] {
    return fe.fallo.empty() ? Comun(f, 0) : Error(Orden(f) + ": " + fe.fallo);
  });
}
// A section or key name no line can be written with (fe.fallo): the
// line's own error; else `si_no`.
template <typename F>
Resultado ConFallo(const fichcom& f, int16_t r, F si_no) {
  return Tras(r, [&] {
    return fe.fallo.empty() ? si_no()
                            : DeLinea(Error(Orden(f) + ": " + fe.fallo));
  });
}
// A command with MUSTMATCH that finds nothing: `que` and what is missing.
Resultado NoHallado(const std::string& que, const char* falta) {
  return Propio(Error(que + ": " + falta + " (" + staux[kPalDebe] + ")"));
}
std::string SujetoArg1(const fichcom& f) { return Orden(f) + " " + A(f, 0); }
std::string SujetoGraba(const fichcom& f) {
  return Orden(f) + " " +
         (f.nargs > 0 ? std::string(A(f, 0))
                      : Muestra(PartesDe(fe.nombre, fe.ruta_sistema)));
}
std::string SujetoTanda(const fichcom& f) {
  return Orden(f) + " " + Muestra(PartesDe(fc.destino_tanda, fc.sistema_tanda));
}

// LOAD's MODE and OWNER, read into `*a`: empty, or why they cannot be
// taken.
std::string AccesoDe(const fichcom& f, const Presentes& b,
                     platform::AccesoNuevo* a) {
  std::string motivo;
  if (const char* modo = b.Valor(f, kModo)) {
    if (!platform::LeeModo(modo, &a->modo, &motivo)) return motivo;
    a->con_modo = true;
  }
  if (const char* dueno = b.Valor(f, kDueno)) {
    if (!platform::LeeDueno(dueno, &a->dueno, &a->grupo, &motivo)) {
      return motivo;
    }
  }
  return motivo;
}

// Codes 110 and 140 first drop the loaded text; that result is ignored.
// A file a save of the text creates gets the mode and owner asked for.
Resultado Carga(const fichcom& f, const Presentes& b) {
  fe.DescartaCambios();
  const int16_t r =
      b.Esta(kCrea) ? fe.CargaFicheroOCrea(A(f, 0)) : fe.CargaFichero(A(f, 0));
  AccesoDe(f, b, &fe.acceso);
  return Tras(r, [&f] { return ErrorFichero(SujetoArg1(f), fe.error); });
}

// FOREACH: the search, or the load of its first file, when the search
// found files (the batch then runs).
std::string SujetoBusqueda(const fichcom& f) {
  return SujetoArg1(f) +
         (fc.retorno != -1
              ? ": " + Muestra(PartesDe(fe.nombre, fe.ruta_sistema))
              : "");
}
Resultado CargaTodo(const fichcom& f, const Presentes& b) {
  fe.DescartaCambios();
  Resultado r = Tras(fc.CargaTodoFichero(A(f, 0), &fe), [&f, &b] {
    if (fc.retorno != -1) return ErrorFichero(SujetoBusqueda(f), fe.error);
    const platform::ErrorSistema e = fc.busqueda.Error();
    // Nothing matched: no file to load, a no-op; with MUSTMATCH an error.
    if (e.numero == 0 && b.Esta(kDebe)) {
      return NoHallado(SujetoArg1(f), "no file matches");
    }
    if (e.numero == 0) return Propio(Nada(SujetoArg1(f) + ": no file matches"));
    return ErrorSistema(SujetoArg1(f), e);
  });
  // Every matching entry the search had to leave out, each time it runs.
  for (const auto& o : fc.busqueda.Omitidos()) {
    r.notas.push_back(
        {false, ConMotivo(SujetoArg1(f) + ": " +
                              Muestra({fc.prefijo, o.nombre}) + " is left out",
                          o.error)});
  }
  return r;
}

// Argument i when it is there and is none of DELKEY's words (MUSTMATCH,
// ALL); else null.  One that held a parameter is a value, whatever it
// says.
const char* ValorOpcional(const fichcom& f, int i) {
  return f.nargs > i &&
                 (f.EsLiteral(i) || (!EsPalabra(A(f, i), FilaDe(kDebe)) &&
                                     !EsPalabra(A(f, i), FilaDe(kTodas)) &&
                                     !EsPalabra(A(f, i), FilaDe(kNumero)) &&
                                     !EsPalabra(A(f, i), FilaDe(kDonde)) &&
                                     !EsPalabra(A(f, i), FilaDe(kCada)) &&
                                     !EsPalabra(A(f, i), FilaDe(kSeparador)) &&
                                     !EsPalabra(A(f, i), FilaDe(kRegex))))
             ? A(f, i)
             : nullptr;
}

// ADDKEY's value, argument 3, when it is there and is none of the words
// that choose a section (any other word is a value).
const char* ValorAnadido(const fichcom& f) {
  if (f.nargs <= 2) return nullptr;
  if (f.EsLiteral(2)) return A(f, 2);
  for (Palabra p : {kNumero, kDonde, kCada, kSeparador}) {
    if (EsPalabra(A(f, 2), FilaDe(p))) return nullptr;
  }
  return A(f, 2);
}

// A line command's options from its words: the match rule (`contiene`:
// anywhere in the line; else at its start, or the whole line with WHOLE),
// CASE, ANYWHERE or else ONCE, and its scope and pattern kind.
opcioneslinea OpcionesDe(const fichcom& f, const Presentes& b, bool contiene) {
  return {
      .regla = contiene ? alcance::kContiene : InicioOEntera(b.Esta(kEntera)),
      .mayusculas = b.Esta(kMayusculas),
      .repite = b.Esta(kDondeSea)     ? repeticion::kEnTodo
                : b.Esta(kSinRepetir) ? repeticion::kVecina
                                      : repeticion::kLibre,
      .fl = FiltroDe(f, b)};
}

Resultado HayLinea(const fichcom& f, const Presentes& b) {
  if (fe.HayLinea(A(f, 0), OpcionesDe(f, b, false))) return {};
  return NoHallado(SujetoArg1(f), "no line matches");
}
Resultado HayLineaContiene(const fichcom& f, const Presentes& b) {
  if (fe.HayLinea(A(f, 0), OpcionesDe(f, b, true))) return {};
  return NoHallado(SujetoArg1(f), "no line matches");
}
// Whether `hay(es)` holds in the section the words choose, or, with EVERY,
// in any section of that name.
template <class Hay>
bool EnAlguna(const fichcom& f, const Presentes& b, Hay hay) {
  eleccion_seccion es = EleccionDe(f, b);
  if (!b.Esta(kCada)) return hay(es);
  for (es.numero = fe.CuentaSecciones(A(f, 0)); es.numero >= 1; --es.numero) {
    if (hay(es)) return true;
  }
  return false;
}

Resultado HayClave(const fichcom& f, const Presentes& b) {
  if (EnAlguna(f, b, [&f](const eleccion_seccion& es) {
        return fe.HayClave(A(f, 0), A(f, 1), nullptr, es);
      })) {
    return {};
  }
  return NoHallado(SujetoArg1(f) + " " + A(f, 1), "no such key");
}
Resultado HaySeccion(const fichcom& f, const Presentes& b) {
  if (EnAlguna(f, b, [&f](const eleccion_seccion& es) {
        return fe.HaySeccion(A(f, 0), es);
      })) {
    return {};
  }
  return NoHallado(SujetoArg1(f), "no such section");
}
// SETKEY and ADDKEY, which add a missing section only when it is the
// first of its name that is asked for: a chosen one that is not there is
// an error; else what every command may meet.
Resultado SinSeccion(const fichcom& f, const Presentes& b) {
  if (EleccionDe(f, b).EsPrimera()) return Comun(f, 0);
  return Error(SujetoArg1(f) + ": no such section of that name (" +
               PalabrasDe(FilaDe(b.Esta(kNumero) ? kNumero : kDonde))[0] + ")");
}
// DELKEY, ADDKEY, PRINTKEY, COMMENTKEY: an absent key is a no-op.
Resultado SinClave(const fichcom& f) {
  return Nada(SujetoArg1(f) + " " + A(f, 1) + ": no such key in that section");
}

// The lines of the loaded text: an empty text has none, a last line
// without a line end counts.
int64_t LineasDelTexto() {
  int64_t n = 0;
  for (const char* p = fe.texto; p < fe.texto + fe.largo; ++n) {
    const void* lf = std::memchr(p, '\n', size_t(fe.texto + fe.largo - p));
    p = lf ? static_cast<const char*>(lf) + 1 : fe.texto + fe.largo;
  }
  return n;
}

// A number command with the line number in argument 1: done, or why it
// found no line to work at.  INSBEFORENUM takes one past the last line as
// well.  A number beyond 64 bits fails the command without calling `op`.
template <typename Op>
Resultado ConNumero(const fichcom& f, Op op) {
  int64_t n = 0;
  if (!platform::Numero64(A(f, 0), &n)) {
    return Propio(
        DeLinea(Error(SujetoArg1(f) + ": the line number is beyond 64 bits")));
  }
  return Tras(op(n), [&] {
    const std::string que = SujetoArg1(f);
    if (n < 1) return Error(que + ": line numbers start at 1");
    const int64_t lineas = LineasDelTexto();
    return Error(que +
                 (f.codigo == kCodAntesNumero
                      ? ": more than one past the last line"
                      : ": past the last line") +
                 " (the text has " + std::to_string(lineas) +
                 (lineas == 1 ? " line)" : " lines)"));
  });
}
// DELKEY's: given a value, a line of the key holding it.
Resultado HayClaveConValor(const fichcom& f, const Presentes& b) {
  const char* valor = ValorOpcional(f, 2);
  if (valor == nullptr) return HayClave(f, b);
  if (EnAlguna(f, b, [&f, &b, valor](const eleccion_seccion& es) {
        return fe.HayClave(A(f, 0), A(f, 1), valor, es, b.Esta(kRegex));
      })) {
    return {};
  }
  return NoHallado(SujetoArg1(f) + " " + A(f, 1) + " " + valor,
                   "no line of that key holds that value");
}

// Prints what a reading command read (fe.valores), one output line each;
// yields its result `r`.
int16_t Imprime(int16_t r) {
  for (const std::string& v : fe.valores) sal.Print(v.c_str());
  return r;
}

const Fila kTabla[] = {
    {.codigo = kCodGraba,
     .llama = [](const fichcom& f, const Presentes&) -> Resultado {
       const bool cargado = fe.texto != nullptr;
       const int16_t r =
           f.nargs > 0 ? fe.GrabaFicheroComo(A(f, 0)) : fe.GrabaFicheroPropio();
       return Tras(r, [&] {
         if (!cargado) return Propio(Error(Orden(f) + ": no file is loaded"));
         return ErrorFichero(SujetoGraba(f), fe.error);
       });
     },
     .sujeto = SujetoGraba},
    {.codigo = kCodCarga,
     .minimo = 1,
     .desde = 1,
     .llama = Carga,
     .sujeto = SujetoArg1,
     .valida =
         [](const fichcom& f) {
           platform::AccesoNuevo a;
           return AccesoDe(f, Presentes(f, kCodCarga, 1), &a);
         }},
    {.codigo = kCodCargaTodo,
     .minimo = 1,
     .desde = 1,
     .llama = CargaTodo,
     // The search is the operation: MUSTMATCH is told by it when it
     // found no file, so the look before the call finds always.
     .halla = [](const fichcom&, const Presentes&) { return Resultado{}; },
     .sujeto = SujetoBusqueda},
    // SAVEEACH saves, then loads the batch's next file whatever became of
    // the save.
    {.codigo = kCodGuardaTodo,
     .llama = [](const fichcom& f, const Presentes&) -> Resultado {
       const bool tanda = fc.retorno != -1;
       const bool cargado = fe.texto != nullptr;
       Resultado r =
           Tras(fc.GuardaTodoFichero(f.nargs > 0 ? A(f, 0) : "", &fe), [&] {
             if (!tanda) {
               return Propio(Error(Orden(f) + ": no FOREACH batch is running"));
             }
             if (!cargado)
               return Propio(Error(SujetoTanda(f) + ": no file is loaded"));
             return ErrorSistema(SujetoTanda(f), fc.error_tanda);
           });
       if (tanda && fc.retorno != -1 && fe.texto == nullptr) {
         r.notas.push_back(
             {true, ConMotivoFichero(
                        Orden(f) + ": the next file " +
                            Muestra(PartesDe(fe.nombre, fe.ruta_sistema)) +
                            " cannot be loaded",
                        fe.error)});
       }
       return r;
     },
     .sujeto = SujetoTanda},
    {.codigo = kCodCambiaDir,
     .minimo = 1,
     .llama = [](const fichcom& f, const Presentes&) -> Resultado {
       return Tras(fe.CambiaDirectorio(A(f, 0)),
                   [&f] { return ErrorSistema(SujetoArg1(f), fe.error); });
     },
     .sujeto = SujetoArg1},
    {.codigo = kCodCambiaDisco,
     .minimo = 1,
     .llama = [](const fichcom& f, const Presentes&) -> Resultado {
       return Tras(fe.CambiaDisco(A(f, 0)[0]), [&f] {
         return Propio(DeLinea(Error(SujetoArg1(f) + ": not a drive letter")));
       });
     }},
    {.codigo = kCodInsertaValor,
     .minimo = 2,
     .usados = 3,
     .desde = 3,
     .edita = true,
     .llama = [](const fichcom& f, const Presentes& b) -> Resultado {
       const eleccion_clave e{.ultima = b.Esta(kUltima),
                              .todas = b.Esta(kTodas),
                              .unica = b.Esta(kSinRepetir),
                              .descomenta = b.Esta(kDescomenta)};
       const int16_t r =
           PorSeccion(f, b, A(f, 0), false, [&](const eleccion_seccion& es) {
             return fe.InsertaValor(A(f, 0), A(f, 1), A(f, 2), e, es);
           });
       return ConFallo(f, r, [&f, &b] { return SinSeccion(f, b); });
     },
     .halla = HayClave},
    // DELKEY s k [value]: MUSTMATCH may stand where the value would.
    {.codigo = kCodEliminaClave,
     .minimo = 2,
     .usados = 3,
     .desde = 2,
     .edita = true,
     .llama = [](const fichcom& f, const Presentes& b) -> Resultado {
       return ConFallo(f,
                       PorSeccion(f, b, A(f, 0), false,
                                  [&](const eleccion_seccion& es) {
                                    return fe.EliminaClave(
                                        A(f, 0), A(f, 1), ValorOpcional(f, 2),
                                        b.Esta(kTodas), es, b.Esta(kRegex));
                                  }),
                       [&f] { return SinClave(f); });
     },
     .halla = HayClaveConValor},
    {.codigo = kCodAnadeValor,
     .minimo = 2,
     .usados = 3,
     .desde = 2,
     .edita = true,
     .llama = [](const fichcom& f, const Presentes& b) -> Resultado {
       return ConFallo(f,
                       PorSeccion(f, b, A(f, 0), false,
                                  [&](const eleccion_seccion& es) {
                                    return fe.AnadeValor(A(f, 0), A(f, 1),
                                                         ValorAnadido(f), es);
                                  }),
                       [&f, &b] {
                         return EleccionDe(f, b).EsPrimera() ? SinClave(f)
                                                             : SinSeccion(f, b);
                       });
     }},
    // Reads the text: each value of the key (or the first or last), one
    // output line each; an absent key is a no-op.
    {.codigo = kCodImprimeClave,
     .minimo = 2,
     .usados = 2,
     .desde = 2,
     .edita = true,
     .lee = true,
     .llama = [](const fichcom& f, const Presentes& b) -> Resultado {
       const cuales_valores cuales = b.Esta(kPrimera) ? cuales_valores::kPrimero
                                     : b.Esta(kUltima) ? cuales_valores::kUltimo
                                                       : cuales_valores::kTodos;
       const int16_t r =
           PorSeccion(f, b, A(f, 0), true, [&](const eleccion_seccion& es) {
             return fe.LeeValores(A(f, 0), A(f, 1), cuales, es);
           });
       return ConFallo(f, Imprime(r), [&f] { return SinClave(f); });
     },
     .halla = HayClave},
    {.codigo = kCodComentaClave,
     .minimo = 2,
     .usados = 2,
     .desde = 2,
     .edita = true,
     .llama = [](const fichcom& f, const Presentes& b) -> Resultado {
       const int16_t r =
           PorSeccion(f, b, A(f, 0), false, [&](const eleccion_seccion& es) {
             return fe.ComentaClave(A(f, 0), A(f, 1), b.Valor(f, kMarca), es);
           });
       return ConFallo(f, r, [&f] { return SinClave(f); });
     },
     .halla = HayClave},
    // Reads the section's key lines, `key=value` each; an absent section
    // is a no-op.
    {.codigo = kCodImprimeSeccion,
     .minimo = 1,
     .desde = 1,
     .edita = true,
     .lee = true,
     .llama = [](const fichcom& f, const Presentes& b) -> Resultado {
       const int16_t r =
           PorSeccion(f, b, A(f, 0), true, [&](const eleccion_seccion& es) {
             return fe.LeeClaves(A(f, 0), es);
           });
       return ConFallo(f, Imprime(r), [&f] {
         return Nada(SujetoArg1(f) + ": no such section");
       });
     },
     .halla = HaySeccion},
    {.codigo = kCodListaSecciones,
     .usados = 0,
     .edita = true,
     .lee = true,
     .llama = [](const fichcom& f, const Presentes&) -> Resultado {
       return Comun(f, Imprime(fe.LeeSecciones()));
     }},
    {.codigo = kCodEliminaSeccion,
     .minimo = 1,
     .desde = 1,
     .edita = true,
     .llama = [](const fichcom& f, const Presentes& b) -> Resultado {
       const int16_t r =
           PorSeccion(f, b, A(f, 0), false, [&](const eleccion_seccion& es) {
             return fe.EliminaSeccion(A(f, 0), es);
           });
       return ConFallo(f, r, [&f] {
         return Nada(SujetoArg1(f) + ": no such section, or it is empty");
       });
     },
     .halla = HaySeccion},
    {.codigo = kCodInsertaSeccion,
     .lleno = true,
     .edita = true,
     .llama = [](const fichcom& f, const Presentes&) -> Resultado {
       return ConFallo(f, fe.InsertaSeccion(A(f, 0)),
                       [&f] { return Comun(f, 0); });
     }},
    {.codigo = kCodSubstituye,
     .usados = 3,
     .desde = 3,
     .edita = true,
     .llama = [](const fichcom& f, const Presentes& b) -> Resultado {
       const filtro fl = FiltroDe(f, b);
       return Tras(
           fe.Substituye(A(f, 0), A(f, 2), b.Esta(kMayusculas), fl), [&f, &fl] {
             if (fl.regex || !fe.fallo.empty()) return Buscado(f, 0);
             return DeLinea(Error(
                 Orden(f) + ": an empty text to look for occurs nowhere"));
           });
     },
     .halla = [](const fichcom& f, const Presentes& b) -> Resultado {
       if (fe.HayTexto(A(f, 0), b.Esta(kMayusculas), FiltroDe(f, b))) return {};
       return NoHallado(SujetoArg1(f), "no occurrence");
     }},
    {.codigo = kCodEliminaLinea,
     .lleno = true,
     .desde = 1,
     .edita = true,
     .llama = [](const fichcom& f, const Presentes& b) -> Resultado {
       return Buscado(f, fe.EliminaLinea(A(f, 0), OpcionesDe(f, b, false)));
     },
     .halla = HayLinea},
    {.codigo = kCodInsertaAntes,
     .usados = 3,
     .desde = 3,
     .edita = true,
     .llama = [](const fichcom& f, const Presentes& b) -> Resultado {
       return Buscado(f, fe.InsertaLinea(lado::kAntes, A(f, 0), A(f, 2),
                                         OpcionesDe(f, b, false)));
     },
     .halla = HayLinea},
    {.codigo = kCodInsertaDespues,
     .usados = 3,
     .desde = 3,
     .edita = true,
     .llama = [](const fichcom& f, const Presentes& b) -> Resultado {
       return Buscado(f, fe.InsertaLinea(lado::kDespues, A(f, 0), A(f, 2),
                                         OpcionesDe(f, b, false)));
     },
     .halla = HayLinea},
    {.codigo = kCodReemplazaLinea,
     .usados = 3,
     .desde = 3,
     .edita = true,
     .llama = [](const fichcom& f, const Presentes& b) -> Resultado {
       return Buscado(
           f, fe.ReemplazaLinea(A(f, 0), A(f, 2), OpcionesDe(f, b, false)));
     },
     .halla = HayLinea},
    {.codigo = kCodEliminaContiene,
     .lleno = true,
     .desde = 1,
     .edita = true,
     .llama = [](const fichcom& f, const Presentes& b) -> Resultado {
       return Buscado(f, fe.EliminaLinea(A(f, 0), OpcionesDe(f, b, true)));
     },
     .halla = HayLineaContiene},
    {.codigo = kCodAntesContiene,
     .usados = 3,
     .desde = 3,
     .edita = true,
     .llama = [](const fichcom& f, const Presentes& b) -> Resultado {
       return Buscado(f, fe.InsertaLinea(lado::kAntes, A(f, 0), A(f, 2),
                                         OpcionesDe(f, b, true)));
     },
     .halla = HayLineaContiene},
    {.codigo = kCodDespuesContiene,
     .usados = 3,
     .desde = 3,
     .edita = true,
     .llama = [](const fichcom& f, const Presentes& b) -> Resultado {
       return Buscado(f, fe.InsertaLinea(lado::kDespues, A(f, 0), A(f, 2),
                                         OpcionesDe(f, b, true)));
     },
     .halla = HayLineaContiene},
    {.codigo = kCodReemplazaContiene,
     .usados = 3,
     .desde = 3,
     .edita = true,
     .llama = [](const fichcom& f, const Presentes& b) -> Resultado {
       return Buscado(
           f, fe.ReemplazaLinea(A(f, 0), A(f, 2), OpcionesDe(f, b, true)));
     },
     .halla = HayLineaContiene},
    {.codigo = kCodEliminaNumero,
     .edita = true,
     .llama = [](const fichcom& f, const Presentes&) -> Resultado {
       return ConNumero(f, [](int64_t n) { return fe.EliminaLineaNumero(n); });
     }},
    {.codigo = kCodAntesNumero,
     .usados = 3,
     .desde = 3,
     .edita = true,
     .llama = [](const fichcom& f, const Presentes& b) -> Resultado {
       return ConNumero(f, [&f, &b](int64_t n) {
         if (b.Esta(kDondeSea)) {
           return fe.InsertaAntesNumeroDondeSea(n, A(f, 2),
                                                b.Esta(kMayusculas));
         }
         return fe.InsertaAntesNumero(n, A(f, 2));
       });
     }},
    {.codigo = kCodDespuesNumero,
     .usados = 3,
     .desde = 3,
     .edita = true,
     .llama = [](const fichcom& f, const Presentes& b) -> Resultado {
       return ConNumero(f, [&f, &b](int64_t n) {
         if (b.Esta(kDondeSea)) {
           return fe.InsertaDespuesNumeroDondeSea(n, A(f, 2),
                                                  b.Esta(kMayusculas));
         }
         return fe.InsertaDespuesNumero(n, A(f, 2));
       });
     }},
    {.codigo = kCodInsertaPrimera,
     .desde = 1,
     .edita = true,
     .llama = [](const fichcom& f, const Presentes& b) -> Resultado {
       if (b.Esta(kDondeSea)) {
         return Comun(f,
                      fe.InsertaPrimeraDondeSea(A(f, 0), b.Esta(kMayusculas)));
       }
       return Comun(f, fe.InsertaAntesNumero(1, A(f, 0)));
     }},
    {.codigo = kCodInsertaFinal,
     .desde = 1,
     .edita = true,
     .llama = [](const fichcom& f, const Presentes& b) -> Resultado {
       if (b.Esta(kDondeSea)) {
         return Comun(
             f, fe.InsertaDespuesFinalDondeSea(A(f, 0), b.Esta(kMayusculas)));
       }
       return Comun(f, fe.InsertaDespuesFinal(A(f, 0)));
     }},
    {.codigo = kCodPonLinea,
     .lleno = true,
     .usados = 3,
     .desde = 3,
     .edita = true,
     .llama = [](const fichcom& f, const Presentes& b) -> Resultado {
       const int16_t lado = LadoDe(b);
       return Buscado(f, fe.PonLinea(A(f, 0), A(f, 2), AnclaDe(f, b), lado,
                                     b.Esta(kMayusculas), b.Esta(kEntera),
                                     FiltroDe(f, b)));
     }},
    // BLOCK name: its lines, read with it up to ENDBLOCK, between marker
    // lines; placed as SETLINE places a line when they are not there.
    {.codigo = kCodBloque,
     .minimo = 1,
     .lleno = true,
     .desde = 1,
     .edita = true,
     .llama = [](const fichcom& f, const Presentes& b) -> Resultado {
       const int16_t lado = LadoDe(b);
       return Buscado(f, fe.PonBloque(A(f, 0), MarcaDeBloque(f, b), f.bloque,
                                      AnclaDe(f, b), lado, b.Esta(kMayusculas),
                                      FiltroDe(f, b)));
     },
     .valida = [](const fichcom& f) -> std::string {
       return f.bloque_abierto ? "no ENDBLOCK line closes its lines"
                               : std::string();
     }},
    // Closes the lines of the BLOCK right above; standing alone, an error.
    {.codigo = kCodFinBloque,
     .usados = 0,
     .llama = [](const fichcom& f, const Presentes&) -> Resultado {
       if (f.cierra_bloque) return {};
       return DeLinea(Error(Orden(f) + ": no BLOCK is open"));
     }},
    {.codigo = kCodEliminaBloque,
     .minimo = 1,
     .lleno = true,
     .desde = 1,
     .edita = true,
     .llama = [](const fichcom& f, const Presentes& b) -> Resultado {
       const int16_t r =
           fe.EliminaBloque(A(f, 0), MarcaDeBloque(f, b), FiltroDe(f, b));
       return Buscado(f, r);
     }},
    {.codigo = kCodRepetir,
     .minimo = 1,
     .llama = [](const fichcom& f, const Presentes&) -> Resultado {
       int64_t n = 0;
       const bool cabe = platform::Numero64(A(f, 0), &n);
       return Tras(cabe ? fc.Repetir(n) : int16_t(0), [&] {
         const std::string que = SujetoArg1(f);
         std::string porque =
             !cabe   ? "the count is beyond 64 bits"
             : n < 0 ? "a negative count opens no block"
                     : std::to_string(pilacom::kMaximo) +
                           " blocks are open already, the most there can "
                           "be";
         return Propio(DeLinea(Error(que + ": " + porque)));
       });
     }},
    {.codigo = kCodFinRepetir,
     .usados = 0,
     .llama = [](const fichcom& f, const Presentes&) -> Resultado {
       return Tras(fc.FinRepetir(), [&f] {
         return Propio(DeLinea(Error(Orden(f) + ": no REPEAT block is open")));
       });
     }},
    {.codigo = kCodImprime,
     .llama = [](const fichcom& f, const Presentes&) -> Resultado {
       if (f.nargs > 0) sal.Print(A(f, 0));
       return Comun(f, 1);
     }},
    // Reserved: read and named, never run.
    {.codigo = kCodEjecuta, .clase = Clase::kReservada},
    {.codigo = kCodCopiaFichero, .clase = Clase::kReservada},
    {.codigo = kCodBorraFichero, .clase = Clase::kReservada},
    {.codigo = kCodDirectorio, .clase = Clase::kReservada},
    {.codigo = kCodBifurca, .clase = Clase::kReservada},
    // Ends the script: the run loop stops before it is dispatched.
    {.codigo = kCodFin, .clase = Clase::kFin},
};

const Fila* BuscaFila(int16_t codigo) {
  for (const Fila& fila : kTabla) {
    if (fila.codigo == codigo) return &fila;
  }
  return nullptr;
}

// Why the regular expression `patron` (named `que` in the message) does
// not compile, or empty; given `texto_reemplazo`, also why that
// replacement cannot be made of its matches.
std::string MotivoExpresion(const std::string& orden, const std::string& que,
                            const char* patron,
                            const char* texto_reemplazo = nullptr) {
  const expresion e(patron, alcance::kContiene, true);
  // Memory that runs out fails the command, as anywhere in the dispatch.
  if (e.SinMemoria()) throw std::bad_alloc();
  if (!e.Compilada()) {
    return orden + ": the regular expression " + que + "'" + patron +
           "' does not compile: " + e.Error();
  }
  reemplazo r;
  std::string error;
  if (texto_reemplazo != nullptr && !r.Prepara(texto_reemplazo, e, &error)) {
    return orden + ": " + error;
  }
  return std::string();
}

// Why the words of f's command that say how it looks (REGEX and the
// scope) cannot be taken; empty when they can.  Told when the line is
// read, as an argument check is.
std::string MotivoFiltro(const fichcom& f, const Fila& fila) {
  if (!Toma(FilaDe(kNumero), fila.codigo)) return std::string();
  const Presentes b(f, fila.codigo, fila.desde);
  const std::string orden = PalabraInforme(f.codigo);
  if (Toma(FilaDe(kSeparador), fila.codigo) && b.Esta(kSeparador) &&
      SeparadorPedido(f, b) == 0) {
    return orden + ": " + PalabrasDe(FilaDe(kSeparador))[0] +
           " takes =, : or a blank (\" \")";
  }
  // A word whose value is missing would stand for an empty one: a block's
  // markers with no mark, a SETLINE anchor that is silently none.
  for (Palabra p : {kEnSeccion, kDesde, kHasta, kNumero, kDonde, kMarca,
                    kAntesDe, kDespuesDe}) {
    if (Toma(FilaDe(p), fila.codigo) && b.Falta(f, p)) {
      return orden + ": " + PalabrasDe(FilaDe(p))[0] +
             (p == kEnSeccion ? " needs a section name after it"
              : p == kNumero  ? " needs a section's number after it"
              : p == kDonde   ? " needs a key and a value after it"
              : p == kMarca   ? " needs a comment mark after it"
                              : " needs an anchor after it");
    }
  }
  // A position is digits only: "2x" or "3.0" is no number, not section 2.
  int64_t n = 0;
  const char* posicion = b.Esta(kNumero) ? b.Valor(f, kNumero) : "";
  if (b.Esta(kNumero) &&
      (posicion[std::strspn(posicion, "0123456789")] != '\0' ||
       !platform::Numero64(posicion, &n) || n < 1)) {
    return orden + ": " + PalabrasDe(FilaDe(kNumero))[0] + " " +
           b.Valor(f, kNumero) + ": sections of a name count from 1";
  }
  // A line command chooses a section only for its scope.
  if (Toma(FilaDe(kEnSeccion), fila.codigo) && !b.Esta(kEnSeccion) &&
      (b.Esta(kNumero) || b.Esta(kDonde) || b.Esta(kCada))) {
    const Palabra p = b.Esta(kNumero)  ? kNumero
                      : b.Esta(kDonde) ? kDonde
                                       : kCada;
    return orden + ": " + PalabrasDe(FilaDe(p))[0] +
           " chooses the section of " + PalabrasDe(FilaDe(kEnSeccion))[0] +
           ", which is not given";
  }
  // Every section is each one whole: anchors within them are not taken.
  if (Toma(FilaDe(kEnSeccion), fila.codigo) && b.Esta(kCada) &&
      (b.Esta(kDesde) || b.Esta(kHasta))) {
    return orden + ": " + PalabrasDe(FilaDe(kCada))[0] + " takes no " +
           PalabrasDe(FilaDe(b.Esta(kDesde) ? kDesde : kHasta))[0];
  }
  if (!Toma(FilaDe(kRegex), fila.codigo)) return std::string();
  if (!b.Esta(kRegex)) return std::string();
  const bool reemplaza = fila.codigo == kCodSubstituye ||
                         fila.codigo == kCodReemplazaLinea ||
                         fila.codigo == kCodReemplazaContiene;
  // DELKEY's regular expression is its value, which it then needs; a
  // block's name is none (only its anchors are).
  const char* patron = A(f, 0);
  const bool bloque =
      fila.codigo == kCodBloque || fila.codigo == kCodEliminaBloque;
  if (fila.codigo == kCodEliminaClave) {
    patron = ValorOpcional(f, 2);
    if (patron == nullptr) {
      return orden + ": " + PalabrasDe(FilaDe(kRegex))[0] +
             " needs a value to match";
    }
  }
  std::string m = bloque ? std::string()
                         : MotivoExpresion(orden, "", patron,
                                           reemplaza ? A(f, 2) : nullptr);
  for (Palabra p : {kAntesDe, kDespuesDe, kDesde, kHasta}) {
    if (m.empty() && Toma(FilaDe(p), fila.codigo) && b.Esta(p)) {
      m = MotivoExpresion(orden, "of " + PalabrasDe(FilaDe(p))[0] + " ",
                          b.Valor(f, p));
    }
  }
  return m;
}

// Whether f's current command passes the argument check of its row.
bool PasaRequisitos(const fichcom& f, const Fila& fila) {
  if (f.nargs < fila.minimo) return false;
  if (fila.lleno && f.Arg(0)[0] == '\0') return false;
  if (fila.valida != nullptr && !fila.valida(f).empty()) return false;
  const FilaPalabra* conector = ConectorDe(fila.codigo);
  return conector == nullptr || CubrePalabra(f, 1, *conector) > 0;
}

// What every command may meet, after its operation failed with `r` (or
// threw, `lanzado`): the editing commands fail when no file is loaded, and
// memory that ran out is the reason, unless the operation's own is exact.
Resultado LoDeTodos(const Fila& fila, Resultado r, bool cargado,
                    bool sin_memoria, bool lanzado) {
  if (lanzado) r = Error(Orden(fc) + ": failed");
  if (r.propio) return r;
  if (fila.edita && !cargado) return Error(Orden(fc) + ": no file is loaded");
  if (!sin_memoria) return r;
  Resultado m =
      Error((fila.sujeto ? fila.sujeto(fc) : Orden(fc)) + ": out of memory");
  m.notas = std::move(r.notas);
  return m;
}

// The refusal of fc's current command: its check, or no operation.
Resultado Rechazo() {
  std::string motivo = MotivoRechazo(fc);
  if (motivo.empty() && Reservado(fc.codigo)) {
    motivo = MotivoReservado(fc.codigo);
  }
  Resultado r = DeLinea(Error(std::move(motivo)));
  r.codigo = -1;
  return r;
}

}  // namespace

Resultado Despacha() {
  const Fila* fila = BuscaFila(fc.codigo);
  if (fila == nullptr || fila->llama == nullptr ||
      !fc.fallo_parametro.empty() || !PasaRequisitos(fc, *fila)) {
    return Rechazo();
  }
  const Presentes b(fc, fila->codigo, fila->desde);
  const separacion sep(SeparadorPedido(fc, b));
  const bool cargado = fe.texto != nullptr;
  const long fallos = FallosMemoria();
  Resultado r;
  bool lanzado = false;
  // Memory that runs out in the middle of an operation fails the command;
  // every operation changes the text only after its last allocation, and
  // a save's temporary file goes with its writer.
  try {
    // A regular expression that does not compile, a scope word without
    // its argument (told when the line was read).
    if (!MotivoFiltro(fc, *fila).empty()) return Rechazo();
    if (b.Esta(kDebe) && fila->halla != nullptr && cargado) {
      Resultado h = fila->halla(fc, b);
      if (h.tipo != TipoResultado::kHecho) return h;
    }
    r = fila->llama(fc, b);
    if (r.tipo == TipoResultado::kHecho) return r;
  } catch (const std::bad_alloc&) {
    AnotaFalloMemoria();  // so that the reason tells it
    lanzado = true;
  }
  // Without memory even for the reason, the failure goes untold.
  try {
    return LoDeTodos(*fila, std::move(r), cargado,
                     lanzado || FallosMemoria() != fallos, lanzado);
  } catch (const std::bad_alloc&) {
    Resultado sin;
    sin.codigo = 0;
    sin.tipo = TipoResultado::kError;
    return sin;
  }
}

std::string ConMotivo(const std::string& que, const platform::ErrorSistema& e) {
  return e.numero != 0 ? que + ": " + e.Texto() : que;
}

std::string ConMotivoFichero(const std::string& que,
                             const platform::ErrorSistema& e) {
  return fe.fallo.empty() ? ConMotivo(que, e) : que + ": " + fe.fallo;
}

std::string PalabraInforme(int16_t codigo) {
  int i = 0;
  while (i < kNumPalabrasClave && codi[i] != codigo) ++i;
  return i == kNumPalabrasClave ? std::string() : std::string(stcodi[i]);
}

std::string LineaInforme(const fichcom& f, int16_t resultado) {
  std::string linea = PalabraInforme(f.codigo);
  if (linea.empty()) return linea;
  for (int a = 0; a < f.nargs; ++a) {
    linea += " [";
    linea += platform::Legible(f.Arg(a), false);
    linea += ']';
  }
  linea += staux[resultado == 1 ? kPalExito : kPalFallo];
  return linea;
}

void Notificar(fichcom* f, int16_t resultado) {
  std::string linea = LineaInforme(*f, resultado);
  if (!linea.empty()) sal.Print(linea.c_str());
}

namespace {

// "WITH or BY": the words of a connector's row.
std::string Alternativas(const FilaPalabra& p) {
  const std::vector<std::string> palabras = PalabrasDe(p);
  std::string s;
  for (size_t i = 0; i < palabras.size(); ++i) {
    if (i > 0) s += i + 1 == palabras.size() ? " or " : ", ";
    s += palabras[i];
  }
  return s;
}

}  // namespace

std::string MotivoRechazo(const fichcom& f) {
  const Fila* fila = BuscaFila(f.codigo);
  const std::string orden = PalabraInforme(f.codigo);
  if (fila == nullptr && !orden.empty()) {
    return orden + " has no operation in this build";
  }
  if (!f.fallo_parametro.empty() && fila != nullptr &&
      fila->clase == Clase::kOrden) {
    return orden + ": " + f.fallo_parametro;
  }
  if (fila == nullptr || fila->clase != Clase::kOrden) return std::string();
  if (PasaRequisitos(f, *fila)) return MotivoFiltro(f, *fila);
  if (fila->valida != nullptr && f.nargs >= fila->minimo) {
    const std::string motivo = fila->valida(f);
    if (!motivo.empty()) return orden + " " + f.Arg(0) + ": " + motivo;
  }
  const FilaPalabra* conector = ConectorDe(fila->codigo);
  const std::string lleno = "a first argument that is not empty";
  if (conector != nullptr) {
    // A parameter's value is data: it never stands for a connector.
    return orden + " needs " + (fila->lleno ? lleno + " and " : "") +
           Alternativas(*conector) + " as its second argument" +
           (f.EsLiteral(1) ? " (a parameter's value is never read as one)"
                           : "");
  }
  if (fila->lleno) return orden + " needs " + lleno;
  if (fila->minimo == 1) return orden + " needs an argument";
  return orden + " needs at least " + std::to_string(fila->minimo) +
         " arguments";
}

std::vector<int> ArgumentosSobrantes(const fichcom& f) {
  std::vector<int> sobrantes;
  const Fila* fila = BuscaFila(f.codigo);
  if (fila == nullptr || fila->clase != Clase::kOrden) return sobrantes;
  const Presentes presentes(f, fila->codigo, fila->desde);
  // Every flag that stands from `desde` on is read, however often.
  std::vector<bool> banderas(size_t(f.nargs > 0 ? f.nargs : 0), false);
  for (const FilaPalabra& p : kPalabras) {
    if (p.papel != Papel::kBandera || !Toma(p, fila->codigo)) continue;
    for (int i = fila->desde < 0 ? 0 : fila->desde; i < f.nargs; ++i) {
      for (int n = CubrePalabra(f, i, p); n > 0; --n) {
        banderas[size_t(i + n - 1)] = true;
      }
    }
  }
  for (int i = fila->usados; i < f.nargs; ++i) {
    if (!banderas[size_t(i)] && !presentes.EsDeValor(i)) {
      sobrantes.push_back(i);
    }
  }
  return sobrantes;
}

bool EditaTexto(int16_t codigo) {
  const Fila* fila = BuscaFila(codigo);
  return fila != nullptr && fila->edita;
}

bool SoloLee(int16_t codigo) {
  const Fila* fila = BuscaFila(codigo);
  return fila != nullptr && fila->lee;
}

std::string MotivoReservado(int16_t codigo) {
  return PalabraInforme(codigo) + " is a reserved keyword: it does nothing";
}

bool Reservado(int16_t codigo) {
  const Fila* fila = BuscaFila(codigo);
  return fila != nullptr && fila->clase == Clase::kReservada;
}

std::span<const FilaPalabra> TablaPalabras() { return kPalabras; }

// An empty entry, room for a synonym, is no word.
int CubreEntrada(const fichcom& f, int i, const char* entrada) {
  if (entrada[0] == '\0' || i < 0) return 0;
  int n = 0;
  for (const char* p = entrada;; ++n) {
    const char* fin = std::strchr(p, ' ');
    const size_t largo = fin ? size_t(fin - p) : std::strlen(p);
    // An argument that held a parameter is data, never a word.
    if (i + n >= f.nargs || f.EsLiteral(i + n)) return 0;
    const char* arg = f.Arg(i + n);
    if (std::strlen(arg) != largo || !platform::IgualSinCasoN(arg, p, largo)) {
      return 0;
    }
    if (fin == nullptr) return n + 1;
    p = fin + 1;
  }
}

std::vector<std::string> PalabrasDe(const FilaPalabra& p) {
  std::vector<std::string> palabras;
  for (int e = p.primera; e < p.primera + p.entradas; ++e) {
    if (staux[e][0] != '\0') palabras.emplace_back(staux[e]);
  }
  return palabras;
}

std::vector<FilaDespacho> FilasDespacho() {
  std::vector<FilaDespacho> filas;
  for (const Fila& fila : kTabla) {
    filas.push_back({fila.codigo, fila.clase, fila.edita, fila.halla != nullptr,
                     fila.llama != nullptr});
  }
  return filas;
}
