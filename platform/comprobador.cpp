#include "platform/comprobador.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/sistema.h"

namespace platform {

namespace {

bool Blanco(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// What a command said, made one line: each line's blanks at its ends cut,
// empty lines left out, the rest joined by "; ", and the whole cut at
// `max` bytes ("..." tells the cut).
std::string UnaLinea(const std::string& dicho, size_t max) {
  std::string r;
  size_t i = 0;
  while (i < dicho.size()) {
    size_t fin = dicho.find('\n', i);
    if (fin == std::string::npos) fin = dicho.size();
    size_t a = i, b = fin;
    while (a < b && Blanco(dicho[a])) ++a;
    while (b > a && Blanco(dicho[b - 1])) --b;
    if (b > a) {
      if (!r.empty()) r += "; ";
      r.append(dicho, a, b - a);
    }
    // A last line without a line end has fin at the size, so this step goes past it and ends the
    // loop.
    i = fin + 1;
  }
  if (r.size() > max) {
    r.resize(max);
    r += "...";
  }
  return r;
}

// Reads the two pipes to their ends, keeping at most `max` bytes of each
// (the rest is read and dropped, so that the command never stands waiting
// for room in a pipe).  Both descriptors are closed.
void LeeAmbas(int fd_salida, int fd_error, size_t max, std::string* salida,
              std::string* error) {
  struct pollfd p[2] = {{fd_salida, POLLIN, 0}, {fd_error, POLLIN, 0}};
  std::string* destino[2] = {salida, error};
  char buf[4096];
  int abiertas = 2;
  while (abiertas > 0) {
    if (Sondea(p, 2) < 0) break;
    for (int k = 0; k < 2; ++k) {
      if (p[k].fd < 0 || p[k].revents == 0) continue;
      const ssize_t n = Lee(p[k].fd, buf, sizeof buf);
      if (n > 0) {
        // Never wraps below zero: with max 1000 and 900 bytes held, a read of 4096 adds 100, and
        // later reads add none.
        const size_t cabe = max - std::min(max, destino[k]->size());
        destino[k]->append(buf, std::min(size_t(n), cabe));
        continue;
      }
      Descarta(p[k].fd);
      // poll skips a negative descriptor, so an ended pipe is not reported again while the other
      // is still read.
      p[k].fd = -1;
      --abiertas;
    }
  }
  for (const struct pollfd& q : p) {
    if (q.fd >= 0) Descarta(q.fd);
  }
}

}  // namespace

bool Comprobador::Prepara(const std::string& orden, std::string* error) {
  texto_ = orden;
  palabras_.clear();
  std::vector<std::string> palabras;
  std::string palabra;
  bool hay = false;  // a word is open (also an empty one, '')
  char comilla = '\0';
  for (size_t i = 0; i < orden.size(); ++i) {
    const char c = orden[i];
    if (comilla == '\'') {
      if (c == '\'') {
        comilla = '\0';
      } else {
        palabra += c;
      }
    } else if (comilla == '"') {
      if (c == '"') {
        comilla = '\0';
      } else if (c == '\\' && i + 1 < orden.size() &&
                 (orden[i + 1] == '"' || orden[i + 1] == '\\')) {
        palabra += orden[++i];
      } else {
        palabra += c;
      }
    } else if (Blanco(c)) {
      if (hay) palabras.push_back(palabra);
      palabra.clear();
      hay = false;
    } else if (c == '\'' || c == '"') {
      comilla = c;
      hay = true;
    } else if (c == '\\' && i + 1 < orden.size()) {
      palabra += orden[++i];
      hay = true;
    } else {
      palabra += c;
      hay = true;
    }
  }
  if (comilla != '\0') {
    *error = std::string("option --validate: the quote ") + comilla +
             " is never closed in '" + orden + "'";
    return false;
  }
  if (hay) palabras.push_back(palabra);
  if (palabras.empty()) {
    *error = "option --validate needs a command";
    return false;
  }
  bool con_ruta = false;
  for (const std::string& p : palabras) {
    for (size_t i = 0; i + 1 < p.size(); ++i) {
      if (p[i] != '%') continue;
      if (p[i + 1] == 's') con_ruta = true;
      ++i;  // %% and %s are read as pairs
    }
  }
  if (!con_ruta) {
    *error =
        "option --validate needs %s where the file to check goes, "
        "as in --validate 'visudo -cf %s', not '" +
        orden + "'";
    return false;
  }
  palabras_ = std::move(palabras);
  copia_ = !AbiertosConRuta();
  return true;
}

// The path goes in after the splitting and is not scanned again, so blanks, quotes or a % in it
// stay inside one word. For "/a b", the word "f=%s%%" becomes "f=/a b%".
std::vector<std::string> Comprobador::Palabras(const std::string& ruta) const {
  std::vector<std::string> r;
  for (const std::string& p : palabras_) {
    std::string w;
    for (size_t i = 0; i < p.size(); ++i) {
      if (p[i] == '%' && i + 1 < p.size() && p[i + 1] == 's') {
        w += ruta;
        ++i;
      } else if (p[i] == '%' && i + 1 < p.size() && p[i + 1] == '%') {
        w += '%';
        ++i;
      } else {
        w += p[i];
      }
    }
    r.push_back(std::move(w));
  }
  return r;
}

bool Comprobador::AceptaDescriptor(int fd, const std::string& nombre,
                                   std::string* motivo) const {
  if (copia_) return AceptaCopia(fd, nombre, motivo);
  return Acepta(RutaDeAbierto(fd), motivo, fd);
}

bool Comprobador::AceptaCopia(int fd, const std::string& nombre,
                              std::string* motivo) const {
  const std::string dentro = CarpetaTemporal();
  std::string carpeta;
  auto falla = [&] {
    *motivo = "--validate command " + palabras_[0] +
              " cannot be given the new text: " + std::strerror(errno);
    return false;
  };
  if (CreaCarpetaPrivada(dentro, &carpeta) != 0) return falla();
  const std::string ruta =
      carpeta + "/" + (nombre.empty() ? std::string("varnek") : nombre);
  const int copia = Abre(
      ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool bien = copia >= 0;
  std::string trozo(size_t(1) << 20, '\0');
  for (off_t pos = 0; bien;) {
    const ssize_t n = LeeDesde(fd, trozo.data(), trozo.size(), pos);
    if (n <= 0) {
      bien = n == 0;
      break;
    }
    bien = EscribeTodo(copia, trozo.data(), size_t(n), true);
    pos += n;
  }
  if (copia >= 0 && Cierra(copia) != 0) bien = false;
  if (!bien) falla();
  bien = bien && Acepta(ruta, motivo);
  Borra(ruta.c_str());
  BorraCarpeta(carpeta.c_str());
  return bien;
}

bool Comprobador::Acepta(const std::string& ruta, std::string* motivo,
                         int heredado) const {
  const std::vector<std::string> palabras = Palabras(ruta);
  const std::string quien = "--validate command " + palabras[0];
  int nada = Abre("/dev/null", O_RDONLY | O_CLOEXEC);
  int salida[2] = {-1, -1}, error[2] = {-1, -1};
  auto cierra = [](int fd) {
    if (fd >= 0) Descarta(fd);
  };
  if (nada < 0 || Tuberia(salida) != 0 || Tuberia(error) != 0) {
    *motivo = quien + " cannot be run: " + std::strerror(errno);
    for (int fd : {nada, salida[0], salida[1], error[0], error[1]}) cierra(fd);
    return false;
  }
  pid_t pid = -1;
  const int e =
      Lanza(palabras, nada, salida[1], error[1], &pid,
            heredado >= 0 ? std::vector<int>{heredado} : std::vector<int>{});
  cierra(nada);
  cierra(salida[1]);
  cierra(error[1]);
  if (e != 0) {
    cierra(salida[0]);
    cierra(error[0]);
    *motivo = quien + " cannot be run: " + std::strerror(e);
    return false;
  }
  std::string dicho_salida, dicho_error;
  LeeAmbas(salida[0], error[0], kMaxDicho, &dicho_salida, &dicho_error);
  const int estado = EsperaHijo(pid);
  if (estado >= 0 && WIFEXITED(estado) && WEXITSTATUS(estado) == 0) {
    return true;
  }
  std::string dicho = UnaLinea(dicho_error, kMaxDicho);
  if (dicho.empty()) dicho = UnaLinea(dicho_salida, kMaxDicho);
  if (estado < 0) {
    *motivo = quien + " could not be waited for: " + std::strerror(errno);
  } else if (WIFSIGNALED(estado)) {
    const int s = WTERMSIG(estado);
    *motivo = quien + " was killed by signal " + std::to_string(s) + " (" +
              strsignal(s) + ")";
  } else {
    *motivo = quien + " refused the new text (exit status " +
              std::to_string(WEXITSTATUS(estado)) + ")";
  }
  *motivo += dicho.empty() ? std::string(", saying nothing") : ": " + dicho;
  return false;
}

namespace {

// Whether the character `c` is in the set that starts at glob[i] (past
// its "["); `*fin` is then where the set ends (past its "]").  False with
// `*fin` at npos for a "[" that closes no set, which is then itself.
bool EnConjunto(std::string_view glob, size_t i, char c, size_t* fin) {
  bool niega = i < glob.size() && (glob[i] == '!' || glob[i] == '^');
  if (niega) ++i;
  bool dentro = false;
  for (size_t k = i; k < glob.size(); ++k) {
    // A "]" right after the opening stands for itself.
    if (glob[k] == ']' && k > i) {
      *fin = k + 1;
      return dentro != niega;
    }
    char desde = glob[k];
    char hasta = desde;
    if (k + 2 < glob.size() && glob[k + 1] == '-' && glob[k + 2] != ']') {
      hasta = glob[k + 2];
      k += 2;
    }
    if (desde <= c && c <= hasta) dentro = true;
  }
  *fin = std::string_view::npos;
  return false;
}

// One character of the glob at glob[*i] against `c`: true when it matches,
// `*i` then past it.
bool CoincideUno(std::string_view glob, size_t* i, char c) {
  const char g = glob[*i];
  if (g == '?') {
    if (c == '/') return false;
    ++*i;
    return true;
  }
  if (g == '[') {
    size_t fin = 0;
    const bool dentro = EnConjunto(glob, *i + 1, c, &fin);
    if (fin != std::string_view::npos) {
      if (!dentro || c == '/') return false;
      *i = fin;
      return true;
    }
  }
  if (g == '\\' && *i + 1 < glob.size()) {
    if (glob[*i + 1] != c) return false;
    *i += 2;
    return true;
  }
  if (g != c) return false;
  ++*i;
  return true;
}

}  // namespace

// The classic walk with one "*" to go back to: each star is tried at the
// shortest run first and widened one character at a time, which never
// needs more than linear work per star, as a star that matched cannot be
// undone by a later one.
bool CoincideGlob(std::string_view glob, std::string_view ruta) {
  if (glob.find('/') == std::string_view::npos) {
    const size_t barra = ruta.rfind('/');
    if (barra != std::string_view::npos) ruta.remove_prefix(barra + 1);
  }
  size_t g = 0, r = 0;
  size_t estrella = std::string_view::npos, desde = 0;
  while (r < ruta.size()) {
    if (g < glob.size() && glob[g] == '*') {
      estrella = ++g;
      desde = r;
    } else if (g < glob.size() && CoincideUno(glob, &g, ruta[r])) {
      ++r;
    } else if (estrella != std::string_view::npos && ruta[desde] != '/') {
      g = estrella;
      r = ++desde;
    } else {
      return false;
    }
  }
  while (g < glob.size() && glob[g] == '*') ++g;
  return g == glob.size();
}

}  // namespace platform
