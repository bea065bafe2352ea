// The command codes.  The keyword table stcodi, its code table codi
// (stcodi[i] is a keyword of code codi[i]; the synonyms of one code lie
// together and the first names it in reports), the word table staux with
// the first entry of each role (kPalMayusculas, the case flag, and so on)
// and their sizes are generated from cipher/plain_words.txt into
// cipher/tablas_cifradas.h.
#ifndef VARNEK_COMMAND_FILE_TABLAS_H_
#define VARNEK_COMMAND_FILE_TABLAS_H_

#include <cstdint>

#include "cipher/clcifrado.h"
#include "cipher/tablas_cifradas.h"

// Command codes.
enum : int16_t {
  kCodGraba = 100,
  kCodCarga = 110,
  kCodCambiaDir = 120,
  kCodCambiaDisco = 130,
  kCodCargaTodo = 140,
  kCodGuardaTodo = 150,
  kCodInsertaValor = 200,
  kCodEliminaClave = 210,
  kCodEliminaSeccion = 220,
  kCodInsertaSeccion = 230,
  kCodSubstituye = 300,
  kCodEliminaLinea = 400,
  kCodInsertaAntes = 410,
  kCodInsertaDespues = 420,
  kCodReemplazaLinea = 430,
  kCodEliminaContiene = 500,
  kCodAntesContiene = 510,
  kCodDespuesContiene = 520,
  kCodReemplazaContiene = 530,
  kCodEliminaNumero = 600,
  kCodAntesNumero = 610,
  kCodDespuesNumero = 620,
  kCodInsertaPrimera = 630,
  kCodInsertaFinal = 640,
  kCodRepetir = 700,
  kCodFinRepetir = 710,
  kCodImprime = 900,
  kCodFin = 999,
};

// Adds the two built-in keys to `cifrado` (the driver hands in kripto) and
// deciphers stcodi and staux in place with them; does it only once per
// process, so tests may call it freely.
void PreparaTablas(clcifrado& cifrado);

#endif  // VARNEK_COMMAND_FILE_TABLAS_H_
