// pilacom: the stack of open repeat blocks, at most 100 deep.
#ifndef VARNEK_COMMAND_FILE_PILACOM_H_
#define VARNEK_COMMAND_FILE_PILACOM_H_

#include <cstdint>

// One open repeat block.
struct st_ctrlprg {
  int32_t comando;  // line number of the block's first line
  int64_t veces;  // passes still to run, the current one included; 0 = endless
};

class pilacom {
 public:
  static constexpr int16_t kMaximo = 100;

  // Copies *e onto the stack: 1, or 0 (nothing changes) when 100 are in use.
  int16_t Apilar(const st_ctrlprg* e);
  // Moves the top entry into *e: 1, or 0 (e untouched) when empty.
  int16_t Desapilar(st_ctrlprg* e);
  // The top entry, or null when the stack is empty.
  st_ctrlprg* Cima();

  st_ctrlprg entradas[kMaximo] = {};
  int16_t nivel = 0;
};

#endif  // VARNEK_COMMAND_FILE_PILACOM_H_
