// The wildcard batch: FOREACH loads each file matching a pattern in turn,
// SAVEEACH saves it under a name built from an output pattern and sends
// reading back to the line after FOREACH while files remain.
#include "command_file/fichcom.h"
#include "edited_file/fichedit.h"
#include "platform/ficheros.h"
#include "platform/ruta_dos.h"

int16_t fichcom::CargaTodoFichero(const char* patron, fichedit* f) {
  platform::PartesRuta p = platform::PartirRuta(patron);
  std::string directorio = p.disco + p.directorio;
  // The batch never picks up the script itself nor the run's log file.
  std::vector<platform::Identidad> fuera = propios;
  if (fichero.Fichero() != platform::Identidad()) {
    fuera.push_back(fichero.Fichero());
  }
  // Set before the search, so that the entries it leaves out can be named.
  prefijo = directorio;
  if (!busqueda.Primero(platform::RutaSistema(directorio.c_str()),
                        p.nombre + p.extension, fuera)) {
    retorno = -1;
    lote_vacio = true;
    return 0;
  }
  lote_vacio = false;
  retorno = ncomando + 1;  // each file's pass starts after this line
  // The batch is active even when this load fails.
  return CargaHallado(f);
}

// A found name is a name, not a path: it is put byte for byte after the
// pattern's folder (whose "\" the system reads as "/"), so a "\" in it
// stays its own byte and never reaches another folder.
int16_t fichcom::CargaHallado(fichedit* f) const {
  return f->CargaRutaSistema(
      platform::RutaSistema(prefijo.c_str()) + busqueda.Nombre(),
      prefijo + busqueda.Nombre());
}

int16_t fichcom::GuardaTodoFichero(const char* patron, fichedit* f) {
  if (retorno == -1) return 0;
  // Without an output pattern every file is saved over itself.
  std::string salida = patron[0] != '\0' ? patron : prefijo + "*.*";
  platform::PartesRuta destino =
      platform::NombreSalida(platform::PartirRuta(salida.c_str()),
                             platform::PartirNombre(busqueda.Nombre()));
  // The save's result is the command's (0 also when the file could not be
  // loaded, so there is no text); the batch goes on either way.
  destino_lote = platform::UneRuta(destino);
  // The output folder is the script's; the name, built from the found
  // one, keeps its bytes.
  sistema_lote =
      platform::RutaSistema((destino.disco + destino.directorio).c_str()) +
      destino.nombre + destino.extension;
  const int16_t grabado =
      f->GrabaRutaSistema(sistema_lote, destino_lote.c_str());
  error_lote = f->error;

  if (!busqueda.Siguiente()) {
    retorno = -1;  // the last file stays loaded
    return grabado;
  }
  f->DescartaCambios();
  CargaHallado(f);
  IrNumeroComando(retorno);
  return grabado;
}
