// The JSON Lines report: each line a valid JSON object with the fields a
// reader relies on, written out as soon as it is complete, also when the
// script's bytes are not UTF-8.
#include "driver/regjson.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "guion_prueba.h"

namespace {

using json = nlohmann::json;

// json::parse throws on a line that is not one whole JSON value, a blank line included, so a
// malformed report fails the calling test here, before its own checks.
std::vector<json> Lineas(const std::string& texto) {
  std::vector<json> v;
  std::istringstream in(texto);
  for (std::string l; std::getline(in, l);) v.push_back(json::parse(l));
  return v;
}

TEST(JsonReport, EveryKindOfLine) {
  DirectorioPrueba d;
  regjson r;
  ASSERT_TRUE(r.Abre(d.Ruta("run.json")));
  const st_ruta fichero{"", "php.ini"};
  r.Comando(2, "LOAD", {"php.ini"}, nullptr, &fichero, nullptr);
  r.Diagnostico(3, false, "INSAFTER: argument 4 'ONCEE' is not used");
  // The flag after the target's folder and name comes out as "changed"; the two parts are joined
  // for "target" and kept apart in "target_parts".
  regjson::Guardado g{{"out/", "php.ini"}, true};
  r.Comando(4, "SAVE", {"out/php.ini"}, nullptr, &fichero, &g);
  // The flag picks the "kind" of a failed command: true gives "noop", false gives "error" as in
  // the SAVEEACH record below. Both have "ok" false.
  const regjson::Fallo nada{true, "DELKEY s k: no such key in that section"};
  r.Comando(5, "DELKEY", {"s", "k"}, &nada, nullptr, nullptr);
  // Empty parts stand for a save without a target: the record still has "target" and
  // "target_parts", both null, and "changed" false. A null pointer in this place, as for LOAD,
  // leaves all three out.
  regjson::Guardado sin_destino{{}, false};
  const regjson::Fallo error{false, "SAVEEACH: no FOREACH batch is running"};
  r.Comando(6, "SAVEEACH", {}, &error, &fichero, &sin_destino);
  r.Diagnostico(0, true, "log file x cannot be opened");
  r.Final(2, {{"out/", "php.ini"}}, 1, 1);
  EXPECT_FALSE(r.Abierto());

  // Four commands, two diagnostics and the closing record make the seven lines. They are compared
  // as parsed values, so the order of members and the spacing are free, but an extra or absent
  // member fails the test.
  std::vector<json> v = Lineas(d.Lee("run.json"));
  ASSERT_EQ(v.size(), 7u);
  EXPECT_EQ(v[0], json::parse(R"({"line":2,"keyword":"LOAD",
      "args":["php.ini"],"ok":true,"file":"php.ini",
      "file_parts":{"folder":"","name":"php.ini"}})"));
  EXPECT_EQ(v[1], json::parse(R"({"line":3,
      "warning":"INSAFTER: argument 4 'ONCEE' is not used"})"));
  EXPECT_EQ(v[2], json::parse(R"({"line":4,"keyword":"SAVE",
      "args":["out/php.ini"],"ok":true,"file":"php.ini",
      "file_parts":{"folder":"","name":"php.ini"},"target":"out/php.ini",
      "target_parts":{"folder":"out/","name":"php.ini"},"changed":true})"));
  EXPECT_EQ(v[3], json::parse(R"({"line":5,"keyword":"DELKEY",
      "args":["s","k"],"ok":false,"kind":"noop",
      "reason":"DELKEY s k: no such key in that section"})"));
  EXPECT_EQ(v[4], json::parse(R"({"line":6,"keyword":"SAVEEACH",
      "args":[],"ok":false,"kind":"error",
      "reason":"SAVEEACH: no FOREACH batch is running","file":"php.ini",
      "file_parts":{"folder":"","name":"php.ini"},"target":null,
      "target_parts":null,"changed":false})"));
  EXPECT_EQ(v[5], json::parse(R"({"line":null,
      "error":"log file x cannot be opened"})"));
  EXPECT_EQ(v[6], json::parse(R"({"exit":2,"changed":["out/php.ini"],
      "changed_parts":[{"folder":"out/","name":"php.ini"}],
      "errors":1,"warnings":1})"));
}

// A found file whose name holds a "\" is shown whole like a path of
// several folders; its parts tell the folder from the name.
TEST(JsonReport, PartsTellAFoundNameFromItsFolder) {
  DirectorioPrueba d;
  regjson r;
  ASSERT_TRUE(r.Abre(d.Ruta("run.json")));
  // Both pairs join to the same text, d\back\..\..\evil.ini, but they are cut at different places:
  // after the first backslash here, after the last one in the next pair.
  const st_ruta hallado{"d\\", "back\\..\\..\\evil.ini"};
  const st_ruta carpetas{"d\\back\\..\\..\\", "evil.ini"};
  r.Comando(1, "FOREACH", {"d\\*.ini"}, nullptr, &hallado, nullptr);
  r.Final(2, {hallado, carpetas}, 0, 0);
  std::vector<json> v = Lineas(d.Lee("run.json"));
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0]["file"], "d\\back\\..\\..\\evil.ini");
  EXPECT_EQ(v[0]["file_parts"], json::parse(R"({"folder":"d\\",
      "name":"back\\..\\..\\evil.ini"})"));
  // The joined strings cannot tell the two files apart; only the parts in the next check can.
  EXPECT_EQ(v[1]["changed"][0], v[1]["changed"][1]);
  EXPECT_NE(v[1]["changed_parts"][0], v[1]["changed_parts"][1]);
}

TEST(JsonReport, EachLineIsOnDiskAsSoonAsItIsWritten) {
  DirectorioPrueba d;
  regjson r;
  ASSERT_TRUE(r.Abre(d.Ruta("run.json")));
  r.Comando(1, "PRINT", {"a \"quoted\" \\ text\t"}, nullptr, nullptr, nullptr);
  // The report is still open here and Final has not been called, so text held back in a buffer
  // would be missing from what is read.
  std::vector<json> v = Lineas(d.Lee("run.json"));
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0]["args"][0], "a \"quoted\" \\ text\t");
}

TEST(JsonReport, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  DirectorioPrueba d;
  regjson r;
  ASSERT_TRUE(r.Abre(d.Ruta("run.json")));
  // In UTF-8 the byte E9 opens a three-byte character, but the "." after it cannot continue one.
  // So that byte alone becomes U+FFFD (EF BF BD), and ".ini" is kept.
  const std::string latin1 = "caf\xE9.ini";
  const st_ruta fichero{"", latin1};
  const regjson::Fallo fallo{false,
                             "LOAD caf\xE9.ini: No such file or directory"};
  r.Comando(1, "LOAD", {latin1, "\xC3\xA9t\xC3\xA9"}, &fallo, &fichero,
            nullptr);
  r.Diagnostico(1, true, "LOAD caf\xE9.ini: No such file or directory");
  std::vector<json> v = Lineas(d.Lee("run.json"));
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0]["args"][0], "caf\xEF\xBF\xBD.ini");
  EXPECT_EQ(v[0]["args"][1], "\xC3\xA9t\xC3\xA9");  // valid UTF-8 kept
  EXPECT_EQ(v[0]["file"], "caf\xEF\xBF\xBD.ini");
  EXPECT_EQ(v[0]["file_parts"]["name"], "caf\xEF\xBF\xBD.ini");
  EXPECT_EQ(v[1]["error"],
            "LOAD caf\xEF\xBF\xBD.ini: No such file or directory");
}

TEST(JsonReport, AFileThatCannotBeOpenedIsSaid) {
  DirectorioPrueba d;
  regjson r;
  // The parent folders do not exist, so the open can succeed only if Abre were to create them.
  EXPECT_FALSE(r.Abre(d.Ruta("no/such/folder/run.json")));
  EXPECT_FALSE(r.Abierto());
}

}  // namespace

// PRINTKEY's record carries the values it read, in order; a value read
// from a file that is not UTF-8 is made valid like every other string.
TEST(JsonReport, PrintkeyCarriesItsValues) {
  DirectorioPrueba d;
  regjson r;
  ASSERT_TRUE(r.Abre(d.Ruta("run.json")));
  const st_ruta fichero{"", "php.ini"};
  const std::vector<std::string> valores = {"mysqli", "", "caf\xE9"};
  // An empty list is not the same as no list: its address gives "values":[], while the SETKEY
  // call, which passes none, gets no "values" member at all.
  const std::vector<std::string> ninguno;
  const regjson::Fallo nada{true, "PRINTKEY PHP absent: no such key"};
  r.Comando(3, "PRINTKEY", {"PHP", "extension"}, nullptr, &fichero, nullptr,
            &valores);
  r.Comando(4, "PRINTKEY", {"PHP", "absent"}, &nada, &fichero, nullptr,
            &ninguno);
  r.Comando(5, "SETKEY", {"PHP", "k", "v"}, nullptr, &fichero, nullptr);
  std::vector<json> v = Lineas(d.Lee("run.json"));
  ASSERT_EQ(v.size(), 3u);
  // A raw literal does not interpret \x escapes, so the three replacement bytes stand in an
  // ordinary literal between two raw ones, and the compiler joins them. The empty second value
  // must keep its place in the array.
  EXPECT_EQ(v[0]["values"], json::parse(R"(["mysqli","","caf)"
                                        "\xEF\xBF\xBD"
                                        R"("])"));
  EXPECT_EQ(v[1]["values"], json::array());
  EXPECT_FALSE(v[2].contains("values"));
}
