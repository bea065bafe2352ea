// The wildcard batch: FOREACH loads each file matching a pattern in turn,
// SAVEEACH saves it under a name built from an output pattern and sends
// reading back to the line after FOREACH while files remain.
#include "command_file/fichcom.h"
#include "edited_file/fichedit.h"
#include "platform/ficheros.h"
#include "platform/ruta_dos.h"

namespace {

// The folder part of a FOREACH pattern split where its first wildcard
// part begins: `*directorio` keeps the folder up to there as written (the
// search's own folder), and the parts from there on ("region*", "**",
// "conf.d") go into `*carpetas`, the folder pattern below it.
void PartirCarpetas(const platform::PartesRuta& p, std::string* directorio,
                    std::vector<std::string>* carpetas) {
  const std::string& d = p.directorio;
  size_t inicio = 0;
  size_t fijo = d.size();  // where the folder pattern begins
  for (size_t i = 0; i <= d.size(); ++i) {
    if (i < d.size() && d[i] != '/' && d[i] != '\\') continue;
    std::string parte = d.substr(inicio, i - inicio);
    if (fijo == d.size() && parte.find_first_of("*?") != std::string::npos) {
      fijo = inicio;
    }
    if (fijo != d.size() && !parte.empty()) carpetas->push_back(parte);
    inicio = i + 1;
  }
  *directorio = p.disco + d.substr(0, fijo);
}

// The folders of a found path below the search's folder, up to and with
// its last "/" (empty for a file of that folder), and its last part.
std::string CarpetasDe(const std::string& hallado) {
  const size_t barra = hallado.rfind('/');
  return barra == std::string::npos ? std::string()
                                    : hallado.substr(0, barra + 1);
}
std::string UltimaParte(const std::string& hallado) {
  return hallado.substr(CarpetasDe(hallado).size());
}

}  // namespace

int16_t fichcom::CargaTodoFichero(const char* patron, fichedit* f) {
  platform::PartesRuta p = platform::PartirRuta(patron);
  std::string directorio;
  std::vector<std::string> carpetas;
  PartirCarpetas(p, &directorio, &carpetas);
  // The batch never picks up the script itself nor the run's log file.
  std::vector<platform::Identidad> fuera = propios;
  if (fichero.Fichero() != platform::Identidad()) {
    fuera.push_back(fichero.Fichero());
  }
  // Set before the search, so that the entries it leaves out can be named.
  prefijo = directorio;
  if (!busqueda.PrimeroEnArbol(platform::RutaSistema(directorio.c_str()),
                               carpetas, p.nombre + p.extension, fuera)) {
    retorno = -1;
    tanda_vacia = true;
    return 0;
  }
  tanda_vacia = false;
  retorno = ncomando + 1;  // each file's pass starts after this line
  // The batch is active even when this load fails.
  return CargaHallado(f);
}

// A found name is a name, not a path: it is put byte for byte after the
// pattern's folder (whose "\" the system reads as "/"), so a "\" in it
// stays its own byte and never reaches another folder.  The same holds for
// the folders a folder pattern found, joined by "/".
int16_t fichcom::CargaHallado(fichedit* f) const {
  return f->CargaRutaSistema(
      platform::RutaSistema(prefijo.c_str()) + busqueda.Nombre(),
      prefijo + busqueda.Nombre());
}

int16_t fichcom::GuardaTodoFichero(const char* patron, fichedit* f) {
  if (retorno == -1) return 0;
  // Without an output pattern every file is saved over itself.
  std::string salida = patron[0] != '\0' ? patron : prefijo + "*.*";
  // The name is built from the found file's last part; the folders a
  // folder pattern found below the search's folder stay below the output
  // pattern's folder, as found.
  const std::string debajo = CarpetasDe(busqueda.Nombre());
  platform::PartesRuta destino = platform::NombreSalida(
      platform::PartirRuta(salida.c_str()),
      platform::PartirNombre(UltimaParte(busqueda.Nombre())));
  // The save's result is the command's (0 also when the file could not be
  // loaded, so there is no text); the batch goes on either way.
  // The output folder is the script's; the folders and the name, built
  // from the found ones, keep their bytes.
  sistema_tanda =
      platform::RutaSistema((destino.disco + destino.directorio).c_str()) +
      debajo + destino.nombre + destino.extension;
  destino.directorio += debajo;
  destino_tanda = platform::UneRuta(destino);
  const int16_t grabado =
      f->GrabaRutaSistema(sistema_tanda, destino_tanda.c_str());
  error_tanda = f->error;

  if (!busqueda.Siguiente()) {
    retorno = -1;  // the last file stays loaded
    return grabado;
  }
  f->DescartaCambios();
  CargaHallado(f);
  IrNumeroComando(retorno);
  return grabado;
}
