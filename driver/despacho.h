// The dispatch of the current command of `fc` to its one operation, and the
// report line.
//
// A static table holds one row for every command code of the word list:
// whether it is run, reserved or the end; its argument check, how many
// arguments it uses, the first argument slot where trailing words are
// looked for, whether it edits the loaded text, what its diagnostics tell,
// the call, and for a command that looks for lines, keys or sections, the
// search that MUSTMATCH asks for.  A second table holds one row for every
// trailing word (a flag, the connector of argument 2, a word followed by
// a value of its own) with the commands that take it.  The dispatch yields the
// command's Resultado: its code, 1 (done) or 0 (failed) from the operation, or
// -1 when the command is refused (its check failed or its code has no
// operation), with the kind and the reason of a failure, which the diagnostics,
// the report line, the JSON report and the exit status all read.
#ifndef VARNEK_DRIVER_DESPACHO_H_
#define VARNEK_DRIVER_DESPACHO_H_

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "platform/sistema.h"

class fichcom;
class fichedit;

// What the dispatcher does with a code.
enum class Clase {
  kOrden,      // calls its operation
  kReservada,  // a reserved keyword: read, named, never run
  kFin,        // END: the run loop stops before dispatching it
};

// What became of a command.
enum class TipoResultado {
  kHecho,  // done
  kNada,   // a no-op: found nothing to do, as a re-run does; no error
  kError,  // it could not do what it was asked: an error
};

// A command's result with its kind and, unless done, its reason.
struct Resultado {
  int16_t codigo = 1;  // 1 done, 0 failed, -1 refused
  TipoResultado tipo = TipoResultado::kHecho;
  // The diagnostic of an error or the reason of a no-op, whole, headed by
  // the command's keyword ("LOAD php.nii: No such file or directory");
  // empty only when memory ran out before it could be made.
  std::string motivo;
  // The system's reason where there is one (numero 0 otherwise).
  platform::ErrorSistema sistema;
  // The reason is the line's own, not what the command met: told once
  // however often the line runs (a repeat block, a batch).  A refusal is
  // told when the line is read, before it runs.
  bool de_linea = false;
  // The reason is exact: memory that ran out during the command does not
  // replace it (a system's reason, a line's own, a missing MUSTMATCH).
  bool propio = false;
  // What the command met besides its result, told before its reason, every
  // time it runs: a batch's next file that does not load, an entry its
  // search left out.
  struct Nota {
    bool error;  // an error, else a warning
    std::string texto;
  };
  std::vector<Nota> notas;
};

// What a trailing word is to the commands that take it.
enum class Papel {
  kBandera,   // a flag: set when it stands anywhere from the command's
              // first slot of trailing words
  kConector,  // argument 2: the argument check requires one of its words
              // there; the argument after it is the command's own
  kValor,     // stands anywhere from the first slot of trailing words, and
              // the `siguen` arguments after it are its value (BEFORE anchor)
};

// The trailing words, each one row of the table of words (TablaPalabras),
// in this order.  An operation asks for its words by these names.
enum class Palabra {
  kMayusculas,  // CASE
  kEntera,      // WHOLE
  kSinRepetir,  // ONCE, UNIQUE
  kDebe,        // MUSTMATCH
  kDondeSea,    // ANYWHERE
  kCrea,        // CREATE
  kUltima,      // LAST
  kTodas,       // ALL
  kDescomenta,  // UNCOMMENT
  kPrimera,     // FIRST
  kMarca,       // MARK mark
  kModo,        // MODE mode
  kDueno,       // OWNER user:group
  kReemplazo,   // WITH, BY
  kInsercion,   // LINE, TEXT
  kAntesDe,     // BEFORE anchor
  kDespuesDe,   // AFTER anchor
  kRegex,       // REGEX
  kEnSeccion,   // IN SECTION name
  kDesde,       // FROM anchor
  kHasta,       // UNTIL anchor
  kNumero,      // NUMBER n: the n-th section of the name
  kDonde,       // WHERE key value: the section whose key holds the value
  kCada,        // EVERY: every section of the name
  kSeparador,   // SEPARATOR sep: keys written "key: value" or "key value"
  kCuantas,     // the number of rows, no word
};

// One trailing word: its entries in the word table, its role, what follows
// it and which commands take it.
struct FilaPalabra {
  Palabra palabra;
  int primera;   // its first entry in staux (kPal...)
  int entradas;  // entries from there: the word, its synonyms, room for
                 // more; an entry may be a phrase of words ("IN SECTION"),
                 // which stand as as many arguments
  Papel papel = Papel::kBandera;
  int siguen = 0;  // arguments after it that are its value
  // Rows of one group (not 0) are alternatives: of those that stand, only
  // the first counts and the others are not read.
  int grupo = 0;
  std::initializer_list<int16_t> ordenes;  // the codes that take it
};

// Every row of the table of trailing words, in the order of Palabra.
std::span<const FilaPalabra> TablaPalabras();
// The words of a row, deciphered, its empty entries left out.
std::vector<std::string> PalabrasDe(const FilaPalabra& fila);

// How many arguments from f's slot i an entry of the word table stands
// as: a word 1, a phrase one per word; 0 when they are not it, and for
// an empty entry.  Letters are compared in any ASCII case.
int CubreEntrada(const fichcom& f, int i, const char* entrada);

// What a row of the table tells the rest of the tool.
struct FilaDespacho {
  int16_t codigo;
  Clase clase;
  bool edita;
  bool halla;  // it looks for something that MUSTMATCH can require
  bool llama;  // it has a call
};

// Dispatches fc's current command on fe, fc and sal; yields its result.
// Memory that runs out during the command yields 0, never an exception.
// With the MUSTMATCH flag, a command that finds no line, key or section
// it looks for changes nothing and is an error.
Resultado Despacha();

// "LOAD php.nii: No such file or directory": `que` with the system's
// reason, alone when the failure was none of the system's.
std::string ConMotivo(const std::string& que, const platform::ErrorSistema& e);
// The same for what the edited file's last load or save did: its own
// reason first (fe.fallo: a UTF-16 file that is not UTF-16, a NUL in the
// file), else the system's.
std::string ConMotivoFichero(const std::string& que,
                             const platform::ErrorSistema& e);

// The keyword that names code `codigo` in the report line: the first of
// its group; empty when the code has none.
std::string PalabraInforme(int16_t codigo);

// The report line of a command and its result: the first keyword of its
// code, each argument as " [arg]", then the success or failure word.  Empty
// when the code has no keyword.
std::string LineaInforme(const fichcom& f, int16_t resultado);

// Writes the report line through sal (nothing for a code without keyword).
void Notificar(fichcom* f, int16_t resultado);

// Why f's current command is refused by its argument check, naming the
// check ("SUBST needs WITH or BY as its second argument"), or because its
// code, a keyword of the word list, has no row; empty when it passes, and
// for a reserved code and END.
std::string MotivoRechazo(const fichcom& f);

// The arguments of f's current command (from 0) that its operation does
// not use and that are none of the flag words it looks for there.
std::vector<int> ArgumentosSobrantes(const fichcom& f);

// True for the codes whose operation works on the loaded text, and so
// fails when no file is loaded.
bool EditaTexto(int16_t codigo);
// True for those of them that only read it and print what they read
// (fe.valores: PRINTKEY, PRINTSECTION, LISTSECTIONS).
bool SoloLee(int16_t codigo);

// True for the reserved codes (EXEC, COPY, ...): read, never run.
bool Reservado(int16_t codigo);
// The error a reserved code's line gives.
std::string MotivoReservado(int16_t codigo);

// Every row of the table, in its order.
std::vector<FilaDespacho> FilasDespacho();

#endif  // VARNEK_DRIVER_DESPACHO_H_
