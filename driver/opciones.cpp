/*
 * Turns main's arguments into an st_opciones, one word at a time. LeeLineaOrdenes decides whether
 * a word is an option or the script path and hands options to LeeLarga or LeeLetra, which set
 * fields in the caller's struct. LeeLarga shares the loop's index, so it can consume the next word
 * as a value. The first wrong word ends the reading with a message in error; fields set before it
 * keep their new values, so the struct counts only after true.
 */
#include "driver/opciones.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/comprobador.h"
#include "platform/sistema.h"

namespace {

const char kVerAyuda[] = " (see varnek --help)";

// The longest wait for a lock that can be asked for: a year, far beyond
// any wait a run would mean, and far from overflowing a count of
// nanoseconds.
constexpr int64_t kMaxSegundos = 366 * 24 * 3600;

// A whole number of seconds, digits only, within kMaxSegundos.
bool LeeSegundos(const std::string& texto, int64_t* segundos) {
  // Twelve digits stay below 10^12, so n cannot overflow before the range check; leading zeros
  // count towards the twelve.
  if (texto.empty() || texto.size() > 12) return false;
  int64_t n = 0;
  for (char c : texto) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n > kMaxSegundos) return false;
  *segundos = n;
  return true;
}

// A long option "--word" or "--word=value"; false for an unknown word.
bool LeeLarga(const char* arg, int argc, const char* const* argv, int* i,
              st_opciones* o, std::string* error) {
  std::string palabra = arg + 2;
  std::string valor;
  bool con_valor = false;
  size_t igual = palabra.find('=');
  if (igual != std::string::npos) {
    // Split at the first "=", so "--json=a=b" has the value "a=b"; the value must be copied before
    // resize cuts it off.
    valor = palabra.substr(igual + 1);
    palabra.resize(igual);
    con_valor = true;
  }
  if (palabra == "json") {
    if (!con_valor) {
      if (*i + 1 >= argc) {
        *error = "option --json needs a file name";
        *error += kVerAyuda;
        return false;
      }
      // The next word is taken whatever it looks like: "--json --diff" names a file "--diff".
      // Advancing *i keeps the caller's loop from reading it again.
      valor = argv[++*i];
    }
    // Reached by "--json=" or an empty argument; an empty json would read as the option not given.
    if (valor.empty()) {
      *error = "option --json needs a file name";
      *error += kVerAyuda;
      return false;
    }
    o->json = valor;
    return true;
  }
  if (palabra == "validate") {
    if (!con_valor) {
      if (*i + 1 >= argc) {
        *error = "option --validate needs a command, such as 'visudo -cf %s'";
        *error += kVerAyuda;
        return false;
      }
      valor = argv[++*i];
    }
    // This instance only tests the command and is then dropped; what is kept is the text as given.
    platform::Comprobador c;
    if (!c.Prepara(valor, error)) {
      *error += kVerAyuda;
      return false;
    }
    o->validacion = valor;
    return true;
  }
  if (palabra == "lock-timeout") {
    if (!con_valor) {
      if (*i + 1 >= argc) {
        *error = "option --lock-timeout needs a number of seconds";
        *error += kVerAyuda;
        return false;
      }
      valor = argv[++*i];
    }
    if (!LeeSegundos(valor, &o->espera_cerrojo)) {
      *error = "option --lock-timeout takes whole seconds, 0 to " +
               std::to_string(kMaxSegundos) + ", not '" + valor + "'" +
               kVerAyuda;
      return false;
    }
    return true;
  }
  bool conocida = true;
  if (palabra == "help") {
    o->ayuda = true;
    o->ayuda_larga = true;
  } else if (palabra == "version") {
    o->version = true;
  } else if (palabra == "dry-run") {
    o->simulacion = true;
  } else if (palabra == "diff") {
    o->diferencias = true;
  } else if (palabra == "detailed-exitcode") {
    o->salida_detallada = true;
  } else if (palabra == "no-sync") {
    o->sin_sincronizar = true;
  } else if (palabra == "syntax-check") {
    o->revision = true;
  } else if (palabra == "backup") {
    o->respaldo = true;
  } else if (palabra == "strict") {
    o->estricto = true;
  } else {
    conocida = false;
  }
  // Tested after the flag is set: "--diff=1" turns diferencias on and then fails. An unknown word
  // with a value gets the message below instead.
  if (conocida && con_valor) {
    *error = "option --" + palabra + " takes no value";
    *error += kVerAyuda;
    return false;
  }
  if (!conocida) {
    *error = std::string("unknown option '") + arg + "'" + kVerAyuda;
    return false;
  }
  return true;
}

// An option of one letter after "/" or "-"; the log letters take the rest
// of the word as their file, every other letter stands alone.
bool LeeLetra(const char* arg, st_opciones* o, std::string* error) {
  char letra = arg[1];
  if (letra >= 'A' && letra <= 'Z') letra = char(letra - 'A' + 'a');
  if (letra == 'a' || letra == 'l') {
    // "-aout.log" gives {"out.log", true}; repeated log options add up instead of replacing one
    // another.
    o->registros.push_back({arg + 2, letra == 'a'});
    return true;
  }
  // Letters cannot be joined: "-dn" is not sola, so the switch gets '\0' and ends in default.
  bool sola = letra != '\0' && arg[2] == '\0';
  switch (sola ? letra : '\0') {
    case '?':
    case 'h':
      o->ayuda = true;
      return true;
    case 'd':
      o->informe = true;
      return true;
    case 'o':
      o->presentacion = false;
      return true;
    case 'n':
      o->simulacion = true;
      return true;
    default:
      *error = std::string("unknown option '") + arg + "'" + kVerAyuda;
      return false;
  }
}

}  // namespace

bool LeeLineaOrdenes(int argc, const char* const* argv, st_opciones* o,
                     std::string* error) {
  bool opciones = true;  // false after "--"
  bool hay_guion = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    bool es_opcion = false;
    if (opciones && arg[0] == '-' && arg[1] != '\0') {
      es_opcion = true;
    } else if (opciones && arg[0] == '/') {
      // "/l/tmp/x" is the script path when none has been seen, by its second "/", but after one it
      // is a log option for "/tmp/x".
      bool ruta_absoluta = !hay_guion && (platform::Existe(arg) ||
                                          std::strchr(arg + 1, '/') != nullptr);
      es_opcion = !ruta_absoluta;
    }
    if (!es_opcion) {
      if (hay_guion) {
        *error = "a second script path '" + std::string(arg) + "' after '" +
                 o->fcom + "': one script per run" + kVerAyuda;
        return false;
      }
      o->fcom = arg;
      hay_guion = true;
      continue;
    }
    if (std::strcmp(arg, "--") == 0) {
      opciones = false;
      continue;
    }
    bool bien = arg[0] == '-' && arg[1] == '-'
                    ? LeeLarga(arg, argc, argv, &i, o, error)
                    : LeeLetra(arg, o, error);
    if (!bien) return false;
  }
  return true;
}
