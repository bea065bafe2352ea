// The file layer under the edited file: paths from a script, reading a whole
// file, a save that never leaves a half-written file, the current drive.
// POSIX only.  Every system call goes through platform/sistema.h, so each
// can be made to fail; after a failure, Error() tells the system's reason.
#ifndef VARNEK_PLATFORM_FICHEROS_H_
#define VARNEK_PLATFORM_FICHEROS_H_

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sistema.h"

namespace platform {

// A script path as the system takes it: each "\" becomes "/", so a script
// written for DOS runs unchanged; every other byte is kept as it is.
std::string RutaSistema(const char* ruta);

// The permission bits a save gives a file it creates: 0666 less the umask.
mode_t PermisosNuevos();

// Selects drive `n` (A = 0) as the current drive.  POSIX has no drives, so
// every drive is accepted and nothing changes; a system with drive letters
// does the real selection here.
bool SeleccionaDisco(int n);

// What a run holds of the file it loaded, from LOAD to its SAVE: an
// advisory lock on it (flock, so that two runs editing one file wait for
// each other instead of losing an update) and what the file was when it
// was loaded (which file, its size and change time), so that a save can
// tell that another program changed it meanwhile.
class Cerrojo {
 public:
  Cerrojo() = default;
  ~Cerrojo() { Olvida(); }
  Cerrojo(const Cerrojo&) = delete;
  Cerrojo& operator=(const Cerrojo&) = delete;

  // True while it knows a loaded file (locked or not).
  bool Conoce() const { return conocido_; }
  bool Bloqueado() const { return fd_ >= 0; }
  // What the system path `ruta` names, with one look-up: another file
  // than the loaded one; the loaded one as it was (the same file, size and
  // change time); or the loaded path or file, changed since (replaced,
  // deleted, or another size or change time).
  enum class Visto { kOtro, kComoCargado, kCambiado };
  Visto Mira(const std::string& ruta) const;
  // This run saved the file: `st` is what it now is.
  void Guardado(const struct stat& st) { estado_ = st; }
  // Releases the lock; what the file was is kept.
  void Suelta();
  // Releases the lock and forgets the file.
  void Olvida();

 private:
  friend class Lector;
  int fd_ = -1;
  bool conocido_ = false;
  std::string ruta_;
  struct stat estado_ = {};
};

// Reads one regular file whole.  Abre refuses anything else (a directory, a
// FIFO, a device) and never blocks on opening; Lee fills a buffer the caller
// allocated from Tamano().  The bytes are always copied out, never mapped:
// another program may cut the file short while it is read, which a read
// survives (it ends early) and a mapping would not (SIGBUS).
class Lector {
 public:
  Lector() = default;
  ~Lector();
  Lector(const Lector&) = delete;
  Lector& operator=(const Lector&) = delete;

  // True when `ruta` (a system path) is open and is a regular file.  With
  // `bloquea`, the file is also locked (waiting while another run holds
  // it) and checked to be still the file the path names, opened again
  // otherwise; a file system without locks is read unlocked.
  bool Abre(const std::string& ruta, bool bloquea = false);
  // Hands the open file, its lock and what it was to `c`; the reader is
  // closed.
  void Cede(const std::string& ruta, Cerrojo* c);
  // Size of the open file when it was opened (0 for files such as those of
  // /proc, which hold more: read to the end, not to this size).
  int64_t Tamano() const { return tamano_; }
  // Reads on from where the last read stopped (the start, after Abre)
  // until the end of the file or until `max` bytes are in `destino`;
  // stores the count in `*leidos`.  False on a read error.
  bool Lee(char* destino, int64_t max, int64_t* leidos);
  // Closes the file.
  void Cierra();
  // The reason of the last failed Abre or Lee.
  const ErrorSistema& Error() const { return error_; }

 private:
  bool Falla();
  int fd_ = -1;
  int64_t tamano_ = 0;
  bool bloqueado_ = false;
  struct stat estado_ = {};
  ErrorSistema error_;
};

// Writes a file so that a failure never loses the old content.  The bytes go
// to a temporary file beside the target (".NAME.varnek-XXXXXX", NAME cut so
// that the whole stays within 255 bytes), which is flushed, synced, given
// the target's owner, permission bits (new files: 0666 & ~umask) and
// extended attributes (ACL, security label, user attributes) and renamed
// over it.
//
// Links are followed only where the kernel would follow them: the folder
// is opened by the kernel's own walk, and a symbolic link as the last part
// is followed one step at a time, each step first opened by the kernel
// (which applies its rules, such as fs.protected_symlinks) and the next
// folder opened relative to the last one; every later step (the temporary
// file, the checks, the rename) is made relative to the folder opened, on
// what was opened, never on the path looked up again.  A link the kernel
// refuses to follow fails the save, and nothing is written.
//
// Where a rename cannot do it (the folder is not writable, the file has
// several hard links, it is not a regular file, such as a device, or an
// owner or attribute cannot be given to a new file) the target is written
// in place, safely: its old bytes are read first, the room for the new
// ones is reserved (fallocate) before the first byte grows the file, the
// new bytes are written over the old and the file is cut to their length
// last; should a write, the reservation, the cut or the sync fail, the old
// bytes are written back.  A kill during an in-place write can leave the
// start of the new text followed by the rest of the old one.
//
// Abre(ruta), any number of Escribe, then Termina, which is true when every
// byte reached the file.  On false the temporary file is gone and the target
// holds its old content.  An Escritor destroyed before Termina abandons its
// save the same way.
//
// Made with `sincroniza` false, it waits for no disk: no fsync of the file
// or its directory and no early write-out; the rename still comes after the
// last write, so the target is never seen half written, but after a crash
// soon after the save it may hold its old content.
class Escritor {
 public:
  Escritor() = default;
  explicit Escritor(bool sincroniza) : sincroniza_(sincroniza) {}
  ~Escritor();
  Escritor(const Escritor&) = delete;
  Escritor& operator=(const Escritor&) = delete;

  // False when the target cannot be written at all (its directory is
  // missing, it is a directory, access is refused, a link the kernel would
  // not follow).  When the target is the file behind one of the open
  // descriptors `propios` (the run's own output: standard output, the
  // log), the text is written into that descriptor at its current
  // position, and nothing is renamed, truncated or closed.
  bool Abre(const std::string& ruta, const std::vector<int>& propios = {});
  // Buffered; an error is kept and reported by Termina.
  void Escribe(const char* datos, size_t n);
  bool Termina();
  // The reason of the first failure of this save (numero 0 when the save
  // failed for no reason of the system's, such as an empty path).
  const ErrorSistema& Error() const { return error_sistema_; }
  // After a Termina that succeeded: the status of the file as it now is.
  const struct stat& Resultado() const { return resultado_; }

 private:
  bool Falla();
  bool Resuelve(const std::string& ruta);
  bool AbreEnSitio();
  bool AbreTemporal();
  bool CopiaAtributos(int desde, int hacia);
  bool Vacia();
  bool Pone(const char* datos, size_t n);
  void Restaura();
  void Suelta();
  void Abandona();

  static constexpr size_t kBloque = size_t(1) << 20;
  // Every this many bytes written, the disk is asked to start writing them
  // out, so that the final fsync waits only for the last stretch.
  static constexpr int64_t kTramoDisco = int64_t(8) << 20;
  int fd_ = -1;
  bool prestado_ = false;  // fd_ is one of `propios`: never closed here
  bool sincroniza_ = true;
  bool regular_ = false;  // fsync applies
  int64_t escritos_ = 0;  // bytes written to fd_
  int64_t avisados_ = 0;  // of which the disk was asked to write out
  bool error_ = false;
  ErrorSistema error_sistema_;
  // The target: its folder (open), its name there, and, when it exists,
  // its status and a descriptor of it (O_PATH) to check it by.
  int carpeta_ = -1;
  std::string nombre_;
  bool existe_ = false;
  bool por_enlace_ = false;  // a device reached through a link: opened by it
  struct stat previo_ = {};
  int viejo_ = -1;
  std::string temporal_;  // empty when writing in place
  // In place over a regular file: its old bytes, and how far its blocks
  // are reserved.
  bool en_sitio_ = false;
  bool copia_ = false;  // viejos_ holds the old bytes
  std::string viejos_;
  int64_t reservado_ = 0;
  struct stat resultado_ = {};
  std::vector<char> buf_;
};

}  // namespace platform

#endif  // VARNEK_PLATFORM_FICHEROS_H_
