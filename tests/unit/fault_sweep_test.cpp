// Failure injection over whole commands: every allocation and every call of
// each kind of system call that a command makes is made to fail in turn,
// and the scenario's promise is checked each time.  The usual promise: a
// command that fails yields 0, keeps the system's reason, and leaves the
// text in memory as it was (a failed load leaves nothing loaded); the
// directory is exactly as it was before the command (no temporary file
// left, the target not touched); a fault that cannot harm the result
// (closing a file already read whole) may leave the command done, exactly
// as without the fault.  Scenarios whose promise differs (the batch, the
// save in place, the script reader, the log) bring their own check.
//
// Sweeps that live elsewhere: the memory sweep of the section and key
// operations (sections_test.cpp), and the save over an existing file
// (files_test.cpp).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "command_file/fichcom.h"
#include "command_file/tablas.h"
#include "driver/despacho.h"
#include "driver/globales.h"
#include "edited_file/fichedit.h"
#include "edited_file/guardado.h"
#include "guion_prueba.h"
#include "output/clsalida.h"
#include "platform/ascii.h"
#include "platform/ficheros.h"
#include "tests/unit/ejemplos.h"
#include "tests/util/directorio_prueba.h"
#include "tests/util/fallos.h"
#include "tests/util/foto.h"
#include "texto_cargado.h"

namespace {

namespace fs = std::filesystem;

// One run of a scenario: its scratch directory, an edited file, a command
// file, and a trace the command may leave (what it read, what it logged).
struct Corrida {
  DirectorioPrueba d;
  // Before f and g, so that it outlives them: a scenario may hand it the
  // closes of the files its saves replace.
  platform::Cierres cierres;
  fichedit f;
  fichcom c;
  std::string traza;
  clguardado g;  // the save options, for a scenario that hands them to f
};

// The part of the edited file a command may change; the name is told
// relative to the scratch directory.
std::string Estado(const Corrida& k) {
  const fichedit& f = k.f;
  if (f.texto == nullptr) return "nothing loaded";
  std::string nombre = f.nombre;
  if (nombre.rfind(k.d.Ruta(), 0) == 0) nombre.erase(0, k.d.Ruta().size());
  return "text " + Resumen(f.Texto()) + " crlf " + std::to_string(f.crlf) +
         " bom " + std::to_string(f.bom) + " utf16 " + std::to_string(f.utf16) +
         std::to_string(f.utf16_be) + " last " + std::to_string(int(f.ultimo)) +
         " name " + nombre;
}

// What a check sees of one run: the result, the edited file, the
// directory and the trace.
struct Vista {
  int16_t r = -1;
  std::string estado;
  Foto foto;
  std::string traza;
  int error = 0;  // the errno kept by what failed
};

Vista Mira(const Corrida& k, int16_t r, int error) {
  return {r, Estado(k), FotoDe(k.d.Ruta()), k.traza, error};
}

// `antes`: before the command; `bien`: after it without a fault; `ahora`:
// after it with the fault of kind `tipo`.
using Comprobacion =
    std::function<void(const Vista& antes, const Vista& bien,
                       const Vista& ahora, const std::string& tipo)>;

struct Escenario {
  std::string nombre;
  // Lays the files and brings the run to its state before the command;
  // the hooks are off.
  std::function<void(Corrida&)> prepara;
  std::function<int16_t(Corrida&)> orden;
  Comprobacion comprueba;
  // The errno a failure keeps; by default the edited file's.
  std::function<int(const Corrida&)> error = [](const Corrida& k) {
    return k.f.error.numero;
  };
};

// The usual promise.  `carga`: a failure leaves nothing loaded; `inocuos`:
// the kinds of fault that may leave the command done.
Comprobacion Deshecho(bool carga, std::vector<std::string> inocuos = {}) {
  return [=](const Vista& antes, const Vista& bien, const Vista& ahora,
             const std::string& tipo) {
    bool inocuo = false;
    for (const std::string& n : inocuos) inocuo = inocuo || n == tipo;
    if (ahora.r == 1 && inocuo) {
      EXPECT_EQ(ahora.estado, bien.estado);
      EXPECT_EQ(ahora.foto, bien.foto);
      return;
    }
    EXPECT_EQ(ahora.r, 0);
    EXPECT_NE(ahora.error, 0) << "the reason of the failure is lost";
    EXPECT_EQ(ahora.estado, carga ? "nothing loaded" : antes.estado);
    EXPECT_EQ(ahora.foto, antes.foto);
  };
}

// A save with diffs on: one that survives a fault prints the true diff
// and writes what the run without a fault writes; one that fails prints
// nothing and keeps the usual promise.
void DiffVerdadero(const Vista& antes, const Vista& bien, const Vista& ahora,
                   const std::string& tipo) {
  ASSERT_NE(bien.traza, "") << "the save without a fault printed no diff";
  if (ahora.r == 1) {
    EXPECT_EQ(ahora.traza, bien.traza);
    EXPECT_EQ(ahora.estado, bien.estado);
    EXPECT_EQ(ahora.foto, bien.foto);
    return;
  }
  EXPECT_EQ(ahora.traza, "") << "a failed save printed a diff";
  Deshecho(false)(antes, bien, ahora, tipo);
}

void PrintTo(const Escenario& e, std::ostream* os) { *os << e.nombre; }

void Barre(const Escenario& e) {
  SCOPED_TRACE(e.nombre);
  const std::vector<TipoFallo> tipos = TiposFallo();
  // The run without a fault: what the command does and how many calls of
  // each kind it makes.
  Vista bien;
  std::map<std::string, long> llamadas;
  {
    Corrida k;
    e.prepara(k);
    int16_t r;
    {
      FalloPrueba cuenta;
      r = e.orden(k);
      for (const TipoFallo& t : tipos) llamadas[t.nombre] = LlamadasDe(t);
    }
    ASSERT_EQ(r, 1);
    bien = Mira(k, r, e.error(k));
  }
  long total = 0;
  for (const TipoFallo& t : tipos) {
    for (long n = 1; n <= llamadas[t.nombre]; ++n, ++total) {
      SCOPED_TRACE(t.nombre + " " + std::to_string(n));
      Corrida k;
      e.prepara(k);
      const Vista antes = Mira(k, -1, 0);
      int16_t r;
      {
        FalloPrueba fallo(t, n);
        r = e.orden(k);
      }
      e.comprueba(antes, bien, Mira(k, r, e.error(k)), t.nombre);
    }
  }
  EXPECT_GE(total, 1) << "the command made no call that can fail";
}

int16_t Graba(Corrida& k, const char* nombre) {
  return k.f.GrabaFicheroComo(k.d.Ruta(nombre).c_str());
}

// A text of more than one write block (1 MiB), so that a save takes several
// writes, in CR LF with a byte-order mark.
std::string TextoGrande() {
  std::string t = "\xEF\xBB\xBF[s]\r\n";
  for (int i = 0; t.size() < (3u << 19); ++i) {
    t += "key" + std::to_string(i) + " = a value of some length\r\n";
  }
  return t;
}

const std::string kGrande = TextoGrande();

// An ASCII text as UTF-16 little-endian with its mark (a UTF-8 mark before
// it left out).
std::string Ancho(const std::string& ascii) {
  std::string t = "\xFF\xFE";
  for (size_t i = ascii.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0; i < ascii.size();
       ++i) {
    t += ascii[i];
    t += '\0';
  }
  return t;
}

// The kinds of fault a save may survive whole: the look-up by which it
// first tells whether the target already holds its bytes is only a short
// cut, and a save that cannot make it writes the file as usual; a new file
// that cannot be given an owner, permission bits or an attribute is not
// used, and the save is made in place instead.
const std::vector<std::string> kSinDano = {"stat", "attributes"};

void CargaGrande(Corrida& k) {
  ASSERT_EQ(k.f.CargaMemoria(kGrande.data(), int64_t(kGrande.size())), 1);
}

// The commands a script run reads, one line each ("code arg arg"), with
// the repeat blocks followed the way the dispatch follows them.
std::string LeeGuion(fichcom& c) {
  std::string traza;
  while (!(c.codigo == kCodFin || (c.codigo == 0 && c.AlFinal()))) {
    traza += std::to_string(c.codigo);
    for (int i = 0; i < c.nargs; ++i) traza += std::string(" ") + c.Arg(i);
    traza += '\n';
    int64_t veces = 0;
    if (c.codigo == kCodRepetir && platform::Numero64(c.Arg(0), &veces)) {
      c.Repetir(veces);
    }
    if (c.codigo == kCodFinRepetir) c.FinRepetir();
    while (c.SiguienteComando() == 0) {
    }
  }
  return traza;
}

// A script whose second read block (64 KiB on) begins inside a command's
// argument, with a repeat block after it.
std::string GuionLargo() {
  std::string g;
  const std::string comentario = "' " + std::string(197, 'r') + "\n";
  constexpr size_t kCorte = 65536 - 20;  // where the command starts
  while (g.size() + comentario.size() + 3 <= kCorte) g += comentario;
  g += "'" + std::string(kCorte - g.size() - 2, 'p') + "\n";
  g += "SETKEY s key value-that-straddles-the-block-boundary\n";
  g += "REPEAT 2\nPRINT pass\nENDREPEAT\nPRINT last\nEND\n";
  return g;
}

// The lines of `traza` that are whole lines of `bien`, each one in turn:
// true when every line of `traza` is one, in the same order.
bool LineasDe(const std::string& traza, const std::string& bien) {
  std::istringstream a(traza), b(bien);
  std::string la, lb;
  while (std::getline(a, la)) {
    bool hallada = false;
    while (!hallada && std::getline(b, lb)) hallada = la == lb;
    if (!hallada) return false;
  }
  return traza.empty() || traza.back() == '\n';
}

std::string SinSellos(const std::string& log) {
  static const std::regex sello(
      "(^|\n)[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} ");
  return std::regex_replace(log, sello, "$1");
}

std::vector<Escenario> Escenarios() {
  std::vector<Escenario> v;
  for (const auto& [nombre, bytes] :
       {std::pair<std::string, std::string>{"Load", "[s]\nk=v\n"},
        {"LoadLargeFile", kGrande}}) {
    v.push_back(
        {nombre, [bytes](Corrida& k) { k.d.Escribe("a.ini", bytes); },
         [](Corrida& k) { return k.f.CargaFichero(k.d.Ruta("a.ini").c_str()); },
         Deshecho(true, {"close"})});
  }
  // LOAD name CREATE: a file that is there loads as without CREATE; one
  // that is not loads as an empty text, and a fault on the way (none gives
  // ENOENT) still fails it.
  v.push_back({"LoadCreateExisting",
               [](Corrida& k) { k.d.Escribe("a.ini", "[s]\nk=v\n"); },
               [](Corrida& k) {
                 return k.f.CargaFicheroOCrea(k.d.Ruta("a.ini").c_str());
               },
               Deshecho(true, {"close"})});
  v.push_back({"LoadCreateMissing", [](Corrida&) {},
               [](Corrida& k) {
                 return k.f.CargaFicheroOCrea(k.d.Ruta("a.ini").c_str());
               },
               Deshecho(true, {"close"})});
  // A UTF-16 file is decoded into a second block.
  for (const auto& [nombre, bytes] :
       {std::pair<std::string, std::string>{"LoadUtf16", Ancho("[s]\nk=v\n")},
        {"LoadLargeUtf16File", Ancho(kGrande)}}) {
    v.push_back(
        {nombre, [bytes](Corrida& k) { k.d.Escribe("a.ini", bytes); },
         [](Corrida& k) { return k.f.CargaFichero(k.d.Ruta("a.ini").c_str()); },
         Deshecho(true, {"close"})});
  }
  v.push_back({"SaveToANewFile",
               [](Corrida& k) {
                 CargaGrande(k);
                 k.d.Escribe("other.ini", "untouched\n");
               },
               [](Corrida& k) { return Graba(k, "new.ini"); },
               Deshecho(false, kSinDano)});
  v.push_back({"SaveThroughASymbolicLink",
               [](Corrida& k) {
                 CargaGrande(k);
                 k.d.Escribe("real/target.ini", "old\n");
                 ::chmod(k.d.Ruta("real/target.ini").c_str(), 0640);
                 fs::create_symlink("real/target.ini", k.d.Ruta("link.ini"));
               },
               [](Corrida& k) { return Graba(k, "link.ini"); },
               Deshecho(false, kSinDano)});
  v.push_back(
      {"SaveOverItsOwnFileAfterAnEdit",
       [](Corrida& k) {
         k.d.Escribe("a.ini", kGrande);
         ASSERT_EQ(k.f.CargaFichero(k.d.Ruta("a.ini").c_str()), 1);
         ASSERT_EQ(k.f.InsertaValor("s", "key7", "changed"), 1);
       },
       [](Corrida& k) { return k.f.GrabaFicheroComo(k.f.nombre.c_str()); },
       Deshecho(false, kSinDano)});
  // The old bytes are mapped (or read, when they cannot be) and the new
  // ones seen in the text, or put out into a copy after a byte-order mark.
  for (bool marca : {false, true}) {
    v.push_back(
        {marca ? "SaveWithItsDiffAfterAMark" : "SaveWithItsDiff",
         [marca](Corrida& k) {
           k.d.Escribe("a.ini", marca ? kGrande : kGrande.substr(3));
           k.g.diferencias = true;
           // The diff with the scratch directory taken out of its headers.
           k.g.salida = [&k](std::string_view d) {
             std::string t(d);
             for (size_t i; (i = t.find(k.d.Ruta())) != std::string::npos;)
               t.erase(i, k.d.Ruta().size());
             k.traza += t;
           };
           k.f.guardado = &k.g;
           ASSERT_EQ(k.f.CargaFichero(k.d.Ruta("a.ini").c_str()), 1);
           ASSERT_EQ(k.f.InsertaValor("s", "key7", "changed"), 1);
         },
         [](Corrida& k) { return k.f.GrabaFicheroComo(k.f.nombre.c_str()); },
         DiffVerdadero});
  }
  v.push_back(
      {"SaveUtf16OverItsOwnFileAfterAnEdit",
       [](Corrida& k) {
         k.d.Escribe("a.ini", Ancho(kGrande));
         ASSERT_EQ(k.f.CargaFichero(k.d.Ruta("a.ini").c_str()), 1);
         ASSERT_EQ(k.f.InsertaValor("s", "key7", "changed"), 1);
       },
       [](Corrida& k) { return k.f.GrabaFicheroComo(k.f.nombre.c_str()); },
       Deshecho(false, kSinDano)});
  // A name so long that the usual temporary name would pass the 255 bytes
  // a file name may have: the temporary file's name is cut, and the save
  // is still made through it.
  static const std::string kLargo = std::string(250, 'n') + ".ini";
  v.push_back({"SaveOverAFileWithALongName",
               [](Corrida& k) {
                 CargaGrande(k);
                 k.d.Escribe(kLargo, "old\n");
               },
               [](Corrida& k) { return Graba(k, kLargo.c_str()); },
               Deshecho(false, kSinDano)});
  // The wildcard batch's save and load of the next file: the saved file is
  // whole, old or new, no temporary file stays, and a result of 1 means the
  // new content is on the disk (a failed save yields 0; the batch goes on);
  // the same when the replaced file's descriptors are closed on worker
  // threads, as in a run.
  for (bool luego : {false, true}) {
    v.push_back(
        {luego ? "BatchSaveAndNextLoadClosingLater" : "BatchSaveAndNextLoad",
         [luego](Corrida& k) {
           if (luego) {
             k.g.cierres = &k.cierres;
             k.f.guardado = &k.g;
           }
           k.d.Escribe("a.ini", "[s]\nk=1\n");
           k.d.Escribe("b.ini", "[s]\nk=2\n");
           ASSERT_EQ(
               k.c.CargaTodoFichero((k.d.Ruta() + "/*.ini").c_str(), &k.f), 1);
           ASSERT_EQ(k.f.InsertaValor("s", "k", "new"), 1);
         },
         [](Corrida& k) {
           int16_t r = k.c.GuardaTodoFichero("", &k.f);
           k.traza = k.d.Lee("a.ini") + "|" + k.d.Lee("b.ini");
           return r;
         },
         [](const Vista&, const Vista& bien, const Vista& ahora,
            const std::string&) {
           ASSERT_EQ(bien.traza, "[s]\nk=new\n|[s]\nk=2\n");
           EXPECT_TRUE(ahora.r == 0 || ahora.r == 1) << ahora.r;
           EXPECT_TRUE(ahora.traza == "[s]\nk=1\n|[s]\nk=2\n" ||
                       ahora.traza == bien.traza)
               << ahora.traza;
           if (ahora.r == 1) {
             EXPECT_EQ(ahora.traza, bien.traza);
           }
           EXPECT_EQ(ahora.foto.size(), 2u);
           EXPECT_TRUE(ahora.estado == "nothing loaded" ||
                       ahora.estado == bien.estado);
         }});
  }
  // Where a rename cannot do the save (a file with two hard links), the
  // file is written in place, and even then a failure keeps the old
  // content: the result is 0, the text stays, no other file is made, and
  // the file (seen through its other link) holds exactly its old bytes,
  // whether the new text is longer or shorter than the old one.
  for (const auto& [nombre, viejo] :
       {std::pair<std::string, std::string>{"SaveInPlaceLongerText", "old\n"},
        {"SaveInPlaceShorterText", kGrande + kGrande}}) {
    v.push_back({nombre,
                 [viejo](Corrida& k) {
                   k.d.Escribe("one", viejo);
                   fs::create_hard_link(k.d.Ruta("one"), k.d.Ruta("two"));
                   CargaGrande(k);
                   k.traza = viejo;
                 },
                 [](Corrida& k) {
                   int16_t r = Graba(k, "one");
                   k.traza = k.d.Lee("two");
                   return r;
                 },
                 [viejo](const Vista& antes, const Vista& bien,
                         const Vista& ahora, const std::string&) {
                   ASSERT_EQ(bien.traza, kGrande);
                   EXPECT_EQ(antes.traza, viejo);
                   if (ahora.r == 1) {
                     EXPECT_EQ(ahora.traza, kGrande);
                     return;
                   }
                   EXPECT_EQ(ahora.r, 0);
                   EXPECT_NE(ahora.error, 0);
                   EXPECT_EQ(ahora.estado, antes.estado);
                   EXPECT_EQ(ahora.foto, antes.foto);
                   EXPECT_TRUE(ahora.traza == viejo)
                       << "the file holds " << Resumen(ahora.traza);
                 }});
  }
  // The script reader: a fault that keeps the script from being opened
  // reads nothing; a read fault ends the script where it struck, and the
  // line it cut short is not run; a failed jump back ends a repeat block
  // early.  Whatever is read is read whole and in order.
  v.push_back({"ScriptReader",
               [](Corrida& k) { k.d.Escribe("s.vk", GuionLargo()); },
               [](Corrida& k) {
                 int16_t r = k.c.CargaFichero(k.d.Ruta("s.vk").c_str());
                 if (r == 1) k.traza = LeeGuion(k.c);
                 return r;
               },
               [](const Vista&, const Vista& bien, const Vista& ahora,
                  const std::string&) {
                 ASSERT_NE(bien.traza.find("value-that-straddles-the-block"),
                           std::string::npos);
                 EXPECT_TRUE(LineasDe(ahora.traza, bien.traza))
                     << ahora.traza << "\nnot within\n"
                     << bien.traza;
               },
               [](const Corrida& k) { return k.c.fichero.Error().numero; }});
  // The directory search behind FOREACH: a fault while listing the folder
  // fails the search with nothing loaded; a fault reading one found
  // entry's status leaves that entry out (the trace names it, with the
  // reason) and the batch goes on with the others; the load of the first
  // file fails as a LOAD does.
  v.push_back(
      {"DirectorySearch",
       [](Corrida& k) {
         k.d.Escribe("a.ini", "[s]\nk=1\n");
         k.d.Escribe("b.ini", "[s]\nk=2\n");
         k.d.Escribe("c.txt", "other\n");
         fs::create_directory(k.d.Ruta("d.ini"));
       },
       [](Corrida& k) {
         const int16_t r =
             k.c.CargaTodoFichero((k.d.Ruta() + "/*.ini").c_str(), &k.f);
         for (const auto& o : k.c.busqueda.Omitidos()) {
           k.traza += o.nombre + ": " + o.error.Texto() + "\n";
         }
         return r;
       },
       [](const Vista& antes, const Vista& bien, const Vista& ahora,
          const std::string& tipo) {
         ASSERT_EQ(bien.traza, "");
         if (ahora.traza.empty()) {
           Deshecho(true, {"close"})(antes, bien, ahora, tipo);
           return;
         }
         EXPECT_EQ(tipo, "stat");
         EXPECT_EQ(ahora.r, 1);
         EXPECT_EQ(ahora.foto, antes.foto);
         if (ahora.traza == "a.ini: Input/output error\n") {
           EXPECT_NE(ahora.estado.find("k=2\n] hash"), std::string::npos)
               << ahora.estado;
         } else {
           EXPECT_TRUE(ahora.traza == "b.ini: Input/output error\n" ||
                       ahora.traza == "d.ini: Input/output error\n")
               << ahora.traza;
           EXPECT_EQ(ahora.estado, bien.estado);
         }
       },
       [](const Corrida& k) {
         return k.c.busqueda.Error().numero != 0 ? k.c.busqueda.Error().numero
                                                 : k.f.error.numero;
       }});
  // The log file: a log that cannot be opened changes nothing; a write
  // that fails loses the lines it held, whole, and the lines that reach
  // the file are printed ones, whole and in order.
  v.push_back({"LogFile", [](Corrida&) {},
               [](Corrida& k) {
                 clsalida s;
                 int16_t r = s.FicheroLog(k.d.Ruta("run.log").c_str(), 0);
                 for (int i = 0; i < 9000; ++i) {
                   s.Print(
                       ("line " + std::to_string(i) + " of the log").c_str());
                 }
                 s.Cierra();
                 k.traza = SinSellos(k.d.Lee("run.log"));
                 return r;
               },
               [](const Vista& antes, const Vista& bien, const Vista& ahora,
                  const std::string&) {
                 ASSERT_GT(bien.traza.size(), 2u * 64 * 1024);
                 if (ahora.r == 0) {
                   EXPECT_EQ(ahora.foto, antes.foto);
                   return;
                 }
                 EXPECT_TRUE(LineasDe(ahora.traza, bien.traza));
               }});
  // CD: a failed change keeps the current directory.
  v.push_back({"ChangeDirectory",
               [](Corrida& k) { fs::create_directory(k.d.Ruta("sub")); },
               [](Corrida& k) {
                 const fs::path antes = fs::current_path();
                 int16_t r = k.f.CambiaDirectorio(k.d.Ruta("sub").c_str());
                 k.traza = fs::current_path().string();
                 fs::current_path(antes);
                 return r;
               },
               [](const Vista&, const Vista& bien, const Vista& ahora,
                  const std::string&) {
                 EXPECT_EQ(ahora.r, 0);
                 EXPECT_NE(ahora.error, 0);
                 EXPECT_NE(ahora.traza, bien.traza);
               }});
  return v;
}

class FaultSweep : public ::testing::TestWithParam<Escenario> {
 protected:
  void SetUp() override { PreparaTablas(kripto); }
};

TEST_P(FaultSweep, KeepsItsPromise) { Barre(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Commands, FaultSweep,
                         ::testing::ValuesIn(Escenarios()),
                         [](const ::testing::TestParamInfo<Escenario>& info) {
                           return info.param.nombre;
                         });

// The editing operations work in memory alone: none touches a file, so no
// system call can fail them, but for the mapping of a large block, which
// is an allocation: when it fails, the edit fails and the text stays as it
// was.  (Their memory sweeps are in sections_test.cpp and lines_test.cpp.)
// Every operation of the line model is swept, from its one list.
TEST(FaultSweepEdits, EditsTouchNoFile) {
  std::vector<std::pair<std::string, std::function<int16_t(fichedit&)>>>
      ordenes = {
          {"InsertaValor",
           [](fichedit& f) { return f.InsertaValor("s", "key3", "v"); }},
          {"InsertaValor new section",
           [](fichedit& f) { return f.InsertaValor("new", "k", "v"); }},
          {"EliminaClave",
           [](fichedit& f) { return f.EliminaClave("s", "key3"); }},
          {"EliminaClave by value",
           [](fichedit& f) {
             return f.EliminaClave("s", "key3", "a value of some length");
           }},
          {"InsertaValor the last line, the others deleted",
           [](fichedit& f) {
             return f.InsertaValor("s", "key3", "v",
                                   {.ultima = true, .unica = true});
           }},
          {"AnadeValor",
           [](fichedit& f) { return f.AnadeValor("s", "key3", "v"); }},
          {"AnadeValor bare",
           [](fichedit& f) { return f.AnadeValor("s", "bare", nullptr); }},
          {"LeeValores", [](fichedit& f) { return f.LeeValores("s", "key3"); }},
          {"EliminaSeccion", [](fichedit& f) { return f.EliminaSeccion("s"); }},
          {"InsertaSeccion",
           [](fichedit& f) { return f.InsertaSeccion("other"); }},
      };
  for (op o : kOperaciones) {
    llamada l{.que = o, .patron = "key1", .nueva = "N", .n = 2};
    ordenes.push_back({Nombre(o), [l](fichedit& f) { return Llama(f, l); }});
  }
  const TipoFallo mapeo{"mmap", false, platform::Llamada::kMapea};
  for (const auto& [nombre, orden] : ordenes) {
    long mapeos = 0;
    {
      fichedit f;
      ASSERT_EQ(f.CargaMemoria(kGrande.data(), int64_t(kGrande.size())), 1);
      FalloPrueba cuenta;
      EXPECT_EQ(orden(f), 1) << nombre;
      for (const TipoFallo& t : TiposFallo()) {
        if (!t.memoria && t.llamada != platform::Llamada::kMapea) {
          EXPECT_EQ(LlamadasDe(t), 0) << nombre << " " << t.nombre;
        }
      }
      mapeos = LlamadasDe(mapeo);
    }
    for (long n = 1; n <= mapeos; ++n) {
      fichedit f;
      ASSERT_EQ(f.CargaMemoria(kGrande.data(), int64_t(kGrande.size())), 1);
      const std::string antes = f.Texto();
      FalloPrueba fallo(mapeo, n);
      EXPECT_EQ(orden(f), 0) << nombre << " with mapping " << n << " failed";
      EXPECT_TRUE(f.Texto() == antes) << nombre << " changed the text";
    }
  }
}

// Every command whose dispatch row says it edits the text, dispatched on
// a large loaded text: it touches no file, and a failed mapping of its
// new block fails it with the text as it was.  The commands come from the
// dispatch rows, so a new editing command is swept without being listed;
// its arguments are its example line's (tests/unit/ejemplos.h), or else
// the first of `kArgumentos`, that pass its check and make it succeed.
TEST(FaultSweepEdits, EveryEditingCommandTouchesNoFile) {
  PreparaTablas(kripto);
  const std::vector<std::vector<std::string>> kArgumentos = {
      {"s", "key3", "v"},
      {"s", "key3", "a value of some length"},
      {"key1", "WITH", "N"},
      {"key1", "LINE", "N"},
      {"2", "LINE", "N"},
      {"2"},
      {"key1"},
      {"s"},
      {"N"}};
  auto Pon = [](int16_t codigo, const std::vector<std::string>& args) {
    fc.codigo = codigo;
    fc.args = args;
    fc.nargs = int32_t(args.size());
    fe.DescartaCambios();
    return fe.CargaMemoria(kGrande.data(), int64_t(kGrande.size())) == 1;
  };
  const TipoFallo mapeo{"mmap", false, platform::Llamada::kMapea};
  int barridos = 0;
  for (const FilaDespacho& fila : FilasDespacho()) {
    if (!fila.edita) continue;
    const std::string orden = PalabraInforme(fila.codigo);
    // The row's example line first (tests/unit/ejemplos.h), as the script
    // reader splits it, then the common arguments.
    std::vector<std::vector<std::string>> candidatos;
    for (const Ejemplo& e : kEjemplos) {
      if (e.codigo != fila.codigo) continue;
      DirectorioPrueba d("varnek_sweep_edits");
      fichcom lector;
      if (lector.CargaFichero(
              d.Escribe("e.vk", std::string(e.linea) + "\n").c_str()) == 1) {
        candidatos.push_back(lector.args);
      }
    }
    candidatos.insert(candidatos.end(), kArgumentos.begin(), kArgumentos.end());
    const std::vector<std::string>* elegidos = nullptr;
    long mapeos = 0;
    for (const auto& args : candidatos) {
      ASSERT_TRUE(Pon(fila.codigo, args));
      if (!MotivoRechazo(fc).empty()) continue;
      FalloPrueba cuenta;
      if (Despacha().codigo != 1) continue;
      elegidos = &args;
      for (const TipoFallo& t : TiposFallo()) {
        if (!t.memoria && t.llamada != platform::Llamada::kMapea) {
          EXPECT_EQ(LlamadasDe(t), 0) << orden << " " << t.nombre;
        }
      }
      mapeos = LlamadasDe(mapeo);
      break;
    }
    ASSERT_NE(elegidos, nullptr)
        << orden << ": neither its example nor kArgumentos make it succeed";
    for (long n = 1; n <= mapeos; ++n) {
      ASSERT_TRUE(Pon(fila.codigo, *elegidos));
      const std::string antes = fe.Texto();
      FalloPrueba fallo(mapeo, n);
      EXPECT_EQ(Despacha().codigo, 0)
          << orden << " with mapping " << n << " failed";
      EXPECT_TRUE(fe.Texto() == antes) << orden << " changed the text";
    }
    ++barridos;
  }
  EXPECT_GT(barridos, 0);
  fe.DescartaCambios();
  fc.codigo = 0;
  fc.args.clear();
  fc.nargs = 0;
}

}  // namespace
