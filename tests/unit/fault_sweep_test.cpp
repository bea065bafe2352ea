// Failure injection over whole commands: every allocation and every call of
// each kind of file operation that a command makes is made to fail in turn,
// and the promise is checked each time.  A command that fails yields 0 and
// leaves the text in memory as it was (a failed load leaves nothing
// loaded); the directory is exactly as it was before the command (no
// temporary file left, the target not touched); a fault that cannot harm
// the result (closing a file already read whole) may leave the command
// done, exactly as without the fault.
//
// Sweeps that live elsewhere: the memory sweep of the section and key
// operations (sections_test.cpp), and the save over an existing file
// (files_test.cpp).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "command_file/fichcom.h"
#include "edited_file/fichedit.h"
#include "edited_file/memoria.h"
#include "guion_prueba.h"
#include "platform/files.h"
#include "texto_cargado.h"

namespace {

namespace fs = std::filesystem;
using platform::Operacion;

// Bytes told by their length, their start and a hash, so that a failing
// comparison of large texts stays readable.
std::string Resumen(const std::string& bytes) {
  return std::to_string(bytes.size()) + " bytes [" + bytes.substr(0, 24) +
         "] hash " + std::to_string(std::hash<std::string>()(bytes));
}

// What a directory holds, by path below it: each entry's kind, permission
// bits and bytes (a symbolic link: its target).
using Foto = std::map<std::string, std::string>;

Foto Fotografia(const DirectorioPrueba& d) {
  Foto foto;
  const fs::path raiz = d.Ruta();
  for (const auto& e : fs::recursive_directory_iterator(raiz)) {
    std::string nombre = e.path().lexically_relative(raiz).string();
    struct stat st;
    ::lstat(e.path().c_str(), &st);
    std::string modo = std::to_string(st.st_mode & 07777) + " ";
    if (e.is_symlink()) {
      foto[nombre] = "link " + fs::read_symlink(e.path()).string();
    } else if (e.is_directory()) {
      foto[nombre] = "dir " + modo;
    } else {
      foto[nombre] = "file " + modo + Resumen(d.Lee(nombre));
    }
  }
  return foto;
}

// One kind of fault: the memory functions or one kind of file operation.
struct Tipo {
  const char* nombre;
  bool memoria;
  Operacion op;
};

const Tipo kTipos[] = {
    {"allocation", true, Operacion::kOpen},
    {"open", false, Operacion::kOpen},
    {"read", false, Operacion::kRead},
    {"write", false, Operacion::kWrite},
    {"fsync", false, Operacion::kFsync},
    {"rename", false, Operacion::kRename},
    {"close", false, Operacion::kClose},
};

// Turns every hook off and starts every count afresh.
void Apaga() {
  FallarMemoriaEn(0);
  for (const Tipo& t : kTipos) {
    if (!t.memoria) platform::FallarEn(t.op, 0);
  }
}

void Planea(const Tipo& t, long k) {
  Apaga();
  if (t.memoria) {
    FallarMemoriaEn(k);
  } else {
    platform::FallarEn(t.op, k);
  }
}

long Cuenta(const Tipo& t) {
  return t.memoria ? LlamadasMemoria() : platform::Llamadas(t.op);
}

// The part of the edited file a command may change; the name is told
// relative to the scratch directory `d`.
std::string Estado(const DirectorioPrueba& d, const fichedit& f) {
  if (f.texto == nullptr) return "nothing loaded";
  std::string nombre = f.nombre;
  if (nombre.rfind(d.Ruta(), 0) == 0) nombre.erase(0, d.Ruta().size());
  return "text " + Resumen(f.Texto()) + " crlf " + std::to_string(f.crlf) +
         " bom " + std::to_string(f.bom) + " utf16 " + std::to_string(f.utf16) +
         std::to_string(f.utf16_be) + " last " + std::to_string(int(f.ultimo)) +
         " name " + nombre;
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

struct Escenario {
  const char* nombre;
  // Lays the files and brings the edited file to its state before the
  // command; the hooks are off.
  std::function<void(const DirectorioPrueba&, fichedit&)> prepara;
  std::function<int16_t(const DirectorioPrueba&, fichedit&)> orden;
  bool carga = false;  // a failure leaves nothing loaded
  // The kinds of fault that may leave the command done.
  std::vector<std::string> inocuos;
};

void Barre(const Escenario& e) {
  SCOPED_TRACE(e.nombre);
  // The run without a fault: what the command does and how many calls of
  // each kind it makes.
  std::string estado_bien;
  Foto foto_bien;
  std::map<std::string, long> llamadas;
  {
    DirectorioPrueba d;
    fichedit f;
    e.prepara(d, f);
    Apaga();
    ASSERT_EQ(e.orden(d, f), 1);
    for (const Tipo& t : kTipos) llamadas[t.nombre] = Cuenta(t);
    Apaga();
    estado_bien = Estado(d, f);
    foto_bien = Fotografia(d);
  }
  long total = 0;
  for (const Tipo& t : kTipos) {
    for (long k = 1; k <= llamadas[t.nombre]; ++k, ++total) {
      SCOPED_TRACE(std::string(t.nombre) + " " + std::to_string(k));
      DirectorioPrueba d;
      fichedit f;
      e.prepara(d, f);
      const Foto antes = Fotografia(d);
      const std::string estado_antes = Estado(d, f);
      Planea(t, k);
      int16_t r = e.orden(d, f);
      Apaga();
      bool inocuo = false;
      for (const std::string& n : e.inocuos) inocuo = inocuo || n == t.nombre;
      if (r == 1 && inocuo) {
        EXPECT_EQ(Estado(d, f), estado_bien);
        EXPECT_EQ(Fotografia(d), foto_bien);
        continue;
      }
      EXPECT_EQ(r, 0);
      if (e.carga) {
        EXPECT_EQ(f.texto, nullptr);
      } else {
        EXPECT_EQ(Estado(d, f), estado_antes);
      }
      EXPECT_EQ(Fotografia(d), antes);
    }
  }
  EXPECT_GE(total, 1) << "the command made no call that can fail";
}

int16_t Graba(const DirectorioPrueba& d, fichedit& f, const char* nombre) {
  return f.GrabaFicheroComo(d.Ruta(nombre).c_str());
}

void CargaGrande(const DirectorioPrueba&, fichedit& f) {
  ASSERT_EQ(f.CargaMemoria(kGrande.data(), int64_t(kGrande.size())), 1);
}

TEST(FaultSweep, Load) {
  for (const std::string& bytes : {std::string("[s]\nk=v\n"), kGrande}) {
    Barre({"LOAD",
           [&](const DirectorioPrueba& d, fichedit&) {
             d.Escribe("a.ini", bytes);
           },
           [](const DirectorioPrueba& d, fichedit& f) {
             return f.CargaFichero(d.Ruta("a.ini").c_str());
           },
           true,
           {"close"}});
  }
}

// A UTF-16 file is decoded in its block, which grows first and is cut to
// the text after; the cut failing leaves the block as large as it was,
// which harms nothing.
TEST(FaultSweep, LoadUtf16) {
  for (const std::string& bytes : {Ancho("[s]\nk=v\n"), Ancho(kGrande)}) {
    Barre({"LOAD UTF-16",
           [&](const DirectorioPrueba& d, fichedit&) {
             d.Escribe("a.ini", bytes);
           },
           [](const DirectorioPrueba& d, fichedit& f) {
             return f.CargaFichero(d.Ruta("a.ini").c_str());
           },
           true,
           {"close", "allocation"}});
  }
}

TEST(FaultSweep, SaveToANewFile) {
  Barre({"SAVE to a new file",
         [](const DirectorioPrueba& d, fichedit& f) {
           CargaGrande(d, f);
           d.Escribe("other.ini", "untouched\n");
         },
         [](const DirectorioPrueba& d, fichedit& f) {
           return Graba(d, f, "new.ini");
         },
         false,
         {}});
}

TEST(FaultSweep, SaveThroughASymbolicLink) {
  Barre({"SAVE through a symbolic link",
         [](const DirectorioPrueba& d, fichedit& f) {
           CargaGrande(d, f);
           d.Escribe("real/target.ini", "old\n");
           ::chmod(d.Ruta("real/target.ini").c_str(), 0640);
           fs::create_symlink("real/target.ini", d.Ruta("link.ini"));
         },
         [](const DirectorioPrueba& d, fichedit& f) {
           return Graba(d, f, "link.ini");
         },
         false,
         {}});
}

TEST(FaultSweep, SaveOverItsOwnFileAfterAnEdit) {
  Barre({"LOAD, SETKEY, SAVE",
         [](const DirectorioPrueba& d, fichedit& f) {
           d.Escribe("a.ini", kGrande);
           ASSERT_EQ(f.CargaFichero(d.Ruta("a.ini").c_str()), 1);
           ASSERT_EQ(f.InsertaValor("s", "key7", "changed"), 1);
         },
         [](const DirectorioPrueba&, fichedit& f) {
           return f.GrabaFicheroComo(f.nombre.c_str());
         },
         false,
         {}});
}

TEST(FaultSweep, SaveUtf16OverItsOwnFileAfterAnEdit) {
  Barre({"LOAD UTF-16, SETKEY, SAVE",
         [](const DirectorioPrueba& d, fichedit& f) {
           d.Escribe("a.ini", Ancho(kGrande));
           ASSERT_EQ(f.CargaFichero(d.Ruta("a.ini").c_str()), 1);
           ASSERT_EQ(f.InsertaValor("s", "key7", "changed"), 1);
         },
         [](const DirectorioPrueba&, fichedit& f) {
           return f.GrabaFicheroComo(f.nombre.c_str());
         },
         false,
         {}});
}

// A name so long that the usual temporary name would pass the 255 bytes a
// file name may have: the temporary file's name is cut, and the save is
// still made through it.
TEST(FaultSweep, SaveOverAFileWithALongName) {
  static const std::string kNombre = std::string(250, 'n') + ".ini";
  Barre({"SAVE over a file with a 254-byte name",
         [](const DirectorioPrueba& d, fichedit& f) {
           CargaGrande(d, f);
           d.Escribe(kNombre, "old\n");
         },
         [](const DirectorioPrueba& d, fichedit& f) {
           return Graba(d, f, kNombre.c_str());
         },
         false,
         {}});
}

// The wildcard batch's save and load of the next file: a failed save is not
// reported (the batch goes on), so the promise is on the disk alone: the
// saved file is whole, old or new, and no temporary file stays.
TEST(FaultSweep, BatchSaveAndNextLoad) {
  auto prepara = [](const DirectorioPrueba& d, fichedit& f, fichcom& c) {
    d.Escribe("a.ini", "[s]\nk=1\n");
    d.Escribe("b.ini", "[s]\nk=2\n");
    ASSERT_EQ(c.CargaTodoFichero((d.Ruta() + "/*.ini").c_str(), &f), 1);
    ASSERT_EQ(f.InsertaValor("s", "k", "new"), 1);
  };
  long llamadas[std::size(kTipos)];
  {
    DirectorioPrueba d;
    fichedit f;
    fichcom c;
    prepara(d, f, c);
    Apaga();
    ASSERT_EQ(c.GuardaTodoFichero("", &f), 1);
    for (size_t i = 0; i < std::size(kTipos); ++i) {
      llamadas[i] = Cuenta(kTipos[i]);
    }
    Apaga();
    ASSERT_EQ(d.Lee("a.ini"), "[s]\nk = new\n");
    ASSERT_EQ(f.Texto(), "[s]\nk=2\n");
  }
  for (size_t i = 0; i < std::size(kTipos); ++i) {
    for (long k = 1; k <= llamadas[i]; ++k) {
      SCOPED_TRACE(std::string(kTipos[i].nombre) + " " + std::to_string(k));
      DirectorioPrueba d;
      fichedit f;
      fichcom c;
      prepara(d, f, c);
      Planea(kTipos[i], k);
      EXPECT_EQ(c.GuardaTodoFichero("", &f), 1);
      Apaga();
      std::string a = d.Lee("a.ini");
      EXPECT_TRUE(a == "[s]\nk=1\n" || a == "[s]\nk = new\n") << a;
      EXPECT_EQ(d.Lee("b.ini"), "[s]\nk=2\n");
      EXPECT_EQ(d.Nombres().size(), 2u);
      EXPECT_TRUE(f.texto == nullptr || f.Texto() == "[s]\nk=2\n");
    }
  }
}

// Where a rename cannot do the save (a file with two hard links), the file
// is written in place, and a failure can no longer keep the old content:
// the result is still 0, the text stays, no temporary file is made, and the
// file holds the old content (the open failed) or the first bytes of the
// new one.
TEST(FaultSweep, SaveInPlaceFailsVisibly) {
  const std::string viejo = "old\n";
  long llamadas[std::size(kTipos)];
  {
    DirectorioPrueba d;
    d.Escribe("one", viejo);
    fs::create_hard_link(d.Ruta("one"), d.Ruta("two"));
    fichedit f;
    CargaGrande(d, f);
    Apaga();
    ASSERT_EQ(Graba(d, f, "one"), 1);
    for (size_t i = 0; i < std::size(kTipos); ++i) {
      llamadas[i] = Cuenta(kTipos[i]);
    }
    Apaga();
    ASSERT_EQ(d.Lee("two"), kGrande);
  }
  for (size_t i = 0; i < std::size(kTipos); ++i) {
    for (long k = 1; k <= llamadas[i]; ++k) {
      SCOPED_TRACE(std::string(kTipos[i].nombre) + " " + std::to_string(k));
      DirectorioPrueba d;
      d.Escribe("one", viejo);
      fs::create_hard_link(d.Ruta("one"), d.Ruta("two"));
      fichedit f;
      CargaGrande(d, f);
      const std::string estado = Estado(d, f);
      Planea(kTipos[i], k);
      EXPECT_EQ(Graba(d, f, "one"), 0);
      Apaga();
      EXPECT_EQ(Estado(d, f), estado);
      EXPECT_EQ(d.Nombres().size(), 2u);
      std::string ahora = d.Lee("two");
      EXPECT_TRUE(ahora == viejo ||
                  kGrande.compare(0, ahora.size(), ahora) == 0);
    }
  }
}

// The editing operations work in memory alone: none touches a file, so no
// file fault can reach them.  (Their memory sweeps are in sections_test.cpp
// and lines_test.cpp.)
TEST(FaultSweep, EditsTouchNoFile) {
  std::vector<std::pair<std::string, std::function<int16_t(fichedit&)>>>
      ordenes = {
          {"InsertaValor",
           [](fichedit& f) { return f.InsertaValor("s", "key3", "v"); }},
          {"InsertaValor new section",
           [](fichedit& f) { return f.InsertaValor("new", "k", "v"); }},
          {"EliminaClave",
           [](fichedit& f) { return f.EliminaClave("s", "key3"); }},
          {"EliminaSeccion", [](fichedit& f) { return f.EliminaSeccion("s"); }},
          {"InsertaSeccion",
           [](fichedit& f) { return f.InsertaSeccion("other"); }},
      };
  for (int i = 0; i <= int(op::kInsertaDespuesFinal); ++i) {
    llamada l{.que = op(i), .patron = "key1", .nueva = "N", .n = 2};
    ordenes.push_back(
        {Nombre(op(i)), [l](fichedit& f) { return Llama(f, l); }});
  }
  for (const auto& [nombre, orden] : ordenes) {
    fichedit f;
    ASSERT_EQ(f.CargaMemoria(kGrande.data(), int64_t(kGrande.size())), 1);
    Apaga();
    EXPECT_EQ(orden(f), 1) << nombre;
    for (const Tipo& t : kTipos) {
      if (!t.memoria) {
        EXPECT_EQ(Cuenta(t), 0) << nombre << " " << t.nombre;
      }
    }
  }
}

}  // namespace
