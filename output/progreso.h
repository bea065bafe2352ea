// progreso: the live progress line of a long run, for a person watching a
// terminal.  It goes to standard error, and only when that is a terminal
// (Activa); it is redrawn a few times a second, and erased when the work
// it shows is done.  A batch shows the files done of the files found,
// their rate and the time left; a long step over one file (its load, an
// edit, its save) the bytes done of the file's, their rate and the time
// left.  Work that ends within half a second shows nothing.
//
// Whatever else the run writes to the terminal (a console line, a dot, a
// diagnostic, a diff) first has the line erased (Borra), so the line never
// reaches another output, and the next update draws it again.  A row of
// progress dots keeps its place: while one is open, the line is drawn on
// the line below it and the cursor goes back to the row's end.
#ifndef VARNEK_OUTPUT_PROGRESO_H_
#define VARNEK_OUTPUT_PROGRESO_H_

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

class progreso {
 public:
  // From now on the line goes to `destino`, a terminal `columnas` wide
  // (0: not known, taken as 80).  Until then every call does nothing.
  void Activa(FILE* destino, int columnas);
  bool Activo() const { return destino_ != nullptr; }

  // In a batch, `hechos` files of the `hallados` it found are done.
  void Tanda(int64_t hechos, int64_t hallados);
  // The batch has ended (or none runs): its part of the line goes.
  void FinTanda();
  // A long step, `que` (the command and the file), is at `hecho` bytes of
  // `total`.
  void Bytes(const std::string& que, int64_t hecho, int64_t total);
  // The step has ended: its part of the line goes.
  void FinPaso();
  // Erases the line if it is shown.
  void Borra();
  // The column where a row of progress dots on the same terminal ends (0
  // when no row is open).
  void Columna(int columna) { columna_ = columna; }

  // Nanoseconds of a clock that only goes forward (a test sets its own).
  std::function<int64_t()> reloj;

 private:
  void Actualiza();
  void Dibuja(int64_t ahora);
  std::string Texto(int64_t ahora, bool tanda, bool paso) const;
  void Escribe(const std::string& texto);

  FILE* destino_ = nullptr;
  int columnas_ = 80;
  int columna_ = 0;
  bool mostrado_ = false;
  bool paso_mostrado_ = false;  // the line shows the step's part
  int64_t dibujado_ = 0;        // when the line was last drawn
  // The batch: since when, how far; hallados_ 0 when none runs.
  int64_t tanda_desde_ = 0, hechos_ = 0, hallados_ = 0;
  // The step: since when, how far; que_ empty when none runs.
  int64_t paso_desde_ = 0, hecho_ = 0, total_ = 0;
  std::string que_;
};

#endif  // VARNEK_OUTPUT_PROGRESO_H_
