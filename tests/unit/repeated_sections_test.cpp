// Repeated sections: a section of a name chosen by its position or by a
// key's value, each running from its header to the next header of any
// name; the first, with the same-named headers right below it, by default.
#include <gtest/gtest.h>

#include <string>

#include "tests/unit/texto_cargado.h"

namespace {

const char kWg[] =
    "[Interface]\nListenPort = 51820\n\n"
    "[Peer]\nPublicKey = aaa=\nAllowedIPs = 10.0.0.2/32\n\n"
    "[Peer]\nPublicKey = bbb=\nAllowedIPs = 10.0.0.3/32\n\n"
    "[Peer]\nPublicKey = ccc=\n";

eleccion_seccion Numero(int64_t n) {
  eleccion_seccion es;
  es.numero = n;
  return es;
}

eleccion_seccion Donde(const char* clave, const char* valor) {
  eleccion_seccion es;
  es.por_valor = true;
  es.clave = clave;
  es.valor = valor;
  return es;
}

class RepeatedSections : public TextoCargado {};

TEST_F(RepeatedSections, ChooseBySectionsPositionOrKeysValue) {
  struct caso {
    const char* que;
    int16_t (*op)(fichedit& f, const eleccion_seccion& es);
    eleccion_seccion es;
    const char* despues;  // null: 0 and the text as it was
  };
  auto setkey = +[](fichedit& f, const eleccion_seccion& es) {
    return f.InsertaValor("peer", "AllowedIPs", "10.9.9.9/32", {}, es);
  };
  auto addkey = +[](fichedit& f, const eleccion_seccion& es) {
    return f.AnadeValor("Peer", "Endpoint", "h:1", es);
  };
  auto delsection = +[](fichedit& f, const eleccion_seccion& es) {
    return f.EliminaSeccion("Peer", es);
  };
  auto delkey = +[](fichedit& f, const eleccion_seccion& es) {
    return f.EliminaClave("Peer", "PublicKey", nullptr, false, es);
  };
  const caso casos[] = {
      {"the first by default",
       setkey,
       {},
       "[Interface]\nListenPort = 51820\n\n"
       "[Peer]\nPublicKey = aaa=\nAllowedIPs = 10.9.9.9/32\n\n"
       "[Peer]\nPublicKey = bbb=\nAllowedIPs = 10.0.0.3/32\n\n"
       "[Peer]\nPublicKey = ccc=\n"},
      {"the second by its position", setkey, Numero(2),
       "[Interface]\nListenPort = 51820\n\n"
       "[Peer]\nPublicKey = aaa=\nAllowedIPs = 10.0.0.2/32\n\n"
       "[Peer]\nPublicKey = bbb=\nAllowedIPs = 10.9.9.9/32\n\n"
       "[Peer]\nPublicKey = ccc=\n"},
      {"the one whose key holds the value", setkey, Donde("PublicKey", "ccc="),
       "[Interface]\nListenPort = 51820\n\n"
       "[Peer]\nPublicKey = aaa=\nAllowedIPs = 10.0.0.2/32\n\n"
       "[Peer]\nPublicKey = bbb=\nAllowedIPs = 10.0.0.3/32\n\n"
       "[Peer]\nPublicKey = ccc=\nAllowedIPs = 10.9.9.9/32\n"},
      {"ADDKEY to the second", addkey, Numero(2),
       "[Interface]\nListenPort = 51820\n\n"
       "[Peer]\nPublicKey = aaa=\nAllowedIPs = 10.0.0.2/32\n\n"
       "[Peer]\nPublicKey = bbb=\nAllowedIPs = 10.0.0.3/32\nEndpoint = h:1\n\n"
       "[Peer]\nPublicKey = ccc=\n"},
      {"DELSECTION of one, up to the next header", delsection,
       Donde("PublicKey", "bbb="),
       "[Interface]\nListenPort = 51820\n\n"
       "[Peer]\nPublicKey = aaa=\nAllowedIPs = 10.0.0.2/32\n\n"
       "[Peer]\nPublicKey = ccc=\n"},
      {"DELKEY in the last", delkey, Numero(3),
       "[Interface]\nListenPort = 51820\n\n"
       "[Peer]\nPublicKey = aaa=\nAllowedIPs = 10.0.0.2/32\n\n"
       "[Peer]\nPublicKey = bbb=\nAllowedIPs = 10.0.0.3/32\n\n"
       "[Peer]\n"},
      // A chosen section that is not there is never added.
      {"past the last", setkey, Numero(4), nullptr},
      {"no section holds the value", setkey, Donde("PublicKey", "zzz="),
       nullptr},
      {"the value compares exactly", setkey, Donde("PublicKey", "AAA="),
       nullptr},
  };
  for (const caso& c : casos) {
    Carga(kWg);
    const int16_t r = c.op(fe_, c.es);
    if (c.despues == nullptr) {
      EXPECT_EQ(r, 0) << c.que;
      EXPECT_EQ(fe_.Texto(), kWg) << c.que;
      continue;
    }
    EXPECT_EQ(r, 1) << c.que;
    EXPECT_EQ(fe_.Texto(), c.despues) << c.que;
    ExpectSanoTras(kWg, c.que);
  }
}

TEST_F(RepeatedSections, CountedAndReadOneByOne) {
  Carga(kWg);
  EXPECT_EQ(fe_.CuentaSecciones("PEER"), 3);
  EXPECT_EQ(fe_.CuentaSecciones("Interface"), 1);
  EXPECT_EQ(fe_.CuentaSecciones("nope"), 0);
  ASSERT_EQ(
      fe_.LeeValores("Peer", "AllowedIPs", cuales_valores::kTodos, Numero(2)),
      1);
  EXPECT_EQ(fe_.valores, std::vector<std::string>{"10.0.0.3/32"});
  EXPECT_EQ(
      fe_.LeeValores("Peer", "AllowedIPs", cuales_valores::kTodos, Numero(3)),
      0);
  EXPECT_TRUE(fe_.HayClave("Peer", "AllowedIPs", nullptr, Numero(1)));
  EXPECT_FALSE(fe_.HaySeccion("Peer", Donde("PublicKey", "nope")));
  // The scope of a line command: the chosen section's lines only.
  filtro fl;
  fl.donde.en_seccion = true;
  fl.donde.seccion = "Peer";
  fl.donde.cual = Donde("PublicKey", "bbb=");
  ASSERT_EQ(fe_.Substituye("10.0.0", "10.1.1", 0, fl), 1);
  EXPECT_NE(fe_.Texto().find("AllowedIPs = 10.0.0.2/32\n"), std::string::npos);
  EXPECT_NE(fe_.Texto().find("AllowedIPs = 10.1.1.3/32\n"), std::string::npos);
}

}  // namespace
