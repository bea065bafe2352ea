#include "driver/despacho.h"

#include <cstring>
#include <new>

#include "cipher/tablas_cifradas.h"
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
  int16_t dondesea = 0;  // ANYWHERE
  int16_t crea = 0;      // CREATE
};

// Which flags a code reads.
enum : unsigned { kMay = 1, kEnt = 2, kSin = 4 };
constexpr unsigned kDon = 8, kCre = 16;  // ANYWHERE, CREATE

using Operacion = int16_t (*)(const fichcom& f, const Banderas& b);

// Everything the dispatcher and the diagnostics know of one command code.
// Every code of the word list has one (the tests name a code without).
struct Fila {
  int16_t codigo;
  Clase clase = Clase::kOrden;
  Prueba prueba = Prueba::kNinguna;
  int16_t usados = 1;     // arguments read, from the first, flag words apart
  int16_t desde = 0;      // first argument slot searched for flag words
  unsigned banderas = 0;  // kMay | kEnt | kSin
  bool edita = false;     // works on the loaded text: fails with none loaded
  bool ancla = false;     // reads BEFORE or AFTER and the anchor after it
  TipoDiagnostico diagnostico = TipoDiagnostico::kComun;
  Operacion llama = nullptr;  // none for a reserved code and for END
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
     .llama = [](const fichcom& f,
                 const Banderas&) { return fe.CambiaDisco(A(f, 0)[0]); }},
    {.codigo = kCodInsertaValor,
     .prueba = Prueba::kAlMenos2,
     .usados = 3,
     .edita = true,
     .llama =
         [](const fichcom& f, const Banderas&) {
           return fe.InsertaValor(A(f, 0), A(f, 1), A(f, 2));
         }},
    {.codigo = kCodEliminaClave,
     .prueba = Prueba::kAlMenos2,
     .usados = 2,
     .edita = true,
     .llama =
         [](const fichcom& f, const Banderas&) {
           return fe.EliminaClave(A(f, 0), A(f, 1));
         }},
    {.codigo = kCodEliminaSeccion,
     .prueba = Prueba::kAlMenos1,
     .edita = true,
     .llama = [](const fichcom& f,
                 const Banderas&) { return fe.EliminaSeccion(A(f, 0)); }},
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
     .llama =
         [](const fichcom& f, const Banderas& b) {
           return fe.Substituye(A(f, 0), A(f, 2), b.mayusculas);
         }},
    {.codigo = kCodEliminaLinea,
     .prueba = Prueba::kAlMenos1NoVacio,
     .desde = 1,
     .banderas = kMay | kEnt,
     .edita = true,
     .llama =
         [](const fichcom& f, const Banderas& b) {
           return fe.EliminaLinea(A(f, 0), b.mayusculas, b.entera);
         }},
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
         }},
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
         }},
    {.codigo = kCodReemplazaLinea,
     .prueba = Prueba::kReemplazo,
     .usados = 3,
     .desde = 3,
     .banderas = kMay | kEnt,
     .edita = true,
     .llama =
         [](const fichcom& f, const Banderas& b) {
           return fe.ReemplazaLinea(A(f, 0), A(f, 2), b.mayusculas, b.entera);
         }},
    {.codigo = kCodEliminaContiene,
     .prueba = Prueba::kAlMenos1NoVacio,
     .desde = 1,
     .banderas = kMay,
     .edita = true,
     .llama =
         [](const fichcom& f, const Banderas& b) {
           return fe.EliminaLineaContiene(A(f, 0), b.mayusculas);
         }},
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
         }},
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
         }},
    {.codigo = kCodReemplazaContiene,
     .prueba = Prueba::kReemplazo,
     .usados = 3,
     .desde = 3,
     .banderas = kMay,
     .edita = true,
     .llama =
         [](const fichcom& f, const Banderas& b) {
           return fe.ReemplazaLineaContiene(A(f, 0), A(f, 2), b.mayusculas);
         }},
    {.codigo = kCodEliminaNumero,
     .edita = true,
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
     .llama =
         [](const fichcom& f, const Banderas&) {
           return ConNumero(f, 0, [](int64_t n) { return fc.Repetir(n); });
         }},
    {.codigo = kCodFinRepetir,
     .usados = 0,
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

bool EsPalabra(const char* arg, int primera, int cuantas) {
  for (int i = primera; i < primera + cuantas; ++i) {
    if (platform::IgualSinCaso(arg, staux[i])) return true;
  }
  return false;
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
      return f.nargs >= 2 && EsPalabra(f.Arg(1), kPalReemplazo, 2);
    case Prueba::kInsercion:
      return f.nargs >= 2 && EsPalabra(f.Arg(1), kPalInsercion, 2);
    case Prueba::kInsercionNoVacio:
      return f.nargs >= 2 && EsPalabra(f.Arg(1), kPalInsercion, 2) &&
             f.Arg(0)[0] != '\0';
  }
  return false;
}

int16_t Bandera(const fichcom& f, int16_t desde, int primera) {
  return f.ExisteFlag(desde, staux[primera], staux[primera + 1],
                      staux[primera + 2]);
}

}  // namespace

int16_t Despacha() {
  const Fila* fila = BuscaFila(fc.codigo);
  if (fila == nullptr || fila->llama == nullptr ||
      !PasaPrueba(fc, fila->prueba)) {
    return -1;
  }
  Banderas b;
  if (fila->banderas & kMay)
    b.mayusculas = Bandera(fc, fila->desde, kPalMayusculas);
  if (fila->banderas & kEnt) b.entera = Bandera(fc, fila->desde, kPalEntera);
  if (fila->banderas & kSin)
    b.sinrepetir = Bandera(fc, fila->desde, kPalSinRepetir);
  if (fila->banderas & kDon)
    b.dondesea =
        fc.ExisteFlag(fila->desde, staux[kPalDondeSea], nullptr, nullptr);
  if (fila->banderas & kCre)
    b.crea = fc.ExisteFlag(fila->desde, staux[kPalCrea], nullptr, nullptr);
  // Memory that runs out in the middle of an operation fails the command;
  // every operation changes the text only after its last allocation, and
  // a save's temporary file goes with its writer.
  try {
    return fila->llama(fc, b);
  } catch (const std::bad_alloc&) {
    AnotaFalloMemoria();  // so that the diagnostics tell it
    return 0;
  }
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

platform::ErrorSistema MotivoFallo(const fichcom& f, const fichedit& e) {
  switch (TipoDiagnosticoDe(f.codigo)) {
    case TipoDiagnostico::kBusqueda:
      if (f.busqueda.Error().numero != 0) return f.busqueda.Error();
      return e.error;
    case TipoDiagnostico::kCarga:
    case TipoDiagnostico::kGrabacion:
    case TipoDiagnostico::kDirectorio:
    case TipoDiagnostico::kLote:
      return e.error;
    case TipoDiagnostico::kComun:
      break;
  }
  return {};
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
  if (fila == nullptr || fila->clase != Clase::kOrden ||
      PasaPrueba(f, fila->prueba)) {
    return std::string();
  }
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
             " as its second argument";
    case Prueba::kInsercion:
      return orden + " needs " + DosPalabras(kPalInsercion) +
             " as its second argument";
    case Prueba::kInsercionNoVacio:
      return orden + " needs a first argument that is not empty and " +
             DosPalabras(kPalInsercion) + " as its second argument";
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
        i >= fila->desde &&
        (((fila->banderas & kMay) && EsPalabra(arg, kPalMayusculas, 3)) ||
         ((fila->banderas & kEnt) && EsPalabra(arg, kPalEntera, 3)) ||
         ((fila->banderas & kSin) && EsPalabra(arg, kPalSinRepetir, 3)));
    bandera = bandera ||
              (i >= fila->desde &&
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
