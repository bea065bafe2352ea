// The whole life of the tool: start-up, command line, banner and help, and
// the run loop that dispatches each command of the script in turn.
#ifndef VARNEK_DRIVER_EJECUCION_H_
#define VARNEK_DRIVER_EJECUCION_H_

#include <cstdint>

#include "platform/reloj.h"

class seguimiento;
class diagnostico;

// Runs the tool with main's arguments; yields the exit status: 0 after a
// run (whatever the commands' results), 1 when nothing was run (a wrong
// command line, -h or -?, no script named, script missing or unreadable, a
// log file that is the script), 0 for --help and --version.  With
// --detailed-exitcode a run ends 1 after any error, else 2 when it changed
// a file, else 0.  --syntax-check runs no command and ends 1 after an
// error in the script's text, else 0.
int Ejecuta(int argc, char** argv);

// True when the run loop is over: the current command is the end (999,
// also what the reader yields at the end of the script), or the script has
// been read to its end and its last line held no command.
bool FinGuion();

// One pass of the run loop over fe, fc and sal: dispatches fc's current
// command (or, when `despacha` is false, refuses it with -1 unrun; inside
// a batch that found no file, up to its SAVEEACH, skips it with 0 and
// tells `diag` nothing of it), writes its report line when `informe`,
// hands the command to `seg` (the run's record of changes, of edits no
// save has written, and its JSON report) when there is one, tells `diag`
// (the run's diagnostics) around the dispatch when there is one, and
// reads on to the next command.  Yields the command's result.
int16_t PasoGuion(bool informe, bool despacha = true,
                  seguimiento* seg = nullptr, diagnostico* diag = nullptr);

// Prints the help text; yields 1.
int16_t Ayuda();

// True when a pass starting at `ahora` prints a progress dot, the last dot
// having been printed at `ultimo`: only the seconds field is compared.
bool TocaPunto(const platform::Hora& ultimo, const platform::Hora& ahora);

#endif  // VARNEK_DRIVER_EJECUCION_H_
