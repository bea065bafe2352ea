#include "command_file/fichcom.h"

// Placeholder until repeat blocks land.
int16_t fichcom::IrNumeroComando(int32_t) { return 0; }
int16_t fichcom::IrAnteriorComando() { return 0; }
int16_t fichcom::Repetir(int16_t) { return 0; }
int16_t fichcom::FinRepetir() { return 0; }
