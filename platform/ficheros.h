// The file layer under the edited file: paths from a script, reading a whole
// file, a save that never leaves a half-written file, the current drive.
// POSIX only.  Every system call goes through platform/sistema.h, so each
// can be made to fail; after a failure, Error() tells the system's reason.
#ifndef VARNEK_PLATFORM_FICHEROS_H_
#define VARNEK_PLATFORM_FICHEROS_H_

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/cierres.h"
#include "platform/comprobador.h"
#include "platform/sistema.h"

namespace platform {

class NumerosRespaldo;
class Restos;

// A script path as the system takes it: each "\" becomes "/", so a script
// written for DOS runs unchanged; every other byte is kept as it is.
std::string RutaSistema(const char* ruta);

// The permission bits a save gives a file it creates: 0666 less the umask.
mode_t PermisosNuevos();

// What a script asks of a file a save creates (LOAD ... MODE, OWNER): its
// permission bits, its owner and group (-1: not asked).
struct AccesoNuevo {
  bool con_modo = false;
  mode_t modo = 0;
  uid_t dueno = uid_t(-1);
  gid_t grupo = gid_t(-1);
  bool Dado() const {
    return con_modo || dueno != uid_t(-1) || grupo != gid_t(-1);
  }
};
// Reads a mode as a script writes it: 1 to 4 octal digits, at most 0777
// (permission bits only).  False with the rule in `*motivo`.
bool LeeModo(const char* texto, mode_t* modo, std::string* motivo);
// Reads an owner as chown takes it: "user", "user:group" or ":group", each
// a name the system knows or a number.  False with the reason in
// `*motivo`.
bool LeeDueno(const char* texto, uid_t* dueno, gid_t* grupo,
              std::string* motivo);

// The reason a save over the loaded file gives when that file is not what
// was loaded any more.
inline constexpr const char* kCambiadoEnDisco =
    "changed on disk since it was loaded";

// The reasons a commit gives when the target's name, right after it, held
// another file than the one the save wrote: another program put it at the
// temporary name before the commit (or in the target's place right after).
inline constexpr const char* kTemporalAjeno =
    "another program replaced its temporary file during the commit";
inline constexpr const char* kTemporalAjenoPuesto =
    "another program replaced its temporary file during the commit, and "
    "again while the commit was undone: the file now holds that program's "
    "file";
inline constexpr const char* kTemporalAjenoPerdido =
    "another program replaced its temporary file during the commit, and "
    "the file system cannot undo the rename: the file now holds that "
    "program's file";

// What a loaded file was when it was loaded, for a save over it to check
// on what it opened, at its last step, that it still is that file: the
// same file (device and inode), size, modification and change time (to
// the nanosecond), and whether the path's last part was a symbolic link.
struct Huella {
  Identidad id;
  off_t tamano = 0;
  struct timespec modificado = {};
  struct timespec cambiado = {};
  bool enlace = false;
  // The file `st` describes is the one loaded, unchanged.
  bool Igual(const struct stat& st) const;
};

// What a run holds of the file it loaded, from LOAD to its SAVE: an
// advisory lock on it (flock, so that two runs editing one file wait for
// each other instead of losing an update) and what the file was when it
// was loaded (its Huella), so that a save can tell that another program
// changed it meanwhile.
class Cerrojo {
 public:
  Cerrojo() = default;
  ~Cerrojo() { Olvida(); }
  Cerrojo(const Cerrojo&) = delete;
  Cerrojo& operator=(const Cerrojo&) = delete;

  // True while it knows a loaded file (locked or not).
  bool Conoce() const { return conocido_; }
  bool Bloqueado() const { return fd_ >= 0; }
  // What the loaded file was (or, after this run saved it, is); its path
  // as loaded; the locked descriptor of it, -1 when not locked.
  const struct stat& Estado() const { return estado_; }
  const std::string& Ruta() const { return ruta_; }
  int Descriptor() const { return fd_; }
  // What the system path `ruta` names, with one look-up: another file
  // than the loaded one; the loaded one as it was (see Huella); or the
  // loaded file's own place (the path it was loaded by, resolved from the
  // same current directory), now holding something else or a changed file.
  // The look-up only sorts the save: the save itself checks, on what it
  // opened, against Cargado().
  // `*mismo_sitio` (when given) tells whether `ruta` is the loaded
  // file's own place; another path may reach the loaded file by a link.
  // `*visto` (when given) is set to what the look-up of `ruta` found, and
  // left alone when no look-up was made or it failed.
  enum class Visto { kOtro, kComoCargado, kCambiado };
  Visto Mira(const std::string& ruta, bool* mismo_sitio = nullptr,
             struct stat* visto = nullptr, bool* hay_visto = nullptr) const;
  // What the loaded file was (valid while Conoce()).
  Huella Cargado() const;
  // This run saved the file: `st` is what it now is.
  void Guardado(const struct stat& st);
  // Releases the lock; what the file was is kept.  With `luego`, the
  // descriptor is closed there, after the lock is released here (see
  // Cierres: after a save replaced the file, its last close may wait on
  // the disk).
  void Suelta(Cierres* luego = nullptr);
  // Hands the locked descriptor (or -1) to the caller, who releases the
  // lock; what the file was is kept, as after Suelta.  A save committed
  // later (platform::Grupo) holds the lock until its rename.
  int Cede() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Releases the lock and forgets the file.
  void Olvida();
  // The locked descriptor handed to the caller, who then holds the lock
  // (-1 when not locked); what the file was is kept.
  int Entrega() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // What the loaded file was, without its lock: kept by a strict run for a
  // staged save, and taken again by a later load of the staged bytes, so
  // that a save of them still acts only on that file as it was loaded.
  struct Recuerdo {
    bool conocido = false;
    std::string ruta;
    Identidad directorio;
    struct stat estado = {};
    bool enlace = false;
  };
  Recuerdo Recuerda() const {
    return {conocido_, ruta_, directorio_, estado_, enlace_};
  }
  // Forgets the file known (releasing its lock) and knows `r`'s, unlocked.
  void Retoma(const Recuerdo& r);

 private:
  friend class Lector;
  int fd_ = -1;
  bool conocido_ = false;
  std::string ruta_;
  // The current directory when the file was loaded: after a CD, the same
  // relative path names another file.
  Identidad directorio_;
  struct stat estado_ = {};  // the loaded file (after a save: as saved)
  bool enlace_ = false;      // the path's last part was a link at the load
};

// How a load waits for the lock of a file that another process holds.
struct Espera {
  // A shared lock (a reader that writes nothing: it waits only for a
  // holder of the exclusive lock), else an exclusive one.
  bool compartido = false;
  // Seconds of waiting at most (0: none); at the limit the open fails
  // with "locked by another process".
  int64_t plazo = 30;
  // Called once when the wait has lasted a second (and not at all when
  // the limit comes first), so that the user learns why the run stands.
  std::function<void()> aviso;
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
  // `espera`, the file is also locked, waiting as it says while another
  // process holds the lock, and checked to be still the file the path
  // names; a file replaced meanwhile (by the run that held the lock and
  // saved it) is opened and locked again, for as long as the wait's limit
  // allows.  A file system without locks is read unlocked.
  bool Abre(const std::string& ruta, const Espera* espera = nullptr);
  // Takes the open descriptor `fd` (for reading, at its start), which
  // must be a regular file; false, with `fd` closed, otherwise.  Nothing
  // is locked.
  bool AbreDescriptor(int fd);
  // Hands the open file, its lock and what it was to `c`; the reader is
  // closed.
  void Cede(const std::string& ruta, Cerrojo* c);
  // The open file's status when it was opened.
  const struct stat& Estado() const { return estado_; }
  // Size of the open file when it was opened (0 for files such as those of
  // /proc, which hold more: read to the end, not to this size).
  int64_t Tamano() const { return tamano_; }
  // Reads on from where the last read stopped (the start, after Abre)
  // until the end of the file or until `max` bytes are in `destino`;
  // stores the count in `*leidos`.  False on a read error.  A read that
  // comes short where the file's size as opened ends is taken as its end,
  // without one more read to be told so.
  bool Lee(char* destino, int64_t max, int64_t* leidos);
  // Closes the file.
  void Cierra();
  // The reason of the last failed Abre or Lee.
  const ErrorSistema& Error() const { return error_; }

 private:
  bool Falla();
  bool Situa(const std::string& ruta, bool enlace_conocido);
  enum class Turno { kTomado, kSinCerrojos, kAgotado, kError };
  Turno EsperaTurno(const Espera& e, int64_t inicio, bool* avisado);
  int fd_ = -1;
  int64_t tamano_ = 0;
  int64_t leido_ = 0;  // bytes read since the opening
  bool bloqueado_ = false;
  bool enlace_ = false;   // the path's last part was a link
  Identidad directorio_;  // the current directory at the opening
  struct stat estado_ = {};
  ErrorSistema error_;
};

// One of the run's own open outputs (standard output, the log) and the
// file behind it, looked at once: a save whose target is that file writes
// into the descriptor.
struct Propio {
  int fd = -1;
  Identidad id;
};

// Writes a file so that a failure never loses the old content.  The bytes go
// to a temporary file beside the target (".NAME.varnek-XXXXXX", NAME cut so
// that the whole stays within 255 bytes), which is flushed, synced, given
// the target's owner, permission bits (new files: the model's, see Modelo,
// or 0666 & ~umask) and extended attributes (ACL, security label, user
// attributes) and renamed over it.
//
// Links are followed only where the kernel would follow them: the folder
// is opened by the kernel's own walk, and a symbolic link as the last part
// is followed one step at a time, each step first opened by the kernel
// (which applies its rules, such as fs.protected_symlinks) and the next
// folder opened relative to the last one; every later step (the temporary
// file, the checks, the rename) is made relative to the folder opened, on
// what was opened, never on the path looked up again.  A link the kernel
// refuses to follow fails the save, and nothing is written.  The kernel's
// rule for a sticky folder that anyone may write (the system's temporary
// folder) is applied here too, whatever fs.protected_symlinks says: a link
// there is followed only if it belongs to the running user or to the
// folder's owner.  In such a folder a file with several hard links is not
// written in place unless it belongs to the running user and that user is
// not root: with fs.protected_hardlinks off, anyone may have linked any
// file of the disk there.
//
// A save over the loaded file (Abre with its Huella) acts only on that
// file: a link at the path's last part that was not there at the load, a
// file that is not the loaded one or that changed since (identity, size,
// modification and change time), found when the target is opened, right
// before the rename, or, written in place, right before the first change
// to the file (the reservation of room), fail the save with
// kCambiadoEnDisco, and nothing is written.  The window left is the one
// between that last look and the rename (in place: the first write): a
// program that takes no lock and rewrites the file in it loses its change;
// the runs of this tool wait for each other.
//
// Where a rename cannot do it (the folder is not writable, the file has
// several hard links, it is not a regular file, such as a device, or an
// owner or attribute cannot be given to a new file) the target is written
// in place, safely: its old bytes are read first, the room for the new
// ones is reserved (fallocate; for the whole text before its first byte
// when Anuncia told its size), the new bytes are written over the old and
// the file is cut to their length last; should a write, the reservation,
// the cut or the sync fail, the old bytes are written back.  A file whose
// old bytes cannot be read is written in place only once the room for the
// whole text is reserved (see Anuncia).  A kill during an in-place write
// (or, over a file that could not be read, an I/O error during it) can
// leave the start of the new text followed by the rest of the old one.
//
// Abre(ruta), any number of Escribe, then Termina, which is true when every
// byte reached the file.  On false the temporary file is gone and the target
// holds its old content.  An Escritor destroyed before Termina abandons its
// save the same way.  Termina is two steps that a caller holding many saves
// (a Lote) makes apart: Prepara (the temporary file complete, closed) and,
// later, Confirma (the last look at the target and the rename); a save
// staged with Escalona changes nothing of its target before Confirma.
//
// A save that creates its target may be given a model (Modelo), the file
// its text came from: the new file then takes the model's permission bits,
// owner, group and extended attributes, as a copy keeps them, in place of
// 0666 less the umask; a target that exists keeps its own, as always.
//
// With a backup asked for (Respaldo), the file a save replaces is kept
// beside it as NAME.~N~, N one more than the highest number of the
// NAME.~k~ already in the folder (as GNU cp --backup=numbered picks it),
// made with an exclusive link or create, the next number tried while the
// name is taken, so that no file is ever overwritten.  A save by rename
// keeps the old file itself: a hard link to what it opened (never to the
// path looked up again), made right before the rename, so the backup has
// the old file's inode with its mode, owner, group, ACL, extended
// attributes and times.  In place (or where the kernel links no such
// file), the backup is a copy of the old bytes, read right before the
// first change to the file, given the old file's owner and group (where
// they cannot be given, the group's bits and set-user-ID and set-group-ID
// are left out), extended attributes, permission bits and times.  A backup
// that cannot be made (no room, old bytes that cannot be read, a folder
// that takes no new name) fails the save before the file is touched; a
// save that fails after its backup was made removes it again.  A target
// that is no regular file (a device) and a save into the run's own output
// replace no file, and get none.
//
// With a check (Comprobacion), the command is run on the complete new text
// before any of it reaches the target, and the save goes on only when the
// command accepts it (exit status 0); otherwise it fails, the command's
// status and what it said as its reason (Error().detalle), and the target
// is as it was.  A save by rename checks its temporary file; a save in
// place (or into the run's own output) first stages the new text whole in
// a file of its own, beside the target where its folder takes a new file,
// else in $TMPDIR or /tmp (mode 0600, removed after the check), and copies
// it into the target once accepted.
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
  // With `cargado`, the target must be that loaded file (see above).
  // `visto`: the target's status (links followed) as the caller has just
  // looked at it, which Abre then takes instead of looking again.
  bool Abre(const std::string& ruta, const std::vector<Propio>& propios = {},
            const Huella* cargado = nullptr,
            const struct stat* visto = nullptr);
  // Before Abre, when known: how many bytes this save writes in all (-1,
  // the default: not known).  An in-place write reserves the room for all
  // of them before its first byte, so that a full disk fails the save with
  // nothing changed.  Over a file whose old bytes cannot be read (one the
  // user may write but not read), so that none could be written back, the
  // in-place write is made only when this size is known and its room was
  // reserved; otherwise Abre fails and the file is not touched.  Writing
  // more bytes than announced is the caller's fault: past the reserved
  // room, a failure may leave such a file damaged.
  void Anuncia(int64_t total) { total_ = total; }
  // Before Abre: the file that a save creating its target makes it like.
  // `st` is the model's status and `fd` a descriptor open for reading
  // through which its extended attributes are read, or -1; it stays the
  // caller's and must stay open until Termina.  The new file gets the
  // model's permission bits, owner and group, and its attributes (the
  // ACL, the security label, user attributes).  An owner or group that
  // cannot be given (a runner who is not root, or not in the group; a
  // file system without owners) leaves the runner's, and the bits that would
  // then give rights to others than the model did are left out: set-user-ID
  // without the owner; set-group-ID and the group's bits (under an ACL, its
  // mask) without the group.  Without `fd` the model's ACL is unknown, and as
  // its group bits may be the ACL's mask, they are left out too.  Where
  // the attributes or the bits cannot all be given to a temporary file
  // (a file system without them, such as FAT), the file is made in place
  // with no more than the model's bits for its owner and others and none
  // for its group, and given what of the model it can be.  Without a
  // model (or for a target that exists) nothing changes.
  void Modelo(const struct stat& st, int fd) {
    modelo_ = st;
    modelo_fd_ = fd;
    hay_modelo_ = true;
  }
  // Before Abre: a target the save creates gets these bits and this owner
  // (after what a model gives), set on the temporary file before it is
  // named, so that the file is never there with wider bits or another
  // owner.  An owner that cannot be given (EPERM: only root gives a file
  // away) fails the save, which then creates nothing.  A target that
  // exists keeps its own.
  void Acceso(const AccesoNuevo& a) { acceso_ = a; }
  // Before Abre: the file that this save replaces is kept as NAME.~N~
  // (see above).
  // With `numeros`, the backup numbers of each folder are read once per
  // run and kept there (see NumerosRespaldo), not listed at each save.
  void Respaldo(bool si, NumerosRespaldo* numeros = nullptr) {
    respaldo_ = si;
    numeros_ = numeros;
  }
  // Before Abre: the leftovers of stopped runs for the target's name
  // (`.NAME.varnek-XXXXXX`, `.NAME.varnek-old-XXXXXX`, see Restos) are
  // removed when the save opens a target that exists: each a regular file
  // of the running user's whose lock no one holds (a run holds the lock
  // of its loaded file, which after its commit stands at its temporary
  // name until let go, and of its named temporary file while it writes
  // it).  Quitados() names them.
  void LimpiaRestos(Restos* restos) { restos_ = restos; }
  const std::vector<std::string>& Quitados() const { return quitados_; }
  // Before Abre: the command that must accept the new text (null: none);
  // it stays the caller's and must live until Termina.
  void Comprobacion(const Comprobador* c) { comprobador_ = c; }
  // After a Termina that succeeded: the backup it made, as a system path
  // (the target's folder, as the path given named it or as a link led the
  // save, and the backup's name), or empty when it made none.
  const std::string& Respaldado() const { return respaldado_; }
  // Whether that backup stands in the folder that the path given names
  // (no link at its last part led the save to another folder).
  bool RespaldoJunto() const { return !carpeta_movida_; }
  // The names of the target's backups left out of the numbering because
  // their number cannot be counted past (see LeeRespaldo), found when the
  // backup's folder was listed: the caller warns of them.
  const std::vector<std::string>& Apartados() const { return apartados_; }
  // Before Abre: the old target a rename replaced is let go through
  // `luego` (see Cierres), which must outlive this save.
  void CierraLuego(Cierres* luego) { cierres_ = luego; }
  // Before Abre: the save is staged, for a Lote: nothing of the target
  // changes before Confirma.  Where the target is to be written in place,
  // the new bytes go meanwhile to an unnamed file in the staging folder
  // (CarpetaEspera) and are written over the target at Confirma, its old
  // bytes then read into memory to be put back by Deshaz; a target whose
  // old bytes cannot be read, or that is no regular file (a device, a
  // FIFO), could not be put back and is refused at Abre.  While staged,
  // a save holds no descriptor of its own but its folder's (see
  // PrestaCarpeta) and, in place, the unnamed file's.
  void Escalona() { escalonado_ = true; }
  // Before Abre, for a staged save committed later (a batch's group): its
  // temporary file is made with no name (O_TMPFILE, where the file system
  // has it) and named only at
  // Confirma, right before its rename, so a run stopped before the commit
  // leaves nothing of it.  Its descriptor is held from Prepara to then.
  void SinNombre() { sin_nombre_ = true; }
  // Its temporary file is open with no name yet.
  bool SinNombreAbierto() const { return anonimo_ >= 0; }
  // The save replaces its target by a rename (of a temporary file that
  // may have no name yet); false in place.
  bool PorRenombre() const { return !temporal_.empty() || anonimo_ >= 0; }
  // Buffered; an error is kept and reported by Termina.
  void Escribe(const char* datos, size_t n);
  // Prepara, then Confirma with the folder synced.
  bool Termina();

  // --- A save in two steps -------------------------------------------
  // Prepara: the last bytes written out, the file complete (in place
  // without Escalona: written over the target, cut and synced, so that
  // the save is done), the temporary file closed; with `sincroniza_ahora`
  // (and a save that syncs) it is also synced, otherwise the caller syncs
  // it before Confirma (SincronizaTemporal, or the file system's sync
  // through Carpeta()).  On false the save is over, as a failed Termina.
  bool Prepara(bool sincroniza_ahora);
  // Confirma, after a Prepara that succeeded: the target looked at once
  // more (still the file the save found, or over the loaded file still
  // that file unchanged), its old version kept when ConservaViejo asked
  // for it, the rename; with `sincroniza_carpeta` (and a save that syncs)
  // the folder is synced.  A staged in-place save is written over its
  // target here.  On false the target holds its old content and the
  // temporary file is gone.  Without ConservaViejo, every descriptor of
  // the save is closed after it.
  bool Confirma(bool sincroniza_carpeta);
  // Gives the save up at any step before Confirma: the temporary file is
  // removed, an in-place write not yet finished is undone.
  void Abandona();
  // Before Confirma: the target's old version is kept until OlvidaViejo,
  // so that Deshaz can put it back: a replaced file as a hard link
  // ".NAME.varnek-old-XXXXXX" in its folder (made through the folder's
  // descriptor); an in-place one as its old bytes in memory.
  void ConservaViejo() { conserva_ = true; }
  // After a Confirma that succeeded with ConservaViejo: the old version
  // back in the target's place (a created file removed); true when done.
  // When false, QueQueda() says what is left.
  bool Deshaz();
  // The kept old version let go (its link removed), and every descriptor.
  void OlvidaViejo();
  // Where a failed Deshaz left the file, in words for the user: "NAME is
  // left new; its old version is .NAME.varnek-old-XXXXXX".
  std::string QueQueda() const;
  // A prepared temporary file, reopened through the folder, synced.
  bool SincronizaTemporal();
  // After Prepara: a new descriptor (for reading, at the start) of the
  // staged bytes; -1 with errno when there is none (a save done in place,
  // or into one of `propios`).  The caller closes it.
  int AbrePreparado();
  // After Abre: the folder the save writes in (its descriptor, owned by
  // the save or lent to it) and its identity.
  int Carpeta() const { return carpeta_; }
  Identidad IdCarpeta() const { return id_carpeta_; }
  // After Abre: the target's name in that folder, and its temporary file's
  // ("" when written in place).
  const std::string& Nombre() const { return nombre_; }
  const std::string& Temporal() const { return temporal_; }
  // The path given to Abre.
  const std::string& Ruta() const { return ruta_; }
  // After Abre: the target existed (a save that creates it is false).
  bool Existia() const { return existe_; }
  // The save was staged to be written in place at Confirma.
  bool EnEspera() const { return espera_fd_ >= 0; }
  // After Abre: `fd`, a descriptor of the same folder (same identity)
  // that outlives the save, is used in place of the save's own, which is
  // closed: many saves into one folder hold one descriptor.
  void PrestaCarpeta(int fd);
  // The folder where a staged in-place save keeps its new bytes: $TMPDIR,
  // else /tmp.
  static std::string CarpetaEspera();
  // After an Abre that succeeded: true when the save writes in place over
  // a file whose old bytes could not be read, which a save given up half
  // way (a text found not to be writable after its start) would leave
  // damaged; the caller checks the whole text first.
  bool SinVuelta() const { return en_sitio_ && regular_ && existe_ && !copia_; }
  // The reason of the first failure of this save (numero 0 when the save
  // failed for no reason of the system's, such as an empty path).
  const ErrorSistema& Error() const { return error_sistema_; }
  // After a Termina that succeeded: the status of the file as it now is.
  const struct stat& Resultado() const { return resultado_; }

 private:
  bool Falla();
  bool Falla(int numero, const char* motivo);
  bool Resuelve(const std::string& ruta);
  bool SigueSiendo(const struct stat& st);
  bool Reemplazado();
  bool AbreEnSitio();
  bool AbreTemporal();
  bool ReservaTodo();
  bool CopiaAtributos(int desde, int hacia);
  bool DaModelo(int fd, bool entero);
  bool DaAcceso(int fd);
  bool Vacia();
  bool Pone(const char* datos, size_t n);
  bool Toca();
  bool Restaura();
  bool Remata(bool sincroniza);
  void Suelta();
  std::string EnCarpeta(const std::string& nombre) const;
  // The backup (Respalda) and the check (Valida), each called at one point
  // of the save; their helpers.
  bool Respalda();
  bool QuiereRespaldo() const;
  void Barre(Identidad carpeta);
  bool RespaldaViejo(int fd, const std::string& donde);
  bool CopiaRespaldo(int desde);
  bool DaRespaldo(int fd, int desde);
  int NombraRespaldo(const std::function<int(const char*)>& haz);
  bool FallaRespaldo();
  void QuitaRespaldo();
  bool Valida();
  bool ValidaEspera();
  bool Rechazado(const std::string& dicho);
  bool Escenifica(const char* datos, size_t n);
  bool AbreEscena();
  void QuitaEscena();
  bool Espera();
  bool UltimaMirada();
  bool GuardaViejo();
  bool Nombra();
  bool Cambia();
  bool MiraNuevo(bool perdido);
  bool Devuelve();
  void QuitaTemporal();
  bool PoneViejo();
  bool EscribeEnEspera();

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
  Cierres* cierres_ = nullptr;  // where viejo_ goes after a rename
  bool con_cargado_ = false;    // cargado_ is what the target must be
  Huella cargado_;
  std::string temporal_;     // empty when writing in place, or not yet named
  bool sin_nombre_ = false;  // SinNombre
  int anonimo_ = -1;         // the temporary file while it has no name
  int nuevo_fd_ = -1;        // then, named, until the commit locks it
  // In place over a regular file: its old bytes, and how far its blocks
  // are reserved.
  bool en_sitio_ = false;
  bool tocado_ = false;  // a byte was written or the file cut
  bool copia_ = false;   // viejos_ holds the old bytes
  std::string viejos_;
  int64_t reservado_ = 0;
  int64_t total_ = -1;  // as announced
  bool hay_modelo_ = false;
  struct stat modelo_ = {};
  int modelo_fd_ = -1;  // the caller's
  AccesoNuevo acceso_;
  bool acceso_fallido_ = false;  // DaAcceso failed: no save in place either
  struct stat resultado_ = {};
  std::vector<char> buf_;
  // The folder opened (carpeta_) as a path: the one given, or where links
  // at the last part led (carpeta_movida_).
  std::string ruta_carpeta_;
  bool carpeta_movida_ = false;
  bool respaldo_ = false;
  NumerosRespaldo* numeros_ = nullptr;  // the run's; may be null
  // The backup this save made in carpeta_ (removed again when the save
  // fails), and what it is, so that only it is removed.
  std::string respaldo_nombre_;
  Identidad respaldo_id_;
  std::string respaldado_;  // after a Termina that succeeded
  std::vector<std::string> apartados_;
  Restos* restos_ = nullptr;  // the run's; may be null
  std::vector<std::string> quitados_;
  const Comprobador* comprobador_ = nullptr;
  // A save with a check that writes no temporary file: the staged copy of
  // the new text, an unnamed file.
  int escena_ = -1;
  // The two steps: staged for a Lote; Prepara done, Confirma done.
  std::string ruta_;  // as given to Abre, for QueQueda
  bool escalonado_ = false;
  bool preparado_ = false;
  bool confirmado_ = false;
  bool carpeta_prestada_ = false;  // carpeta_ is a Lote's: never closed here
  Identidad id_carpeta_;
  int espera_fd_ = -1;        // staged in place: the unnamed file of new bytes
  bool conserva_ = false;     // ConservaViejo
  std::string viejo_nombre_;  // the old version's name, once kept
  bool viejo_ajeno_ = false;  // that name held another file at the rollback
  Identidad id_nuevo_;        // the file a rename puts in the target's place
};

}  // namespace platform

#endif  // VARNEK_PLATFORM_FICHEROS_H_
