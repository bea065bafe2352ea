// The one door to the system: every system call the tool makes on files,
// directories and the current directory goes through a function of this
// file, and nowhere else.  Each behaves as the call it stands for (-1 or
// false with errno set; EINTR is retried), with two additions:
//
// - Failure injection.  Every call is counted by its kind (`Llamada`), and
//   a test can make the k-th call of a kind fail (FallarEn, or the guard
//   FalloPlaneado) to sweep k over a whole command, or act as another
//   program would right before it (AccionEn).  The hooks are inert
//   unless a test sets them.
// - The reason kept.  The classes above this file keep the errno of their
//   last failure beside it (`ErrorSistema`), so that a caller can tell the
//   user the system's reason and not only that something failed.
#ifndef VARNEK_PLATFORM_SISTEMA_H_
#define VARNEK_PLATFORM_SISTEMA_H_

#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// The kinds of system call, each with its own failure counter.
enum class Llamada {
  kAbre,              // open, openat, mkostemp
  kLee,               // read
  kEscribe,           // write (fails with ENOSPC)
  kSincroniza,        // fsync, syncfs
  kRenombra,          // rename
  kCierra,            // close
  kConsulta,          // stat, lstat, fstat
  kDirectorio,        // opendir, readdir
  kCambiaDirectorio,  // chdir
  kPosiciona,         // lseek
  kAtributos,         // fchown, fchmod, extended attributes (EPERM)
  kReserva,           // fallocate (fails with ENOSPC)
  kTrunca,            // ftruncate
  kBloqueo,           // flock
  kMapea,             // mmap of fresh memory (the large blocks of memory)
  kEnlaza,            // linkat (a backup that keeps the old file itself)
  kLanza,             // posix_spawnp (a command that checks a save)
  kLimite,            // getrlimit, setrlimit (the limit of open files)
};
constexpr int kNumLlamadas = 18;

// "open", "read", ... : the kind's name as tests and traces show it.
const char* NombreLlamada(Llamada l);

// The k-th call (from 1) of `l` after this call fails: with ENOSPC for a
// write or a reservation, EPERM for an attribute or a link, EIO for every
// other kind.  k
// <= 0 turns it off for `l`.  Either way the counter of `l` starts again from
// 0.
void FallarEn(Llamada l, long k);
// Calls of `l` since the last FallarEn(l, ...) or ApagaFallos().
long Llamadas(Llamada l);
// Every kind off (failures and actions), every counter from 0.
void ApagaFallos();
// Runs `accion` once, right before the k-th call (from 1) of `l` after this
// call, which then proceeds as usual: a test puts another program's move
// (a file swapped for a link, a file rewritten) into the one window it
// means, instead of hoping to hit it.  Counted like FallarEn, whose counter
// of `l` it starts again from 0.
void AccionEn(Llamada l, long k, std::function<void()> accion);

// A planned failure for the life of a scope: every kind is turned off and
// counted afresh on entry, `l` fails at its k-th call, and every kind is
// off again on exit, also when the test stops early.  Without arguments it
// only counts.
class FalloPlaneado {
 public:
  FalloPlaneado() { ApagaFallos(); }
  FalloPlaneado(Llamada l, long k) {
    ApagaFallos();
    FallarEn(l, k);
  }
  ~FalloPlaneado() { ApagaFallos(); }
  FalloPlaneado(const FalloPlaneado&) = delete;
  FalloPlaneado& operator=(const FalloPlaneado&) = delete;
};

// Which file a descriptor or path stands for, however it was reached.
struct Identidad {
  uint64_t dispositivo = 0;
  uint64_t nodo = 0;
  bool operator==(const Identidad&) const = default;
};
inline Identidad IdentidadDe(const struct stat& st) {
  return {st.st_dev, st.st_ino};
}

// The system's reason for a failure: its errno (0 = no system failure).
struct ErrorSistema {
  int numero = 0;
  // A reason of the tool's own, told instead of the system's wording.
  const char* motivo = nullptr;
  // A reason made at the failure and told whole, before the two above
  // (what a command that checks a save said when it refused it).
  std::string detalle{};
  // The system's wording of the reason ("No such file or directory"; for
  // EMFILE with the limit of open files), or `detalle` or `motivo` when
  // there is one.
  std::string Texto() const;
  // Takes the current errno.
  static ErrorSistema Ahora();
};

// --- The calls --------------------------------------------------------

int Abre(const char* ruta, int banderas, mode_t permisos = 0);
// mkostemp(plantilla, O_CLOEXEC).
int CreaTemporal(std::string* plantilla);
ssize_t Lee(int fd, void* destino, size_t n);
// Writes all n bytes (in several calls where the system takes fewer);
// false on an error, with errno set.  SIGPIPE is held back during each
// call, so a pipe whose reader has gone fails with EPIPE instead of
// ending the run.  `regular`: fd is a regular file, which raises no
// SIGPIPE, and is written without holding it back.
bool EscribeTodo(int fd, const char* p, size_t n, bool regular = false);
int Sincroniza(int fd);
int Renombra(const char* de, const char* a);
// The descriptor is released whatever the result.
int Cierra(int fd);
// Closes a descriptor that was only looked through (an O_PATH probe, a
// folder, a file read for its attributes); not counted, as its failure
// cannot harm anything.
void Descarta(int fd);
// Not counted: removing a temporary file is cleaning up after a failure
// or a rename that did not take it, and must not itself be made to fail.
int Borra(const char* ruta);
int Consulta(const char* ruta, struct stat* st);
int ConsultaEnlace(const char* ruta, struct stat* st);
int ConsultaAbierto(int fd, struct stat* st);
off_t Posiciona(int fd, off_t pos, int desde);
int CambiaDirectorio(const char* ruta);
int CambiaDueno(int fd, uid_t uid, gid_t gid);
int CambiaPermisos(int fd, mode_t permisos);
// `n` bytes (n > 0) of fresh memory, zeroed, readable and writable, private
// to the process (an anonymous mmap(2)), or null with errno; counted as a
// mapping.  The memory functions take their large blocks from here.
char* MapeaMemoria(size_t n);
// Ends a mapping of MapeaMemoria, or any whole pages of it; not counted
// (it cannot fail for one).
void DesmapeaMemoria(void* p, size_t n);
// Asks that the pages of [p, p + n) be backed by transparent huge pages
// (madvise(2), MADV_HUGEPAGE, where the system has it).  A hint: not
// counted, and its failure changes nothing but speed.
void AconsejaPaginasGrandes(void* p, size_t n);
// access(2); counted as a look-up.
int Acceso(const char* ruta, int que);
// fcntl(2) with an int argument; not counted (it changes only this
// process's view of the descriptor).
int Control(int fd, int orden, int arg = 0);
// True when `fd` is a terminal (isatty(3)); not counted.
bool EsTerminal(int fd);
// The columns of the terminal `fd` (TIOCGWINSZ), or 0 when it tells none;
// not counted.
int Columnas(int fd);
// Waits until `fd` (a pipe) has bytes to read or its writer has gone
// (poll(2) for POLLIN, no time limit); not counted.
int EsperaDatos(int fd);
// Asks the disk to start writing out a stretch (sync_file_range where the
// system has it); a hint, never counted, its failure changes nothing.
void AvisaDisco(int fd, off_t desde, off_t n);
// Syncs directory `dir` so that a rename in it survives a crash.  Best
// effort and not counted: its failure cannot harm the saved file.
void SincronizaDirectorio(const char* dir);
// The target of the symbolic link `ruta` (readlink); counted as a look-up.
bool LeeEnlace(const char* ruta, std::string* destino);
// realpath(3): `ruta` with every link, "." and ".." resolved; false when
// some part does not exist.  Counted as one look-up.
bool RutaReal(const char* ruta, std::string* real);
// getcwd(3); empty on a failure.
std::string DirectorioActual();
// The folder for files that belong to no folder of the user's: TMPDIR, or
// /tmp (on Windows, its temporary folder, GetTempPathW).
std::string CarpetaTemporal();
// --- Calls relative to an open folder `dir` ----------------------------
// openat(2), fstatat(2), readlinkat(2), renameat(2) inside one folder,
// unlinkat(2) (not counted, like Borra), faccessat(2).
int AbreEn(int dir, const char* nombre, int banderas, mode_t permisos = 0);
int ConsultaEn(int dir, const char* nombre, struct stat* st, int banderas);
bool LeeEnlaceEn(int dir, const char* nombre, std::string* destino);
int RenombraEn(int dir, const char* de, const char* a);
int BorraEn(int dir, const char* nombre);
// fstatat(2) of `nombre` in `dir`, a link not followed; not counted, like
// BorraEn: the look before a clean-up removes what it made.
int MiraEn(int dir, const char* nombre, struct stat* st);
int AccesoEn(int dir, const char* nombre, int que);
// A new file "." + `base` + ".varnek-" + six letters and digits in `dir`,
// made with O_EXCL and mode 0600; its name goes to `*nombre`.  `base` is
// cut so that the name stays within 255 bytes.
int CreaTemporalEn(int dir, const std::string& base, std::string* nombre);
// A new file with no name yet (O_TMPFILE) in folder `dir`, open for
// reading and writing, mode 0600: -1 with errno where the file system
// makes none.  Counted as an open.
int CreaSinNombreEn(int dir);
// The file open as `fd`, made by CreaSinNombreEn, given the name that
// CreaTemporalEn would give a temporary file for `base` (the name to
// `*nombre`), by EnlazaAbierto; a name taken moves to another.
int NombraEn(int fd, int dir, const std::string& base, std::string* nombre);
// A descriptor that only points at the file `nombre` of folder `dir`, to
// look at it and link it by, never to read or write it (O_PATH); a link as
// `nombre` is followed only with `sigue`.  Counted as an open.
int SenalaEn(int dir, const char* nombre, bool sigue = false);
// True when an open file can be reached by a path of its own
// (RutaDeAbierto), and so a file made with no name (CreaSinNombreEn) be
// named later (NombraEn): /proc/self/fd is there.  Asks each time, counted
// as a look-up; the callers keep the answer.
bool AbiertosConRuta();
// The path through which another program reaches the file open as `fd`
// ("/proc/self/fd/N"); only where AbiertosConRuta().
std::string RutaDeAbierto(int fd);
// The rule of a folder that anyone may write and only an entry's owner
// may remove from (sticky): a symbolic link `enlace` in `carpeta` is
// followed only when it is the running user's or the folder owner's.
// True for a link the rule forbids following.
bool EnlaceAjeno(const struct stat& carpeta, const struct stat& enlace);
// In such a folder, a regular file `f` with several hard links may be a
// link another user made to a file of the running user's (any file, for
// root): true for such a file.
bool EnlaceDuroAjeno(const struct stat& carpeta, const struct stat& f);
// True when the file `st` describes belongs to the running user.
bool EsDelUsuario(const struct stat& st);
// Syncs the open folder `dir`; best effort and not counted.
void SincronizaAbierto(int dir);
// The names in the open folder `dir`, as ListaDirectorio gives them; `dir`
// stays open and its position is not used.  Counted as ListaDirectorio.
bool ListaDirectorioEn(int dir, std::vector<std::string>* nombres);
// The same look, not counted: a listing whose failure harms nothing (the
// leftovers of stopped runs are then left where they are).
bool MiraDirectorioEn(int dir, std::vector<std::string>* nombres);
// A new hard link `nombre` in folder `dir` to the file open as `fd` (an
// O_PATH descriptor will do), never by a path looked up again: linkat of
// /proc/self/fd/FD with AT_SYMLINK_FOLLOW, or AT_EMPTY_PATH where /proc
// is not mounted.  Counted as a link.
int EnlazaAbierto(int fd, int dir, const char* nombre);
// A new hard link `a` in folder `dir` to the entry `de` of the same
// folder, never following a link (linkat with no flag).  Counted as a link.
int EnlazaEn(int dir, const char* de, const char* a);
// futimens(2): the access and modification times of `fd`, `t[0]` and
// `t[1]`; counted as an attribute.
int PoneTiempos(int fd, const struct timespec t[2]);
// A new hard link "." + `base` + ".varnek-old-" + six letters and digits
// in `dir` to the file `nombre` of `dir` (linkat, never following a link);
// its name goes to `*enlace`.  `base` is cut so that the name stays within
// 255 bytes.  Counted as a link.
int EnlazaViejoEn(int dir, const char* nombre, const std::string& base,
                  std::string* enlace);
// The name a save gives the old version it keeps: "." + `base` +
// ".varnek-old-" + six letters and digits, as EnlazaViejoEn makes it, and
// the name of a temporary file for `base` (".varnek-" + six): whether
// `nombre` is one of them, and which.
enum class Resto { kNinguno, kTemporal, kViejo };
Resto RestoDe(const std::string& nombre, const std::string& base);
// The names `a` and `b` of folder `dir` exchanged in one step: each then
// names the file the other named, and neither is ever without a file
// (renameat2 with RENAME_EXCHANGE).  -1 with EINVAL or ENOSYS where the
// kernel or the file system has no such step, ENOENT where either name
// holds nothing.  Counted as a rename.
int IntercambiaEn(int dir, const char* a, const char* b);
// A rename of `de` to `a` in folder `dir` that never replaces a file at
// `a` (EEXIST then; renameat2 with RENAME_NOREPLACE); where the kernel or
// the file system has no such rename, a plain one.  Counted as a rename.
int RenombraNuevoEn(int dir, const char* de, const char* a);
// For tests: with `si`, IntercambiaEn fails with EINVAL and RenombraNuevoEn
// renames plainly, as on a file system without those steps.
void SinIntercambio(bool si);
// renameat(2) from `de` in folder `dir_de` to `a` in folder `dir_a`;
// counted as a rename.
int RenombraEntre(int dir_de, const char* de, int dir_a, const char* a);
// syncfs(2) of the file system that holds the open file `fd`: every file
// written on it is on its disk.  Counted as a sync.
int SincronizaSistema(int fd);
// A new folder `dentro`/varnek-XXXXXX of mode 0700, the X made unique
// (mkdtemp); its path to `*ruta`.  Counted as an open.
int CreaCarpetaPrivada(const std::string& dentro, std::string* ruta);
// Removes the empty folder `ruta` (rmdir); not counted, like Borra.
int BorraCarpeta(const char* ruta);
// A new unnamed file (O_TMPFILE; where the file system has none, a file
// made and removed at once) in folder `carpeta`, open for reading and
// writing, mode 0600; gone with its last descriptor.  Counted as an open.
int CreaAnonimo(const char* carpeta);
// A second descriptor of the open file `fd` (F_DUPFD_CLOEXEC), sharing its
// position; not counted (it opens nothing).
int Duplica(int fd);

// fallocate(2) of [desde, desde + n) that keeps the file's size: the
// blocks are reserved, the bytes stay as they are.  -1 with EOPNOTSUPP
// where the file system cannot reserve.
int Reserva(int fd, off_t desde, off_t n);
int Trunca(int fd, off_t n);
// pread(2) of all n bytes (fewer only at the end of the file); -1 on an
// error.
ssize_t LeeDesde(int fd, char* destino, size_t n, off_t desde);
// flock(fd, LOCK_EX | LOCK_NB), or LOCK_SH with `compartido`: never
// waits; -1 with EWOULDBLOCK while another open file holds a lock that
// excludes this one.
int IntentaBloquear(int fd, bool compartido = false);
// flock(fd, LOCK_UN); not counted: a lock given up cannot harm anything.
void Desbloquea(int fd);
// Nanoseconds of a clock that only goes forward (CLOCK_MONOTONIC), for
// measuring a wait; not counted.
int64_t Monotono();
// Sleeps for `ns` nanoseconds (nanosleep, resumed after a signal); not
// counted.
void Duerme(int64_t ns);

// Extended attributes of an open file: the names (NUL-separated, as
// flistxattr gives them), one value, setting one and removing one.
bool ListaAtributos(int fd, std::string* nombres);
bool LeeAtributo(int fd, const char* nombre, std::string* valor);
int PoneAtributo(int fd, const char* nombre, const std::string& valor);
int QuitaAtributo(int fd, const char* nombre);

// --- Other programs ----------------------------------------------------
// pipe2(2) with O_CLOEXEC; counted as an open.
int Tuberia(int fds[2]);

// getrlimit(RLIMIT_NOFILE): the soft and hard limits of open files.
bool LimiteFicheros(uint64_t* blando, uint64_t* duro);
// Raises the soft limit of open files towards the hard one (at most
// kTopeFicheros, the kernel's usual ceiling, when the hard one is
// unlimited): the run holds the locks and files of many saves at once, and
// the soft limit is often far below what the system allows.  Yields the
// soft limit in force afterwards; kFicherosSupuestos when it cannot be read.
constexpr uint64_t kTopeFicheros = uint64_t(1) << 20;
constexpr uint64_t kFicherosSupuestos = 1024;
uint64_t AlzaLimiteFicheros();
// Starts `palabras[0]` (looked up in PATH when it holds no "/") with the
// words as its arguments and the environment of this process, without a
// shell (posix_spawnp), its standard input, output and error being
// `entrada`, `salida` and `error` (each another descriptor of this
// process); every descriptor marked close-on-exec is closed in it.  0 with
// its process id in `*pid`, else the error number (ENOENT: no such
// program), as posix_spawnp yields it.  Counted as a start.
// `heredados`: descriptors of this process that the command gets open
// under the same numbers (the rest it never sees).
int Lanza(const std::vector<std::string>& palabras, int entrada, int salida,
          int error, pid_t* pid, const std::vector<int>& heredados = {});
// waitpid(2) for the end of `pid`, resumed after a signal; its status as
// waitpid gives it, or -1.  Not counted: the process has been started.
int EsperaHijo(pid_t pid);
// poll(2) of `n` descriptors with no time limit, resumed after a signal;
// not counted.
int Sondea(struct pollfd* fds, int n);

// Selects drive `n` (A = 0) as the current drive.  POSIX has no drives, so
// every drive is accepted and nothing changes; on Windows the drive
// becomes the current one, in the folder it was last in (a letter with no
// drive changes nothing, as on DOS).  True.
bool SeleccionaDisco(int n);

// The umask, read without changing it.
mode_t Mascara();

// Opens `ruta` for reading and checks that it is a regular file (or, with
// `tuberia`, a FIFO), whose status goes to `*st`.  O_NONBLOCK: a FIFO or
// device never hangs the open; anything else is refused right after
// (EISDIR for a directory, EINVAL for anything else).  -1 with errno on a
// failure.
// With `enlaces` false, a symbolic link at the last part is not followed
// (ELOOP).
int AbreRegular(const char* ruta, struct stat* st, bool tuberia = false,
                bool enlaces = true);

// The names in directory `dir` (as the system takes it), "." and ".."
// left out, in the order the system gives them.  False on a failure.
bool ListaDirectorio(const char* dir, std::vector<std::string>* nombres);

// The value of environment variable `nombre` in `*valor`; false when it
// is not set.
bool LeeEntorno(const char* nombre, std::string* valor);
// The user and the group of the system's name `nombre`: its id (and, for
// a user, its first group); false when the system knows no such name
// (errno 0) or cannot be asked (errno).
bool BuscaUsuario(const char* nombre, uid_t* uid, gid_t* gid);
bool BuscaGrupo(const char* nombre, gid_t* gid);

// True when something (file, directory, device...) exists at `ruta`; the
// path is only looked up, never opened.
bool Existe(const char* ruta);

}  // namespace platform

#endif  // VARNEK_PLATFORM_SISTEMA_H_
