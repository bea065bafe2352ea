// Jumps back to a recorded line, and the repeat blocks built on them.  A
// jump reads no line: it only sets the line SiguienteComando reads next.
#include "command_file/fichcom.h"

int16_t fichcom::IrNumeroComando(int32_t n) {
  if (!fichero.EstaAbierto() || n < 0 || n >= nposiciones()) return 0;
  if (!fichero.Posiciona(posiciones[size_t(n)])) return 0;
  ncomando = n - 1;  // the next read counts as line n, already recorded
  proximo = fichero.Lee();
  return 1;
}

int16_t fichcom::IrAnteriorComando() {
  // Before the first line there is no recorded line to go back to.
  if (!fichero.EstaAbierto() || ncomando < 0) return 0;
  return IrNumeroComando(ncomando > 0 ? ncomando - 1 : 0);  // 0 stays 0
}

int16_t fichcom::Repetir(int64_t veces) {
  if (veces < 0) return 0;
  // The block begins on the line after the opening command.
  st_ctrlprg entrada{ncomando + 1, veces};
  return pila.Apilar(&entrada);
}

int16_t fichcom::FinRepetir() {
  st_ctrlprg entrada;
  if (pila.Desapilar(&entrada) == 0) return 0;  // no block open
  if (entrada.veces > 0) {
    --entrada.veces;
    if (entrada.veces == 0) return 1;  // last pass: reading goes on below
  }
  // Another pass, or a block without end (count 0).
  pila.Apilar(&entrada);
  IrNumeroComando(entrada.comando);
  return 1;
}
