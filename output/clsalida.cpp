#include "output/clsalida.h"

#include <fcntl.h>

#include "platform/reloj.h"

namespace {
// Log lines are written out once this many bytes are kept.
constexpr size_t kBloque = 64 * 1024;
}  // namespace

clsalida::~clsalida() { Cierra(); }

int16_t clsalida::FicheroLog(const char* ruta_log, int16_t anadir) {
  if (ruta_log[0] == '\0') return 0;
  const int banderas =
      O_WRONLY | O_CREAT | O_CLOEXEC | (anadir ? O_APPEND : O_TRUNC);
  int fd = platform::Abre(ruta_log, banderas, 0666);
  if (fd < 0) {
    error = platform::ErrorSistema::Ahora();
    return 0;
  }
  // An earlier log file receives nothing more; it is closed now, once.
  Cierra();
  // Set only after Cierra, which writes the kept lines to the old descriptor.
  fichero = fd;
  ruta = ruta_log;
  modo = 2;
  return 1;
}

void clsalida::Print(const char* texto) {
  if (aplaza && aplaza([this, t = std::string(texto)] { Print(t.c_str()); })) {
    return;
  }
  if (modo == 1) CierraFila();
  if (modo == 2) {
    if (fichero < 0) return;
    platform::FechaHora t = platform::LeeFechaHora();
    char sello[32];
    std::snprintf(sello, sizeof sello, "%02d/%02d/%04d %02d:%02d:%02d ", t.dia,
                  t.mes, t.anio, t.horas, t.minutos, t.segundos);
    pendiente_ += sello;
    pendiente_ += texto;
    pendiente_ += '\n';
    if (pendiente_.size() >= kBloque) Vacia();
  } else {
    avance.Borra();
    std::fputs(texto, consola);
    std::fputc('\n', consola);
  }
}

bool clsalida::Vacia() {
  bool bien = true;
  if (fichero >= 0 && !pendiente_.empty() &&
      !platform::EscribeTodo(fichero, pendiente_.data(), pendiente_.size())) {
    error = platform::ErrorSistema::Ahora();
    bien = false;
  }
  // Cleared after a failed write too, so a partly written block is not repeated.
  pendiente_.clear();
  return bien;
}

void clsalida::PonePunto() {
  avance.Borra();
  if (punto == 0) puntos_ = 0;
  punto = 1;
  std::fputc('.', consola);
  std::fflush(consola);
  avance.Columna(++puntos_);
}

void clsalida::CierraFila() {
  if (punto != 1) return;
  avance.Borra();
  std::fputc('\n', consola);
  punto = 0;
  avance.Columna(0);
}

void clsalida::Cierra() {
  if (fichero < 0) return;
  Vacia();
  if (platform::Cierra(fichero) != 0) error = platform::ErrorSistema::Ahora();
  fichero = -1;
}
