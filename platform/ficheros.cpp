#include "platform/ficheros.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace platform {

mode_t PermisosNuevos() { return 0666 & ~Mascara(); }

namespace {

// A temporary file that cannot be made for one of these reasons may still
// be written in place; any other reason (a missing directory, a full disk)
// fails the save.
bool SePuedeEnSitio(int err) {
  return err == EACCES || err == EPERM || err == EROFS || err == ENAMETOOLONG ||
         err == EEXIST;
}

}  // namespace

std::string RutaSistema(const char* ruta) {
  std::string r = ruta;
  std::replace(r.begin(), r.end(), '\\', '/');
  return r;
}

bool SeleccionaDisco(int) { return true; }

// --- Lector ---------------------------------------------------------------

Lector::~Lector() { Cierra(); }

bool Lector::Abre(const std::string& ruta, bool bloquea) {
  Cierra();
  error_ = {};
  // A file replaced while this run waited for its lock is opened again;
  // a few rounds are enough unless something replaces it on and on.
  for (int vuelta = 0; vuelta < 16; ++vuelta) {
    fd_ = AbreRegular(ruta.c_str(), &estado_);
    if (fd_ < 0) return Falla();
    if (!bloquea) break;
    if (Bloquea(fd_) != 0) {
      if (errno != ENOLCK && errno != EOPNOTSUPP && errno != ENOSYS &&
          errno != EINVAL) {
        Falla();
        Cierra();
        return false;
      }
      break;  // no locks here: read unlocked
    }
    bloqueado_ = true;
    struct stat ahora;
    if (ConsultaAbierto(fd_, &estado_) != 0) {
      Falla();
      Cierra();
      return false;
    }
    if (Consulta(ruta.c_str(), &ahora) == 0) {
      if (IdentidadDe(ahora) == IdentidadDe(estado_)) break;
    } else if (errno != ENOENT) {
      Falla();
      Cierra();
      return false;
    }
    Cierra();
    if (vuelta == 15) {
      errno = EAGAIN;
      return Falla();
    }
  }
  tamano_ = estado_.st_size;
  return true;
}

void Lector::Cede(const std::string& ruta, Cerrojo* c) {
  c->Olvida();
  c->fd_ = bloqueado_ ? fd_ : -1;
  c->conocido_ = true;
  c->ruta_ = ruta;
  c->estado_ = estado_;
  if (!bloqueado_ && fd_ >= 0) platform::Cierra(fd_);
  fd_ = -1;
  bloqueado_ = false;
  tamano_ = 0;
}

// --- Cerrojo --------------------------------------------------------------

Cerrojo::Visto Cerrojo::Mira(const std::string& ruta) const {
  if (!conocido_) return Visto::kOtro;
  const bool misma_ruta = ruta == ruta_;
  struct stat st;
  if (Consulta(ruta.c_str(), &st) != 0) {
    return misma_ruta ? Visto::kCambiado : Visto::kOtro;
  }
  if (IdentidadDe(st) != IdentidadDe(estado_)) {
    return misma_ruta ? Visto::kCambiado : Visto::kOtro;
  }
  const bool igual = st.st_size == estado_.st_size &&
                     st.st_ctim.tv_sec == estado_.st_ctim.tv_sec &&
                     st.st_ctim.tv_nsec == estado_.st_ctim.tv_nsec;
  return igual ? Visto::kComoCargado : Visto::kCambiado;
}

void Cerrojo::Suelta() {
  if (fd_ >= 0) Descarta(fd_);  // closing it releases the lock
  fd_ = -1;
}

void Cerrojo::Olvida() {
  Suelta();
  conocido_ = false;
  ruta_.clear();
  estado_ = {};
}

bool Lector::Falla() {
  error_ = ErrorSistema::Ahora();
  return false;
}

bool Lector::Lee(char* destino, int64_t max, int64_t* leidos) {
  int64_t total = 0;
  *leidos = 0;
  if (fd_ < 0) return false;
  while (total < max) {
    ssize_t k = platform::Lee(fd_, destino + total, size_t(max - total));
    if (k < 0) return Falla();
    if (k == 0) break;
    total += k;
  }
  *leidos = total;
  return true;
}

void Lector::Cierra() {
  if (fd_ >= 0) platform::Cierra(fd_);
  fd_ = -1;
  tamano_ = 0;
  bloqueado_ = false;
}

// --- Escritor -------------------------------------------------------------

namespace {

// Splits a system path into its folder part ("." when none, "/" for "/x")
// and its last part.
struct Partes {
  std::string carpeta, base;
};
Partes Parte(const std::string& ruta) {
  size_t barra = ruta.rfind('/');
  if (barra == std::string::npos) return {".", ruta};
  return {barra == 0 ? std::string("/") : ruta.substr(0, barra),
          ruta.substr(barra + 1)};
}

// Links followed one after the other at most, as the kernel allows.
constexpr int kMaxEnlaces = 40;

// Attribute names that are never copied: the kernel keeps them itself.
bool SeCopia(const char* nombre) {
  return std::strncmp(nombre, "system.nfs4", 11) != 0;
}

}  // namespace

Escritor::~Escritor() { Abandona(); }

bool Escritor::Falla() {
  if (error_sistema_.numero == 0) error_sistema_ = ErrorSistema::Ahora();
  return false;
}

// Finds the folder and the name that the save writes: carpeta_ is opened
// by the kernel's walk, and a link as the last part is followed only after
// the kernel itself has opened through it.
bool Escritor::Resuelve(const std::string& ruta) {
  Partes p = Parte(ruta);
  const std::string dir = p.carpeta;
  std::string base = p.base;
  if (base.empty()) {
    errno = EISDIR;
    return Falla();
  }
  carpeta_ = platform::Abre(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (carpeta_ < 0) return Falla();
  for (int paso = 0; paso <= kMaxEnlaces; ++paso) {
    struct stat st;
    if (ConsultaEn(carpeta_, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return Falla();
      nombre_ = base;
      existe_ = false;
      return true;
    }
    if (!S_ISLNK(st.st_mode)) {
      nombre_ = base;
      existe_ = true;
      return true;
    }
    // The kernel follows the link or refuses to (EACCES under
    // fs.protected_symlinks, ELOOP); a link to nothing yet (ENOENT) names
    // the file that the save creates.
    int t = AbreEn(carpeta_, base.c_str(), O_PATH | O_CLOEXEC);
    if (t < 0 && errno != ENOENT) return Falla();
    if (t >= 0) {
      // A link to a device, pipe or socket (such as /dev/stdout, whose
      // last step is a link of the kernel's own that names no path) is
      // written through the kernel's open of the link itself.
      struct stat fin;
      const bool especial = ConsultaAbierto(t, &fin) == 0 &&
                            !S_ISREG(fin.st_mode) && !S_ISDIR(fin.st_mode);
      Descarta(t);
      if (especial) {
        nombre_ = base;
        existe_ = true;
        por_enlace_ = true;
        previo_ = fin;
        return true;
      }
    }
    std::string texto;
    if (!LeeEnlaceEn(carpeta_, base.c_str(), &texto)) return Falla();
    Partes q = Parte(texto);
    const std::string otra = q.carpeta;
    base = q.base;
    if (base.empty() || texto.empty()) {
      errno = EISDIR;
      return Falla();
    }
    int siguiente =
        texto[0] == '/' || texto.find('/') != std::string::npos
            ? AbreEn(carpeta_, otra.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
            : AbreEn(carpeta_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (siguiente < 0) return Falla();
    Descarta(carpeta_);
    carpeta_ = siguiente;
  }
  errno = ELOOP;
  return Falla();
}

bool Escritor::Abre(const std::string& ruta, const std::vector<int>& propios) {
  Abandona();
  error_ = false;
  error_sistema_ = {};
  escritos_ = avisados_ = 0;
  buf_.clear();
  buf_.reserve(kBloque);
  if (ruta.empty()) return false;

  struct stat st;
  if (!propios.empty() && Consulta(ruta.c_str(), &st) == 0) {
    for (int fd : propios) {
      struct stat suyo;
      if (fd >= 0 && ConsultaAbierto(fd, &suyo) == 0 &&
          IdentidadDe(suyo) == IdentidadDe(st)) {
        fd_ = fd;
        prestado_ = true;
        regular_ = S_ISREG(st.st_mode);
        return true;
      }
    }
  }
  if (!Resuelve(ruta)) return false;
  if (existe_ && !por_enlace_) {
    // What is checked is what was opened.
    viejo_ = AbreEn(carpeta_, nombre_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (viejo_ < 0 || ConsultaAbierto(viejo_, &previo_) != 0) return Falla();
  }
  // A rename would split a hard link, could not replace a device, and
  // would overrule a file the user may not write.
  if (existe_ && (!S_ISREG(previo_.st_mode) || previo_.st_nlink > 1)) {
    return AbreEnSitio();
  }
  if (existe_ && AccesoEn(carpeta_, nombre_.c_str(), W_OK) != 0) {
    if (errno == EACCES || errno == EROFS || errno == ETXTBSY) {
      return AbreEnSitio();
    }
    return Falla();
  }
  if (AbreTemporal()) return true;
  if (SePuedeEnSitio(errno)) return AbreEnSitio();
  return Falla();
}

bool Escritor::AbreEnSitio() {
  en_sitio_ = true;
  // O_NONBLOCK only for the open (a FIFO without a reader is refused
  // instead of waited for); writes block as usual.  A file that did not
  // exist is made anew (O_EXCL), a link never followed here.
  int fd;
  if (!existe_) {
    fd = AbreEn(carpeta_, nombre_.c_str(),
                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  } else {
    const int comun = (por_enlace_ ? 0 : O_NOFOLLOW) | O_NONBLOCK | O_CLOEXEC;
    const bool regular = S_ISREG(previo_.st_mode);
    fd = AbreEn(carpeta_, nombre_.c_str(),
                (regular ? O_RDWR : O_WRONLY) | comun);
    // A regular file this user may write but not read: written over without
    // a copy to write back.
    if (fd < 0 && regular && errno == EACCES) {
      fd = AbreEn(carpeta_, nombre_.c_str(), O_WRONLY | comun);
    } else if (regular) {
      copia_ = fd >= 0;
    }
  }
  if (fd < 0) return Falla();
  fd_ = fd;
  struct stat st;
  int banderas = Control(fd, F_GETFL);
  if (ConsultaAbierto(fd, &st) != 0 || banderas < 0 ||
      Control(fd, F_SETFL, banderas & ~O_NONBLOCK) != 0) {
    Falla();
    Suelta();
    return false;
  }
  if (existe_ && IdentidadDe(st) != IdentidadDe(previo_)) {
    errno = EAGAIN;  // replaced since it was looked at
    Falla();
    Suelta();
    return false;
  }
  regular_ = S_ISREG(st.st_mode);
  reservado_ = regular_ ? int64_t(st.st_size) : 0;
  if (copia_) {
    try {
      viejos_.resize(size_t(st.st_size));
    } catch (const std::bad_alloc&) {
      errno = ENOMEM;
      Falla();
      Suelta();
      return false;
    }
    ssize_t n = LeeDesde(fd, viejos_.data(), viejos_.size(), 0);
    if (n < 0) {
      Falla();
      Suelta();
      return false;
    }
    viejos_.resize(size_t(n));
  }
  return true;
}

// The new file takes the old one's owner, permission bits and extended
// attributes; when one of them cannot be given, the caller writes in place
// instead (errno tells why).
bool Escritor::AbreTemporal() {
  std::string nombre;
  int fd = CreaTemporalEn(carpeta_, nombre_, &nombre);
  if (fd < 0) return false;
  bool bien = true;
  if (existe_) {
    struct stat st;
    bien = ConsultaAbierto(fd, &st) == 0;
    if (bien && (st.st_uid != previo_.st_uid || st.st_gid != previo_.st_gid)) {
      bien = CambiaDueno(fd, previo_.st_uid, previo_.st_gid) == 0;
    }
  }
  mode_t permisos = existe_ ? previo_.st_mode & 07777 : PermisosNuevos();
  bien = bien && CambiaPermisos(fd, permisos) == 0;
  if (bien && existe_) {
    int leido = AbreEn(carpeta_, nombre_.c_str(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    bien = leido >= 0;
    if (bien) {
      struct stat st;
      bien = ConsultaAbierto(leido, &st) == 0;
      if (bien && IdentidadDe(st) != IdentidadDe(previo_)) {
        errno = EAGAIN;  // replaced since it was looked at
        bien = false;
      }
      bien = bien && CopiaAtributos(leido, fd);
      Descarta(leido);
    }
  }
  if (!bien) {
    int err = errno;
    BorraEn(carpeta_, nombre.c_str());
    platform::Cierra(fd);
    errno = err == 0 ? EPERM : err;
    return false;
  }
  fd_ = fd;
  regular_ = true;
  temporal_ = nombre;
  return true;
}

// Every extended attribute of `desde` set on `hacia`: the ACL
// (system.posix_acl_access and the default ACL of a folder), the security
// label, user.* and trusted.* where this user may read them.  False, with
// errno, when one cannot be read or set.
bool Escritor::CopiaAtributos(int desde, int hacia) {
  std::string nombres;
  if (!ListaAtributos(desde, &nombres)) return false;
  for (size_t i = 0; i < nombres.size();) {
    const char* nombre = nombres.c_str() + i;
    i += std::strlen(nombre) + 1;
    if (nombre[0] == '\0' || !SeCopia(nombre)) continue;
    std::string valor;
    if (!LeeAtributo(desde, nombre, &valor)) return false;
    std::string ya;
    // The new file may have been given the same value already (a label
    // from its folder's rules).
    if (LeeAtributo(hacia, nombre, &ya) && ya == valor) continue;
    if (PoneAtributo(hacia, nombre, valor) != 0) return false;
  }
  return true;
}

void Escritor::Escribe(const char* datos, size_t n) {
  if (fd_ < 0 || error_ || n == 0) return;
  if (buf_.size() + n > kBloque) {
    if (!Vacia()) {
      error_ = true;
      Falla();
      return;
    }
    if (n >= kBloque) {
      error_ = !Pone(datos, n);
      if (error_) Falla();
      return;
    }
  }
  buf_.insert(buf_.end(), datos, datos + n);
}

bool Escritor::Vacia() {
  bool bien = Pone(buf_.data(), buf_.size());
  buf_.clear();
  return bien;
}

// Writes in stretches of kTramoDisco and has the disk start on each one at
// once (sync_file_range only starts the writing and waits for nothing), so
// that the copy into the page cache and the disk's work overlap instead of
// the whole wait falling on Termina's fsync.  Only a hint: its failure
// changes nothing, and the fsync still decides the result.  In place, the
// blocks for a stretch that grows the file are reserved before it is
// written, so that a full disk is met before any old byte is overwritten
// by a stretch that cannot be finished.
bool Escritor::Pone(const char* datos, size_t n) {
  while (n > 0) {
    size_t trozo = std::min(n, size_t(kTramoDisco));
    if (en_sitio_ && regular_ && escritos_ + int64_t(trozo) > reservado_) {
      // Reserved up to the end of the whole text where possible: once.
      const int64_t hasta = escritos_ + int64_t(n) + int64_t(buf_.size());
      if (Reserva(fd_, off_t(reservado_), off_t(hasta - reservado_)) == 0) {
        reservado_ = hasta;
      } else if (errno == EOPNOTSUPP || errno == ENOSYS) {
        reservado_ = INT64_MAX;  // nothing to reserve with
      } else {
        return false;
      }
    }
    if (!EscribeTodo(fd_, datos, trozo)) return false;
    datos += trozo;
    n -= trozo;
    escritos_ += int64_t(trozo);
    if (sincroniza_ && regular_ && escritos_ - avisados_ >= kTramoDisco) {
      AvisaDisco(fd_, avisados_, escritos_ - avisados_);
      avisados_ = escritos_;
    }
  }
  return true;
}

// In place: the old bytes back, at their places and length.  Best effort:
// a failure here cannot be mended.
void Escritor::Restaura() {
  if (!en_sitio_ || !regular_ || fd_ < 0 || prestado_) return;
  const int err = errno;
  if (copia_) {
    if (Posiciona(fd_, 0, SEEK_SET) == 0) {
      EscribeTodo(fd_, viejos_.data(), viejos_.size());
    }
    Trunca(fd_, off_t(viejos_.size()));
  } else if (existe_) {
    Trunca(fd_, previo_.st_size);
  }
  if (!existe_) Trunca(fd_, 0);
  if (sincroniza_) Sincroniza(fd_);
  errno = err;
}

bool Escritor::Termina() {
  if (fd_ < 0) return false;
  bool bien = !error_ && Vacia();
  // In place, the file is cut to the new text's length last.
  if (bien && en_sitio_ && regular_ && !prestado_ &&
      (existe_ ? int64_t(previo_.st_size) : 0) > escritos_ &&
      Trunca(fd_, off_t(escritos_)) != 0) {
    bien = false;
  }
  if (bien && regular_ && sincroniza_ && Sincroniza(fd_) != 0) bien = false;
  if (!bien) {
    Falla();
    Restaura();
  }
  if (bien && !prestado_) ConsultaAbierto(fd_, &resultado_);
  // In place, a close that fails after the sync has made the new bytes
  // durable changes nothing (the old bytes could not be written back any
  // more); elsewhere it fails the save.
  if (!prestado_ && platform::Cierra(fd_) != 0 && bien &&
      !(en_sitio_ && regular_ && sincroniza_)) {
    bien = Falla();
  }
  fd_ = -1;
  prestado_ = false;
  if (!temporal_.empty()) {
    // The target is checked again right before the rename: a file put in
    // its place since it was opened is not overwritten.
    struct stat ahora;
    if (bien && existe_ &&
        (ConsultaEn(carpeta_, nombre_.c_str(), &ahora, AT_SYMLINK_NOFOLLOW) !=
             0 ||
         IdentidadDe(ahora) != IdentidadDe(previo_))) {
      errno = EAGAIN;
      bien = Falla();
    }
    if (bien && RenombraEn(carpeta_, temporal_.c_str(), nombre_.c_str()) != 0) {
      bien = Falla();
    }
    if (bien) {
      if (sincroniza_) SincronizaAbierto(carpeta_);
      // The rename changed the file's change time: its status as it is now.
      if (ConsultaEn(carpeta_, nombre_.c_str(), &resultado_,
                     AT_SYMLINK_NOFOLLOW) != 0) {
        resultado_ = {};
      }
    } else {
      BorraEn(carpeta_, temporal_.c_str());
    }
    temporal_.clear();
  }
  Suelta();
  return bien;
}

// Closes every descriptor of the save (not a borrowed one) and forgets it.
void Escritor::Suelta() {
  if (fd_ >= 0 && !prestado_) platform::Cierra(fd_);
  fd_ = -1;
  prestado_ = false;
  if (viejo_ >= 0) Descarta(viejo_);
  viejo_ = -1;
  if (carpeta_ >= 0) Descarta(carpeta_);
  carpeta_ = -1;
}

void Escritor::Abandona() {
  if (fd_ >= 0 && en_sitio_ && escritos_ > 0) Restaura();
  if (!temporal_.empty() && carpeta_ >= 0) {
    BorraEn(carpeta_, temporal_.c_str());
  }
  temporal_.clear();
  Suelta();
  buf_.clear();
  viejos_.clear();
  viejos_.shrink_to_fit();
  en_sitio_ = copia_ = existe_ = por_enlace_ = false;
  nombre_.clear();
  reservado_ = 0;
}

}  // namespace platform
