// The pieces of the wildcard batch: DOS path parts, output names, the
// wildcard matcher and the directory listing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "guion_prueba.h"
#include "platform/busqueda_directorio.h"
#include "platform/cierres.h"
#include "platform/ruta_dos.h"

namespace {

using platform::PartesRuta;

TEST(RutaDos, SplitsAndJoins) {
  struct Caso {
    const char* ruta;
    PartesRuta partes;
  } casos[] = {
      {"C:\\SAVE\\SETUP.INI", {"C:", "\\SAVE\\", "SETUP", ".INI"}},
      {"sub/dir/a.b.txt", {"", "sub/dir/", "a.b", ".txt"}},
      {"mixed\\and/both\\x", {"", "mixed\\and/both\\", "x", ""}},
      {"  *.BAK", {"", "", "*", ".BAK"}},  // leading spaces skipped
      {"configuration.settings", {"", "", "configuration", ".settings"}},
      {"d:name.", {"d:", "", "name", "."}},
      {"dir.d/README", {"", "dir.d/", "README", ""}},
      {"1:x", {"", "", "1:x", ""}},  // only a letter makes a drive
      {"", {"", "", "", ""}},
  };
  for (const Caso& c : casos) {
    PartesRuta p = platform::PartirRuta(c.ruta);
    EXPECT_EQ(p.disco, c.partes.disco) << c.ruta;
    EXPECT_EQ(p.directorio, c.partes.directorio) << c.ruta;
    EXPECT_EQ(p.nombre, c.partes.nombre) << c.ruta;
    EXPECT_EQ(p.extension, c.partes.extension) << c.ruta;
    const char* sin_blancos = c.ruta;
    while (*sin_blancos == ' ') ++sin_blancos;
    EXPECT_EQ(platform::UneRuta(p), sin_blancos) << c.ruta;
  }
}

TEST(RutaDos, BuildsOutputNames) {
  struct Caso {
    const char* patron;
    const char* hallado;
    const char* salida;
  } casos[] = {
      {"*.*", "SETUP.INI", "SETUP.INI"},
      {"*.BAK", "SETUP.INI", "SETUP.BAK"},
      {"NEW?????.*", "SETUP.INI", "NEWUP~~~.INI"},
      {"A*.TXT", "SETUP.INI", "AETUP.TXT"},
      {"??.?", "SETUP.INI", "SE.I"},
      {"C:\\SAVE\\*.*", "SETUP.INI", "C:\\SAVE\\SETUP.INI"},
      {"X*", "SETUP.INI", "XETUP"},
      {"*.*", "README", "README"},
      {"*.BAK", "README", "README.BAK"},
      {"*.*", "configuration.settings", "configuration.settings"},
      {"*.BAK", "configuration.ini", "configuration.BAK"},
      {"*.BAK", "archive.tar.gz", "archive.tar.BAK"},
      {"out/*.new", "a.ini", "out/a.new"},
      {"A*B.C*D", "SETUP.INI", "AETUP.CNI"},  // what follows a '*' is dropped
      {"ABCDEFG*", "AB", "ABCDEFG"},          // the found part is too short
      {"FIXED.TXT", "SETUP.INI", "FIXED.TXT"},
      {"?*", "a*b", "a*b"},          // a found '*' is no wildcard
      {"*.", "SETUP.INI", "SETUP"},  // a lone dot means no extension
      {"*.*", "q.", "q."},           // but a found name's own final dot stays
      {"*.", "q.", "q."},
      {"*.BAK", "q.", "q.BAK"},
  };
  for (const Caso& c : casos) {
    PartesRuta p = platform::NombreSalida(platform::PartirRuta(c.patron),
                                          platform::PartirRuta(c.hallado));
    EXPECT_EQ(platform::UneRuta(p), c.salida)
        << c.patron << " with " << c.hallado;
  }
}

// A found name is a bare file name: blanks, a colon or a backslash in it
// are its own bytes, not a drive or a directory.
TEST(RutaDos, FoundNamesKeepEveryByte) {
  struct Caso {
    const char* hallado;
    const char* salida;  // with the pattern "*.*"
  } casos[] = {
      {" x.ini", " x.ini"},
      {"c:x.ini", "c:x.ini"},
      {"a\\b.ini", "a\\b.ini"},
      {"README", "README"},
  };
  for (const Caso& c : casos) {
    PartesRuta p = platform::NombreSalida(platform::PartirRuta("*.*"),
                                          platform::PartirNombre(c.hallado));
    EXPECT_EQ(platform::UneRuta(p), c.salida) << c.hallado;
  }
}

TEST(Comodin, MatchesWholeNamesLikeAWindowsSearch) {
  struct Caso {
    const char* patron;
    const char* nombre;
    bool coincide;
  } casos[] = {
      {"*.*", "setup.ini", true},
      {"*.*", "README",
       true},                // a trailing ".*" also takes names without a dot
      {"*", "a.b.c", true},  // '*' runs over dots
      {"README.*", "README", true},
      {"README.*", "README.md", true},
      {"README.*", "READMEX", false},
      {"*.ini", "SETUP.INI", true},  // A-Z/a-z alike
      {"*.ini", "setup.ini.bak", false},
      {"*.ini", "setup.ini", true},
      {"*.INI", "x.inix", false},
      {"?.txt", "a.txt", true},
      {"?.txt", ".txt", true},  // '?' takes nothing before a dot
      {"?.txt", "ab.txt", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"*a*b*", "xxaxxbxx", true},
      {"*a*b", "xxaxxbxxc", false},
      {"conf*.ini", "configuration.ini", true},
      {"set", "setup", false},  // the whole name must match
      {"*x.*", "a.bx", true},   // a '.' before '*' also stands for the end
      {"*x.*", "a.bxc", false},
      {"a?b", "a.b", false},  // '?' never takes a dot
      {"*.", "notes.", true},
      {"*.txt", "a.b.txt", true},  // a DOS star takes every dot but the last
      {"\xc3\xa9*", "\xc3\x89t\xc3\xa9", false},  // no folding beyond ASCII
      {"\xc3\xa9*", "\xc3\xa9t\xc3\xa9", true},
      {"", "a", false},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(platform::CoincideComodin(c.patron, c.nombre), c.coincide)
        << c.patron << " against " << c.nombre;
  }
}

// The examples of the DOS rules for '?', '.' and a '*' before a dot.
TEST(Comodin, DosRulesForQuestionMarksAndDots) {
  const std::vector<const char*> nombres = {
      "file.txt", "file1.txt", "file12.txt", "ab",    "abc",    "abc.d",
      "abcd",     "README",    "a.txt",      "a.b.c", "notes.", "ab.cd"};
  struct Caso {
    const char* patron;
    std::vector<std::string> hallados;
  } casos[] = {
      {"file?.txt", {"file.txt", "file1.txt"}},
      {"???", {"ab", "abc"}},
      {"*.", {"ab", "abc", "abcd", "README", "notes."}},
      {"*.*",
       {"file.txt", "file1.txt", "file12.txt", "ab", "abc", "abc.d", "abcd",
        "README", "a.txt", "a.b.c", "notes.", "ab.cd"}},
      {"*",
       {"file.txt", "file1.txt", "file12.txt", "ab", "abc", "abc.d", "abcd",
        "README", "a.txt", "a.b.c", "notes.", "ab.cd"}},
      {"ab?.?", {"ab", "abc", "abc.d"}},
      {"*.c", {"a.b.c"}},
      {"*.?", {"ab", "abc", "abc.d", "abcd", "README", "a.b.c", "notes."}},
  };
  for (const Caso& c : casos) {
    std::vector<std::string> hallados;
    for (const char* n : nombres) {
      if (platform::CoincideComodin(c.patron, n)) hallados.push_back(n);
    }
    EXPECT_EQ(hallados, c.hallados) << c.patron;
  }
}

// Patterns longer than 63 steps: the steps reached span several words, and
// a run of steps taken in a row crosses from one word to the next.
TEST(Comodin, LongPatterns) {
  const std::string x(80, 'x'), a(63, 'a'), b(10, 'b');
  struct Caso {
    std::string patron, nombre;
    bool coincide;
  } casos[] = {
      {x + "?.t*", x + ".txt", true},
      {x + "?.t*", x + "1.tab", true},
      {x + "?.t*", x + "12.t", false},
      {x + "?.t*", x.substr(1) + ".txt", false},
      {a + "*" + b, a + "zzz" + b, true},
      {a + "*" + b, a + b, true},
      {a + "*" + b, a + "zzz", false},
      {a + "*" + "." + "?", a + "q", true},  // star, DOS dot, DOS '?' at 63
      {a + "*" + "." + "?", a + "q.r.s", true},
      {a + "*" + "." + "?", a + "q.rs", false},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(platform::CoincideComodin(c.patron.c_str(), c.nombre.c_str()),
              c.coincide)
        << c.patron << " against " << c.nombre;
  }
}

TEST(Comodin, ListsOrdinaryFilesInByteOrderOnce) {
  DirectorioPrueba dir;
  for (const char* n :
       {"b.ini", "A.INI", "a.ini", "c.txt", ".hidden.ini", "Z.ini"}) {
    dir.Escribe(n, "x");
  }
  std::filesystem::create_directories(dir.Ruta("dir.ini"));
  std::filesystem::create_symlink("b.ini", dir.Ruta("link.ini"));

  platform::BusquedaDirectorio s;
  ASSERT_TRUE(s.Primero(dir.Ruta() + "/", "*.INI"));
  std::vector<std::string> vistos{s.Nombre()};
  dir.Escribe("aa.ini", "written after the search began");
  while (s.Siguiente()) vistos.push_back(s.Nombre());
  EXPECT_EQ(vistos, (std::vector<std::string>{"A.INI", "Z.ini", "a.ini",
                                              "b.ini", "link.ini"}));
  EXPECT_FALSE(s.Siguiente());
  EXPECT_EQ(s.Nombre(), "");

  EXPECT_FALSE(s.Primero(dir.Ruta(), "*.none"));
  EXPECT_FALSE(s.Primero(dir.Ruta("no such dir"), "*.*"));
}

// A matching entry whose status cannot be read (as for a link the kernel
// refuses to follow) is left out with its reason, and the others are
// listed all the same; a link to nothing is left out unsaid.  The entries
// are examined in byte order, so the second stat is b.ini's.
TEST(Comodin, AnEntryThatCannotBeExaminedIsLeftOutAlone) {
  DirectorioPrueba dir;
  for (const char* n : {"c.ini", "a.ini", "b.ini", "x.txt"})
    dir.Escribe(n, "x");
  std::filesystem::create_symlink("nothing", dir.Ruta("d.ini"));

  platform::BusquedaDirectorio s;
  {
    platform::FalloPlaneado fallo(platform::Llamada::kConsulta, 2);
    ASSERT_TRUE(s.Primero(dir.Ruta(), "*.ini"));
  }
  EXPECT_EQ(s.Error().numero, 0);
  std::vector<std::string> vistos{s.Nombre()};
  while (s.Siguiente()) vistos.push_back(s.Nombre());
  EXPECT_EQ(vistos, (std::vector<std::string>{"a.ini", "c.ini"}));
  ASSERT_EQ(s.Omitidos().size(), 1u);
  EXPECT_EQ(s.Omitidos()[0].nombre, "b.ini");
  EXPECT_EQ(s.Omitidos()[0].error.numero, EIO);

  // The only match left out: nothing to load, and no failed search.
  {
    platform::FalloPlaneado fallo(platform::Llamada::kConsulta, 1);
    EXPECT_FALSE(s.Primero(dir.Ruta(), "b.*"));
  }
  EXPECT_EQ(s.Error().numero, 0);
  ASSERT_EQ(s.Omitidos().size(), 1u);
  EXPECT_EQ(s.Omitidos()[0].nombre, "b.ini");

  // A new search forgets what the last one left out.
  EXPECT_TRUE(s.Primero(dir.Ruta(), "*.ini"));
  EXPECT_TRUE(s.Omitidos().empty());
}

// Through folders: "**" is any depth, none too, a wildcard part matches
// folder names, a named part is entered as written; hidden folders and
// links to folders are never entered, a file reached twice is listed
// once, and the paths come in byte order.
TEST(Comodin, SearchesThroughFolders) {
  DirectorioPrueba dir;
  for (const char* n : {"a.ini", "s1/b.ini", "s1/t/c.ini", "s1/t/c.txt",
                        "s2/d.ini", ".h/e.ini", "s2/.h/f.ini"}) {
    std::filesystem::create_directories(
        std::filesystem::path(dir.Ruta(n)).parent_path());
    dir.Escribe(n, "x");
  }
  std::filesystem::create_directory_symlink("s1", dir.Ruta("lnk"));
  const struct {
    std::vector<std::string> carpetas;
    std::vector<std::string> hallados;
  } casos[] = {
      {{"**"}, {"a.ini", "s1/b.ini", "s1/t/c.ini", "s2/d.ini"}},
      {{"**", "**"}, {"a.ini", "s1/b.ini", "s1/t/c.ini", "s2/d.ini"}},
      {{"S?"}, {"s1/b.ini", "s2/d.ini"}},
      {{"*", "t"}, {"s1/t/c.ini"}},
      {{"lnk"}, {"lnk/b.ini"}},  // written out by name: entered
      {{"s1", "**"}, {"s1/b.ini", "s1/t/c.ini"}},
      {{"nowhere", "**"}, {}},
  };
  for (const auto& c : casos) {
    platform::BusquedaDirectorio s;
    std::vector<std::string> vistos;
    if (s.PrimeroEnArbol(dir.Ruta(), c.carpetas, "*.ini")) {
      vistos.push_back(s.Nombre());
      while (s.Siguiente()) vistos.push_back(s.Nombre());
    }
    EXPECT_EQ(vistos, c.hallados) << c.carpetas[0];
    EXPECT_EQ(s.Error().numero, 0) << c.carpetas[0];
  }
}

// A folder below the search's own that cannot be read is left out with
// its reason, the others searched all the same; the search's own folder
// that cannot be read fails the search.  The root is listed first (its
// open and five reads: ".", "..", s1, s2 and the end), then s1.
TEST(Comodin, AFolderThatCannotBeReadIsLeftOut) {
  DirectorioPrueba dir;
  for (const char* n : {"s1/b.ini", "s2/d.ini"}) {
    std::filesystem::create_directories(
        std::filesystem::path(dir.Ruta(n)).parent_path());
    dir.Escribe(n, "x");
  }
  platform::BusquedaDirectorio s;
  {
    platform::FalloPlaneado fallo(platform::Llamada::kDirectorio, 7);
    ASSERT_TRUE(s.PrimeroEnArbol(dir.Ruta(), {"s*"}, "*.ini"));
  }
  EXPECT_EQ(s.Nombre(), "s2/d.ini");
  EXPECT_FALSE(s.Siguiente());
  ASSERT_EQ(s.Omitidos().size(), 1u);
  EXPECT_EQ(s.Omitidos()[0].nombre, "s1");
  EXPECT_NE(s.Omitidos()[0].error.numero, 0);
  {
    platform::FalloPlaneado fallo(platform::Llamada::kDirectorio, 1);
    EXPECT_FALSE(s.PrimeroEnArbol(dir.Ruta(), {"s*"}, "*.ini"));
  }
  EXPECT_NE(s.Error().numero, 0);
}

}  // namespace

// Every descriptor handed to the closer is closed by the time Espera
// returns, and by its end, more of them than its queue holds at once
// (Entrega waits for room): the write end of a pipe reads as closed.
TEST(Cierres, ClosesEveryDescriptorHandedOver) {
  constexpr size_t kMuchos = platform::Cierres::kMaximo * 3;
  for (bool por_espera : {true, false}) {
    SCOPED_TRACE(por_espera ? "by Espera" : "by its end");
    std::vector<int> lecturas;
    {
      platform::Cierres c;
      for (size_t i = 0; i < kMuchos; ++i) {
        int p[2];
        ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
        lecturas.push_back(p[0]);
        c.Entrega(p[1]);
      }
      c.Entrega(-1);  // nothing to close
      if (por_espera) {
        c.Espera();
        for (int fd : lecturas) {
          char b;
          EXPECT_EQ(::read(fd, &b, 1), 0);
        }
      }
    }
    for (int fd : lecturas) {
      char b;
      EXPECT_EQ(::read(fd, &b, 1), 0);
      ::close(fd);
    }
  }
}
