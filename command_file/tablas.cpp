/*
 * Turns the built-in word tables into readable text, which the dispatcher's lookups in stcodi and
 * staux depend on.
 */
#include "command_file/tablas.h"

#include "cipher/clcifrado.h"
#include "cipher/tablas_cifradas.h"

void PreparaTablas(clcifrado& cifrado) {
  static bool hecho = false;  // the tables must be deciphered exactly once
  if (hecho) return;
  hecho = true;
  // Both keys must be in before the first entry is deciphered.
  cifrado.IncluirClave(reinterpret_cast<const unsigned char*>(clave1));
  cifrado.IncluirClave(reinterpret_cast<const unsigned char*>(clave2));
  for (auto& entrada : stcodi) {
    cifrado.DescifraLinea(reinterpret_cast<unsigned char*>(entrada));
  }
  for (auto& entrada : staux) {
    cifrado.DescifraLinea(reinterpret_cast<unsigned char*>(entrada));
  }
}
