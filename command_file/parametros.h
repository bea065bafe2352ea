// Parameters: values a run is given on its command line, which a script
// names as {{NAME}} inside any argument.
//
// A name is letters, digits and "_", not starting with a digit; case
// counts.  The value is put into the argument after the line has been
// split, as bytes: whatever it holds (blanks, quotes, "@", "*", "{{") it
// stays inside its one argument and is never read again as a quote, a
// keyword, a flag or a connector.  "{{{{" is a literal "{{".  A "{{" that
// opens no well-formed parameter, and a name with no value, are faults of
// the line, which is then not run.  An argument without "{{" is left as it
// is, so a script that names no parameter reads exactly as it always did.
#ifndef VARNEK_COMMAND_FILE_PARAMETROS_H_
#define VARNEK_COMMAND_FILE_PARAMETROS_H_

#include <map>
#include <string>
#include <string_view>

// The values of a run, by name.
using tabla_parametros = std::map<std::string, std::string, std::less<>>;

// True for a name a definition may give: letters, digits and "_", the
// first not a digit.
bool EsNombreParametro(std::string_view nombre);

// Puts the values of `p` (null: none defined) in place of every {{NAME}}
// of `*arg`, and "{{" in place of every "{{{{".  Yields true, with
// `*sustituido` telling whether a parameter was put in; false with the
// fault in `*fallo` (naming the parameter, never a value) and `*arg`
// unchanged.
bool SustituyeParametros(std::string* arg, const tabla_parametros* p,
                         bool* sustituido, std::string* fallo);

#endif  // VARNEK_COMMAND_FILE_PARAMETROS_H_
