#include "driver/despacho.h"

#include <cstring>
#include <new>

#include "cipher/tablas_cifradas.h"
#include "command_file/pilacom.h"
#include "command_file/tablas.h"
#include "driver/globales.h"
#include "driver/informe.h"
#include "edited_file/memoria.h"
#include "platform/ascii.h"

namespace {

using enum Palabra;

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
                 kCodInsertaFinal, kCodPonLinea}},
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
     .ordenes = {kCodComentaClave}},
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
     .ordenes = {kCodPonLinea}},
    {.palabra = kDespuesDe,
     .primera = kPalDespuesDe,
     .entradas = 1,
     .papel = Papel::kValor,
     .siguen = 1,
     .grupo = 1,
     .ordenes = {kCodPonLinea}},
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

using Operacion = int16_t (*)(const fichcom& f, const Presentes& b);
// Whether the loaded text holds what a command looks for (a line, a key,
// a section): a row that has one reads MUSTMATCH, from its `desde`.
using Hallazgo = bool (*)(const fichcom& f, const Presentes& b);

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
  TipoDiagnostico diagnostico = TipoDiagnostico::kComun;
  Operacion llama = nullptr;  // none for a reserved code and for END
  Hallazgo halla = nullptr;   // what MUSTMATCH asks to find; none: not read
};

const char* A(const fichcom& f, int i) { return f.Arg(i); }
// Calls `op` with the number in argument i; a number beyond 64 bits is out
// of range for every command, which then fails without calling it.
template <typename Op>
int16_t ConNumero(const fichcom& f, int i, Op op) {
  int64_t n = 0;
  return platform::Numero64(f.Arg(i), &n) ? op(n) : int16_t(0);
}

// Codes 110 and 140 first drop the loaded text; that result is ignored.
int16_t Carga(const fichcom& f, const Presentes& b) {
  fe.DescartaCambios();
  if (b.Esta(kCrea)) return fe.CargaFicheroOCrea(A(f, 0));
  return fe.CargaFichero(A(f, 0));
}
int16_t CargaTodo(const fichcom& f, const Presentes&) {
  fe.DescartaCambios();
  return fc.CargaTodoFichero(A(f, 0), &fe);
}

// Argument i when it is there and is none of DELKEY's words (MUSTMATCH,
// ALL); else null.  One that held a parameter is a value, whatever it
// says.
const char* ValorOpcional(const fichcom& f, int i) {
  return f.nargs > i &&
                 (f.EsLiteral(i) || (!EsPalabra(A(f, i), FilaDe(kDebe)) &&
                                     !EsPalabra(A(f, i), FilaDe(kTodas))))
             ? A(f, i)
             : nullptr;
}

bool HayLinea(const fichcom& f, const Presentes& b) {
  return fe.HayLinea(A(f, 0), b.Esta(kMayusculas), b.Esta(kEntera), false);
}
bool HayLineaContiene(const fichcom& f, const Presentes& b) {
  return fe.HayLinea(A(f, 0), b.Esta(kMayusculas), 0, true);
}
bool HayClave(const fichcom& f, const Presentes&) {
  return fe.HayClave(A(f, 0), A(f, 1));
}
// DELKEY's: given a value, a line of the key holding it.
bool HayClaveConValor(const fichcom& f, const Presentes&) {
  return fe.HayClave(A(f, 0), A(f, 1), ValorOpcional(f, 2));
}

// Prints what a reading command read (fe.valores), one output line each;
// yields its result `r`.
int16_t Imprime(int16_t r) {
  for (const std::string& v : fe.valores) sal.Print(v.c_str());
  return r;
}

const Fila kTabla[] = {
    {.codigo = kCodGraba,
     .diagnostico = TipoDiagnostico::kGrabacion,
     .llama = [](const fichcom& f, const Presentes&) -> int16_t {
       return f.nargs > 0 ? fe.GrabaFicheroComo(A(f, 0))
                          : fe.GrabaFicheroPropio();
     }},
    {.codigo = kCodCarga,
     .minimo = 1,
     .desde = 1,
     .diagnostico = TipoDiagnostico::kCarga,
     .llama = Carga},
    // FOREACH's search is its operation: MUSTMATCH is told by Explica
    // when it found no file, so its search before the call finds always.
    {.codigo = kCodCargaTodo,
     .minimo = 1,
     .desde = 1,
     .diagnostico = TipoDiagnostico::kBusqueda,
     .llama = CargaTodo,
     .halla = [](const fichcom&, const Presentes&) { return true; }},
    {.codigo = kCodGuardaTodo,
     .diagnostico = TipoDiagnostico::kLote,
     .llama = [](const fichcom& f, const Presentes&) -> int16_t {
       return fc.GuardaTodoFichero(f.nargs > 0 ? A(f, 0) : "", &fe);
     }},
    {.codigo = kCodCambiaDir,
     .minimo = 1,
     .diagnostico = TipoDiagnostico::kDirectorio,
     .llama = [](const fichcom& f,
                 const Presentes&) { return fe.CambiaDirectorio(A(f, 0)); }},
    {.codigo = kCodCambiaDisco,
     .minimo = 1,
     .diagnostico = TipoDiagnostico::kDisco,
     .llama = [](const fichcom& f,
                 const Presentes&) { return fe.CambiaDisco(A(f, 0)[0]); }},
    {.codigo = kCodInsertaValor,
     .minimo = 2,
     .usados = 3,
     .desde = 3,
     .edita = true,
     .llama =
         [](const fichcom& f, const Presentes& b) {
           return fe.InsertaValor(A(f, 0), A(f, 1), A(f, 2),
                                  {.ultima = b.Esta(kUltima),
                                   .todas = b.Esta(kTodas),
                                   .unica = b.Esta(kSinRepetir),
                                   .descomenta = b.Esta(kDescomenta)});
         },
     .halla = HayClave},
    // DELKEY s k [value]: MUSTMATCH may stand where the value would.
    {.codigo = kCodEliminaClave,
     .minimo = 2,
     .usados = 3,
     .desde = 2,
     .edita = true,
     .diagnostico = TipoDiagnostico::kClave,
     .llama =
         [](const fichcom& f, const Presentes& b) {
           return fe.EliminaClave(A(f, 0), A(f, 1), ValorOpcional(f, 2),
                                  b.Esta(kTodas));
         },
     .halla = HayClaveConValor},
    {.codigo = kCodAnadeValor,
     .minimo = 2,
     .usados = 3,
     .edita = true,
     .diagnostico = TipoDiagnostico::kClave,
     .llama =
         [](const fichcom& f, const Presentes&) {
           return fe.AnadeValor(A(f, 0), A(f, 1),
                                f.nargs > 2 ? A(f, 2) : nullptr);
         }},
    // Reads the text: each value of the key (or the first or last), one
    // output line each; an absent key is a no-op.
    {.codigo = kCodImprimeClave,
     .minimo = 2,
     .usados = 2,
     .desde = 2,
     .edita = true,
     .lee = true,
     .diagnostico = TipoDiagnostico::kClave,
     .llama = [](const fichcom& f, const Presentes& b) -> int16_t {
       const cuales_valores cuales = b.Esta(kPrimera) ? cuales_valores::kPrimero
                                     : b.Esta(kUltima) ? cuales_valores::kUltimo
                                                       : cuales_valores::kTodos;
       return Imprime(fe.LeeValores(A(f, 0), A(f, 1), cuales));
     },
     .halla = HayClave},
    {.codigo = kCodComentaClave,
     .minimo = 2,
     .usados = 2,
     .desde = 2,
     .edita = true,
     .diagnostico = TipoDiagnostico::kClave,
     .llama =
         [](const fichcom& f, const Presentes& b) {
           return fe.ComentaClave(A(f, 0), A(f, 1), b.Valor(f, kMarca));
         },
     .halla = HayClave},
    // Reads the section's key lines, `key=value` each.
    {.codigo = kCodImprimeSeccion,
     .minimo = 1,
     .desde = 1,
     .edita = true,
     .lee = true,
     .diagnostico = TipoDiagnostico::kSeccion,
     .llama = [](const fichcom& f,
                 const Presentes&) { return Imprime(fe.LeeClaves(A(f, 0))); },
     .halla = [](const fichcom& f,
                 const Presentes&) { return fe.HaySeccion(A(f, 0)); }},
    {.codigo = kCodListaSecciones,
     .usados = 0,
     .edita = true,
     .lee = true,
     .llama = [](const fichcom&,
                 const Presentes&) { return Imprime(fe.LeeSecciones()); }},
    {.codigo = kCodEliminaSeccion,
     .minimo = 1,
     .desde = 1,
     .edita = true,
     .diagnostico = TipoDiagnostico::kSeccion,
     .llama = [](const fichcom& f,
                 const Presentes&) { return fe.EliminaSeccion(A(f, 0)); },
     .halla = [](const fichcom& f,
                 const Presentes&) { return fe.HaySeccion(A(f, 0)); }},
    {.codigo = kCodInsertaSeccion,
     .lleno = true,
     .edita = true,
     .llama = [](const fichcom& f,
                 const Presentes&) { return fe.InsertaSeccion(A(f, 0)); }},
    {.codigo = kCodSubstituye,
     .usados = 3,
     .desde = 3,
     .edita = true,
     .diagnostico = TipoDiagnostico::kSubstitucion,
     .llama =
         [](const fichcom& f, const Presentes& b) {
           return fe.Substituye(A(f, 0), A(f, 2), b.Esta(kMayusculas));
         },
     .halla =
         [](const fichcom& f, const Presentes& b) {
           return fe.HayTexto(A(f, 0), b.Esta(kMayusculas));
         }},
    {.codigo = kCodEliminaLinea,
     .lleno = true,
     .desde = 1,
     .edita = true,
     .llama =
         [](const fichcom& f, const Presentes& b) {
           return fe.EliminaLinea(A(f, 0), b.Esta(kMayusculas),
                                  b.Esta(kEntera));
         },
     .halla = HayLinea},
    {.codigo = kCodInsertaAntes,
     .usados = 3,
     .desde = 3,
     .edita = true,
     .llama =
         [](const fichcom& f, const Presentes& b) {
           if (b.Esta(kDondeSea)) {
             return fe.InsertaAntesDondeSea(
                 A(f, 0), A(f, 2), b.Esta(kMayusculas), b.Esta(kEntera));
           }
           return b.Esta(kSinRepetir)
                      ? fe.InsertaAntesSinRepetir(A(f, 0), A(f, 2),
                                                  b.Esta(kMayusculas),
                                                  b.Esta(kEntera))
                      : fe.InsertaAntes(A(f, 0), A(f, 2), b.Esta(kMayusculas),
                                        b.Esta(kEntera));
         },
     .halla = HayLinea},
    {.codigo = kCodInsertaDespues,
     .usados = 3,
     .desde = 3,
     .edita = true,
     .llama =
         [](const fichcom& f, const Presentes& b) {
           if (b.Esta(kDondeSea)) {
             return fe.InsertaDespuesDondeSea(
                 A(f, 0), A(f, 2), b.Esta(kMayusculas), b.Esta(kEntera));
           }
           return b.Esta(kSinRepetir)
                      ? fe.InsertaDespuesSinRepetir(A(f, 0), A(f, 2),
                                                    b.Esta(kMayusculas),
                                                    b.Esta(kEntera))
                      : fe.InsertaDespues(A(f, 0), A(f, 2), b.Esta(kMayusculas),
                                          b.Esta(kEntera));
         },
     .halla = HayLinea},
    {.codigo = kCodReemplazaLinea,
     .usados = 3,
     .desde = 3,
     .edita = true,
     .llama =
         [](const fichcom& f, const Presentes& b) {
           return fe.ReemplazaLinea(A(f, 0), A(f, 2), b.Esta(kMayusculas),
                                    b.Esta(kEntera));
         },
     .halla = HayLinea},
    {.codigo = kCodEliminaContiene,
     .lleno = true,
     .desde = 1,
     .edita = true,
     .llama =
         [](const fichcom& f, const Presentes& b) {
           return fe.EliminaLineaContiene(A(f, 0), b.Esta(kMayusculas));
         },
     .halla = HayLineaContiene},
    {.codigo = kCodAntesContiene,
     .usados = 3,
     .desde = 3,
     .edita = true,
     .llama =
         [](const fichcom& f, const Presentes& b) {
           if (b.Esta(kDondeSea)) {
             return fe.InsertaAntesDondeSeaContiene(A(f, 0), A(f, 2),
                                                    b.Esta(kMayusculas));
           }
           return b.Esta(kSinRepetir)
                      ? fe.InsertaAntesSinRepetirContiene(A(f, 0), A(f, 2),
                                                          b.Esta(kMayusculas))
                      : fe.InsertaAntesContiene(A(f, 0), A(f, 2),
                                                b.Esta(kMayusculas));
         },
     .halla = HayLineaContiene},
    {.codigo = kCodDespuesContiene,
     .usados = 3,
     .desde = 3,
     .edita = true,
     .llama =
         [](const fichcom& f, const Presentes& b) {
           if (b.Esta(kDondeSea)) {
             return fe.InsertaDespuesDondeSeaContiene(A(f, 0), A(f, 2),
                                                      b.Esta(kMayusculas));
           }
           return b.Esta(kSinRepetir)
                      ? fe.InsertaDespuesSinRepetirContiene(A(f, 0), A(f, 2),
                                                            b.Esta(kMayusculas))
                      : fe.InsertaDespuesContiene(A(f, 0), A(f, 2),
                                                  b.Esta(kMayusculas));
         },
     .halla = HayLineaContiene},
    {.codigo = kCodReemplazaContiene,
     .usados = 3,
     .desde = 3,
     .edita = true,
     .llama =
         [](const fichcom& f, const Presentes& b) {
           return fe.ReemplazaLineaContiene(A(f, 0), A(f, 2),
                                            b.Esta(kMayusculas));
         },
     .halla = HayLineaContiene},
    {.codigo = kCodEliminaNumero,
     .edita = true,
     .diagnostico = TipoDiagnostico::kNumero,
     .llama =
         [](const fichcom& f, const Presentes&) {
           return ConNumero(f, 0,
                            [](int64_t n) { return fe.EliminaLineaNumero(n); });
         }},
    {.codigo = kCodAntesNumero,
     .usados = 3,
     .desde = 3,
     .edita = true,
     .diagnostico = TipoDiagnostico::kNumero,
     .llama =
         [](const fichcom& f, const Presentes& b) {
           return ConNumero(f, 0, [&f, &b](int64_t n) {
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
     .diagnostico = TipoDiagnostico::kNumero,
     .llama =
         [](const fichcom& f, const Presentes& b) {
           return ConNumero(f, 0, [&f, &b](int64_t n) {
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
     .llama =
         [](const fichcom& f, const Presentes& b) {
           if (b.Esta(kDondeSea)) {
             return fe.InsertaPrimeraDondeSea(A(f, 0), b.Esta(kMayusculas));
           }
           return fe.InsertaAntesNumero(1, A(f, 0));
         }},
    {.codigo = kCodInsertaFinal,
     .desde = 1,
     .edita = true,
     .llama =
         [](const fichcom& f, const Presentes& b) {
           if (b.Esta(kDondeSea)) {
             return fe.InsertaDespuesFinalDondeSea(A(f, 0),
                                                   b.Esta(kMayusculas));
           }
           return fe.InsertaDespuesFinal(A(f, 0));
         }},
    {.codigo = kCodPonLinea,
     .lleno = true,
     .usados = 3,
     .desde = 3,
     .edita = true,
     .llama =
         [](const fichcom& f, const Presentes& b) {
           const int16_t lado = b.Esta(kAntesDe)     ? -1
                                : b.Esta(kDespuesDe) ? 1
                                                     : 0;
           const char* ancla =
               lado < 0 ? b.Valor(f, kAntesDe) : b.Valor(f, kDespuesDe);
           return fe.PonLinea(A(f, 0), A(f, 2), ancla, lado,
                              b.Esta(kMayusculas), b.Esta(kEntera));
         }},
    {.codigo = kCodRepetir,
     .minimo = 1,
     .diagnostico = TipoDiagnostico::kRepetir,
     .llama =
         [](const fichcom& f, const Presentes&) {
           return ConNumero(f, 0, [](int64_t n) { return fc.Repetir(n); });
         }},
    {.codigo = kCodFinRepetir,
     .usados = 0,
     .diagnostico = TipoDiagnostico::kFinRepetir,
     .llama = [](const fichcom&, const Presentes&) { return fc.FinRepetir(); }},
    {.codigo = kCodImprime,
     .llama = [](const fichcom& f, const Presentes&) -> int16_t {
       if (f.nargs > 0) sal.Print(A(f, 0));
       return 1;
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

// Whether f's current command passes the argument check of its row.
bool PasaRequisitos(const fichcom& f, const Fila& fila) {
  if (f.nargs < fila.minimo) return false;
  if (fila.lleno && f.Arg(0)[0] == '\0') return false;
  const FilaPalabra* conector = ConectorDe(fila.codigo);
  return conector == nullptr || CubrePalabra(f, 1, *conector) > 0;
}

// What the dispatch notes before a command runs, for the reasons of its
// failure.
struct Antes {
  bool cargado;         // a file was loaded
  bool lote;            // a batch was running
  long fallos_memoria;  // failed allocations so far
};

// A reason that a failure left untold: memory that ran out (the failed
// allocation gives no errno of its own when it threw).
std::string SinMotivo(const std::string& dicho, const std::string& que,
                      bool sin_memoria) {
  return dicho == que && sin_memoria ? que + ": out of memory" : dicho;
}

// Why REPEAT, whose count argument is `cuenta`, opened no block.
std::string MotivoRepetir(const std::string& orden, const char* cuenta) {
  int64_t n = 0;
  const std::string que = orden + " " + cuenta;
  if (!platform::Numero64(cuenta, &n)) {
    return que + ": the count is beyond 64 bits";
  }
  if (n < 0) return que + ": a negative count opens no block";
  return que + ": " + std::to_string(pilacom::kMaximo) +
         " blocks are open already, the most there can be";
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

// Why a number command found no line to work at.  INSBEFORENUM takes one
// past the last line as well.
std::string MotivoNumero(int16_t codigo, const char* arg) {
  const std::string que = PalabraInforme(codigo) + " " + arg;
  int64_t n = 0;
  if (!platform::Numero64(arg, &n)) {
    return que + ": the line number is beyond 64 bits";
  }
  if (n < 1) return que + ": line numbers start at 1";
  const int64_t lineas = LineasDelTexto();
  return que +
         (codigo == kCodAntesNumero ? ": more than one past the last line"
                                    : ": past the last line") +
         " (the text has " + std::to_string(lineas) +
         (lineas == 1 ? " line)" : " lines)");
}

Resultado Error(std::string motivo, platform::ErrorSistema e = {},
                bool de_linea = false) {
  return {0, TipoResultado::kError, std::move(motivo), e, de_linea};
}

Resultado Nada(std::string motivo) {
  return {0, TipoResultado::kNada, std::move(motivo), {}, false};
}

// The reason of a failure (code 0) of `fila`'s command, which found the
// state `a` before it ran, with its trailing words `b`.
Resultado Explica(const Fila& fila, const Antes& a, const Presentes& b) {
  const std::string orden = PalabraInforme(fila.codigo);
  const bool sin_memoria = FallosMemoria() != a.fallos_memoria;
  switch (fila.diagnostico) {
    case TipoDiagnostico::kCarga: {
      const std::string que = orden + " " + fc.Arg(0);
      return Error(SinMotivo(ConMotivoFichero(que, fe.error), que, sin_memoria),
                   fe.error);
    }
    case TipoDiagnostico::kBusqueda: {
      // The search failed, or its first file did not load.  Nothing
      // matched: no file to load, a no-op.
      const bool buscado = fc.retorno == -1;
      const platform::ErrorSistema e = buscado ? fc.busqueda.Error() : fe.error;
      std::string que = orden + " " + fc.Arg(0);
      if (buscado && e.numero == 0) {
        if (b.Esta(kDebe)) {
          return Error(que + ": no file matches (" + staux[kPalDebe] + ")");
        }
        return Nada(que + ": no file matches");
      }
      if (!buscado) {
        que += ": " + Muestra(PartesDe(fe.nombre, fe.ruta_sistema));
        return Error(SinMotivo(ConMotivoFichero(que, e), que, sin_memoria), e);
      }
      return Error(SinMotivo(ConMotivo(que, e), que, sin_memoria), e);
    }
    case TipoDiagnostico::kGrabacion: {
      if (!a.cargado) return Error(orden + ": no file is loaded");
      const std::string que =
          orden + " " +
          (fc.nargs > 0 ? std::string(fc.Arg(0))
                        : Muestra(PartesDe(fe.nombre, fe.ruta_sistema)));
      return Error(SinMotivo(ConMotivoFichero(que, fe.error), que, sin_memoria),
                   fe.error);
    }
    case TipoDiagnostico::kLote: {
      if (!a.lote) return Error(orden + ": no FOREACH batch is running");
      if (!a.cargado) {
        return Error(orden + " " + fc.destino_lote + ": no file is loaded");
      }
      const std::string que =
          orden + " " + Muestra(PartesDe(fc.destino_lote, fc.sistema_lote));
      return Error(SinMotivo(ConMotivo(que, fc.error_lote), que, sin_memoria),
                   fc.error_lote);
    }
    case TipoDiagnostico::kDirectorio: {
      const std::string que = orden + " " + fc.Arg(0);
      return Error(SinMotivo(ConMotivo(que, fe.error), que, sin_memoria),
                   fe.error);
    }
    case TipoDiagnostico::kDisco:
      return Error(orden + " " + fc.Arg(0) + ": not a drive letter", {}, true);
    case TipoDiagnostico::kRepetir:
      return Error(MotivoRepetir(orden, fc.Arg(0)), {}, true);
    case TipoDiagnostico::kFinRepetir:
      return Error(orden + ": no REPEAT block is open", {}, true);
    case TipoDiagnostico::kNumero: {
      int64_t n = 0;
      if (!platform::Numero64(fc.Arg(0), &n)) {
        return Error(MotivoNumero(fila.codigo, fc.Arg(0)), {}, true);
      }
      break;
    }
    default:
      break;
  }
  // What every command that edits may meet, then its own reasons.
  if (fila.edita && !a.cargado) return Error(orden + ": no file is loaded");
  if (sin_memoria) return Error(orden + ": out of memory");
  // A section or key name no line can be written with: the line's own.
  if (!fe.fallo.empty() && (fila.codigo == kCodInsertaValor ||
                            fila.diagnostico == TipoDiagnostico::kClave ||
                            fila.diagnostico == TipoDiagnostico::kSeccion ||
                            fila.codigo == kCodInsertaSeccion)) {
    return Error(orden + ": " + fe.fallo, {}, true);
  }
  switch (fila.diagnostico) {
    case TipoDiagnostico::kClave:
      return Nada(orden + " " + fc.Arg(0) + " " + fc.Arg(1) +
                  ": no such key in that section");
    case TipoDiagnostico::kSeccion:
      return Nada(orden + " " + fc.Arg(0) +
                  (fila.lee ? ": no such section"
                            : ": no such section, or it is empty"));
    case TipoDiagnostico::kSubstitucion:
      return Error(orden + ": an empty text to look for occurs nowhere", {},
                   true);
    case TipoDiagnostico::kNumero:
      return Error(MotivoNumero(fila.codigo, fc.Arg(0)));
    default:
      break;
  }
  // No reason known: still an error, never a silent failure.
  return Error(orden + ": failed");
}

// A command with MUSTMATCH that finds nothing.
Resultado NoHallado(const Fila& fila) {
  const std::string que = PalabraInforme(fila.codigo) + " " + fc.Arg(0);
  const char* falta = "no line matches";
  if (fila.halla == HayClaveConValor && ValorOpcional(fc, 2) != nullptr) {
    return Error(que + " " + fc.Arg(1) + " " + fc.Arg(2) +
                 ": no line of that key holds that value (" + staux[kPalDebe] +
                 ")");
  }
  if (fila.halla == HayClave || fila.halla == HayClaveConValor) {
    return Error(que + " " + fc.Arg(1) + ": no such key (" + staux[kPalDebe] +
                 ")");
  }
  if (fila.diagnostico == TipoDiagnostico::kSeccion) {
    falta = "no such section";
  } else if (fila.diagnostico == TipoDiagnostico::kSubstitucion) {
    falta = "no occurrence";
  }
  return Error(que + ": " + falta + " (" + staux[kPalDebe] + ")");
}

// The refusal of fc's current command: its check, or no operation.
Resultado Rechazo() {
  std::string motivo = MotivoRechazo(fc);
  if (motivo.empty() && Reservado(fc.codigo)) {
    motivo = MotivoReservado(fc.codigo);
  }
  return {-1, TipoResultado::kError, std::move(motivo), {}, true};
}

}  // namespace

Resultado Despacha() {
  const Fila* fila = BuscaFila(fc.codigo);
  if (fila == nullptr || fila->llama == nullptr ||
      !fc.fallo_parametro.empty() || !PasaRequisitos(fc, *fila)) {
    return Rechazo();
  }
  const Presentes b(fc, fila->codigo, fila->desde);
  const Antes a{fe.texto != nullptr, fc.retorno != -1, FallosMemoria()};
  // Memory that runs out in the middle of an operation fails the command;
  // every operation changes the text only after its last allocation, and
  // a save's temporary file goes with its writer.
  try {
    if (b.Esta(kDebe) && fila->halla != nullptr && a.cargado &&
        !fila->halla(fc, b))
      return NoHallado(*fila);
    if (fila->llama(fc, b) == 1) return Resultado{};
  } catch (const std::bad_alloc&) {
    AnotaFalloMemoria();  // so that the reason tells it
  }
  // Without memory even for the reason, the failure goes untold.
  try {
    return Explica(*fila, a, b);
  } catch (const std::bad_alloc&) {
    return {0, TipoResultado::kError, {}, {}, false};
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
  if (fila == nullptr || fila->clase != Clase::kOrden ||
      PasaRequisitos(f, *fila)) {
    return std::string();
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

TipoDiagnostico TipoDiagnosticoDe(int16_t codigo) {
  const Fila* fila = BuscaFila(codigo);
  return fila == nullptr ? TipoDiagnostico::kComun : fila->diagnostico;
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
    filas.push_back({fila.codigo, fila.clase, fila.edita, fila.diagnostico,
                     fila.halla != nullptr});
  }
  return filas;
}
