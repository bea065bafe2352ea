#include "driver/informe.h"

#include <algorithm>
#include <utility>

informe::informe(std::string guion, FILE* destino)
    : guion_(std::move(guion)), destino_(destino) {}

void informe::Escribe(long linea, const char* clase,
                      const std::string& mensaje) {
  if (destino_ == nullptr) return;
  std::string texto = "varnek: ";
  if (linea > 0 && !guion_.empty()) {
    texto += guion_ + ":" + std::to_string(linea) + ": ";
  }
  texto += clase;
  texto += mensaje;
  texto += '\n';
  // Output lines written so far come first when both streams are one.
  std::fflush(stdout);
  // Written whole: a NUL byte in the message must not cut the line short
  // of its line feed.
  std::fwrite(texto.data(), 1, texto.size(), destino_);
  std::fflush(destino_);
}

void informe::Error(long linea, const std::string& mensaje) {
  ++errores_;
  Escribe(linea, "", mensaje);
  if (copia) copia(linea, true, mensaje);
}

void informe::Aviso(long linea, const std::string& mensaje) {
  ++avisos_;
  Escribe(linea, "warning: ", mensaje);
  if (copia) copia(linea, false, mensaje);
}

void informe::Cambio(const std::string& ruta) {
  if (std::find(cambiados_.begin(), cambiados_.end(), ruta) == cambiados_.end())
    cambiados_.push_back(ruta);
}

int informe::EstadoDetallado() const {
  if (errores_ > 0) return 1;
  return cambiados_.empty() ? 0 : 2;
}
