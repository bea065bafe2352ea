#include "driver/informe.h"

#include <algorithm>
#include <utility>

#include "driver/globales.h"
#include "platform/ascii.h"

st_ruta PartesDe(const std::string& dada, const std::string& sistema) {
  const size_t barra = sistema.rfind('/');
  const size_t nombre =
      barra == std::string::npos ? sistema.size() : sistema.size() - barra - 1;
  // The two differ only in their separators; were it not so, the shown
  // path is taken whole as the name.
  if (nombre > dada.size()) return {std::string(), dada};
  return {dada.substr(0, dada.size() - nombre),
          dada.substr(dada.size() - nombre)};
}

std::string Muestra(const st_ruta& ruta) {
  return platform::Legible(ruta.carpeta, false) +
         platform::Legible(ruta.nombre, true);
}

informe::informe(std::string guion, FILE* destino)
    : guion_(std::move(guion)), destino_(destino) {}

void informe::Escribe(long linea, Clase clase, const std::string& mensaje) {
  if (destino_ == nullptr) return;
  std::string texto;
  if (linea > 0 && !guion_.empty()) {
    // The compilers' form, which editors and CI jump from: the place
    // first, then the kind, which a line about the script always names.
    texto = platform::Legible(guion_, false) + ":" + std::to_string(linea) +
            (clase == Clase::kAviso ? ": warning: " : ": error: ");
  } else {
    texto = "varnek: ";
    if (clase == Clase::kAviso) texto += "warning: ";
  }
  // Whatever reached the message (an argument, a command's output), it
  // stays one line and cannot drive the terminal.
  texto += platform::Legible(mensaje, false);
  if (registro) registro(texto);
  texto += '\n';
  // Output lines written so far come first when both streams are one, and
  // a progress line on the terminal makes way.
  std::fflush(stdout);
  sal.avance.Borra();
  std::fwrite(texto.data(), 1, texto.size(), destino_);
  std::fflush(destino_);
}

void informe::Error(long linea, const std::string& mensaje) {
  if (aplaza && aplaza([this, linea, mensaje] { Error(linea, mensaje); })) {
    return;
  }
  ++errores_;
  Escribe(Mostrada(linea), Clase::kError, mensaje);
  if (copia) copia(Mostrada(linea), true, mensaje);
}

void informe::Aviso(long linea, const std::string& mensaje) {
  if (aplaza && aplaza([this, linea, mensaje] { Aviso(linea, mensaje); })) {
    return;
  }
  ++avisos_;
  Escribe(Mostrada(linea), Clase::kAviso, mensaje);
  if (copia) copia(Mostrada(linea), false, mensaje);
}

void informe::Nota(const std::string& mensaje) {
  Escribe(0, Clase::kNota, mensaje);
}

void informe::Cambio(const st_ruta& ruta) {
  if (aplaza && aplaza([this, ruta] { Cambio(ruta); })) return;
  std::string clave = ruta.carpeta;
  clave += '\0';
  clave += ruta.nombre;
  if (listados_.insert(std::move(clave)).second) cambiados_.push_back(ruta);
}

long informe::Mostrada(long linea) const {
  const long k = EnBloque(linea);
  if (k < 0) return linea;
  return k >= 1 && k <= bloque_ - 2 ? k : 0;
}

std::string informe::Lugar(long linea) const {
  if (bloque_ > 0) return guion_ + ":" + std::to_string(Mostrada(linea));
  return "line " + std::to_string(linea);
}

int informe::EstadoDetallado() const {
  if (errores_ > 0) return 1;
  return cambiados_.empty() ? 0 : 2;
}
