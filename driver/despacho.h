// The dispatch of the current command of `fc` to its one operation, and the
// report line.
//
// A static table gives, for every command code, the argument check, the
// first argument slot where flag words are looked for, and the call.  The
// result is 1 (done) or 0 (failed) from the operation, or -1 when the
// command is refused: its check failed or its code has no operation.
#ifndef VARNEK_DRIVER_DESPACHO_H_
#define VARNEK_DRIVER_DESPACHO_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sistema.h"

class fichcom;
class fichedit;

// Dispatches fc's current command on fe, fc and sal; yields its result.
// Memory that runs out during the command yields 0, never an exception.
int16_t Despacha();

// The keyword that names code `codigo` in the report line: the first of
// its group; empty when the code has none.
std::string PalabraInforme(int16_t codigo);

// The report line of a command and its result: the first keyword of its
// code, each argument as " [arg]", then the success or failure word.  Empty
// when the code has no keyword.
std::string LineaInforme(const fichcom& f, int16_t resultado);

// Writes the report line through sal (nothing for a code without keyword).
void Notificar(fichcom* f, int16_t resultado);

// The system's reason for the failure of f's current command, once it has
// been dispatched on `e`: for LOAD, SAVE, CD, FOREACH and SAVEEACH the errno
// of the call that failed (numero 0 when the command worked, or failed for
// a reason of its own: nothing loaded, nothing matched, a NUL byte); for
// every other command numero 0.
platform::ErrorSistema MotivoFallo(const fichcom& f, const fichedit& e);

// Why f's current command is refused by its argument check, naming the
// check ("SUBST needs WITH or BY as its second argument"); empty when it
// passes or the code has no operation.
std::string MotivoRechazo(const fichcom& f);

// The arguments of f's current command (from 0) that its operation does
// not use and that are none of the flag words it looks for there.
std::vector<int> ArgumentosSobrantes(const fichcom& f);

// True for the codes whose operation works on the loaded text, and so
// fails when no file is loaded.
bool EditaTexto(int16_t codigo);

#endif  // VARNEK_DRIVER_DESPACHO_H_
