// diagnostico: turns what each command of the script did into the run's
// diagnostics (through an `informe`).
//
// Errors: a line holding a NUL byte (not run, whatever its words); a line
// whose first word is not a keyword; a command refused by its argument
// check, or a reserved keyword (told when the line is read); every
// command whose Resultado is an error, with its reason (the dispatch
// works it out: see Resultado in driver/despacho.h), and a batch's next
// load that could not load its file.  An ENDREPEAT with no block open
// names the last REPEAT that opened none.  A no-op (DELKEY of an absent
// key or of a value no line holds, PRINTKEY of an absent key, a FOREACH
// that matches nothing), and any command that merely found nothing to
// change, is no error.  Warnings: an argument that the command
// does not use and that is none of its flag words; an argument that opens
// a quote the line never closes; a load that has waited a second for a
// lock another process holds; a file matching a FOREACH pattern that the
// search had to leave out, as its status could not be read (a link the
// kernel will not follow), with the reason.
//
// What a line says is told once, however often a repeat block or a batch
// runs it; what a command met on the disk is told every time.
//
// One instance belongs to each run; while it lives it is told of every
// line `fc` reads.
#ifndef VARNEK_DRIVER_DIAGNOSTICO_H_
#define VARNEK_DRIVER_DIAGNOSTICO_H_

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "driver/despacho.h"
#include "driver/informe.h"

class diagnostico {
 public:
  explicit diagnostico(informe* inf);
  ~diagnostico();
  diagnostico(const diagnostico&) = delete;
  diagnostico& operator=(const diagnostico&) = delete;

  // Diagnostics about the lines read before this call (those fc reads up
  // to the first command when it opens the script) are held back until it,
  // so that they reach every consumer the run attaches to the informe.
  void Empieza();
  // Just before fc's current command is dispatched.
  void Antes();
  // Right after, with its result, whose reason it completes with what only
  // the run's course knows (the REPEAT that opened no block for an
  // ENDREPEAT that finds none open).
  void Despues(Resultado* r);
  // --strict: every warning about the script's text is an error.
  void Estricto() { estricto_ = true; }
  // True when the line read last (fc's current command, not yet run) had
  // an error told as it was read, the first error of the run; its reason
  // is then MotivoLinea().
  bool Rehusada() const { return !motivo_linea_.empty() && previos_ == 0; }
  const std::string& MotivoLinea() const { return motivo_linea_; }
  // The dispatched command has waited a second for the lock of the file
  // it loads (fe.nombre), which another process holds, and waits on for
  // up to `plazo` seconds in all: a warning that says so.
  void Espera(int64_t plazo);

 private:
  // After every line fc reads: what its text tells (DiceLinea).
  void TrasLinea();
  void DiceLinea();
  // A diagnostic about the text of line `linea`: told only the first time.
  void UnaVez(long linea, bool error, const std::string& mensaje);

  struct st_pendiente {
    long linea;
    bool error;
    std::string mensaje;
  };

  informe* inf_;
  bool empezado_ = false;
  std::vector<st_pendiente> pendientes_;
  bool estricto_ = false;
  bool leyendo_ = false;      // within TrasLinea
  std::string motivo_linea_;  // the first error told of the line read last
  int previos_ = 0;           // the errors told before that line was read
  long linea_ = 0;            // the dispatched command's line, from 1
  // The batch's file before the dispatch, as shown; empty outside a batch.
  std::string hallado_;
  long repetir_fallido_ = 0;  // line of the last REPEAT that opened no
                              // block, until an ENDREPEAT names it
  std::set<std::pair<long, std::string>> dichos_;
};

#endif  // VARNEK_DRIVER_DIAGNOSTICO_H_
