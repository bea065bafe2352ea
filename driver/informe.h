// informe: what a run has to tell when it ends — its errors and warnings and
// the files it changed — and the diagnostics themselves, one line each on
// standard error: "varnek: SCRIPT:LINE: message" ("warning: " heads the
// message of a warning).  Diagnostics never change what goes to the
// console or the log, nor the exit status of a run without
// --detailed-exitcode.
//
// One instance belongs to each run (Ejecuta holds it); it lives no longer.
#ifndef VARNEK_DRIVER_INFORME_H_
#define VARNEK_DRIVER_INFORME_H_

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

class informe {
 public:
  // `guion` is the script as diagnostics name it; they go to `destino`.
  explicit informe(std::string guion = std::string(), FILE* destino = stderr);

  // An error or a warning at line `linea` of the script (counted from 1);
  // one of 0 or less is about the run as a whole (the command line, a log
  // file) and names no place.
  void Error(long linea, const std::string& mensaje);
  void Aviso(long linea, const std::string& mensaje);
  // A save that changed `ruta` (different bytes, or a new file; in a dry
  // run, one that would).  A path already listed is not listed again.
  void Cambio(const std::string& ruta);

  // Receives every diagnostic as well (the JSON report): its line, true
  // for an error, and the message.
  std::function<void(long, bool, const std::string&)> copia;

  int errores() const { return errores_; }
  int avisos() const { return avisos_; }
  const std::vector<std::string>& cambiados() const { return cambiados_; }

  // The status --detailed-exitcode gives a run that went to its end: 1
  // after any error, else 2 when a file changed, else 0.
  int EstadoDetallado() const;

 private:
  void Escribe(long linea, const char* clase, const std::string& mensaje);

  std::string guion_;
  FILE* destino_;
  int errores_ = 0;
  int avisos_ = 0;
  std::vector<std::string> cambiados_;
};

#endif  // VARNEK_DRIVER_INFORME_H_
