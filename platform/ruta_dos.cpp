#include "platform/ruta_dos.h"

#include "platform/ascii.h"

namespace platform {

namespace {

// One part (name or extension) of an output name.  The asterisk is looked
// for in the pattern as written, so a found '*' put in place of a '?' is
// never taken for one.
std::string ConstruyeParte(const std::string& patron,
                           const std::string& hallado) {
  std::string parte = patron;
  for (size_t i = 0; i < parte.size(); ++i) {
    if (parte[i] == '?') parte[i] = i < hallado.size() ? hallado[i] : '~';
  }
  size_t estrella = patron.find('*');
  if (estrella != std::string::npos) {
    parte.erase(estrella);
    if (estrella < hallado.size()) parte += hallado.substr(estrella);
  }
  return parte;
}
}  // namespace

PartesRuta PartirRuta(const char* ruta) {
  while (*ruta == ' ') ++ruta;
  PartesRuta p;
  std::string resto = ruta;
  if (resto.size() >= 2 && EsLetra(resto[0]) && resto[1] == ':') {
    p.disco = resto.substr(0, 2);
    resto.erase(0, 2);
  }
  size_t barra = resto.find_last_of("\\/");
  if (barra != std::string::npos) {
    p.directorio = resto.substr(0, barra + 1);
    resto.erase(0, barra + 1);
  }
  PartesRuta n = PartirNombre(resto);
  p.nombre = n.nombre;
  p.extension = n.extension;
  return p;
}

PartesRuta PartirNombre(const std::string& nombre) {
  PartesRuta p;
  size_t punto = nombre.rfind('.');
  p.nombre = nombre.substr(0, punto);
  if (punto != std::string::npos) p.extension = nombre.substr(punto);
  return p;
}

std::string UneRuta(const PartesRuta& p) {
  return p.disco + p.directorio + p.nombre + p.extension;
}

PartesRuta NombreSalida(const PartesRuta& patron, const PartesRuta& hallado) {
  PartesRuta salida = patron;
  salida.nombre = ConstruyeParte(patron.nombre, hallado.nombre);
  salida.extension = ConstruyeParte(patron.extension, hallado.extension);
  // A found name that ends in a dot keeps it: on POSIX "q." and "q" are two
  // files, and "*.*" must save "q." over itself, not over "q".
  if (salida.extension == "." && hallado.extension != ".") {
    salida.extension.clear();
  }
  return salida;
}

}  // namespace platform
