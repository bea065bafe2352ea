// Scopes: IN SECTION, FROM and UNTIL keep a line command, SUBST and SETLINE
// to their lines; the anchor lines stay outside; a line SETLINE adds goes
// inside the scope.
#include <gtest/gtest.h>

#include <string>

#include "tests/unit/texto_cargado.h"

namespace {

filtro Seccion(const char* s, bool regex = false) {
  filtro f;
  f.regex = regex;
  f.donde.en_seccion = true;
  f.donde.seccion = s;
  return f;
}

filtro Tramo(const char* desde, const char* hasta, bool regex = false) {
  filtro f;
  f.regex = regex;
  if (desde != nullptr) {
    f.donde.hay_desde = true;
    f.donde.desde = desde;
  }
  if (hasta != nullptr) {
    f.donde.hay_hasta = true;
    f.donde.hasta = hasta;
  }
  return f;
}

const char kIni[] =
    "top=80\n[a]\nport=80\n\n[server]\nport=80\nhost=x\n\n[b]\n";
const char kMarcas[] =
    "# keep\n# BEGIN app\n# drop\nx=1\n#drop\n# END app\n# keep\n";
const char kSshd[] =
    "Port 22\nPermitRootLogin yes\n\nMatch Address 10.0.0.0/8\n"
    "\tPermitRootLogin yes\n";

struct casoambito {
  const char* que;
  int16_t (*op)(fichedit& f, const filtro& fl);
  filtro fl;
  const char* antes;
  const char* despues;  // null: 0 and the text as it was
};

int16_t Subst80(fichedit& f, const filtro& fl) {
  return f.Substituye("80", "8080", 0, fl);
}
int16_t BorraAlmohadilla(fichedit& f, const filtro& fl) {
  return f.EliminaLinea("#", {.fl = fl});
}
int16_t BorraContiene(fichedit& f, const filtro& fl) {
  return f.EliminaLinea("#", {.regla = alcance::kContiene, .fl = fl});
}
int16_t InsertaPuerto(fichedit& f, const filtro& fl) {
  return f.InsertaLinea(lado::kDespues, "port", "ssl=1",
                        {.repite = repeticion::kEnTodo, .fl = fl});
}
int16_t PonRoot(fichedit& f, const filtro& fl) {
  return f.PonLinea("PermitRootLogin", "PermitRootLogin no", nullptr, 0, 0, 0,
                    fl);
}
int16_t PonHost(fichedit& f, const filtro& fl) {
  return f.PonLinea("listen", "listen=1", nullptr, 0, 0, 0, fl);
}
int16_t PonAntesDeHost(fichedit& f, const filtro& fl) {
  return f.PonLinea("listen", "listen=1", "host", -1, 0, 0, fl);
}

class Scope : public TextoCargado {};

TEST_F(Scope, KeepsCommandsToTheirLines) {
  const casoambito casos[] = {
      {"SUBST in one section", Subst80, Seccion("server"), kIni,
       "top=80\n[a]\nport=80\n\n[server]\nport=8080\nhost=x\n\n[b]\n"},
      {"SUBST above the first header", Subst80, Seccion(""), kIni,
       "top=8080\n[a]\nport=80\n\n[server]\nport=80\nhost=x\n\n[b]\n"},
      {"a section that is not there: nothing", Subst80, Seccion("nope"), kIni,
       kIni},
      {"the markers stay", BorraAlmohadilla, Tramo("# BEGIN app", "# END app"),
       kMarcas, "# keep\n# BEGIN app\nx=1\n# END app\n# keep\n"},
      {"FROM alone runs to the end", BorraContiene, Tramo("x=1", nullptr),
       kMarcas, "# keep\n# BEGIN app\n# drop\nx=1\n"},
      {"UNTIL alone from the start", BorraContiene, Tramo(nullptr, "x="),
       kMarcas, "x=1\n#drop\n# END app\n# keep\n"},
      {"a FROM anchor that is not there: nothing", BorraContiene,
       Tramo("nope", nullptr), kMarcas, kMarcas},
      {"an UNTIL anchor that is not there: to the end", BorraAlmohadilla,
       Tramo("# BEGIN", "nope"), kMarcas, "# keep\n# BEGIN app\nx=1\n"},
      {"anchors as regular expressions", BorraAlmohadilla,
       Tramo("#\\s+BEGIN\\s+\\w+$", "# END \\w+", true), kMarcas,
       "# keep\n# BEGIN app\nx=1\n# END app\n# keep\n"},
      {"FROM and UNTIL inside a section", Subst80,
       [] {
         filtro f = Tramo("port", "host");
         f.donde.en_seccion = true;
         f.donde.seccion = "server";
         return f;
       }(),
       "[server]\nport=80\nx=80\nhost=80\n",
       "[server]\nport=80\nx=8080\nhost=80\n"},
      // ANYWHERE looks for the new line in the scope only.
      {"ANYWHERE in the scope", InsertaPuerto, Seccion("server"),
       "[a]\nport=1\nssl=1\n[server]\nport=2\n",
       "[a]\nport=1\nssl=1\n[server]\nport=2\nssl=1\n"},
      // SETLINE: the Match block is left alone; added in the scope, after
      // its last line that is not blank, never outside it.
      {"SETLINE UNTIL Match", PonRoot, Tramo(nullptr, "Match"), kSshd,
       "Port 22\nPermitRootLogin no\n\nMatch Address 10.0.0.0/8\n"
       "\tPermitRootLogin yes\n"},
      {"SETLINE UNTIL Match adds above it", PonRoot, Tramo(nullptr, "Match"),
       "Port 22\n\nMatch all\n\tPermitRootLogin no\n",
       "Port 22\nPermitRootLogin no\n\nMatch all\n\tPermitRootLogin no\n"},
      {"SETLINE in a section", PonHost, Seccion("server"), kIni,
       "top=80\n[a]\nport=80\n\n[server]\nport=80\nhost=x\nlisten=1\n\n[b]\n"},
      {"SETLINE before its anchor in the scope", PonAntesDeHost,
       Seccion("server"), "[a]\nhost=1\n[server]\nport=80\nhost=x\n",
       "[a]\nhost=1\n[server]\nport=80\nlisten=1\nhost=x\n"},
      {"SETLINE in the last section", PonHost, Seccion("b"), kIni,
       "top=80\n[a]\nport=80\n\n[server]\nport=80\nhost=x\n\n[b]\nlisten=1\n"},
      {"SETLINE in a section that is not there", PonHost, Seccion("nope"), kIni,
       nullptr},
      {"SETLINE FROM an anchor that is not there", PonHost,
       Tramo("nope", nullptr), kIni, nullptr},
  };
  for (const casoambito& c : casos) {
    Carga(c.antes);
    const int16_t r = c.op(fe_, c.fl);
    if (c.despues == nullptr) {
      EXPECT_EQ(r, 0) << c.que;
      EXPECT_EQ(fe_.Texto(), c.antes) << c.que;
      EXPECT_FALSE(fe_.fallo.empty()) << c.que;
      continue;
    }
    EXPECT_EQ(r, 1) << c.que << ": " << fe_.fallo;
    EXPECT_EQ(fe_.Texto(), c.despues) << c.que;
    ExpectSanoTras(c.antes, c.que);
  }
}

// What MUSTMATCH asks is asked in the scope.
TEST_F(Scope, BoundsWhatIsLookedFor) {
  Carga(kIni);
  EXPECT_TRUE(fe_.HayTexto("port", 0, Seccion("server")));
  EXPECT_FALSE(fe_.HayTexto("top", 0, Seccion("server")));
  EXPECT_FALSE(fe_.HayLinea("host", {.fl = Seccion("a")}));
  EXPECT_TRUE(fe_.HayLinea("h.st", {.fl = Seccion("server", true)}));
  EXPECT_FALSE(fe_.HayLinea(
      "port", {.regla = alcance::kContiene, .fl = Seccion("nope")}));
}

}  // namespace

namespace {

// EVERY section of a name: their lines at once, in one edit, and no line
// between them.
TEST_F(Scope, EverySectionOfANameAtOnce) {
  const char kPeers[] =
      "[Peer]\nIP = 10.0.0.2\n[Other]\nIP = 10.0.0.9\n[peer]\nIP = 10.0.0.3\n";
  filtro fl = Seccion("Peer");
  fl.donde.cada = true;
  Carga(kPeers);
  ASSERT_EQ(fe_.Substituye("10.0.0", "10.7.7", 0, fl), 1);
  EXPECT_EQ(fe_.Texto(),
            "[Peer]\nIP = 10.7.7.2\n[Other]\nIP = 10.0.0.9\n[peer]\nIP = "
            "10.7.7.3\n");
  fl.regex = true;
  ASSERT_EQ(fe_.EliminaLinea("ip\\b", {.fl = fl}), 1);
  EXPECT_EQ(fe_.Texto(), "[Peer]\n[Other]\nIP = 10.0.0.9\n[peer]\n");
  EXPECT_FALSE(fe_.HayTexto("10.0.0", 0, Seccion("Peer")));
  fl.regex = false;
  EXPECT_FALSE(fe_.HayTexto("10.0.0", 0, fl));
  EXPECT_TRUE(fe_.HayTexto("10.0.0", 0, Seccion("Other")));
}

}  // namespace
