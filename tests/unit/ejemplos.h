// Test fixture: one example line of every command that runs, on one small
// INI text, from which the row tests, the allocation sweep and the run of
// every command through the real binary are generated.  The lines are the
// tests' own: the tool holds no keyword in plain.
#ifndef VARNEK_TESTS_UNIT_EJEMPLOS_H_
#define VARNEK_TESTS_UNIT_EJEMPLOS_H_

#include <cstdint>

#include "cipher/codigos.h"

// The text an example runs on (a.ini); the sweep's larger text holds the
// same sections, keys and values.
inline constexpr const char* kTextoEjemplo =
    "[s]\nkey1 = value 1\nkey2 = value 2\nkey3 = value 3\n[t]\nx=1\n";

// An example line of code `codigo`, done on kTextoEjemplo, using every
// argument it has (its trailing words among them), with the script lines
// it needs before and after it (a batch, a block).
struct Ejemplo {
  int16_t codigo;
  const char* linea;
  const char* antes = "";
  const char* despues = "";
};

inline constexpr Ejemplo kEjemplos[] = {
    {kCodGraba, "SAVE"},
    {kCodCarga, "LOAD a.ini CREATE"},
    {kCodCargaTodo, "FOREACH \"*.ini\"", "", "SAVEEACH"},
    {kCodGuardaTodo, "SAVEEACH", "FOREACH \"*.ini\""},
    {kCodCambiaDir, "CD ."},
    {kCodCambiaDisco, "DRIVE C"},
    {kCodInsertaValor, "SETKEY s key3 changed UNIQUE MUSTMATCH"},
    {kCodEliminaClave, "DELKEY s key2 MUSTMATCH"},
    {kCodEliminaSeccion, "DELSECTION t MUSTMATCH"},
    {kCodInsertaSeccion, "ADDSECTION other"},
    {kCodAnadeValor, "ADDKEY s key4 extra"},
    {kCodImprimeClave, "PRINTKEY s key1 LAST MUSTMATCH"},
    {kCodComentaClave, "COMMENTKEY s key1 MARK ; MUSTMATCH"},
    {kCodImprimeSeccion, "PRINTSECTION s MUSTMATCH"},
    {kCodListaSecciones, "LISTSECTIONS"},
    {kCodSubstituye, "SUBST \"value 1\" WITH \"VALUE one\" CASE MUSTMATCH"},
    {kCodEliminaLinea, "DELLINE Key2 MUSTMATCH"},
    {kCodInsertaAntes, "INSBEFORE key3 LINE new CASE ONCE MUSTMATCH"},
    {kCodInsertaDespues, "INSAFTER \"x=1\" TEXT new WHOLE ANYWHERE"},
    {kCodReemplazaLinea, "REPLINE key1 WITH newline CASE MUSTMATCH"},
    {kCodEliminaContiene, "DELCONTAINING \"value 2\" MUSTMATCH"},
    {kCodAntesContiene, "INSBEFORECONTAINING \"value 2\" LINE x ONCE"},
    {kCodDespuesContiene, "INSAFTERCONTAINING \"value 3\" LINE y ANYWHERE"},
    {kCodReemplazaContiene, "REPCONTAINING \"value 3\" WITH z MUSTMATCH"},
    {kCodEliminaNumero, "DELLINENUM 3"},
    {kCodAntesNumero, "INSBEFORENUM 2 LINE a ANYWHERE CASE"},
    {kCodDespuesNumero, "INSAFTERNUM 2 LINE b"},
    {kCodInsertaPrimera, "PREPEND top ANYWHERE"},
    {kCodInsertaFinal, "APPEND end CASE ANYWHERE"},
    {kCodPonLinea, "SETLINE key9 LINE \"key9 = set\" AFTER key1 WHOLE"},
    {kCodRepetir, "REPEAT 2", "", "ENDREPEAT"},
    {kCodFinRepetir, "ENDREPEAT", "REPEAT 1"},
    {kCodImprime, "PRINT hello"},
    // A block's lines and its ENDBLOCK are read with it.
    {kCodBloque, "BLOCK app MARK ; AFTER key1 CASE\nv = 1\nENDBLOCK"},
    {kCodFinBloque, "ENDBLOCK", "BLOCK app\nv = 1"},
    {kCodEliminaBloque, "DELBLOCK app MARK ;", "BLOCK app MARK ;\nENDBLOCK"},
};

#endif  // VARNEK_TESTS_UNIT_EJEMPLOS_H_
