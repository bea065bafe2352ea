#include "driver/despacho.h"

#include <cstring>
#include <new>

#include "cipher/tablas_cifradas.h"
#include "command_file/pilacom.h"
#include "command_file/tablas.h"
#include "driver/globales.h"
#include "edited_file/memoria.h"
#include "platform/ascii.h"

namespace {

// Argument checks a command must pass before its operation is called.
enum class Prueba {
  kNinguna,
  kAlMenos1,
  kAlMenos2,
  kArg1NoVacio,
  kAlMenos1NoVacio,
  kReemplazo,  // at least 2 arguments, argument 2 a replacement connector
  kInsercion,  // at least 2 arguments, argument 2 an insertion connector
  kInsercionNoVacio,  // kInsercion, and argument 1 not empty
};

struct Banderas {
  int16_t mayusculas = 0;
  int16_t entera = 0;
  int16_t sinrepetir = 0;
  int16_t debe = 0;        // MUSTMATCH
  int16_t ultima = 0;      // SETKEY: LAST
  int16_t todas = 0;       // SETKEY: ALL
  int16_t descomenta = 0;  // SETKEY: UNCOMMENT
  int16_t dondesea = 0;    // ANYWHERE
  int16_t crea = 0;        // CREATE
};

// Which flags a code reads.
enum : unsigned { kMay = 1, kEnt = 2, kSin = 4 };
// SETKEY's choice of lines (its UNIQUE is the no-repeat flag, kSin).
constexpr unsigned kUlt = 1u << 8, kTod = 1u << 9, kDes = 1u << 10;
constexpr unsigned kDon = 8, kCre = 16;  // ANYWHERE, CREATE

using Operacion = int16_t (*)(const fichcom& f, const Banderas& b);
// Whether the loaded text holds what a command looks for (a line, a key,
// a section): a row that has one reads MUSTMATCH, from its `desde`.
using Hallazgo = bool (*)(const fichcom& f, const Banderas& b);

// Everything the dispatcher and the diagnostics know of one command code.
// Every code of the word list has one (the tests name a code without).
struct Fila {
  int16_t codigo;
  Clase clase = Clase::kOrden;
  Prueba prueba = Prueba::kNinguna;
  int16_t usados = 1;     // arguments read, from the first, flag words apart
  int16_t desde = 0;      // first argument slot searched for flag words
  unsigned banderas = 0;  // kMay | kEnt | kSin, kUlt | kTod | kDes
  bool edita = false;     // works on the loaded text: fails with none loaded
  bool ancla = false;     // reads BEFORE or AFTER and the anchor after it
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

// The SETLINE anchor: the slot of its connector from `desde` on (-1 for
// none), and the side it names (-1 before, 1 after, 0 none).
int Ancla(const fichcom& f, int desde, int16_t* lado) {
  for (int i = desde; i < f.nargs; ++i) {
    if (f.EsLiteral(i)) continue;
    if (platform::IgualSinCaso(f.Arg(i), staux[kPalAntesDe])) {
      *lado = -1;
      return i;
    }
    if (platform::IgualSinCaso(f.Arg(i), staux[kPalDespuesDe])) {
      *lado = 1;
      return i;
    }
  }
  *lado = 0;
  return -1;
}

// Codes 110 and 140 first drop the loaded text; that result is ignored.
int16_t Carga(const fichcom& f, const Banderas& b) {
  fe.DescartaCambios();
  if (b.crea) return fe.CargaFicheroOCrea(A(f, 0));
  return fe.CargaFichero(A(f, 0));
}
int16_t CargaTodo(const fichcom& f, const Banderas&) {
  fe.DescartaCambios();
  return fc.CargaTodoFichero(A(f, 0), &fe);
}

// The line commands' search, as their operation matches.
bool EsPalabra(const char* arg, int primera, int cuantas);

// Argument slot i is one of the words of the role from `primera` (an
// argument that held a parameter is none).
bool EsPalabraEn(const fichcom& f, int i, int primera, int cuantas);

// Argument i when it is there and is not the MUSTMATCH word; else null.
const char* ValorOpcional(const fichcom& f, int i) {
  return f.nargs > i && !EsPalabraEn(f, i, kPalDebe, 3) ? A(f, i) : nullptr;
}

bool HayLinea(const fichcom& f, const Banderas& b) {
  return fe.HayLinea(A(f, 0), b.mayusculas, b.entera, false);
}
bool HayLineaContiene(const fichcom& f, const Banderas& b) {
  return fe.HayLinea(A(f, 0), b.mayusculas, 0, true);
}
bool HayClave(const fichcom& f, const Banderas&) {
  return fe.HayClave(A(f, 0), A(f, 1));
}

const Fila kTabla[] = {
    {.codigo = kCodGraba,
     .diagnostico = TipoDiagnostico::kGrabacion,
     .llama = [](const fichcom& f, const Banderas&) -> int16_t {
       return f.nargs > 0 ? fe.GrabaFicheroComo(A(f, 0))
                          : fe.GrabaFicheroPropio();
     }},
    {.codigo = kCodCarga,
     .prueba = Prueba::kAlMenos1,
     .desde = 1,
     .banderas = kCre,
     .diagnostico = TipoDiagnostico::kCarga,
     .llama = Carga},
    {.codigo = kCodCargaTodo,
     .prueba = Prueba::kAlMenos1,
     .diagnostico = TipoDiagnostico::kBusqueda,
     .llama = CargaTodo},
    {.codigo = kCodGuardaTodo,
     .diagnostico = TipoDiagnostico::kLote,
     .llama = [](const fichcom& f, const Banderas&) -> int16_t {
       return fc.GuardaTodoFichero(f.nargs > 0 ? A(f, 0) : "", &fe);
     }},
    {.codigo = kCodCambiaDir,
     .prueba = Prueba::kAlMenos1,
     .diagnostico = TipoDiagnostico::kDirectorio,
     .llama = [](const fichcom& f,
                 const Banderas&) { return fe.CambiaDirectorio(A(f, 0)); }},
    {.codigo = kCodCambiaDisco,
     .prueba = Prueba::kAlMenos1,
     .diagnostico = TipoDiagnostico::kDisco,
     .llama = [](const fichcom& f,
                 const Banderas&) { return fe.CambiaDisco(A(f, 0)[0]); }},
    {.codigo = kCodInsertaValor,
     .prueba = Prueba::kAlMenos2,
     .usados = 3,
     .desde = 3,
     .banderas = kSin | kUlt | kTod | kDes,
     .edita = true,
     .llama =
         [](const fichcom& f, const Banderas& b) {
           return fe.InsertaValor(A(f, 0), A(f, 1), A(f, 2),
                                  {.ultima = b.ultima != 0,
                                   .todas = b.todas != 0,
                                   .unica = b.sinrepetir != 0,
                                   .descomenta = b.descomenta != 0});
         },
     .halla = HayClave},
    // DELKEY s k [value]: MUSTMATCH may stand where the value would.
    {.codigo = kCodEliminaClave,
     .prueba = Prueba::kAlMenos2,
     .usados = 3,
     .desde = 2,
     .edita = true,
     .diagnostico = TipoDiagnostico::kClave,
     .llama =
         [](const fichcom& f, const Banderas&) {
           return fe.EliminaClave(A(f, 0), A(f, 1), ValorOpcional(f, 2));
         },
     .halla = HayClave},
    {.codigo = kCodAnadeValor,
     .prueba = Prueba::kAlMenos2,
     .usados = 3,
     .edita = true,
     .diagnostico = TipoDiagnostico::kClave,
     .llama =
         [](const fichcom& f, const Banderas&) {
           return fe.AnadeValor(A(f, 0), A(f, 1),
                                f.nargs > 2 ? A(f, 2) : nullptr);
         }},
    // Reads the text: each value of the key, one output line each; an
    // absent key is a no-op.
    {.codigo = kCodImprimeClave,
     .prueba = Prueba::kAlMenos2,
     .usados = 2,
     .edita = true,
     .diagnostico = TipoDiagnostico::kClave,
     .llama = [](const fichcom& f, const Banderas&) -> int16_t {
       const int16_t r = fe.LeeValores(A(f, 0), A(f, 1));
       for (const std::string& v : fe.valores) sal.Print(v.c_str());
       return r;
     }},
    {.codigo = kCodEliminaSeccion,
     .prueba = Prueba::kAlMenos1,
     .desde = 1,
     .edita = true,
     .diagnostico = TipoDiagnostico::kSeccion,
     .llama = [](const fichcom& f,
                 const Banderas&) { return fe.EliminaSeccion(A(f, 0)); },
     .halla = [](const fichcom& f,
                 const Banderas&) { return fe.HaySeccion(A(f, 0)); }},
    {.codigo = kCodInsertaSeccion,
     .prueba = Prueba::kArg1NoVacio,
     .edita = true,
     .llama = [](const fichcom& f,
                 const Banderas&) { return fe.InsertaSeccion(A(f, 0)); }},
    {.codigo = kCodSubstituye,
     .prueba = Prueba::kReemplazo,
     .usados = 3,
     .desde = 3,
     .banderas = kMay,
     .edita = true,
     .diagnostico = TipoDiagnostico::kSubstitucion,
     .llama =
         [](const fichcom& f, const Banderas& b) {
           return fe.Substituye(A(f, 0), A(f, 2), b.mayusculas);
         },
     .halla =
         [](const fichcom& f, const Banderas& b) {
           return fe.HayTexto(A(f, 0), b.mayusculas);
         }},
    {.codigo = kCodEliminaLinea,
     .prueba = Prueba::kAlMenos1NoVacio,
     .desde = 1,
     .banderas = kMay | kEnt,
     .edita = true,
     .llama =
         [](const fichcom& f, const Banderas& b) {
           return fe.EliminaLinea(A(f, 0), b.mayusculas, b.entera);
         },
     .halla = HayLinea},
    {.codigo = kCodInsertaAntes,
     .prueba = Prueba::kInsercion,
     .usados = 3,
     .desde = 3,
     .banderas = kMay | kEnt | kSin | kDon,
     .edita = true,
     .llama =
         [](const fichcom& f, const Banderas& b) {
           if (b.dondesea) {
             return fe.InsertaAntesDondeSea(A(f, 0), A(f, 2), b.mayusculas,
                                            b.entera);
           }
           return b.sinrepetir ? fe.InsertaAntesSinRepetir(
                                     A(f, 0), A(f, 2), b.mayusculas, b.entera)
                               : fe.InsertaAntes(A(f, 0), A(f, 2), b.mayusculas,
                                                 b.entera);
         },
     .halla = HayLinea},
    {.codigo = kCodInsertaDespues,
     .prueba = Prueba::kInsercion,
     .usados = 3,
     .desde = 3,
     .banderas = kMay | kEnt | kSin | kDon,
     .edita = true,
     .llama =
         [](const fichcom& f, const Banderas& b) {
           if (b.dondesea) {
             return fe.InsertaDespuesDondeSea(A(f, 0), A(f, 2), b.mayusculas,
                                              b.entera);
           }
           return b.sinrepetir ? fe.InsertaDespuesSinRepetir(
                                     A(f, 0), A(f, 2), b.mayusculas, b.entera)
                               : fe.InsertaDespues(A(f, 0), A(f, 2),
                                                   b.mayusculas, b.entera);
         },
     .halla = HayLinea},
    {.codigo = kCodReemplazaLinea,
     .prueba = Prueba::kReemplazo,
     .usados = 3,
     .desde = 3,
     .banderas = kMay | kEnt,
     .edita = true,
     .llama =
         [](const fichcom& f, const Banderas& b) {
           return fe.ReemplazaLinea(A(f, 0), A(f, 2), b.mayusculas, b.entera);
         },
     .halla = HayLinea},
    {.codigo = kCodEliminaContiene,
     .prueba = Prueba::kAlMenos1NoVacio,
     .desde = 1,
     .banderas = kMay,
     .edita = true,
     .llama =
         [](const fichcom& f, const Banderas& b) {
           return fe.EliminaLineaContiene(A(f, 0), b.mayusculas);
         },
     .halla = HayLineaContiene},
    {.codigo = kCodAntesContiene,
     .prueba = Prueba::kInsercion,
     .usados = 3,
     .desde = 3,
     .banderas = kMay | kSin | kDon,
     .edita = true,
     .llama =
         [](const fichcom& f, const Banderas& b) {
           if (b.dondesea) {
             return fe.InsertaAntesDondeSeaContiene(A(f, 0), A(f, 2),
                                                    b.mayusculas);
           }
           return b.sinrepetir
                      ? fe.InsertaAntesSinRepetirContiene(A(f, 0), A(f, 2),
                                                          b.mayusculas)
                      : fe.InsertaAntesContiene(A(f, 0), A(f, 2), b.mayusculas);
         },
     .halla = HayLineaContiene},
    {.codigo = kCodDespuesContiene,
     .prueba = Prueba::kInsercion,
     .usados = 3,
     .desde = 3,
     .banderas = kMay | kSin | kDon,
     .edita = true,
     .llama =
         [](const fichcom& f, const Banderas& b) {
           if (b.dondesea) {
             return fe.InsertaDespuesDondeSeaContiene(A(f, 0), A(f, 2),
                                                      b.mayusculas);
           }
           return b.sinrepetir ? fe.InsertaDespuesSinRepetirContiene(
                                     A(f, 0), A(f, 2), b.mayusculas)
                               : fe.InsertaDespuesContiene(A(f, 0), A(f, 2),
                                                           b.mayusculas);
         },
     .halla = HayLineaContiene},
    {.codigo = kCodReemplazaContiene,
     .prueba = Prueba::kReemplazo,
     .usados = 3,
     .desde = 3,
     .banderas = kMay,
     .edita = true,
     .llama =
         [](const fichcom& f, const Banderas& b) {
           return fe.ReemplazaLineaContiene(A(f, 0), A(f, 2), b.mayusculas);
         },
     .halla = HayLineaContiene},
    {.codigo = kCodEliminaNumero,
     .edita = true,
     .diagnostico = TipoDiagnostico::kNumero,
     .llama =
         [](const fichcom& f, const Banderas&) {
           return ConNumero(f, 0,
                            [](int64_t n) { return fe.EliminaLineaNumero(n); });
         }},
    {.codigo = kCodAntesNumero,
     .prueba = Prueba::kInsercion,
     .usados = 3,
     .desde = 3,
     .banderas = kMay | kDon,
     .edita = true,
     .diagnostico = TipoDiagnostico::kNumero,
     .llama =
         [](const fichcom& f, const Banderas& b) {
           return ConNumero(f, 0, [&f, &b](int64_t n) {
             if (b.dondesea) {
               return fe.InsertaAntesNumeroDondeSea(n, A(f, 2), b.mayusculas);
             }
             return fe.InsertaAntesNumero(n, A(f, 2));
           });
         }},
    {.codigo = kCodDespuesNumero,
     .prueba = Prueba::kInsercion,
     .usados = 3,
     .desde = 3,
     .banderas = kMay | kDon,
     .edita = true,
     .diagnostico = TipoDiagnostico::kNumero,
     .llama =
         [](const fichcom& f, const Banderas& b) {
           return ConNumero(f, 0, [&f, &b](int64_t n) {
             if (b.dondesea) {
               return fe.InsertaDespuesNumeroDondeSea(n, A(f, 2), b.mayusculas);
             }
             return fe.InsertaDespuesNumero(n, A(f, 2));
           });
         }},
    {.codigo = kCodInsertaPrimera,
     .desde = 1,
     .banderas = kMay | kDon,
     .edita = true,
     .llama =
         [](const fichcom& f, const Banderas& b) {
           if (b.dondesea) {
             return fe.InsertaPrimeraDondeSea(A(f, 0), b.mayusculas);
           }
           return fe.InsertaAntesNumero(1, A(f, 0));
         }},
    {.codigo = kCodInsertaFinal,
     .desde = 1,
     .banderas = kMay | kDon,
     .edita = true,
     .llama =
         [](const fichcom& f, const Banderas& b) {
           if (b.dondesea) {
             return fe.InsertaDespuesFinalDondeSea(A(f, 0), b.mayusculas);
           }
           return fe.InsertaDespuesFinal(A(f, 0));
         }},
    {.codigo = kCodPonLinea,
     .prueba = Prueba::kInsercionNoVacio,
     .usados = 3,
     .desde = 3,
     .banderas = kMay | kEnt,
     .edita = true,
     .ancla = true,
     .llama =
         [](const fichcom& f, const Banderas& b) {
           int16_t lado = 0;
           const int i = Ancla(f, 3, &lado);
           return fe.PonLinea(A(f, 0), A(f, 2), i < 0 ? nullptr : A(f, i + 1),
                              lado, b.mayusculas, b.entera);
         }},
    {.codigo = kCodRepetir,
     .prueba = Prueba::kAlMenos1,
     .diagnostico = TipoDiagnostico::kRepetir,
     .llama =
         [](const fichcom& f, const Banderas&) {
           return ConNumero(f, 0, [](int64_t n) { return fc.Repetir(n); });
         }},
    {.codigo = kCodFinRepetir,
     .usados = 0,
     .diagnostico = TipoDiagnostico::kFinRepetir,
     .llama = [](const fichcom&, const Banderas&) { return fc.FinRepetir(); }},
    {.codigo = kCodImprime,
     .llama = [](const fichcom& f, const Banderas&) -> int16_t {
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

// An empty entry (room for a synonym) is no word.
bool EsPalabra(const char* arg, int primera, int cuantas) {
  for (int i = primera; i < primera + cuantas; ++i) {
    if (staux[i][0] != '\0' && platform::IgualSinCaso(arg, staux[i])) {
      return true;
    }
  }
  return false;
}

bool EsPalabraEn(const fichcom& f, int i, int primera, int cuantas) {
  return !f.EsLiteral(i) && EsPalabra(f.Arg(i), primera, cuantas);
}

bool PasaPrueba(const fichcom& f, Prueba p) {
  switch (p) {
    case Prueba::kNinguna:
      return true;
    case Prueba::kAlMenos1:
      return f.nargs >= 1;
    case Prueba::kAlMenos2:
      return f.nargs >= 2;
    case Prueba::kArg1NoVacio:
      return f.Arg(0)[0] != '\0';
    case Prueba::kAlMenos1NoVacio:
      return f.nargs >= 1 && f.Arg(0)[0] != '\0';
    case Prueba::kReemplazo:
      return f.nargs >= 2 && EsPalabraEn(f, 1, kPalReemplazo, 2);
    case Prueba::kInsercion:
      return f.nargs >= 2 && EsPalabraEn(f, 1, kPalInsercion, 2);
    case Prueba::kInsercionNoVacio:
      return f.nargs >= 2 && EsPalabraEn(f, 1, kPalInsercion, 2) &&
             f.Arg(0)[0] != '\0';
  }
  return false;
}

// A flag of three entries from `primera`; an empty one, room for a
// synonym, matches no argument.
int16_t Bandera(const fichcom& f, int16_t desde, int primera) {
  auto palabra = [](int i) -> const char* {
    return staux[i][0] != '\0' ? staux[i] : nullptr;
  };
  return f.ExisteFlag(desde, palabra(primera), palabra(primera + 1),
                      palabra(primera + 2));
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
// state `a` before it ran.
Resultado Explica(const Fila& fila, const Antes& a) {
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
      if (buscado && e.numero == 0) return Nada(que + ": no file matches");
      if (!buscado) {
        que += ": " + fe.nombre;
        return Error(SinMotivo(ConMotivoFichero(que, e), que, sin_memoria), e);
      }
      return Error(SinMotivo(ConMotivo(que, e), que, sin_memoria), e);
    }
    case TipoDiagnostico::kGrabacion: {
      if (!a.cargado) return Error(orden + ": no file is loaded");
      const std::string que =
          orden + " " + (fc.nargs > 0 ? fc.Arg(0) : fe.nombre.c_str());
      return Error(SinMotivo(ConMotivoFichero(que, fe.error), que, sin_memoria),
                   fe.error);
    }
    case TipoDiagnostico::kLote: {
      if (!a.lote) return Error(orden + ": no FOREACH batch is running");
      if (!a.cargado) return Error(orden + ": no file is loaded");
      const std::string que = orden + " " + fc.destino_lote;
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
                  ": no such section, or it is empty");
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
  if (fila.halla == HayClave) {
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
      !fc.fallo_parametro.empty() || !PasaPrueba(fc, fila->prueba)) {
    return Rechazo();
  }
  Banderas b;
  if (fila->banderas & kMay)
    b.mayusculas = Bandera(fc, fila->desde, kPalMayusculas);
  if (fila->banderas & kEnt) b.entera = Bandera(fc, fila->desde, kPalEntera);
  if (fila->banderas & kSin)
    b.sinrepetir = Bandera(fc, fila->desde, kPalSinRepetir);
  if (fila->halla != nullptr) b.debe = Bandera(fc, fila->desde, kPalDebe);
  if (fila->banderas & kUlt) b.ultima = Bandera(fc, fila->desde, kPalUltima);
  if (fila->banderas & kTod) b.todas = Bandera(fc, fila->desde, kPalTodas);
  if (fila->banderas & kDes)
    b.descomenta = Bandera(fc, fila->desde, kPalDescomenta);
  if (fila->banderas & kDon)
    b.dondesea =
        fc.ExisteFlag(fila->desde, staux[kPalDondeSea], nullptr, nullptr);
  if (fila->banderas & kCre)
    b.crea = fc.ExisteFlag(fila->desde, staux[kPalCrea], nullptr, nullptr);
  const Antes a{fe.texto != nullptr, fc.retorno != -1, FallosMemoria()};
  // Memory that runs out in the middle of an operation fails the command;
  // every operation changes the text only after its last allocation, and
  // a save's temporary file goes with its writer.
  try {
    if (b.debe && a.cargado && !fila->halla(fc, b)) return NoHallado(*fila);
    if (fila->llama(fc, b) == 1) return Resultado{};
  } catch (const std::bad_alloc&) {
    AnotaFalloMemoria();  // so that the reason tells it
  }
  // Without memory even for the reason, the failure goes untold.
  try {
    return Explica(*fila, a);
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
    linea += f.Arg(a);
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

// "WITH or BY": the two synonyms of a connector from word-table entry
// `primera`.
std::string DosPalabras(int primera) {
  return std::string(staux[primera]) + " or " + staux[primera + 1];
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
      PasaPrueba(f, fila->prueba)) {
    return std::string();
  }
  // A parameter's value is data: it never stands for a connector.
  const std::string dato =
      f.EsLiteral(1) ? " (a parameter's value is never read as one)" : "";
  switch (fila->prueba) {
    case Prueba::kAlMenos1:
      return orden + " needs an argument";
    case Prueba::kAlMenos2:
      return orden + " needs at least 2 arguments";
    case Prueba::kArg1NoVacio:
    case Prueba::kAlMenos1NoVacio:
      return orden + " needs a first argument that is not empty";
    case Prueba::kReemplazo:
      return orden + " needs " + DosPalabras(kPalReemplazo) +
             " as its second argument" + dato;
    case Prueba::kInsercion:
      return orden + " needs " + DosPalabras(kPalInsercion) +
             " as its second argument" + dato;
    case Prueba::kInsercionNoVacio:
      return orden + " needs a first argument that is not empty and " +
             DosPalabras(kPalInsercion) + " as its second argument" + dato;
    case Prueba::kNinguna:
      break;
  }
  return std::string();
}

std::vector<int> ArgumentosSobrantes(const fichcom& f) {
  std::vector<int> sobrantes;
  const Fila* fila = BuscaFila(f.codigo);
  if (fila == nullptr || fila->clase != Clase::kOrden) return sobrantes;
  int16_t lado = 0;
  const int ancla = fila->ancla ? Ancla(f, fila->desde, &lado) : -1;
  for (int i = fila->usados; i < f.nargs; ++i) {
    const char* arg = f.Arg(i);
    bool bandera =
        i >= fila->desde && !f.EsLiteral(i) &&
        (((fila->banderas & kMay) && EsPalabra(arg, kPalMayusculas, 3)) ||
         ((fila->banderas & kEnt) && EsPalabra(arg, kPalEntera, 3)) ||
         ((fila->banderas & kSin) && EsPalabra(arg, kPalSinRepetir, 3)) ||
         (fila->halla != nullptr && EsPalabra(arg, kPalDebe, 3)) ||
         ((fila->banderas & kUlt) && EsPalabra(arg, kPalUltima, 3)) ||
         ((fila->banderas & kTod) && EsPalabra(arg, kPalTodas, 3)) ||
         ((fila->banderas & kDes) && EsPalabra(arg, kPalDescomenta, 3)));
    bandera = bandera ||
              (i >= fila->desde && !f.EsLiteral(i) &&
               (((fila->banderas & kDon) && EsPalabra(arg, kPalDondeSea, 1)) ||
                ((fila->banderas & kCre) && EsPalabra(arg, kPalCrea, 1)))) ||
              (ancla >= 0 && (i == ancla || i == ancla + 1));
    if (!bandera) sobrantes.push_back(i);
  }
  return sobrantes;
}

bool EditaTexto(int16_t codigo) {
  const Fila* fila = BuscaFila(codigo);
  return fila != nullptr && fila->edita;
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

std::vector<FilaDespacho> FilasDespacho() {
  std::vector<FilaDespacho> filas;
  for (const Fila& fila : kTabla) {
    filas.push_back({fila.codigo, fila.clase, fila.edita, fila.diagnostico});
  }
  return filas;
}
