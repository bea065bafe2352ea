// revision: the checks --syntax-check makes of a script as a whole, beyond
// what the diagnostics of each line tell (driver/diagnostico.h): whether
// its REPEAT/ENDREPEAT blocks and FOREACH/SAVEEACH batches pair up.
//
// Blocks and batches nest as one stack, as the run goes through them: an
// ENDREPEAT closes the REPEAT last opened, a SAVEEACH ends the FOREACH last
// opened, and neither may close across the other (a batch begun inside a
// block and not ended in it, a block begun inside a batch pass and not
// closed in it).  A FOREACH begun while another batch is still open leaves
// that one without its SAVEEACH.  Every fault is an error through the
// `informe`, at the line of the command that is unpaired.
//
// One instance checks one script, told its commands in order.
#ifndef VARNEK_DRIVER_REVISION_H_
#define VARNEK_DRIVER_REVISION_H_

#include <cstdint>
#include <vector>

#include "driver/informe.h"

class revision {
 public:
  explicit revision(informe* inf) : inf_(inf) {}

  // The command of code `codigo`, read at script line `linea` (from 1),
  // with `nargs` arguments, the first `arg1`.
  void Orden(long linea, int16_t codigo, int32_t nargs, const char* arg1);
  // The script has ended: what is still open is unpaired.
  void Final();

 private:
  struct st_abierto {
    long linea;
    bool lote;  // a FOREACH; else a REPEAT
  };
  // Reports every open entry above the last of kind `lote` as unpaired
  // and drops them with it; false (nothing dropped) when none is open.
  bool Cierra(bool lote);
  void SinPareja(const st_abierto& a);

  informe* inf_;
  std::vector<st_abierto> abiertos_;
};

#endif  // VARNEK_DRIVER_REVISION_H_
