#include "command_file/parametros.h"

#include <string>
#include <string_view>

namespace {

bool EsLetraNombre(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool EsCifra(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool EsNombreParametro(std::string_view nombre) {
  if (nombre.empty() || EsCifra(nombre[0])) return false;
  for (char c : nombre) {
    if (!EsLetraNombre(c) && !EsCifra(c)) return false;
  }
  return true;
}

bool SustituyeParametros(std::string* arg, const tabla_parametros* p,
                         bool* sustituido, std::string* fallo) {
  *sustituido = false;
  const std::string& a = *arg;
  size_t abre = a.find("{{");
  if (abre == std::string::npos) return true;
  std::string nuevo(a, 0, abre);
  size_t i = abre;
  while (i != std::string::npos) {
    if (a.compare(i + 2, 2, "{{") == 0) {
      nuevo += "{{";
      i += 4;
    } else {
      // The name runs over letters, digits and "_"; the names a run makes
      // itself for its own use may be digits alone.
      size_t fin = i + 2;
      while (fin < a.size() && (EsLetraNombre(a[fin]) || EsCifra(a[fin]))) {
        ++fin;
      }
      const std::string_view nombre(a.data() + i + 2, fin - i - 2);
      if (nombre.empty() || a.compare(fin, 2, "}}") != 0) {
        *fallo =
            "'{{' opens no parameter: a parameter is written {{NAME}} "
            "(letters, digits, _), and {{{{ stands for a literal {{";
        return false;
      }
      const auto v =
          p != nullptr ? p->find(nombre) : tabla_parametros::iterator();
      if (p == nullptr || v == p->end()) {
        *fallo = "parameter {{" + std::string(nombre) +
                 "}} is not defined (give it with --define " +
                 std::string(nombre) + "=VALUE)";
        return false;
      }
      nuevo += v->second;
      *sustituido = true;
      i = fin + 2;
    }
    const size_t siguiente = a.find("{{", i);
    nuevo.append(
        a, i,
        siguiente == std::string::npos ? std::string::npos : siguiente - i);
    i = siguiente;
  }
  *arg = std::move(nuevo);
  return true;
}
