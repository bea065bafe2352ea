#include "output/clsalida.h"

#include "platform/reloj.h"

clsalida::~clsalida() { Cierra(); }

int16_t clsalida::FicheroLog(const char* ruta_log, int16_t anadir) {
  FILE* f =
      ruta_log[0] != '\0' ? std::fopen(ruta_log, anadir ? "a" : "w") : nullptr;
  if (f == nullptr) return 0;
  // An earlier log file receives nothing more; it is closed now, once.
  Cierra();
  fichero = f;
  ruta = ruta_log;
  modo = 2;
  return 1;
}

void clsalida::Print(const char* texto) {
  if (punto == 1 && modo == 1) {
    std::fputc('\n', consola);
    punto = 0;
  }
  if (modo == 2) {
    if (fichero == nullptr) return;
    platform::FechaHora t = platform::LeeFechaHora();
    std::fprintf(fichero, "%02d/%02d/%04d %02d:%02d:%02d ", t.dia, t.mes,
                 t.anio, t.horas, t.minutos, t.segundos);
    std::fputs(texto, fichero);
    std::fputc('\n', fichero);
  } else {
    std::fputs(texto, consola);
    std::fputc('\n', consola);
  }
}

void clsalida::PonePunto() {
  punto = 1;
  std::fputc('.', consola);
  std::fflush(consola);
}

void clsalida::Cierra() {
  if (fichero != nullptr) std::fclose(fichero);
  fichero = nullptr;
}
