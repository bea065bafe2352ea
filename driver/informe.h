// informe: what a run has to tell when it ends — its errors and warnings and
// the files it changed — and the diagnostics themselves, one line each on
// standard error.  One about a line of the script has the form compilers
// use, "SCRIPT:LINE: error: message" or "SCRIPT:LINE: warning: message",
// so that editors and CI can jump to the line; one about no line of the
// script is "varnek: message" ("varnek: warning: message").  Diagnostics
// never change what goes to the console or the log, nor the exit status of
// a run without --detailed-exitcode.
//
// One instance belongs to each run (Ejecuta holds it); it lives no longer.
#ifndef VARNEK_DRIVER_INFORME_H_
#define VARNEK_DRIVER_INFORME_H_

#include <cstdio>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

// A path in its two parts: the folder as the script wrote it (its drive
// and its last separator included; empty for the current folder) and the
// file's name, byte for byte.  A "\" in the folder separates folders; one
// in the name is a byte of the name (a found file's).
struct st_ruta {
  std::string carpeta;
  std::string nombre;
  std::string Entera() const { return carpeta + nombre; }
  bool operator==(const st_ruta&) const = default;
};

// `ruta` as diagnostics and report lines show it to people: its control
// characters escaped, and in the name a backslash as \\ too (there it is a
// byte of the name, in the folder a separator).  The JSON report keeps the
// bytes.
std::string Muestra(const st_ruta& ruta);

// The path shown as `dada` split in its parts where `sistema`, the same
// path as the system takes it, has its last "/": there every separator is
// a "/", and a name never holds one.
st_ruta PartesDe(const std::string& dada, const std::string& sistema);

class informe {
 public:
  // `guion` is the script as diagnostics name it; they go to `destino`.
  explicit informe(std::string guion = std::string(), FILE* destino = stderr);

  // An error or a warning at line `linea` of the script (counted from 1);
  // one of 0 or less is about the run as a whole (the command line, a log
  // file) and names no place.
  void Error(long linea, const std::string& mensaje);
  void Aviso(long linea, const std::string& mensaje);
  // A line of the run's own on standard error, "varnek: MESSAGE": neither
  // an error nor a warning, and not counted (a strict run telling that it
  // wrote nothing).
  void Nota(const std::string& mensaje);
  // A save that changed `ruta` (different bytes, or a new file; in a dry
  // run, one that would).  A path already listed is not listed again.
  void Cambio(const st_ruta& ruta);
  // A backup a save made (--backup), in the order made.
  void Respaldo(const st_ruta& ruta) { respaldos_.push_back(ruta); }

  // Receives every diagnostic as well (the JSON report): its line, true
  // for an error, and the message.
  std::function<void(long, bool, const std::string&)> copia;
  // Receives every line written to standard error as well, as written,
  // without its line end (the log file, whose lines then hold each
  // failure's reason).
  std::function<void(const std::string&)> registro;
  // When set and it takes them (true), a diagnostic and a changed path are
  // not told now: the callable it is handed tells them later, in their
  // turn (see seguimiento).
  std::function<bool(std::function<void()>)> aplaza;

  int errores() const { return errores_; }
  int avisos() const { return avisos_; }
  const std::vector<st_ruta>& cambiados() const { return cambiados_; }
  const std::vector<st_ruta>& respaldos() const { return respaldos_; }

  // A one-line run (-e): its script is, for each FILE, a LOAD, the
  // `ordenes` commands and a SAVE.  Its diagnostics name a command's line
  // as the number of its -e (from 1), and those of a LOAD or SAVE no place.
  void UnaLinea(long ordenes) { bloque_ = ordenes + 2; }
  // The line diagnostics and the JSON report name for script line `linea`.
  long Mostrada(long linea) const;
  // Script line `linea` named in a message: "line 5", or in a one-line
  // run "-e:2".
  std::string Lugar(long linea) const;
  // Which line of its FILE's part of a one-line run's script `linea` is:
  // 0 its LOAD, 1 to `ordenes` a command, `ordenes` + 1 its SAVE; -1 in
  // another run.
  long EnBloque(long linea) const {
    return bloque_ > 0 && linea > 0 ? (linea - 1) % bloque_ : -1;
  }

  // The status --detailed-exitcode gives a run that went to its end: 1
  // after any error, else 2 when a file changed, else 0.
  int EstadoDetallado() const;

 private:
  enum class Clase { kError, kAviso, kNota };
  void Escribe(long linea, Clase clase, const std::string& mensaje);

  std::string guion_;
  FILE* destino_;
  long bloque_ = 0;  // a one-line run: the lines of each FILE's part
  int errores_ = 0;
  int avisos_ = 0;
  std::vector<st_ruta> cambiados_;
  std::vector<st_ruta> respaldos_;
  // The listed paths, each as its folder, a NUL (which neither part can
  // hold) and its name: a batch over many files checks each save in
  // constant time instead of against the whole list.
  std::unordered_set<std::string> listados_;
};

#endif  // VARNEK_DRIVER_INFORME_H_
