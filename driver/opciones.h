// The command line: which script to run and the options of the run.
//
// Options may stand before or after the script path; "--" ends them.  The
// first word that is not an option is the script path ("-" is standard
// input); a second one is an error.  Options are "/" or "-" and one letter
// (either case): ? h help, aFILE append to a log, lFILE log afresh,
// d report lines, o no banner, n dry run; and the long options --help,
// --version, --dry-run, --diff, --detailed-exitcode, --no-sync,
// --syntax-check, --strict, --backup, --json FILE (or --json=FILE),
// --lock-timeout SECONDS (or =SECONDS), the parameters --define NAME=VALUE,
// --define-file FILE (one NAME=VALUE a line, read here) and --define-env
// NAME (the environment's value), and --validate COMMAND (or =COMMAND),
// whose COMMAND is split into its words here (platform::Comprobador), so that a
// command that cannot be split, or that is not given the file (%s), stops
// the run before it starts.  On
// POSIX an absolute script path also starts with "/": a "/" word seen
// before the script path that names something existing, or that holds a
// second "/", is the path, never an option.
//
// With -e COMMAND (or -eCOMMAND, --command COMMAND, --command=COMMAND), any
// number of times, the run is a one-line run: every word that is no
// option is a FILE to run the commands on, at least one, and "/" words
// that are paths are taken as paths wherever they stand.
//
// Reading the line opens no file: log files are only recorded here, so that
// a run that stops early empties none of them.
#ifndef VARNEK_DRIVER_OPCIONES_H_
#define VARNEK_DRIVER_OPCIONES_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "command_file/parametros.h"

// One log option, in the order given.
struct st_registro {
  std::string ruta;
  bool anadir = false;  // -a: append; -l: empty it first
};

struct st_opciones {
  bool informe = false;           // -d: a report line after every command
  bool ayuda = false;             // -h, -?, --help
  bool ayuda_larga = false;       // --help, which exits with status 0
  bool presentacion = true;       // cleared by -o
  bool version = false;           // --version
  bool simulacion = false;        // -n, --dry-run: nothing is written
  bool diferencias = false;       // --diff: a unified diff of every change
  bool salida_detallada = false;  // --detailed-exitcode
  bool sin_sincronizar = false;   // --no-sync: saves wait for no disk
  bool revision = false;          // --syntax-check: read, run nothing
  bool respaldo = false;          // --backup: NAME.~N~ of each replaced
  // --validate: the command that must accept each save's new text, as
  // given (empty when not given).
  std::string validacion;
  // --validate-for GLOB COMMAND, in the order given: the first whose glob
  // names a save's target gives its check, before --validate's.
  std::vector<std::pair<std::string, std::string>> validaciones_por;
  // --strict: the run stops at its first error, and its saves are staged
  // and committed together only when it has ended without one.
  bool estricto = false;
  std::string json;                    // --json FILE; empty when not given
  std::vector<st_registro> registros;  // log options, in order
  std::string fcom;                    // the script path; "-" standard input
  // A one-line run: the commands of -e and --command, in order, run on
  // each of `ficheros` (the words that are no option) as the script LOAD
  // FILE, the commands, SAVE would; no script path then.
  std::vector<std::string> ordenes;
  std::vector<std::string> ficheros;
  // The parameters' values (--define, --define-file, --define-env), a
  // later definition of a name replacing an earlier one.
  tabla_parametros parametros;
  // --lock-timeout: how many seconds a load waits at most for a lock that
  // another process holds.
  int64_t espera_cerrojo = 30;
};

// Reads main's arguments into `o`.  False when the line is wrong (an unknown
// option, a second script path, an option without its file): `error` then
// holds a one-line message naming the culprit, and nothing may be run.
bool LeeLineaOrdenes(int argc, const char* const* argv, st_opciones* o,
                     std::string* error);

#endif  // VARNEK_DRIVER_OPCIONES_H_
