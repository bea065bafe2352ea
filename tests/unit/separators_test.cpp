// Other separators: with ":" or a blank between a key and its value, the
// section commands find keys and write new lines in that style; "=" stays
// the default and is put back after each command.
#include <gtest/gtest.h>

#include <string>

#include "tests/unit/texto_cargado.h"

namespace {

class Separators : public TextoCargado {
 protected:
  void TearDown() override {
    fe_.separador = '=';
    TextoCargado::TearDown();
  }
};

TEST_F(Separators, KeysFoundAndWrittenInTheFilesStyle) {
  struct caso {
    const char* que;
    char sep;
    const char* antes;
    int16_t (*op)(fichedit& f);
    const char* despues;  // null: 0 and the text as it was
  };
  auto fija = +[](fichedit& f) {
    return f.InsertaValor("", "name", "new", {.descomenta = true});
  };
  auto anade = +[](fichedit& f) { return f.AnadeValor("", "name", "two"); };
  auto borra = +[](fichedit& f) { return f.EliminaClave("", "name"); };
  const caso casos[] = {
      {"set in place, its spacing kept", ':', "name:  old\nx: 1\n", fija,
       "name:  new\nx: 1\n"},
      {"added in the form of the last key line", ':', "a:1\n", fija,
       "a:1\nname:new\n"},
      {"added with \": \" in a file of no key", ':', "", fija, "name: new\n"},
      {"a commented-out line set in place", ':', "#name: old\n", fija,
       "name: new\n"},
      {"the key is what stands before the first separator", ':',
       "name.x: 1\nname: old\n", fija, "name.x: 1\nname: new\n"},
      {"one more line of the key", ':', "name: one\n", anade,
       "name: one\nname: two\n"},
      {"deleted", ':', "name: old\nx: 1\n", borra, "x: 1\n"},
      {"a blank: the key is the first word", ' ', "  name   old value\n", fija,
       "  name   new\n"},
      {"a blank: a tab separates too", ' ', "name\told\n", fija, "name\tnew\n"},
      {"a blank: a commented-out setting", ' ', "# name old\nPort 22\n", fija,
       "name new\nPort 22\n"},
      {"a blank: added as \"key value\"", ' ', "", fija, "name new\n"},
      // With "=" a line "name: old" is no line of the key.
      {"\"=\" as ever", '=', "name: old\n", fija, "name: old\nname = new\n"},
  };
  for (const caso& c : casos) {
    Carga(c.antes);
    fe_.separador = c.sep;
    const int16_t r = c.op(fe_);
    fe_.separador = '=';
    if (c.despues == nullptr) {
      EXPECT_EQ(r, 0) << c.que;
      EXPECT_EQ(fe_.Texto(), c.antes) << c.que;
      continue;
    }
    EXPECT_EQ(r, 1) << c.que;
    EXPECT_EQ(fe_.Texto(), c.despues) << c.que;
  }
}

TEST_F(Separators, ValuesReadAndKeysRefused) {
  Carga("port: 80\nhost: a:b\n");
  fe_.separador = ':';
  ASSERT_EQ(fe_.LeeValores("", "host"), 1);
  EXPECT_EQ(fe_.valores, std::vector<std::string>{"a:b"});
  // A key holding the separator would never read back as that key.
  EXPECT_EQ(fe_.InsertaValor("", "a:b", "v"), 0);
  EXPECT_EQ(fe_.fallo, "a key cannot hold :");
  fe_.separador = ' ';
  EXPECT_EQ(fe_.InsertaValor("", "a b", "v"), 0);
  EXPECT_FALSE(fe_.fallo.empty());
}

}  // namespace
