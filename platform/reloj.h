// Date and time of day, to the second.
#ifndef VARNEK_PLATFORM_RELOJ_H_
#define VARNEK_PLATFORM_RELOJ_H_

namespace platform {

struct Hora {
  int horas = 0, minutos = 0, segundos = 0, centesimas = 0;
};

struct FechaHora {
  int dia = 1, mes = 1, anio = 1980, horas = 0, minutos = 0, segundos = 0;
};

Hora LeeHora();
FechaHora LeeFechaHora();

}  // namespace platform

#endif  // VARNEK_PLATFORM_RELOJ_H_
