#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_file/parametros.h"

namespace {

TEST(Parameters, ValuesGoInAsBytesAndEscapesStayLiteral) {
  const tabla_parametros p{
      {"V", "a b\"c'@*;={{X}}"}, {"host_2", "db"}, {"E", ""}};
  struct Caso {
    std::string arg, resultado;
    bool sustituido;
  };
  for (const Caso& c : std::vector<Caso>{
           {"plain", "plain", false},
           {"{{V}}", "a b\"c'@*;={{X}}", true},
           {"x{{host_2}}:{{host_2}}y", "xdb:dby", true},
           {"[{{E}}]", "[]", true},
           {"{{{{V}}", "{{V}}", false},
           {"{{{{{{V}}", "{{a b\"c'@*;={{X}}", true},
           {"a}}b{", "a}}b{", false},
       }) {
    std::string arg = c.arg;
    bool sustituido = false;
    std::string fallo;
    ASSERT_TRUE(SustituyeParametros(&arg, &p, &sustituido, &fallo)) << c.arg;
    EXPECT_EQ(arg, c.resultado) << c.arg;
    EXPECT_EQ(sustituido, c.sustituido) << c.arg;
  }
}

TEST(Parameters, FaultsNameTheParameterAndLeaveTheArgument) {
  const tabla_parametros p{{"V", "secret"}};
  struct Caso {
    std::string arg, fallo;
  };
  for (const Caso& c : std::vector<Caso>{
           {"{{W}}", "parameter {{W}} is not defined"},
           {"{{v}}", "parameter {{v}} is not defined"},
           {"{{V}", "'{{' opens no parameter"},
           {"{{ V }}", "'{{' opens no parameter"},
           {"{{}}", "'{{' opens no parameter"},
           {"{{V}}{{", "'{{' opens no parameter"},
       }) {
    std::string arg = c.arg;
    bool sustituido = true;
    std::string fallo;
    EXPECT_FALSE(SustituyeParametros(&arg, &p, &sustituido, &fallo)) << c.arg;
    EXPECT_EQ(arg, c.arg);
    EXPECT_NE(fallo.find(c.fallo), std::string::npos) << fallo;
    EXPECT_EQ(fallo.find("secret"), std::string::npos) << fallo;
  }
  std::string arg = "{{V}}";
  bool sustituido = false;
  std::string fallo;
  EXPECT_FALSE(SustituyeParametros(&arg, nullptr, &sustituido, &fallo));
}

TEST(Parameters, NameSyntax) {
  for (const char* bien : {"A", "_x", "db_host2", "Z9"}) {
    EXPECT_TRUE(EsNombreParametro(bien)) << bien;
  }
  for (const char* mal : {"", "2x", "a-b", "a b", "a.b", "é"}) {
    EXPECT_FALSE(EsNombreParametro(mal)) << mal;
  }
}

}  // namespace
