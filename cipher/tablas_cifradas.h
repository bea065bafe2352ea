// The enciphered built-in tables and texts, generated at build time from
// cipher/plain_words.txt with the two build-setting keys, and those keys.
#ifndef VARNEK_CIPHER_TABLAS_CIFRADAS_H_
#define VARNEK_CIPHER_TABLAS_CIFRADAS_H_

// Keyword table, 100 entries; deciphered in place once at start-up.
extern char stcodi[100][32];
// Word table (flags, connectors, report words), 37 entries; likewise.
extern char staux[37][32];
// Texts kept enciphered; a copy is deciphered just before printing.
extern const char txtpresentacion[];
extern const char txtayuda[];
extern const char txtfaltafichero[];
// The built-in keys, added first the 12-character one, then the 11.
extern const char clave1[];
extern const char clave2[];
extern const char version_varnek[];

#endif  // VARNEK_CIPHER_TABLAS_CIFRADAS_H_
