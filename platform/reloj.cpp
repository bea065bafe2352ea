/*
 * Reads the system clock and splits it into local-time fields, through one conversion shared by
 * both readers.
 */
#include "platform/reloj.h"

#include <sys/time.h>

#include <ctime>

namespace platform {

namespace {
std::tm Local(time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}
}  // namespace

Hora LeeHora() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  std::tm tm = Local(tv.tv_sec);
  Hora h;
  h.horas = tm.tm_hour;
  h.minutos = tm.tm_min;
  h.segundos = tm.tm_sec;
  // Cut, not rounded: 999999 microseconds give 99, never 100.
  h.centesimas = int(tv.tv_usec / 10000);
  return h;
}

FechaHora LeeFechaHora() {
  std::tm tm = Local(std::time(nullptr));
  FechaHora f;
  f.dia = tm.tm_mday;
  // tm_mon counts from 0, tm_year from 1900.
  f.mes = tm.tm_mon + 1;
  f.anio = tm.tm_year + 1900;
  f.horas = tm.tm_hour;
  f.minutos = tm.tm_min;
  f.segundos = tm.tm_sec;
  return f;
}

}  // namespace platform
