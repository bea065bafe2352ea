#include "driver/opciones.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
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

// A parameter's value is one line: a line end in it (LF, or a CR that
// other readers of the file take for one) would put into the edited file
// lines that no script line can write, such as a section header of its
// own.  The message names the parameter, never its value.
bool GuardaValor(const std::string& que, const std::string& nombre,
                 const std::string& valor, st_opciones* o, std::string* error) {
  if (valor.find_first_of("\r\n") != std::string::npos) {
    *error = que + ": the value of " + nombre +
             " holds a line end: a parameter's value is one line";
    return false;
  }
  o->parametros[nombre] = valor;
  return true;
}

// NAME=VALUE of --define: the name checked, the value taken as it stands.
bool LeeDefinicion(const std::string& texto, st_opciones* o,
                   std::string* error) {
  const size_t igual = texto.find('=');
  const std::string nombre = texto.substr(0, igual);
  if (igual == std::string::npos) {
    *error =
        "option --define takes NAME=VALUE, not '" + texto + "'" + kVerAyuda;
    return false;
  }
  if (!EsNombreParametro(nombre)) {
    *error = "option --define: '" + nombre +
             "' is not a parameter name (letters, digits and _, not "
             "starting with a digit)" +
             kVerAyuda;
    return false;
  }
  return GuardaValor("option --define", nombre, texto.substr(igual + 1), o,
                     error);
}

// --define-file: one NAME=VALUE a line; empty lines and lines starting
// with "#" are skipped, and a CR before a line's LF is dropped.  Its values
// may be secrets: a message names the file, the line and at most the name.
bool LeeFicheroDefiniciones(const std::string& ruta, st_opciones* o,
                            std::string* error) {
  const std::string que = "option --define-file " + ruta;
  struct stat st;
  errno = 0;
  const int fd = platform::AbreRegular(ruta.c_str(), &st, true);
  std::string texto;
  bool bien = fd >= 0;
  // A pipe (--define-file <(vault read ...)) is opened without blocking,
  // where a read finds nothing yet: wait for its first bytes, or its
  // writer's leaving, then read it to its end in blocking mode.
  if (bien && S_ISFIFO(st.st_mode)) {
    bien = platform::EsperaDatos(fd) == 0 &&
           platform::Control(fd, F_SETFL,
                             platform::Control(fd, F_GETFL) & ~O_NONBLOCK) == 0;
  }
  while (bien) {
    char bloque[4096];
    const ssize_t n = platform::Lee(fd, bloque, sizeof bloque);
    if (n <= 0) {
      bien = n == 0;
      break;
    }
    texto.append(bloque, size_t(n));
  }
  if (!bien) {
    *error = que + ": " + platform::ErrorSistema::Ahora().Texto();
    if (fd >= 0) platform::Cierra(fd);
    return false;
  }
  platform::Cierra(fd);
  size_t inicio = 0;
  for (long linea = 1; inicio < texto.size(); ++linea) {
    size_t fin = texto.find('\n', inicio);
    if (fin == std::string::npos) fin = texto.size();
    std::string l = texto.substr(inicio, fin - inicio);
    inicio = fin + 1;
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (l.empty() || l[0] == '#') continue;
    const size_t igual = l.find('=');
    const std::string lugar = que + ":" + std::to_string(linea) + ": ";
    if (igual == std::string::npos) {
      *error = lugar + "the line is no NAME=VALUE";
      return false;
    }
    const std::string nombre = l.substr(0, igual);
    if (!EsNombreParametro(nombre)) {
      *error = lugar +
               "what stands before '=' is not a parameter name "
               "(letters, digits and _, not starting with a digit)";
      return false;
    }
    if (!GuardaValor(lugar.substr(0, lugar.size() - 2), nombre,
                     l.substr(igual + 1), o, error)) {
      return false;
    }
  }
  return true;
}

// --define-env NAME: the parameter NAME takes the environment's value.
bool LeeEntornoDefinido(const std::string& nombre, st_opciones* o,
                        std::string* error) {
  if (!EsNombreParametro(nombre)) {
    *error = "option --define-env: '" + nombre +
             "' is not a parameter name (letters, digits and _, not "
             "starting with a digit)" +
             kVerAyuda;
    return false;
  }
  std::string valor;
  if (!platform::LeeEntorno(nombre.c_str(), &valor)) {
    *error = "option --define-env " + nombre +
             ": no such variable in the environment";
    return false;
  }
  return GuardaValor("option --define-env " + nombre, nombre, valor, o, error);
}

// The value of a long option that takes one: after "=", or the next word;
// false with `falta` as the error when there is none.
bool ValorDe(bool con_valor, int argc, const char* const* argv, int* i,
             std::string* valor, const std::string& falta, std::string* error) {
  if (con_valor) return true;
  if (*i + 1 >= argc) {
    *error = falta + kVerAyuda;
    return false;
  }
  *valor = argv[++*i];
  return true;
}

// A command of -e: one line of the script a one-line run makes.
bool LeeOrden(const std::string& orden, st_opciones* o, std::string* error) {
  if (orden.find_first_of("\n\r\x1a") != std::string::npos) {
    *error =
        "option -e takes one command, without a line end: give each "
        "command its own -e" +
        std::string(kVerAyuda);
    return false;
  }
  o->ordenes.push_back(orden);
  return true;
}

// True when one of the words asks for a one-line run (-e, --command).
bool EsUnaLinea(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--") == 0) return false;
    // -e, -eCOMMAND, /e; never a path such as /etc/fix.vk.
    if ((arg[1] == 'e' || arg[1] == 'E') &&
        (arg[0] == '-' || (arg[0] == '/' && arg[2] == '\0'))) {
      return true;
    }
    if (std::strncmp(arg, "--command", 9) == 0 &&
        (arg[9] == '\0' || arg[9] == '=')) {
      return true;
    }
  }
  return false;
}

// A long option "--word" or "--word=value"; false for an unknown word.
bool LeeLarga(const char* arg, int argc, const char* const* argv, int* i,
              st_opciones* o, std::string* error) {
  std::string palabra = arg + 2;
  std::string valor;
  bool con_valor = false;
  size_t igual = palabra.find('=');
  if (igual != std::string::npos) {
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
      valor = argv[++*i];
    }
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
    platform::Comprobador c;
    if (!c.Prepara(valor, error)) {
      *error += kVerAyuda;
      return false;
    }
    o->validacion = valor;
    return true;
  }
  if (palabra == "define") {
    return ValorDe(con_valor, argc, argv, i, &valor,
                   "option --define needs NAME=VALUE", error) &&
           LeeDefinicion(valor, o, error);
  }
  if (palabra == "define-file") {
    return ValorDe(con_valor, argc, argv, i, &valor,
                   "option --define-file needs a file name", error) &&
           LeeFicheroDefiniciones(valor, o, error);
  }
  if (palabra == "define-env") {
    return ValorDe(con_valor, argc, argv, i, &valor,
                   "option --define-env needs the name of an environment "
                   "variable",
                   error) &&
           LeeEntornoDefinido(valor, o, error);
  }
  if (palabra == "command") {
    return ValorDe(con_valor, argc, argv, i, &valor,
                   "option --command needs a command", error) &&
           LeeOrden(valor, o, error);
  }
  if (palabra == "validate-for") {
    std::string glob = valor;
    if (!ValorDe(con_valor, argc, argv, i, &glob,
                 "option --validate-for needs a glob and a command, such as "
                 "'*.ini' 'check-ini %s'",
                 error)) {
      return false;
    }
    if (*i + 1 >= argc) {
      *error = "option --validate-for " + glob +
               " needs a command after its glob, such as 'check-ini %s'" +
               kVerAyuda;
      return false;
    }
    valor = argv[++*i];
    platform::Comprobador c;
    if (!c.Prepara(valor, error)) {
      *error += kVerAyuda;
      return false;
    }
    o->validaciones_por.emplace_back(glob, valor);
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
// of the word as their file, -e the rest or the next word as its command,
// every other letter stands alone.
bool LeeLetra(const char* arg, int argc, const char* const* argv, int* i,
              st_opciones* o, std::string* error) {
  char letra = arg[1];
  if (letra >= 'A' && letra <= 'Z') letra = char(letra - 'A' + 'a');
  if (letra == 'a' || letra == 'l') {
    o->registros.push_back({arg + 2, letra == 'a'});
    return true;
  }
  // Only "-" takes the command glued to its letter: "/etc" is no -e.
  if (letra == 'e' && (arg[0] == '-' || arg[2] == '\0')) {
    std::string orden = arg + 2;
    return (arg[2] != '\0' || ValorDe(false, argc, argv, i, &orden,
                                      "option -e needs a command", error)) &&
           LeeOrden(orden, o, error);
  }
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
  const bool una_linea = EsUnaLinea(argc, argv);
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    bool es_opcion = false;
    if (opciones && arg[0] == '-' && arg[1] != '\0') {
      es_opcion = true;
    } else if (opciones && arg[0] == '/') {
      bool ruta_absoluta =
          (!hay_guion || una_linea) &&
          (platform::Existe(arg) || std::strchr(arg + 1, '/') != nullptr);
      es_opcion = !ruta_absoluta;
    }
    if (!es_opcion && una_linea) {
      // A script named beside -e would be edited as a FILE: before "--"
      // a word that names a script is refused.
      const size_t n = std::strlen(arg);
      if (opciones && n > 3 && arg[n - 3] == '.' &&
          (arg[n - 2] == 'v' || arg[n - 2] == 'V') &&
          (arg[n - 1] == 'k' || arg[n - 1] == 'K')) {
        *error = std::string("'") + arg +
                 "' is a script: a one-line run (-e) takes none, only the "
                 "FILEs its commands edit (after -- it is taken as a FILE)" +
                 kVerAyuda;
        return false;
      }
      o->ficheros.push_back(arg);
      continue;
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
                    : LeeLetra(arg, argc, argv, &i, o, error);
    if (!bien) return false;
  }
  if (!una_linea || o->ayuda || o->version) return true;
  if (o->ficheros.empty()) {
    *error = "option -e needs a FILE to run its commands on" +
             std::string(kVerAyuda);
    return false;
  }
  for (const std::string& f : o->ficheros) {
    if (f == "-") {
      *error =
          "a one-line run (-e) reads no script: '-' is no FILE it can edit"
          " (a file named - is ./-)" +
          std::string(kVerAyuda);
      return false;
    }
  }
  return true;
}
