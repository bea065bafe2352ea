// clsalida: the one channel for the lines a run produces (print commands
// and report lines), to the console or to a log file whose every line is
// headed by a 20-character "dd/mm/yyyy hh:mm:ss " stamp.  Progress dots
// always go to the console; a console line never continues a row of dots.
// A live progress line (progreso) may stand on standard error too: what
// goes to the console erases it first.
// Lines are written whole, whatever their length, and never to a stream
// that is not open.  Log lines are kept and written out a block at a time
// (and by Vacia, and when the log is closed); a write that fails loses the
// lines it held, whole, and the run goes on.
#ifndef VARNEK_OUTPUT_CLSALIDA_H_
#define VARNEK_OUTPUT_CLSALIDA_H_

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "output/progreso.h"
#include "platform/sistema.h"

class clsalida {
 public:
  clsalida() = default;
  ~clsalida();
  clsalida(const clsalida&) = delete;
  clsalida& operator=(const clsalida&) = delete;

  // Opens the log file ("at" when `anadir` is non-zero, else "wt") and
  // switches the channel to it: 1.  A file that cannot be opened yields 0
  // and changes nothing, so an earlier log file stays the channel's.
  int16_t FicheroLog(const char* ruta, int16_t anadir);
  // Writes one line.
  void Print(const char* texto);
  // Writes out the log lines kept so far; false when that failed.
  bool Vacia();
  // Prints one progress dot on the console.
  void PonePunto();
  // Closes the log file, if any (the end of a run).
  void Cierra();

  int fichero = -1;        // the log file's descriptor; -1 when none
  int16_t modo = 1;        // 1 console, 2 log file
  std::string ruta;        // path of the log file as given
  int16_t punto = 0;       // a dot row is open on the console
  FILE* consola = stdout;  // where console output goes
  // The system's reason for the last failed open or write of the log.
  platform::ErrorSistema error;
  // The live progress line on standard error (inactive unless that is a
  // terminal); the console's output erases it first.
  progreso avance;
  // Ends an open row of dots with its line feed.
  void CierraFila();
  // When set and it takes the line (true), a line is not written now: the
  // callable it is handed writes it later, in its turn (the lines that
  // follow a save whose outcome is not known yet, see seguimiento).
  std::function<bool(std::function<void()>)> aplaza;

 private:
  std::string pendiente_;  // log lines not yet written out
  int puntos_ = 0;         // the dots of the open row
};

#endif  // VARNEK_OUTPUT_CLSALIDA_H_
