// The command codes and the set-up of the built-in tables.
//
// The codes' names (kCodGraba, ...) and the list of every code, kCodigos,
// are generated from cipher/plain_words.txt into cipher/codigos.h, which
// holds nothing else, so that a source that needs only the codes is not
// rebuilt when a word changes.  The keyword table stcodi, its code table
// codi (stcodi[i] is a keyword of code codi[i]; the synonyms of one code
// lie together and the first names it in reports), the word table staux
// with the first entry of each role (kPalMayusculas, the case flag, and so
// on) and their sizes are generated into cipher/tablas_cifradas.h: include
// that where the words themselves are read.
#ifndef VARNEK_COMMAND_FILE_TABLAS_H_
#define VARNEK_COMMAND_FILE_TABLAS_H_

#include "cipher/codigos.h"

class clcifrado;

// Adds the two built-in keys to `cifrado` (the driver hands in kripto) and
// deciphers stcodi and staux in place with them; does it only once per
// process, so tests may call it freely.
void PreparaTablas(clcifrado& cifrado);

#endif  // VARNEK_COMMAND_FILE_TABLAS_H_
