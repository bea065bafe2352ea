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

#include "platform/respaldos.h"
#include "platform/restos.h"

namespace platform {

mode_t PermisosNuevos() { return 0666 & ~Mascara(); }

bool LeeModo(const char* texto, mode_t* modo, std::string* motivo) {
  const size_t n = std::strlen(texto);
  mode_t m = 0;
  bool bien = n >= 1 && n <= 4;
  for (size_t i = 0; bien && i < n; ++i) {
    bien = texto[i] >= '0' && texto[i] <= '7';
    m = m * 8 + mode_t(texto[i] - '0');
  }
  if (!bien || m > 0777) {
    *motivo = std::string("the mode '") + texto +
              "' is not 1 to 4 octal digits of at most 0777 (0440, 644)";
    return false;
  }
  *modo = m;
  return true;
}

namespace {

// A user or group id written as a number; false for anything else.
bool Id(const std::string& s, unsigned long* id) {
  if (s.empty() || s.size() > 10) return false;
  unsigned long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + unsigned(c - '0');
  }
  if (v >= 0xFFFFFFFFul) return false;  // -1 means "not changed"
  *id = v;
  return true;
}

}  // namespace

bool LeeDueno(const char* texto, uid_t* dueno, gid_t* grupo,
              std::string* motivo) {
  const std::string t = texto;
  const size_t dos = t.find(':');
  const std::string u = t.substr(0, dos);
  const std::string g = dos == std::string::npos ? "" : t.substr(dos + 1);
  *dueno = uid_t(-1);
  *grupo = gid_t(-1);
  if (u.empty() && g.empty()) {
    *motivo = "the owner '" + t + "' names no user and no group (user:group)";
    return false;
  }
  unsigned long id = 0;
  gid_t primero = 0;
  if (!u.empty() && Id(u, &id)) {
    *dueno = uid_t(id);
  } else if (!u.empty() && !BuscaUsuario(u.c_str(), dueno, &primero)) {
    *motivo = "the owner '" + t + "': " +
              (errno != 0 ? ErrorSistema::Ahora().Texto()
                          : "no user " + u + " on this system");
    return false;
  }
  if (!g.empty() && Id(g, &id)) {
    *grupo = gid_t(id);
  } else if (!g.empty() && !BuscaGrupo(g.c_str(), grupo)) {
    *motivo = "the owner '" + t + "': " +
              (errno != 0 ? ErrorSistema::Ahora().Texto()
                          : "no group " + g + " on this system");
    return false;
  }
  return true;
}

namespace {

// A temporary file that cannot be made for one of these reasons may still
// be written in place; any other reason (a missing directory, a full disk)
// fails the save.
bool SePuedeEnSitio(int err) {
  return err == EACCES || err == EPERM || err == EROFS || err == ENAMETOOLONG ||
         err == EEXIST;
}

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

constexpr const char* kEnlaceAjeno =
    "it is a link of another user's in a folder anyone may write";

// Opens `ruta` for reading as AbreRegular does, but follows a link at its
// last part only where the kernel's rule for sticky folders allows it,
// whatever fs.protected_symlinks says; `*ajeno` tells a link so refused
// (errno EACCES).  The first open does not follow a link, so a file put in
// the link's place after the look is never reached through it.
int AbreSinEnlaceAjeno(const std::string& ruta, struct stat* st, bool* ajeno) {
  *ajeno = false;
  int fd = AbreRegular(ruta.c_str(), st, false, false);
  if (fd >= 0 || errno != ELOOP) return fd;
  struct stat enlace, carpeta;
  if (ConsultaEnlace(ruta.c_str(), &enlace) != 0) return -1;
  if (S_ISLNK(enlace.st_mode)) {
    if (Consulta(Parte(ruta).carpeta.c_str(), &carpeta) != 0) return -1;
    if (EnlaceAjeno(carpeta, enlace)) {
      *ajeno = true;
      errno = EACCES;
      return -1;
    }
  }
  return AbreRegular(ruta.c_str(), st);
}

}  // namespace

std::string RutaSistema(const char* ruta) {
  std::string r = ruta;
  std::replace(r.begin(), r.end(), '\\', '/');
  return r;
}

// --- Lector ---------------------------------------------------------------

Lector::~Lector() { Cierra(); }

namespace {

constexpr int64_t kSegundo = 1000000000;
// The pause between two tries of a lock that is held: short at first, so
// that a lock held for a moment (another run's save) costs this run
// little, then longer, so that a long wait costs little processor time.
constexpr int64_t kPausaPrimera = kSegundo / 1000;
constexpr int64_t kPausaMayor = kSegundo / 50;

// Errno values of a file system that has no locks.
bool SinCerrojos(int err) {
  return err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS || err == EINVAL;
}

}  // namespace

// The lock is tried without blocking and tried again after a pause until
// it is taken or the limit comes: a wait measured by a clock, not by the
// kernel's queue, so that it ends when it should and says why.
Lector::Turno Lector::EsperaTurno(const Espera& e, int64_t inicio,
                                  bool* avisado) {
  const int64_t limite = std::max<int64_t>(e.plazo, 0) * kSegundo;
  int64_t pausa = kPausaPrimera;
  for (;;) {
    if (IntentaBloquear(fd_, e.compartido) == 0) return Turno::kTomado;
    if (errno != EWOULDBLOCK) {
      return SinCerrojos(errno) ? Turno::kSinCerrojos : Turno::kError;
    }
    const int64_t pasado = Monotono() - inicio;
    if (!*avisado && pasado >= kSegundo) {
      *avisado = true;
      if (e.aviso) e.aviso();
    }
    if (pasado >= limite) return Turno::kAgotado;
    int64_t resto = limite - pasado;
    if (!*avisado) resto = std::min(resto, kSegundo - pasado);
    Duerme(std::min(pausa, resto));
    pausa = std::min(pausa * 2, kPausaMayor);
  }
}

bool Lector::Abre(const std::string& ruta, const Espera* espera) {
  Cierra();
  error_ = {};
  const int64_t inicio = espera != nullptr ? Monotono() : 0;
  bool avisado = false;
  bool situado = false;  // enlace_ already known from the look under the lock
  for (int vuelta = 0;; ++vuelta) {
    bool ajeno = false;
    fd_ = AbreSinEnlaceAjeno(ruta, &estado_, &ajeno);
    if (fd_ < 0) {
      Falla();
      if (ajeno) error_.motivo = kEnlaceAjeno;
      return false;
    }
    if (espera == nullptr) break;
    const Turno turno = EsperaTurno(*espera, inicio, &avisado);
    if (turno == Turno::kSinCerrojos) break;  // read unlocked
    if (turno != Turno::kTomado) {
      if (turno == Turno::kAgotado) errno = EWOULDBLOCK;
      Falla();
      if (turno == Turno::kAgotado) error_.motivo = "locked by another process";
      Cierra();
      return false;
    }
    bloqueado_ = true;
    struct stat ahora;
    if (ConsultaAbierto(fd_, &estado_) != 0) {
      Falla();
      Cierra();
      return false;
    }
    // One look at the path tells both whether it still names the locked
    // file and whether its last part is a link (followed only when it is).
    enlace_ = false;
    int visto = ConsultaEnlace(ruta.c_str(), &ahora);
    if (visto == 0 && S_ISLNK(ahora.st_mode)) {
      enlace_ = true;
      visto = Consulta(ruta.c_str(), &ahora);
    }
    if (visto == 0) {
      if (IdentidadDe(ahora) == IdentidadDe(estado_)) {
        situado = true;
        break;
      }
    } else if (errno != ENOENT) {
      Falla();
      Cierra();
      return false;
    }
    Cierra();
    // The file was replaced while this run waited for its lock: as a rule
    // by the run that held the lock and saved, which is progress, so the
    // new file is opened and waited for in turn.  Something that replaces
    // it on and on is stopped by the same limit as a lock held on and on;
    // one replacement is followed even when there is no time to wait.
    if (vuelta > 0 &&
        Monotono() - inicio >= std::max<int64_t>(espera->plazo, 0) * kSegundo) {
      errno = EAGAIN;
      Falla();
      error_.motivo = "replaced again and again while waiting for its lock";
      return false;
    }
  }
  if (espera != nullptr && !Situa(ruta, situado)) {
    Cierra();
    return false;
  }
  tamano_ = estado_.st_size;
  leido_ = 0;
  return true;
}

bool Lector::AbreDescriptor(int fd) {
  Cierra();
  error_ = {};
  fd_ = fd;
  if (ConsultaAbierto(fd_, &estado_) != 0) {
    Falla();
    Cierra();
    return false;
  }
  if (!S_ISREG(estado_.st_mode)) {
    errno = EINVAL;
    Falla();
    Cierra();
    return false;
  }
  tamano_ = estado_.st_size;
  leido_ = 0;
  return true;
}

// Where the file stands, for a save over it: whether the path's last part
// is a link (unless the look under the lock already told it), and the
// current directory that a relative path starts from (none for a path
// from the root).
bool Lector::Situa(const std::string& ruta, bool enlace_conocido) {
  struct stat st;
  if (!enlace_conocido) {
    if (ConsultaEnlace(ruta.c_str(), &st) != 0) return Falla();
    enlace_ = S_ISLNK(st.st_mode);
  }
  directorio_ = {};
  if (!ruta.empty() && ruta[0] == '/') return true;
  if (Consulta(".", &st) != 0) return Falla();
  directorio_ = IdentidadDe(st);
  return true;
}

bool Huella::Igual(const struct stat& st) const {
  return IdentidadDe(st) == id && st.st_size == tamano &&
         st.st_mtim.tv_sec == modificado.tv_sec &&
         st.st_mtim.tv_nsec == modificado.tv_nsec &&
         st.st_ctim.tv_sec == cambiado.tv_sec &&
         st.st_ctim.tv_nsec == cambiado.tv_nsec;
}

namespace {

Huella HuellaDe(const struct stat& st, bool enlace) {
  return {IdentidadDe(st), st.st_size, st.st_mtim, st.st_ctim, enlace};
}

}  // namespace

void Lector::Cede(const std::string& ruta, Cerrojo* c) {
  c->Olvida();
  c->fd_ = bloqueado_ ? fd_ : -1;
  c->conocido_ = true;
  c->ruta_ = ruta;
  c->directorio_ = directorio_;
  // A save may follow a link at the path's last part only if one was there
  // when the file was loaded.
  c->estado_ = estado_;
  c->enlace_ = enlace_;
  if (!bloqueado_ && fd_ >= 0) platform::Cierra(fd_);
  fd_ = -1;
  bloqueado_ = false;
  tamano_ = 0;
}

// --- Cerrojo --------------------------------------------------------------

Cerrojo::Visto Cerrojo::Mira(const std::string& ruta, bool* mismo_sitio,
                             struct stat* visto, bool* hay_visto) const {
  if (mismo_sitio != nullptr) *mismo_sitio = false;
  if (hay_visto != nullptr) *hay_visto = false;
  if (!conocido_) return Visto::kOtro;
  // A relative path names the loaded file's place only from the directory
  // it was loaded from (unknown, after a failed look, is taken as it).
  struct stat st;
  const bool misma_ruta = ruta == ruta_ && (ruta.empty() || ruta[0] == '/' ||
                                            Consulta(".", &st) != 0 ||
                                            IdentidadDe(st) == directorio_);
  if (mismo_sitio != nullptr) *mismo_sitio = misma_ruta;
  if (Consulta(ruta.c_str(), &st) != 0) {
    return misma_ruta ? Visto::kCambiado : Visto::kOtro;
  }
  if (visto != nullptr && hay_visto != nullptr) {
    *visto = st;
    *hay_visto = true;
  }
  if (IdentidadDe(st) != IdentidadDe(estado_)) {
    return misma_ruta ? Visto::kCambiado : Visto::kOtro;
  }
  return Cargado().Igual(st) ? Visto::kComoCargado : Visto::kCambiado;
}

Huella Cerrojo::Cargado() const { return HuellaDe(estado_, enlace_); }

void Cerrojo::Guardado(const struct stat& st) { estado_ = st; }

void Cerrojo::Suelta(Cierres* luego) {
  if (fd_ >= 0 && luego != nullptr) {
    Desbloquea(fd_);
    luego->Entrega(fd_);
  } else if (fd_ >= 0) {
    Descarta(fd_);  // closing it releases the lock
  }
  fd_ = -1;
}

void Cerrojo::Retoma(const Recuerdo& r) {
  Olvida();
  conocido_ = r.conocido;
  ruta_ = r.ruta;
  directorio_ = r.directorio;
  estado_ = r.estado;
  enlace_ = r.enlace;
}

void Cerrojo::Olvida() {
  Suelta();
  conocido_ = false;
  ruta_.clear();
  directorio_ = {};
  estado_ = {};
  enlace_ = false;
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
    const int64_t pedido = max - total;
    ssize_t k = platform::Lee(fd_, destino + total, size_t(pedido));
    if (k < 0) return Falla();
    if (k == 0) break;
    total += k;
    leido_ += k;
    // A regular file ends where its size does; a /proc file reports 0
    // and is read until a read returns nothing.
    if (k < pedido && tamano_ > 0 && leido_ == tamano_ &&
        S_ISREG(estado_.st_mode)) {
      break;
    }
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

bool Escritor::Falla(int numero, const char* motivo) {
  errno = numero;
  if (error_sistema_.numero == 0) error_sistema_ = {numero, motivo};
  return false;
}

// `st` (the target looked at again) is still the file the save found, and,
// over the loaded file, still that file as it was loaded.
bool Escritor::SigueSiendo(const struct stat& st) {
  const bool igual = con_cargado_ ? cargado_.Igual(st)
                                  : IdentidadDe(st) == IdentidadDe(previo_);
  return igual || Reemplazado();
}

// The target was replaced (or, over the loaded file, changed) since the
// save looked at it.
bool Escritor::Reemplazado() {
  return con_cargado_ ? Falla(ESTALE, kCambiadoEnDisco)
                      : Falla(EAGAIN, nullptr);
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
  ruta_carpeta_ = dir;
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
      previo_ = st;
      return true;
    }
    // A link put in the place of the loaded file since the load.
    if (paso == 0 && con_cargado_ && !cargado_.enlace) {
      return Falla(ESTALE, kCambiadoEnDisco);
    }
    struct stat dir;
    if (ConsultaAbierto(carpeta_, &dir) != 0) return Falla();
    if (EnlaceAjeno(dir, st)) {
      return Falla(EACCES, kEnlaceAjeno);
    }
    // The kernel follows the link or refuses to (EACCES under
    // fs.protected_symlinks, ELOOP); a link to nothing yet (ENOENT) names
    // the file that the save creates.
    int t = SenalaEn(carpeta_, base.c_str(), true);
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
    if (texto[0] == '/') {
      ruta_carpeta_ = otra;
      carpeta_movida_ = true;
    } else if (texto.find('/') != std::string::npos) {
      ruta_carpeta_ = EnCarpeta(otra);
      carpeta_movida_ = true;
    }
  }
  errno = ELOOP;
  return Falla();
}

bool Escritor::Abre(const std::string& ruta, const std::vector<Propio>& propios,
                    const Huella* cargado, const struct stat* visto) {
  Abandona();
  error_ = false;
  error_sistema_ = {};
  quitados_.clear();
  con_cargado_ = cargado != nullptr;
  if (cargado != nullptr) cargado_ = *cargado;
  escritos_ = avisados_ = 0;
  buf_.clear();
  buf_.reserve(kBloque);
  if (ruta.empty()) return false;

  struct stat st;
  if (!propios.empty() &&
      (visto != nullptr ? (st = *visto, true)
                        : Consulta(ruta.c_str(), &st) == 0)) {
    for (const Propio& p : propios) {
      if (p.fd >= 0 && p.id == IdentidadDe(st)) {
        fd_ = p.fd;
        prestado_ = true;
        regular_ = S_ISREG(st.st_mode);
        return true;
      }
    }
  }
  ruta_ = ruta;
  if (!Resuelve(ruta)) return false;
  // What is checked is what was opened.  A staged save keeps no
  // descriptor of the old file (its last look and its backup go by name),
  // so the look in the folder that found the target serves it.
  if (existe_ && !por_enlace_ && !escalonado_) {
    viejo_ = SenalaEn(carpeta_, nombre_.c_str());
    if (viejo_ < 0 || ConsultaAbierto(viejo_, &previo_) != 0) return Falla();
  }
  if (con_cargado_ && (!existe_ || !cargado_.Igual(previo_))) {
    return Falla(ESTALE, kCambiadoEnDisco);
  }
  // One look at the open folder serves both its identity (which the
  // descriptor fixes) and the hard-link rule (its mode, looked at after
  // the target was opened, as that rule needs).
  struct stat dir;
  if ((escalonado_ || existe_) && ConsultaAbierto(carpeta_, &dir) != 0) {
    return Falla();
  }
  if (escalonado_) id_carpeta_ = IdentidadDe(dir);
  if (existe_) {
    if (EnlaceDuroAjeno(dir, previo_)) {
      return Falla(EACCES,
                   "it has other hard links in a folder anyone may write");
    }
    if (restos_ != nullptr) Barre(IdentidadDe(dir));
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
  if (acceso_fallido_) return false;
  if (SePuedeEnSitio(errno)) return AbreEnSitio();
  return Falla();
}

// The leftovers of stopped runs for the target's name removed (see
// LimpiaRestos): what is opened is checked, and its name removed only
// while it is still that file and its lock is held here.
void Escritor::Barre(Identidad carpeta) {
  std::vector<std::string> nombres;
  if (!restos_->Toma(carpeta_, carpeta, nombre_, &nombres)) return;
  for (const std::string& n : nombres) {
    const int fd = AbreEn(carpeta_, n.c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st, ahora;
    if (ConsultaAbierto(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        EsDelUsuario(st) && IntentaBloquear(fd) == 0 &&
        MiraEn(carpeta_, n.c_str(), &ahora) == 0 &&
        IdentidadDe(ahora) == IdentidadDe(st) &&
        BorraEn(carpeta_, n.c_str()) == 0) {
      quitados_.push_back(n);
    }
    Descarta(fd);
  }
}

bool Escritor::AbreEnSitio() {
  if (escalonado_) return Espera();
  en_sitio_ = true;
  // O_NONBLOCK only for the open (a FIFO without a reader is refused
  // instead of waited for); writes block as usual.  A file that did not
  // exist is made anew (O_EXCL), a link never followed here.
  // A file made from a model is made with no more than the model's bits
  // for its owner and for others, and none for its group (which also
  // masks any ACL it takes from its folder), so that it is never more open
  // than the model, whatever of the model it can be given later.
  int fd;
  if (!existe_) {
    // Bits asked for are given later: it is made open to its owner alone.
    fd = AbreEn(carpeta_, nombre_.c_str(),
                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                acceso_.Dado() ? 0600
                : hay_modelo_  ? modelo_.st_mode & 0707
                               : 0666);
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
  // A link put in the target's place since it was looked at.
  if (fd < 0 && existe_ && errno == ELOOP && !por_enlace_) {
    return Reemplazado();
  }
  if (fd < 0) return Falla();
  fd_ = fd;
  // A failure from here on leaves the target as it was: a file made here
  // is removed again.
  auto falla = [&](const ErrorSistema* motivo = nullptr) {
    Falla();
    if (motivo != nullptr) error_sistema_ = *motivo;
    if (!existe_) BorraEn(carpeta_, nombre_.c_str());
    Suelta();
    return false;
  };
  struct stat st;
  int banderas = Control(fd, F_GETFL);
  if (ConsultaAbierto(fd, &st) != 0 || banderas < 0 ||
      Control(fd, F_SETFL, banderas & ~O_NONBLOCK) != 0) {
    return falla();
  }
  if (existe_ && !SigueSiendo(st)) {
    Suelta();
    return false;
  }
  regular_ = S_ISREG(st.st_mode);
  reservado_ = regular_ ? int64_t(st.st_size) : 0;
  if (!existe_ && hay_modelo_ && !DaModelo(fd, false)) return falla();
  if (!existe_ && acceso_.Dado() && !DaAcceso(fd)) {
    const ErrorSistema motivo = error_sistema_;
    error_sistema_ = {};
    return falla(&motivo);
  }
  if (copia_) {
    try {
      viejos_.resize(size_t(st.st_size));
    } catch (const std::bad_alloc&) {
      errno = ENOMEM;
      return falla();
    }
    ssize_t n = LeeDesde(fd, viejos_.data(), viejos_.size(), 0);
    if (n < 0) return falla();
    viejos_.resize(size_t(n));
  }
  if (!regular_) return true;
  // With a check, the room is reserved once the check has accepted the
  // text (Valida): the reservation changes the file's times, which a save
  // given up leaves as they were.
  if (comprobador_ != nullptr || ReservaTodo()) return true;
  if (!existe_) BorraEn(carpeta_, nombre_.c_str());
  QuitaRespaldo();
  Suelta();
  return false;
}

// The room for the whole new text, before its first byte: a full disk
// then fails the save with nothing changed.  Without the old bytes to
// write back, a write that could not be finished would leave the file
// damaged, so it is not begun without that room (a text of no bytes needs
// none: the file is only cut).  False with the reason kept.
bool Escritor::ReservaTodo() {
  const bool sin_copia = existe_ && !copia_;
  // The reservation changes the file's times: the last look at the loaded
  // file comes before it.
  if (total_ > 0 && !Toca()) return false;
  if (total_ > 0) {
    if (Reserva(fd_, 0, off_t(total_)) == 0) {
      reservado_ = std::max(reservado_, total_);
    } else if (sin_copia || (errno != EOPNOTSUPP && errno != ENOSYS)) {
      if (errno != EOPNOTSUPP && errno != ENOSYS) return Falla();
      return Falla(errno,
                   "it cannot be read, and its file system cannot reserve "
                   "room for the new text");
    }
  } else if (sin_copia && total_ < 0) {
    return Falla(EACCES,
                 "it cannot be read, and the new text's size is not known");
  }
  return true;
}

// The new file takes the old one's owner, permission bits and extended
// attributes; when one of them cannot be given, the caller writes in place
// instead (errno tells why).
bool Escritor::AbreTemporal() {
  std::string nombre;
  // Where no unnamed file can be made, a named one is.
  int fd = sin_nombre_ ? CreaSinNombreEn(carpeta_) : -1;
  const bool anonimo = fd >= 0;
  if (!anonimo) fd = CreaTemporalEn(carpeta_, nombre_, &nombre);
  if (fd < 0) return false;
  // A named one is locked while it is written, so that another run taking
  // it for a stopped run's leftover leaves it (see LimpiaRestos); a file
  // system without locks has none to take.
  bool bien = anonimo || IntentaBloquear(fd) == 0 || SinCerrojos(errno);
  id_nuevo_ = {};
  if (bien && existe_) {
    struct stat st;
    bien = ConsultaAbierto(fd, &st) == 0;
    if (bien) id_nuevo_ = IdentidadDe(st);
    if (bien && (st.st_uid != previo_.st_uid || st.st_gid != previo_.st_gid)) {
      bien = CambiaDueno(fd, previo_.st_uid, previo_.st_gid) == 0;
    }
  }
  if (!existe_ && hay_modelo_) {
    // Whatever kept the model's attributes or bits from the temporary
    // file, the file made in place gets what can be given.
    if (bien) {
      bien = DaModelo(fd, true);
      if (!bien) errno = EPERM;
    }
  } else {
    // Bits asked for come after the owner (DaAcceso); until then the file
    // is open to its owner alone.
    mode_t permisos = existe_            ? previo_.st_mode & 07777
                      : acceso_.con_modo ? acceso_.modo & 0700
                                         : PermisosNuevos();
    bien = bien && CambiaPermisos(fd, permisos) == 0;
  }
  if (bien && existe_ && hay_modelo_ && modelo_fd_ >= 0 &&
      IdentidadDe(modelo_) == IdentidadDe(previo_)) {
    // The loaded file's own descriptor reads its attributes: the target
    // was just found to be that file, and the last look before the rename
    // checks it again.
    bien = CopiaAtributos(modelo_fd_, fd);
  } else if (bien && existe_) {
    int leido = AbreEn(carpeta_, nombre_.c_str(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    bien = leido >= 0;
    // A link or nothing in the target's place since it was looked at.
    if (!bien && (errno == ELOOP || errno == ENOENT)) Reemplazado();
    if (bien) {
      struct stat st;
      bien = ConsultaAbierto(leido, &st) == 0 && SigueSiendo(st) &&
             CopiaAtributos(leido, fd);
      Descarta(leido);
    }
  }
  if (bien && !existe_ && acceso_.Dado() && !DaAcceso(fd)) {
    bien = false;
    acceso_fallido_ = true;
  }
  if (!bien) {
    int err = errno;
    if (!anonimo) BorraEn(carpeta_, nombre.c_str());
    platform::Cierra(fd);
    errno = err == 0 ? EPERM : err;
    return false;
  }
  fd_ = fd;
  regular_ = true;
  temporal_ = nombre;
  if (anonimo) anonimo_ = fd;
  return true;
}

// The new file `fd` made like the model, as Modelo tells.  `entero`: all
// of its attributes and bits or nothing (false, with errno).  Otherwise,
// for a file made with no group bits (AbreEnSitio), what can be given is:
// without the model's attributes the group bits stay off, and where the
// bits cannot be set the file keeps those it was made with.  The bits come
// last: setting an ACL sets them too, and a change of owner clears
// set-user-ID.
bool Escritor::DaModelo(int fd, bool entero) {
  struct stat st;
  if (ConsultaAbierto(fd, &st) != 0) return false;
  bool dueno = st.st_uid == modelo_.st_uid;
  bool grupo = st.st_gid == modelo_.st_gid;
  // An owner or group not given (EPERM for a runner who is not root, or
  // not in the group; a file system without owners) is not a failure: the
  // bits below are cut to match.
  if ((!dueno || !grupo) &&
      CambiaDueno(fd, modelo_.st_uid, modelo_.st_gid) == 0) {
    dueno = grupo = true;
  }
  // One of the runner's own groups may be given without the owner.
  if (!grupo && CambiaDueno(fd, uid_t(-1), modelo_.st_gid) == 0) grupo = true;
  mode_t permisos = modelo_.st_mode & 07777;
  if (!dueno) permisos &= ~mode_t(S_ISUID);
  if (!grupo || modelo_fd_ < 0) permisos &= ~mode_t(S_ISGID | 070);
  if (modelo_fd_ >= 0) {
    // An ACL the new file took from its folder's default ACL, where the
    // model has none, would open it to users the model is closed to.
    constexpr char kAcl[] = "system.posix_acl_access";
    std::string acl;
    bool dados = CopiaAtributos(modelo_fd_, fd);
    if (dados && !LeeAtributo(modelo_fd_, kAcl, &acl) &&
        (errno == ENODATA || errno == EOPNOTSUPP) &&
        LeeAtributo(fd, kAcl, &acl) && QuitaAtributo(fd, kAcl) != 0) {
      dados = false;
    }
    if (!dados && entero) return false;
    if (!dados) permisos &= ~mode_t(S_ISGID | 070);
  }
  if (CambiaPermisos(fd, permisos) == 0) return true;
  // Where the bits cannot be set, those the file was made with stand,
  // unless an ACL given to it has set the model's for another group.
  return !entero && (grupo || modelo_fd_ < 0);
}

// The bits and owner a script asked for, given to the new file `fd`: the
// owner first (a change of owner may clear bits), then the bits.  False
// with the reason kept: an owner only root may give says so.
bool Escritor::DaAcceso(int fd) {
  if ((acceso_.dueno != uid_t(-1) || acceso_.grupo != gid_t(-1)) &&
      CambiaDueno(fd, acceso_.dueno, acceso_.grupo) != 0) {
    if (errno == EPERM) {
      return Falla(EPERM,
                   "the owner asked for (OWNER) cannot be given: only root "
                   "may give a file to another user or group");
    }
    return Falla();
  }
  if (acceso_.con_modo && CambiaPermisos(fd, acceso_.modo) != 0) {
    return Falla();
  }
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
  // With a check, a save that writes no temporary file stages the new
  // text: none of it reaches the target before the check accepts it.
  if (comprobador_ != nullptr && temporal_.empty() && espera_fd_ < 0) {
    if (!Escenifica(datos, n)) {
      error_ = true;
      Falla();
    }
    return;
  }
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
  if (n > 0 && !Toca()) return false;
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
    if (!EscribeTodo(fd_, datos, trozo, regular_)) return false;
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

// Right before the first change to the file written in place (over the
// loaded file, the last look at it: another program may have rewritten it
// in place since it was opened).
bool Escritor::Toca() {
  if (tocado_ || !en_sitio_ || prestado_) return true;
  if (con_cargado_) {
    struct stat st;
    if (ConsultaAbierto(fd_, &st) != 0 || !SigueSiendo(st)) return Falla();
  }
  // In place, the old file is kept as NAME.~N~ here, right before the first
  // change to it.
  if (!Respalda()) return false;
  tocado_ = true;
  return true;
}

// In place: the old bytes back, at their places and length; false when
// they could not all be written back (a failure here cannot be mended).
// A file not yet touched is left alone: it may hold another program's
// change.
bool Escritor::Restaura() {
  if (!en_sitio_ || !regular_ || fd_ < 0 || prestado_ || !tocado_) return true;
  const int err = errno;
  bool bien = true;
  if (copia_) {
    bien = Posiciona(fd_, 0, SEEK_SET) == 0 &&
           EscribeTodo(fd_, viejos_.data(), viejos_.size());
    bien = Trunca(fd_, off_t(viejos_.size())) == 0 && bien;
  } else if (existe_) {
    bien = false;
    Trunca(fd_, previo_.st_size);
  }
  if (!existe_) bien = Trunca(fd_, 0) == 0 && bien;
  if (sincroniza_) bien = Sincroniza(fd_) == 0 && bien;
  errno = err;
  return bien;
}

// The last bytes written out; in place the file cut to the new text's
// length last, and synced with `sincroniza`.  On a failure the old bytes
// are written back.
bool Escritor::Remata(bool sincroniza) {
  bool bien = !error_ && Vacia();
  if (bien && en_sitio_ && regular_ && !prestado_ &&
      (existe_ ? int64_t(previo_.st_size) : 0) > escritos_ &&
      (!Toca() || Trunca(fd_, off_t(escritos_)) != 0)) {
    bien = false;
  }
  if (bien && regular_ && sincroniza && Sincroniza(fd_) != 0) bien = false;
  if (!bien) {
    Falla();
    Restaura();
  }
  return bien;
}

bool Escritor::Termina() { return Prepara(true) && Confirma(true); }

bool Escritor::Prepara(bool sincroniza_ahora) {
  if (fd_ < 0 || preparado_) return false;
  // The write buffer is not needed once the bytes are out: a staged save
  // holds only its names and status.
  auto listo = [&] {
    std::vector<char>().swap(buf_);
    preparado_ = true;
    return true;
  };
  if (espera_fd_ >= 0) {
    // Staged in place: the bytes wait in their unnamed file.
    const bool bien = !error_ && Vacia();
    fd_ = -1;
    if (!bien) Falla();
    if (!bien || !ValidaEspera()) {
      Abandona();
      return false;
    }
    comprobador_ = nullptr;  // checked: the commit writes them as they are
    modelo_fd_ = -1;
    return listo();
  }
  // In place the save is done here: it is synced now, whatever the caller
  // does with the folder.
  // The new text is checked here, complete, before any of it reaches the
  // target.
  bool bien = false;
  if (!error_ && !Valida()) {
    Restaura();
  } else {
    bien =
        Remata(sincroniza_ && (sincroniza_ahora || (en_sitio_ && !prestado_)));
  }
  comprobador_ = nullptr;
  // A temporary file's status is taken again after its rename; only its
  // identity is needed before, and its first look may have told it.
  if (bien && !prestado_ && (!PorRenombre() || id_nuevo_ == Identidad())) {
    ConsultaAbierto(fd_, &resultado_);
    id_nuevo_ = IdentidadDe(resultado_);
  }
  // In place, a close that fails after the sync has made the new bytes
  // durable changes nothing (the old bytes could not be written back any
  // more); elsewhere it fails the save.
  // An unnamed temporary file stays open until it is named: it would be
  // gone with its last descriptor.
  if (!prestado_ && fd_ != anonimo_ && platform::Cierra(fd_) != 0 && bien &&
      !(en_sitio_ && regular_ && sincroniza_)) {
    bien = Falla();
  }
  fd_ = -1;
  prestado_ = false;
  if (!bien) {
    Abandona();
    return false;
  }
  // A staged save keeps no descriptor of the old file: the last look
  // opens nothing, and the old version, when kept, is a link.
  if (escalonado_ && viejo_ >= 0) {
    Descarta(viejo_);
    viejo_ = -1;
  }
  // The model's descriptor is the caller's only until now: a staged
  // in-place save made at Confirma is made like a model without one.
  if (escalonado_) modelo_fd_ = -1;
  return listo();
}

bool Escritor::Confirma(bool sincroniza_carpeta) {
  if (!preparado_) return false;
  preparado_ = false;
  bool bien = true;
  if (espera_fd_ >= 0) {
    bien = EscribeEnEspera();
  } else if (PorRenombre()) {
    // The target is looked at once more right before the commit: a file
    // put in its place since it was opened is not overwritten.  A step
    // added to the save goes before the commit.
    bien = UltimaMirada() && Nombra() && Cambia();
    if (bien) {
      // The replaced file's last close may wait on the disk.
      if (cierres_ != nullptr && viejo_ >= 0) {
        cierres_->Entrega(viejo_);
        viejo_ = -1;
      }
      if (sincroniza_ && sincroniza_carpeta) SincronizaAbierto(carpeta_);
    } else {
      if (!viejo_nombre_.empty()) BorraEn(carpeta_, viejo_nombre_.c_str());
      viejo_nombre_.clear();
      QuitaTemporal();
    }
    temporal_.clear();
  }
  confirmado_ = bien;
  // A save that failed leaves no backup behind.  One made in a commit that
  // may still be undone (conserva_) is removed again by Deshaz.
  if (!bien) {
    QuitaRespaldo();
  } else if (!respaldo_nombre_.empty()) {
    respaldado_ = EnCarpeta(respaldo_nombre_);
    if (!conserva_) respaldo_nombre_.clear();  // it is the user's now
  }
  QuitaEscena();
  if (!bien || !conserva_) Suelta();
  return bien;
}

bool Escritor::UltimaMirada() {
  if (!existe_) return true;
  struct stat ahora;
  if (ConsultaEn(carpeta_, nombre_.c_str(), &ahora, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? Reemplazado() : Falla();
  }
  return SigueSiendo(ahora);
}

// The old version kept as a hard link in the target's folder, made through
// the folder's descriptor and checked to be the file the last look saw
// (the link changes that file's change time, so the look comes first).
bool Escritor::GuardaViejo() {
  if (!existe_) return true;
  if (EnlazaViejoEn(carpeta_, nombre_.c_str(), nombre_, &viejo_nombre_) != 0) {
    viejo_nombre_.clear();
    // A name gone, or replaced while the link was made (the file it named
    // then has no link left to add to): the target changed.
    return errno == ENOENT ? Reemplazado() : Falla();
  }
  struct stat st;
  if (ConsultaEn(carpeta_, viejo_nombre_.c_str(), &st, AT_SYMLINK_NOFOLLOW) !=
      0) {
    return Falla();
  }
  return IdentidadDe(st) == IdentidadDe(previo_) || Reemplazado();
}

// The unnamed temporary file given its name, right before its rename:
// the name lives no longer than a named temporary file's last step.
bool Escritor::Nombra() {
  if (anonimo_ < 0) return true;
  const bool bien = NombraEn(anonimo_, carpeta_, nombre_, &temporal_) == 0;
  if (bien) {
    // Kept for the commit, which locks the new file through it.
    nuevo_fd_ = anonimo_;
  } else {
    temporal_.clear();
    Descarta(anonimo_);
  }
  anonimo_ = -1;
  return bien || Falla();
}

// The new file put in the target's place.  Over a file that exists the
// two names are exchanged, so that at every instant each file has one name
// of its own: the target's name the new file, the temporary name the old
// one.  What then stands at each name is checked: the target's must be the
// file this save wrote (not one put at the temporary name since), the
// temporary one the file the last look saw (not one put in the target's
// place since); otherwise the names are exchanged back and the save fails.
// Only then is the old file kept (the backup, a strict run's old version)
// or let go.  Where the file system has no exchange, the rename of old is
// made and checked after.
bool Escritor::Cambia() {
  // The new file is locked before it takes the target's name, until the
  // commit is final: another run that loads the file in that instant
  // waits for it, instead of editing a file that is yet to be checked and
  // may be exchanged back (which would lose that run's save or this one).
  struct Cerrado {
    int fd;
    ~Cerrado() {
      if (fd < 0) return;
      Desbloquea(fd);
      Descarta(fd);
    }
  } nuevo{nuevo_fd_};
  nuevo_fd_ = -1;
  if (nuevo.fd < 0) {
    // A named temporary file, opened again: it must still be the save's.
    nuevo.fd = AbreEn(carpeta_, temporal_.c_str(),
                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (nuevo.fd < 0 && errno != ELOOP && errno != ENOENT) return Falla();
    if (nuevo.fd < 0 || ConsultaAbierto(nuevo.fd, &st) != 0 ||
        IdentidadDe(st) != id_nuevo_) {
      return Falla(EBUSY, kTemporalAjeno);
    }
  }
  if (IntentaBloquear(nuevo.fd) != 0) return Falla();
  if (!existe_) {
    // A file that appeared in the target's place meanwhile is not replaced.
    if (RenombraNuevoEn(carpeta_, temporal_.c_str(), nombre_.c_str()) != 0) {
      return errno == EEXIST ? Reemplazado() : Falla();
    }
    temporal_.clear();
    return MiraNuevo(false);
  }
  if (IntercambiaEn(carpeta_, temporal_.c_str(), nombre_.c_str()) != 0) {
    if (errno == ENOENT) return Reemplazado();
    if (errno != EINVAL && errno != ENOSYS) return Falla();
    // No exchange: the old order, the old file kept before the rename.
    if (!(!conserva_ || GuardaViejo()) || !Respalda()) return false;
    if (RenombraEn(carpeta_, temporal_.c_str(), nombre_.c_str()) != 0) {
      return Falla();
    }
    temporal_.clear();
    return MiraNuevo(true);
  }
  if (!MiraNuevo(false)) {
    if (!Devuelve()) error_sistema_ = {EBUSY, kTemporalAjenoPuesto};
    return false;
  }
  // The old file, at the temporary name now; a descriptor of it where a
  // backup links it, which is then made from what was checked.
  const bool respalda = QuiereRespaldo() && !en_sitio_;
  int viejo = -1;
  struct stat st;
  bool visto;
  if (respalda && viejo_ < 0) {
    viejo = SenalaEn(carpeta_, temporal_.c_str());
    visto = viejo >= 0 && ConsultaAbierto(viejo, &st) == 0;
  } else {
    visto =
        ConsultaEn(carpeta_, temporal_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  }
  // Over the loaded file, the old file must also still be as it was loaded
  // (its size and modification time; its change time is the exchange's
  // own): a program that takes no lock and rewrote it in place after the
  // last look keeps its change, and the save fails.  Another file there
  // (another program put it in the target's place right before the
  // exchange, or at the temporary name right after, which no look can tell
  // apart) is put back in the target's place and the save fails: the file
  // is then as that program left it, and never said to be saved.
  const bool igual =
      IdentidadDe(st) == IdentidadDe(previo_) &&
      (!con_cargado_ || (st.st_size == cargado_.tamano &&
                         st.st_mtim.tv_sec == cargado_.modificado.tv_sec &&
                         st.st_mtim.tv_nsec == cargado_.modificado.tv_nsec));
  bool bien = visto ? igual || Reemplazado() : Falla();
  if (bien && respalda) {
    bien = RespaldaViejo(viejo >= 0 ? viejo : viejo_, temporal_);
  }
  if (viejo >= 0) Descarta(viejo);
  if (!bien) {
    Devuelve();
    return false;
  }
  if (conserva_) {
    viejo_nombre_ = temporal_;
  } else {
    BorraEn(carpeta_, temporal_.c_str());
  }
  temporal_.clear();
  return true;
}

// After the commit: the target's name holds the file this save wrote (its
// status, as the commit changed its change time, is kept).  Otherwise
// another program put its own file at the temporary name before the
// commit: the save fails.  `perdido`: the commit was a plain rename, which
// cannot be undone; a file made anew is removed again.
bool Escritor::MiraNuevo(bool perdido) {
  const bool visto = ConsultaEn(carpeta_, nombre_.c_str(), &resultado_,
                                AT_SYMLINK_NOFOLLOW) == 0;
  if (visto && IdentidadDe(resultado_) == id_nuevo_) return true;
  const int err = errno;
  const Identidad hallado = visto ? IdentidadDe(resultado_) : id_nuevo_;
  resultado_ = {};
  if (!existe_) {
    // A file made anew is removed again: the one found, or, unseen, ours.
    struct stat st;
    if (MiraEn(carpeta_, nombre_.c_str(), &st) == 0 &&
        IdentidadDe(st) == hallado) {
      BorraEn(carpeta_, nombre_.c_str());
    }
  }
  if (!visto) {
    errno = err;
    return Falla();
  }
  return Falla(EBUSY, perdido ? kTemporalAjenoPerdido : kTemporalAjeno);
}

// The exchange undone: the target's name back to what the temporary name
// holds, which must be the old file.  The temporary name then holds the
// file this save wrote, or another program's, which is left to it.  False
// when the target's name holds another file after it (another program
// swapped the temporary name again meanwhile): the file is then that
// program's, which is told.
bool Escritor::Devuelve() {
  const int err = errno;
  struct stat st;
  const bool bien =
      IntercambiaEn(carpeta_, temporal_.c_str(), nombre_.c_str()) == 0 &&
      MiraEn(carpeta_, nombre_.c_str(), &st) == 0 &&
      IdentidadDe(st) == IdentidadDe(previo_);
  errno = err;
  return bien;
}

// The temporary file removed, unless its name now holds another file.
void Escritor::QuitaTemporal() {
  if (temporal_.empty() || carpeta_ < 0) return;
  struct stat st;
  if (id_nuevo_ == Identidad() ||
      (MiraEn(carpeta_, temporal_.c_str(), &st) == 0 &&
       IdentidadDe(st) == id_nuevo_)) {
    BorraEn(carpeta_, temporal_.c_str());
  }
  temporal_.clear();
}

// A staged in-place save written over its target now: opened and checked
// as an in-place save is (which reads its old bytes, for a failure half
// way and for Deshaz), the staged bytes copied over it, cut and synced.
bool Escritor::EscribeEnEspera() {
  const int espera = espera_fd_;
  espera_fd_ = -1;
  escritos_ = avisados_ = 0;
  error_ = false;
  escalonado_ = false;
  bool bien = AbreEnSitio();
  escalonado_ = true;
  if (bien) {
    std::vector<char> trozo(kBloque);
    for (off_t desde = 0; bien;) {
      const ssize_t n = LeeDesde(espera, trozo.data(), trozo.size(), desde);
      if (n <= 0) {
        bien = n == 0 || Falla();
        break;
      }
      Escribe(trozo.data(), size_t(n));
      desde += n;
      bien = !error_;
    }
    bien = bien && Remata(sincroniza_);
    if (!bien) {
      Restaura();
      if (!existe_) BorraEn(carpeta_, nombre_.c_str());
    }
    if (bien) ConsultaAbierto(fd_, &resultado_);
    if (!bien || !conserva_) {
      platform::Cierra(fd_);
      fd_ = -1;
    }
  }
  std::vector<char>().swap(buf_);
  Descarta(espera);
  return bien;
}

bool Escritor::Deshaz() {
  if (!confirmado_) return true;
  confirmado_ = false;
  bool bien;
  if (en_sitio_) {
    // The file is not to be cut to nothing and left: one this save made
    // is removed.
    bien = existe_ ? fd_ >= 0 && Restaura()
                   : BorraEn(carpeta_, nombre_.c_str()) == 0 || errno == ENOENT;
  } else if (existe_) {
    bien = !viejo_nombre_.empty() && PoneViejo();
  } else {
    // A file this save made is removed only while it is still that file.
    struct stat st;
    bien =
        ConsultaEn(carpeta_, nombre_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        IdentidadDe(st) == id_nuevo_ && BorraEn(carpeta_, nombre_.c_str()) == 0;
  }
  // The backup of a save undone would keep a version that was never
  // replaced.
  if (bien) {
    QuitaRespaldo();
    respaldado_.clear();
  }
  if (!bien) {
    Falla();
    confirmado_ = true;  // still new: QueQueda tells it
  }
  return bien;
}

// The old version put back in the target's place, the names exchanged
// as at the commit, and checked: the target's name must then hold the old
// file, not one put at the old version's name since.  The backup goes
// first, so that it is never a second name of the file put back.  Where
// the file system has no exchange, the old version is renamed back.
bool Escritor::PoneViejo() {
  QuitaRespaldo();
  respaldado_.clear();
  const bool cambio =
      IntercambiaEn(carpeta_, viejo_nombre_.c_str(), nombre_.c_str()) == 0;
  if (!cambio && (errno != EINVAL && errno != ENOSYS)) return false;
  if (!cambio &&
      RenombraEn(carpeta_, viejo_nombre_.c_str(), nombre_.c_str()) != 0) {
    return false;
  }
  struct stat st;
  const bool puesto =
      ConsultaEn(carpeta_, nombre_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      IdentidadDe(st) == IdentidadDe(previo_);
  if (puesto) {
    if (cambio) {
      // The new file, at the old version's name now.
      if (MiraEn(carpeta_, viejo_nombre_.c_str(), &st) == 0 &&
          IdentidadDe(st) == id_nuevo_) {
        BorraEn(carpeta_, viejo_nombre_.c_str());
      }
    }
    viejo_nombre_.clear();
    return true;
  }
  if (cambio) {
    IntercambiaEn(carpeta_, viejo_nombre_.c_str(), nombre_.c_str());
  } else {
    viejo_nombre_.clear();
  }
  viejo_ajeno_ = true;
  errno = EBUSY;
  return false;
}

std::string Escritor::QueQueda() const {
  if (!confirmado_) return std::string();
  if (viejo_ajeno_) {
    return ruta_ +
           " is left new; its old version was replaced by another program";
  }
  if (!viejo_nombre_.empty()) {
    return ruta_ + " is left new; its old version is " + viejo_nombre_ +
           " in its folder";
  }
  if (!existe_) return ruta_ + " is left new (it did not exist before)";
  return ruta_ + " is left new (its old bytes could not be written back)";
}

void Escritor::OlvidaViejo() {
  if (!viejo_nombre_.empty() && carpeta_ >= 0) {
    BorraEn(carpeta_, viejo_nombre_.c_str());
  }
  viejo_nombre_.clear();
  respaldo_nombre_.clear();  // the backup is the user's now
  viejos_.clear();
  viejos_.shrink_to_fit();
  confirmado_ = false;
  if (fd_ >= 0 && !prestado_ && fd_ != anonimo_) platform::Cierra(fd_);
  fd_ = -1;
  Suelta();
}

bool Escritor::SincronizaTemporal() {
  if (!preparado_ || !sincroniza_) return true;
  if (anonimo_ >= 0) return Sincroniza(anonimo_) == 0 || Falla();
  if (temporal_.empty()) return true;
  const int fd =
      AbreEn(carpeta_, temporal_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Falla();
  const bool bien = Sincroniza(fd) == 0 || Falla();
  Descarta(fd);
  return bien;
}

int Escritor::AbrePreparado() {
  if (preparado_ && (espera_fd_ >= 0 || anonimo_ >= 0)) {
    const int fd = Duplica(espera_fd_ >= 0 ? espera_fd_ : anonimo_);
    if (fd >= 0 && Posiciona(fd, 0, SEEK_SET) != 0) {
      Descarta(fd);
      return -1;
    }
    return fd;
  }
  if (!preparado_ || temporal_.empty()) {
    errno = ENOENT;
    return -1;
  }
  return AbreEn(carpeta_, temporal_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
}

void Escritor::PrestaCarpeta(int fd) {
  if (carpeta_ >= 0 && !carpeta_prestada_) Descarta(carpeta_);
  carpeta_ = fd;
  carpeta_prestada_ = true;
}

std::string Escritor::CarpetaEspera() { return CarpetaTemporal(); }

// Staged, to be written in place at Confirma: the target is looked at as
// AbreEnSitio would, without a change to it; it must be a regular file
// this user may read and write (so that Deshaz can put it back), or none.
// The new bytes go to an unnamed file meanwhile.
bool Escritor::Espera() {
  if (existe_) {
    if (!S_ISREG(previo_.st_mode)) {
      return Falla(EINVAL,
                   "it is not an ordinary file, so a staged save could not "
                   "put it back");
    }
    int fd = AbreEn(carpeta_, nombre_.c_str(),
                    O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ELOOP) return Reemplazado();
    if (fd < 0 && errno == EACCES) {
      fd = AbreEn(carpeta_, nombre_.c_str(),
                  O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        Descarta(fd);
        return Falla(EACCES,
                     "it cannot be read, so a staged save could not put "
                     "it back");
      }
      errno = EACCES;
    }
    if (fd < 0) return Falla();
    struct stat st;
    const bool visto = ConsultaAbierto(fd, &st) == 0;
    if (!visto) Falla();
    Descarta(fd);
    if (!visto || !SigueSiendo(st)) return false;
  }
  espera_fd_ = CreaAnonimo(CarpetaEspera().c_str());
  if (espera_fd_ < 0) return Falla();
  fd_ = espera_fd_;
  regular_ = true;
  return true;
}

// Closes every descriptor of the save (not a borrowed one) and forgets it.
void Escritor::Suelta() {
  if (fd_ >= 0 && !prestado_ && fd_ != espera_fd_ && fd_ != anonimo_) {
    platform::Cierra(fd_);
  }
  fd_ = -1;
  prestado_ = false;
  if (espera_fd_ >= 0) Descarta(espera_fd_);
  espera_fd_ = -1;
  if (anonimo_ >= 0) Descarta(anonimo_);
  anonimo_ = -1;
  if (nuevo_fd_ >= 0) Descarta(nuevo_fd_);
  nuevo_fd_ = -1;
  if (viejo_ >= 0) Descarta(viejo_);
  viejo_ = -1;
  if (carpeta_ >= 0 && !carpeta_prestada_) Descarta(carpeta_);
  carpeta_ = -1;
  carpeta_prestada_ = false;
}

// A kept old version (after a Deshaz that failed) is left where it is.
void Escritor::Abandona() {
  if (fd_ >= 0 && en_sitio_ && escritos_ > 0 && !confirmado_) Restaura();
  QuitaTemporal();
  QuitaEscena();
  QuitaRespaldo();
  respaldado_.clear();
  ruta_carpeta_.clear();
  carpeta_movida_ = false;
  Suelta();
  buf_.clear();
  viejos_.clear();
  viejos_.shrink_to_fit();
  en_sitio_ = copia_ = existe_ = por_enlace_ = tocado_ = false;
  con_cargado_ = false;
  preparado_ = confirmado_ = false;
  viejo_nombre_.clear();
  viejo_ajeno_ = false;
  nombre_.clear();
  reservado_ = 0;
}

// --- The backup and the check ----------------------------------------------

std::string Escritor::EnCarpeta(const std::string& nombre) const {
  if (ruta_carpeta_.empty() || (ruta_carpeta_ == "." && !carpeta_movida_)) {
    return nombre;
  }
  return ruta_carpeta_.back() == '/' ? ruta_carpeta_ + nombre
                                     : ruta_carpeta_ + "/" + nombre;
}

// The backup's name chosen and made by `haz` (which yields 0, or -1 with
// errno): the next free number, and the one after it while `haz` finds the
// name taken (EEXIST), another program having made it meanwhile.  Past the
// last number that can be counted past, the lowest free one.
int Escritor::NombraRespaldo(const std::function<int(const char*)>& haz) {
  // Without the run's numbers (or a folder whose identity cannot be had)
  // the folder is read afresh for this save alone.
  struct stat st;
  const bool conocida =
      numeros_ != nullptr && ConsultaAbierto(carpeta_, &st) == 0;
  NumerosRespaldo propios;
  NumerosRespaldo* numeros = conocida ? numeros_ : &propios;
  const Identidad id = conocida ? IdentidadDe(st) : Identidad{};
  uint64_t n = 0;
  if (!numeros->Mayor(carpeta_, id, nombre_, &n, &apartados_)) return -1;
  bool hueco = false;
  for (int intento = 0; intento < 100; ++intento) {
    if (!hueco && n < kUltimoRespaldo) {
      ++n;
    } else {
      // From 1 the first time, then past the number found taken.
      const uint64_t desde = hueco ? n + 1 : 1;
      hueco = true;
      if (!NumerosRespaldo::Libre(carpeta_, nombre_, desde, &n)) return -1;
    }
    const std::string nombre = nombre_ + ".~" + std::to_string(n) + "~";
    if (haz(nombre.c_str()) == 0) {
      respaldo_nombre_ = nombre;
      numeros->Hecho(id, nombre_, n);
      return 0;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

bool Escritor::FallaRespaldo() {
  if (error_sistema_.numero == 0) {
    error_sistema_ = ErrorSistema::Ahora();
    error_sistema_.detalle =
        std::string("no backup of it can be made: ") + std::strerror(errno);
  }
  return false;
}

// The file the save replaces kept as NAME.~N~, when a backup is asked for
// and the target is a regular file that exists: by a hard link for a save
// by rename, else by a copy.
bool Escritor::QuiereRespaldo() const {
  return respaldo_ && existe_ && !prestado_ && !por_enlace_ &&
         S_ISREG(previo_.st_mode) && respaldo_nombre_.empty();
}

bool Escritor::Respalda() {
  if (!QuiereRespaldo()) return true;
  if (en_sitio_) {
    if (!copia_) {
      errno = EACCES;
      FallaRespaldo();
      error_sistema_.detalle = "no backup of it can be made: it cannot be read";
      return false;
    }
    return CopiaRespaldo(fd_);
  }
  return RespaldaViejo(viejo_, nombre_);
}

// The old file kept as NAME.~N~ by a hard link of `fd`, a descriptor of it
// (an O_PATH one will do), never of a name looked up again.  Without one
// (a staged save keeps none before its commit), the name the last look
// found to be that file is linked, and the link checked to be it.  After
// an exchange the old file stands at the temporary name (`donde`), before
// the commit still at the target's.
bool Escritor::RespaldaViejo(int fd, const std::string& donde) {
  const bool antes = donde == nombre_;
  if (NombraRespaldo([&](const char* nombre) {
        return fd >= 0 ? EnlazaAbierto(fd, carpeta_, nombre)
                       : EnlazaEn(carpeta_, donde.c_str(), nombre);
      }) == 0) {
    respaldo_id_ = IdentidadDe(previo_);
    struct stat st;
    if (fd >= 0) return true;
    if (ConsultaEn(carpeta_, respaldo_nombre_.c_str(), &st,
                   AT_SYMLINK_NOFOLLOW) != 0) {
      FallaRespaldo();
      QuitaRespaldo();
      return false;
    }
    if (IdentidadDe(st) == respaldo_id_) return true;
    respaldo_id_ = IdentidadDe(st);
    QuitaRespaldo();
    return Reemplazado();
  }
  // A file system without hard links, or a file the kernel will not link
  // for this user (fs.protected_hardlinks): a copy, read from the file
  // found to be the one opened (before the commit, still unchanged).
  if (fd < 0 && errno == ENOENT) return Reemplazado();  // as GuardaViejo
  if (errno != EPERM && errno != EMLINK && errno != EOPNOTSUPP &&
      errno != EXDEV) {
    return FallaRespaldo();
  }
  const int leido = AbreEn(carpeta_, donde.c_str(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (leido < 0) return FallaRespaldo();
  struct stat st;
  bool bien = ConsultaAbierto(leido, &st) != 0 ? FallaRespaldo()
              : antes
                  ? SigueSiendo(st)
                  : IdentidadDe(st) == IdentidadDe(previo_) || Reemplazado();
  bien = bien && CopiaRespaldo(leido);
  Descarta(leido);
  return bien;
}

// A new NAME.~N~ holding the bytes of `desde` (read from its start), given
// the old file's owner, attributes, bits and times, synced.
bool Escritor::CopiaRespaldo(int desde) {
  int fd = -1;
  if (NombraRespaldo([&](const char* nombre) {
        fd = AbreEn(carpeta_, nombre,
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        return fd < 0 ? -1 : 0;
      }) != 0) {
    return FallaRespaldo();
  }
  std::string trozo(kBloque, '\0');
  bool bien = true;
  for (off_t pos = 0; bien;) {
    const ssize_t n = LeeDesde(desde, trozo.data(), trozo.size(), pos);
    if (n <= 0) {
      bien = n == 0;
      break;
    }
    bien = EscribeTodo(fd, trozo.data(), size_t(n));
    pos += n;
  }
  struct stat st;
  bien = bien && DaRespaldo(fd, desde) && ConsultaAbierto(fd, &st) == 0 &&
         (!sincroniza_ || Sincroniza(fd) == 0);
  if (bien) respaldo_id_ = IdentidadDe(st);
  if (platform::Cierra(fd) != 0) bien = false;
  if (!bien) {
    FallaRespaldo();
    BorraEn(carpeta_, respaldo_nombre_.c_str());
    respaldo_nombre_.clear();
    return false;
  }
  if (sincroniza_) SincronizaAbierto(carpeta_);
  return true;
}

// The copy `fd` made like the old file, whose open descriptor `desde`
// gives its attributes.  The bits come last: setting an ACL sets them too,
// and a change of owner clears set-user-ID.
bool Escritor::DaRespaldo(int fd, int desde) {
  bool dueno = true, grupo = true;
  if (CambiaDueno(fd, previo_.st_uid, previo_.st_gid) != 0) {
    dueno = false;
    grupo = CambiaDueno(fd, uid_t(-1), previo_.st_gid) == 0;
  }
  mode_t permisos = previo_.st_mode & 07777;
  if (!dueno) permisos &= ~mode_t(S_ISUID);
  if (!grupo) permisos &= ~mode_t(S_ISGID | 070);
  const struct timespec tiempos[2] = {previo_.st_atim, previo_.st_mtim};
  return CopiaAtributos(desde, fd) && CambiaPermisos(fd, permisos) == 0 &&
         PoneTiempos(fd, tiempos) == 0;
}

// A backup of a save that failed is removed, if it still is the one made.
void Escritor::QuitaRespaldo() {
  if (respaldo_nombre_.empty() || carpeta_ < 0) return;
  const int err = errno;
  struct stat st;
  if (MiraEn(carpeta_, respaldo_nombre_.c_str(), &st) == 0 &&
      IdentidadDe(st) == respaldo_id_) {
    BorraEn(carpeta_, respaldo_nombre_.c_str());
  }
  respaldo_nombre_.clear();
  errno = err;
}

// The check: the complete new text given to the command through the
// save's own descriptor (see Comprobador::AceptaDescriptor), so that the
// bytes checked are the very ones the commit puts in place.  A save by
// rename has its temporary file checked; any other save has the text
// staged in an unnamed file, checked, then copied from there into the
// target through the usual writes.
bool Escritor::Valida() {
  if (comprobador_ == nullptr) return true;
  std::string dicho;
  if (PorRenombre()) {
    if (!Vacia()) return Falla();
    if (comprobador_->AceptaDescriptor(fd_, nombre_, &dicho)) return true;
  } else {
    if (escena_ < 0 && !AbreEscena()) return Falla();
    const bool escrito = EscribeTodo(escena_, buf_.data(), buf_.size());
    buf_.clear();
    if (!escrito) {
      Falla();
      QuitaEscena();
      return false;
    }
    const bool aceptado =
        comprobador_->AceptaDescriptor(escena_, nombre_, &dicho);
    bool bien = aceptado && (!en_sitio_ || !regular_ || ReservaTodo());
    std::string trozo(aceptado ? kBloque : 0, '\0');
    for (off_t pos = 0; bien;) {
      const ssize_t n = LeeDesde(escena_, trozo.data(), trozo.size(), pos);
      if (n <= 0) {
        if (n < 0) bien = Falla();
        break;
      }
      bien = Pone(trozo.data(), size_t(n)) || Falla();
      pos += n;
    }
    QuitaEscena();
    if (bien) return true;
    // A file made for the save is removed; one refused by the check got
    // none of the new text, and is left as it is.
    if (en_sitio_ && !existe_) BorraEn(carpeta_, nombre_.c_str());
    if (aceptado) return false;
    tocado_ = false;
  }
  return Rechazado(dicho);
}

// The check refused the text: the save fails with what the command said.
bool Escritor::Rechazado(const std::string& dicho) {
  errno = ECANCELED;
  Falla();
  error_sistema_.detalle = dicho;
  return false;
}

// A staged in-place save's bytes wait in an unnamed file, which the
// command is given.
bool Escritor::ValidaEspera() {
  if (comprobador_ == nullptr) return true;
  std::string dicho;
  if (comprobador_->AceptaDescriptor(espera_fd_, nombre_, &dicho)) return true;
  return Rechazado(dicho);
}

// Stages `n` bytes of the new text (see Valida), a block at a time.
bool Escritor::Escenifica(const char* datos, size_t n) {
  if (escena_ < 0 && !AbreEscena()) return false;
  if (buf_.size() + n > kBloque) {
    if (!EscribeTodo(escena_, buf_.data(), buf_.size())) return false;
    buf_.clear();
    if (n >= kBloque) return EscribeTodo(escena_, datos, n);
  }
  buf_.insert(buf_.end(), datos, datos + n);
  return true;
}

// The staged copy: an unnamed file of the target's folder where it takes
// one, else of $TMPDIR (or /tmp).
bool Escritor::AbreEscena() {
  if (carpeta_ >= 0) {
    escena_ = CreaSinNombreEn(carpeta_);
    if (escena_ >= 0) return true;
  }
  escena_ = CreaAnonimo(CarpetaEspera().c_str());
  return escena_ >= 0;
}

void Escritor::QuitaEscena() {
  if (escena_ >= 0) Descarta(escena_);
  escena_ = -1;
}

}  // namespace platform
