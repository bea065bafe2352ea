// The seam's Windows side: the same calls, with the same promises, made
// with Windows' own functions.  A descriptor is an index of this file's
// table of handles (0, 1 and 2 are the standard handles); a folder's
// descriptor keeps the folder's full path, and a name "in" it is that path
// and the name.  Names come as the script's bytes: UTF-8 when they are
// valid UTF-8, else the OEM code page of old DOS scripts, and go to the
// system as UTF-16; names the system gives back come as UTF-8.
#include <windows.h>
// After windows.h.
#include <accctrl.h>
#include <aclapi.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "platform/sistema.h"
#include "platform/sistema_interno.h"

namespace platform {

namespace {

// --- Names ---------------------------------------------------------------

bool EsUtf8(const std::string& s) {
  return s.empty() ||
         MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(),
                             int(s.size()), nullptr, 0) > 0;
}

std::wstring Ancho(const std::string& s) {
  if (s.empty()) return std::wstring();
  const UINT pagina = EsUtf8(s) ? CP_UTF8 : CP_OEMCP;
  const int n =
      MultiByteToWideChar(pagina, 0, s.data(), int(s.size()), nullptr, 0);
  std::wstring w(size_t(n), L'\0');
  MultiByteToWideChar(pagina, 0, s.data(), int(s.size()), w.data(), n);
  return w;
}

std::string Estrecho(const std::wstring& w) {
  if (w.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string s(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr,
                      nullptr);
  return s;
}

// A path of the script as the system takes it: both separators as `\`,
// and the POSIX null device as NUL.
std::wstring Ruta(const char* ruta) {
  std::wstring w = Ancho(ruta);
  std::replace(w.begin(), w.end(), L'/', L'\\');
  if (w == L"\\dev\\null") return L"NUL";
  // Windows has no /proc and no other /dev: such a name names nothing
  // (under Wine it would reach the Linux host's).
  if (w == L"\\proc" || w == L"\\dev" || w.rfind(L"\\proc\\", 0) == 0 ||
      w.rfind(L"\\dev\\", 0) == 0) {
    return L"\\\\.\\varnek-no-such-device";
  }
  return w;
}

bool Absoluta(const std::wstring& w) {
  return (w.size() >= 1 && w[0] == L'\\') || (w.size() >= 2 && w[1] == L':');
}

// --- Errors --------------------------------------------------------------

int ErrnoDe(DWORD e) {
  switch (e) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
      return EACCES;
    // Another program holds the file open without sharing it.
    case ERROR_SHARING_VIOLATION:
      return EBUSY;
    case ERROR_LOCK_VIOLATION:
      return EWOULDBLOCK;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return EOPNOTSUPP;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    default:
      return EIO;
  }
}

int FallaWin() {
  errno = ErrnoDe(GetLastError());
  return -1;
}

// --- The table of descriptors ----------------------------------------------

struct Abierto {
  HANDLE h = INVALID_HANDLE_VALUE;
  std::wstring ruta;  // full path at the open (a folder's names join it)
  int banderas = 0;
  bool bloqueado = false;
  bool compartido = false;  // the lock is a shared one
  bool propio = true;       // closed by Cierra (not a standard handle)
  // The handle was closed for another's sake (a lock waited for, a save
  // replacing the file): the path is opened again at the next use.
  bool suelto = false;
};

// The lock taken on a loaded file: one byte far past any file's end, so
// that it stops only other lockers (as flock does), never a read or a
// write of the file's bytes.
constexpr DWORD kCerrojoAlto = 0x7FFFFFFF;

// Opens an entry's path again, with the access it was opened with.
bool Reabre(Abierto* a);

// Never destroyed: the global objects close their files after the end of
// main, when a static table might already be gone.
std::mutex& tabla_mutex = *new std::mutex;
std::vector<std::unique_ptr<Abierto>>& Tabla() {
  static auto* t = new std::vector<std::unique_ptr<Abierto>>;
  return *t;
}

// The entry of `fd`, or null (errno EBADF).  The standard handles are
// taken at their first use.
Abierto* De(int fd) {
  std::lock_guard<std::mutex> g(tabla_mutex);
  auto& t = Tabla();
  if (t.size() < 3) t.resize(3);
  if (fd >= 0 && fd < 3 && !t[size_t(fd)]) {
    static const DWORD kEstandar[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE,
                                       STD_ERROR_HANDLE};
    HANDLE h = GetStdHandle(kEstandar[fd]);
    if (h != nullptr && h != INVALID_HANDLE_VALUE) {
      auto a = std::make_unique<Abierto>();
      a->h = h;
      a->propio = false;
      a->banderas = fd == 0 ? O_RDONLY : O_WRONLY;
      t[size_t(fd)] = std::move(a);
    }
  }
  if (fd < 0 || size_t(fd) >= t.size() || !t[size_t(fd)]) {
    errno = EBADF;
    return nullptr;
  }
  return t[size_t(fd)].get();
}

int Registra(HANDLE h, const std::wstring& ruta, int banderas) {
  auto a = std::make_unique<Abierto>();
  a->h = h;
  a->ruta = ruta;
  a->banderas = banderas;
  std::lock_guard<std::mutex> g(tabla_mutex);
  auto& t = Tabla();
  if (t.size() < 3) t.resize(3);
  for (size_t i = 3; i < t.size(); ++i) {
    if (!t[i]) {
      t[i] = std::move(a);
      return int(i);
    }
  }
  t.push_back(std::move(a));
  return int(t.size() - 1);
}

// Takes `fd` out of the table; its handle is the caller's to close.
HANDLE Quita(int fd) {
  std::lock_guard<std::mutex> g(tabla_mutex);
  auto& t = Tabla();
  if (fd < 0 || size_t(fd) >= t.size() || !t[size_t(fd)]) return nullptr;
  const Abierto& a = *t[size_t(fd)];
  HANDLE h = a.propio && !a.suelto ? a.h : nullptr;
  const bool suelto = a.suelto;
  t[size_t(fd)].reset();
  return suelto ? INVALID_HANDLE_VALUE : h;
}

HANDLE Mango(int fd) {
  Abierto* a = De(fd);
  if (a != nullptr && a->suelto && !Reabre(a)) return INVALID_HANDLE_VALUE;
  return a == nullptr ? INVALID_HANDLE_VALUE : a->h;
}

std::wstring Completa(const std::wstring& w) {
  DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return w;
  std::wstring r(n, L'\0');
  n = GetFullPathNameW(w.c_str(), n, r.data(), nullptr);
  r.resize(n);
  return r;
}

// `nombre` in the folder open as `dir` (AT_FDCWD: the current folder).
std::wstring En(int dir, const char* nombre) {
  std::wstring w = Ruta(nombre);
  if (dir == AT_FDCWD || Absoluta(w)) return w;
  Abierto* a = De(dir);
  if (a == nullptr) return w;
  std::wstring r = a->ruta;
  if (w.empty() || w == L".") return r;
  if (!r.empty() && r.back() != L'\\') r += L'\\';
  return r + w;
}

// --- Status ----------------------------------------------------------------

// 100-nanosecond ticks since 1601 as a POSIX time.
struct timespec Tiempo(LARGE_INTEGER t) {
  const int64_t desde1970 = t.QuadPart - 116444736000000000LL;
  int64_t s = desde1970 / 10000000, r = desde1970 % 10000000;
  if (r < 0) {
    r += 10000000;
    --s;
  }
  return {time_t(s), long(r * 100)};
}

LARGE_INTEGER Ticks(const struct timespec& t) {
  LARGE_INTEGER r;
  r.QuadPart =
      int64_t(t.tv_sec) * 10000000 + t.tv_nsec / 100 + 116444736000000000LL;
  return r;
}

int EstadoDe(HANDLE h, struct stat* st, bool enlace_propio) {
  *st = {};
  const DWORD tipo = GetFileType(h);
  if (tipo == FILE_TYPE_CHAR || tipo == FILE_TYPE_PIPE) {
    st->st_mode = tipo == FILE_TYPE_CHAR ? S_IFCHR | 0666 : S_IFIFO | 0600;
    st->st_nlink = 1;
    st->st_uid = geteuid();
    st->st_gid = getegid();
    // A pipe's identity: its handle, the same for the same pipe end.
    st->st_ino = uint64_t(uintptr_t(h));
    return 0;
  }
  BY_HANDLE_FILE_INFORMATION i;
  FILE_BASIC_INFO b;
  if (!GetFileInformationByHandle(h, &i) ||
      !GetFileInformationByHandleEx(h, FileBasicInfo, &b, sizeof b)) {
    return FallaWin();
  }
  st->st_dev = i.dwVolumeSerialNumber;
  st->st_ino = uint64_t(i.nFileIndexHigh) << 32 | i.nFileIndexLow;
  st->st_nlink = i.nNumberOfLinks;
  st->st_uid = geteuid();
  st->st_gid = getegid();
  st->st_size = int64_t(uint64_t(i.nFileSizeHigh) << 32 | i.nFileSizeLow);
  st->st_blocks = (st->st_size + 511) / 512;
  st->st_atim = Tiempo(b.LastAccessTime);
  st->st_mtim = Tiempo(b.LastWriteTime);
  st->st_ctim =
      Tiempo(b.ChangeTime.QuadPart != 0 ? b.ChangeTime : b.LastWriteTime);
  st->st_creado = b.CreationTime.QuadPart;
  st->st_atributos = b.FileAttributes;
  const bool solo_lectura = b.FileAttributes & FILE_ATTRIBUTE_READONLY;
  if (enlace_propio && (b.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    st->st_mode = S_IFLNK | 0777;
  } else if (b.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    st->st_mode = S_IFDIR | 0755;
  } else {
    st->st_mode = S_IFREG | (solo_lectura ? 0444 : 0644);
  }
  return 0;
}

// A handle for looking at `w` (no access to its bytes), following a link
// at its end or not.
HANDLE AbreParaMirar(const std::wstring& w, bool sigue) {
  return CreateFileW(
      w.c_str(), FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | (sigue ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
      nullptr);
}

int EstadoRuta(const std::wstring& w, struct stat* st, bool sigue) {
  if (w == L"NUL") {
    *st = {};
    st->st_mode = S_IFCHR | 0666;
    return 0;
  }
  HANDLE h = AbreParaMirar(w, sigue);
  if (h == INVALID_HANDLE_VALUE) return FallaWin();
  const int r = EstadoDe(h, st, !sigue);
  const int err = errno;
  CloseHandle(h);
  errno = err;
  return r;
}

DWORD AccesoDe(int banderas) {
  if (banderas & O_PATH) return FILE_READ_ATTRIBUTES;
  switch (banderas & O_ACCMODE) {
    case O_WRONLY:
      return GENERIC_WRITE;
    case O_RDWR:
      return GENERIC_READ | GENERIC_WRITE;
    default:
      return GENERIC_READ;
  }
}

bool Reabre(Abierto* a) {
  HANDLE h =
      CreateFileW(a->ruta.c_str(), AccesoDe(a->banderas),
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    FallaWin();
    return false;
  }
  a->h = h;
  a->suelto = false;
  return true;
}

// Lets go of the handle of `a` (its lock with it) until its next use.
void Suelta(Abierto* a) {
  if (a->suelto || !a->propio) return;
  CloseHandle(a->h);
  a->h = INVALID_HANDLE_VALUE;
  a->suelto = true;
  a->bloqueado = false;
}

// --- Opening ---------------------------------------------------------------

int AbreAncho(const std::wstring& w, int banderas) {
  const DWORD acceso = AccesoDe(banderas);
  DWORD crea = OPEN_EXISTING;
  if ((banderas & O_CREAT) && (banderas & O_EXCL)) {
    crea = CREATE_NEW;
  } else if (banderas & O_CREAT) {
    crea = OPEN_ALWAYS;
  }
  DWORD marcas = FILE_FLAG_BACKUP_SEMANTICS;
  if (banderas & O_NOFOLLOW) marcas |= FILE_FLAG_OPEN_REPARSE_POINT;
  // Shared as POSIX files are: another program (or this one) may read,
  // write, rename or remove a file this one holds open.
  HANDLE h = CreateFileW(
      w.c_str(), acceso, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, crea, marcas | FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    // A folder opened for writing.
    if (e == ERROR_ACCESS_DENIED && (banderas & O_ACCMODE) != O_RDONLY) {
      const DWORD a = GetFileAttributesW(w.c_str());
      if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) {
        errno = EISDIR;
        return -1;
      }
    }
    errno = ErrnoDe(e);
    return -1;
  }
  BY_HANDLE_FILE_INFORMATION i;
  const bool en_disco = GetFileType(h) == FILE_TYPE_DISK;
  if (en_disco && GetFileInformationByHandle(h, &i)) {
    const bool carpeta = i.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    int err = 0;
    if ((banderas & O_NOFOLLOW) &&
        (i.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        !(banderas & O_PATH)) {
      err = ELOOP;
    } else if ((banderas & O_DIRECTORY) && !carpeta) {
      err = ENOTDIR;
    }
    if (err != 0) {
      CloseHandle(h);
      errno = err;
      return -1;
    }
  }
  if ((banderas & O_TRUNC) && (banderas & O_ACCMODE) != O_RDONLY && en_disco &&
      !SetEndOfFile(h)) {
    const int r = FallaWin();
    CloseHandle(h);
    return r;
  }
  return Registra(h, Completa(w), banderas);
}

// The current position of `h`, or -1.
int64_t PosicionDe(HANDLE h) {
  LARGE_INTEGER cero{}, pos;
  if (!SetFilePointerEx(h, cero, &pos, FILE_CURRENT)) return -1;
  return pos.QuadPart;
}

bool IrA(HANDLE h, int64_t pos) {
  LARGE_INTEGER p;
  p.QuadPart = pos;
  return SetFilePointerEx(h, p, nullptr, FILE_BEGIN);
}

// --- Other programs --------------------------------------------------------

std::mutex& hijos_mutex = *new std::mutex;
std::map<pid_t, HANDLE>& Hijos() {
  static auto* h = new std::map<pid_t, HANDLE>;
  return *h;
}

// One argument written so that the C runtime's reading of a command line
// (CommandLineToArgvW) gives it back whole.  Anything beyond letters,
// digits and the characters of a path is quoted: the programs that read
// their command line themselves (find "text" FILE) see it quoted.
void Cita(const std::wstring& a, std::wstring* linea) {
  if (!linea->empty()) *linea += L' ';
  const bool llano =
      !a.empty() && std::all_of(a.begin(), a.end(), [](wchar_t c) {
        return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') ||
               (c >= L'0' && c <= L'9') ||
               (c != 0 && std::wcschr(L"_.-/\\:~", c));
      });
  if (llano) {
    *linea += a;
    return;
  }
  *linea += L'"';
  for (size_t i = 0;; ++i) {
    size_t barras = 0;
    while (i < a.size() && a[i] == L'\\') {
      ++i;
      ++barras;
    }
    if (i == a.size()) {
      linea->append(barras * 2, L'\\');
      break;
    }
    if (a[i] == L'"') {
      linea->append(barras * 2 + 1, L'\\');
    } else {
      linea->append(barras, L'\\');
    }
    *linea += a[i];
  }
  *linea += L'"';
}

// The process's start: the standard streams carry bytes (no CR added
// before LF, no Ctrl-Z taken for an end), and a console shows UTF-8.
struct Arranque {
  Arranque() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    SetConsoleOutputCP(CP_UTF8);
  }
};
const Arranque arranque;

// The system's wording of each reason, as the POSIX side gives it, so that
// a message reads the same on both.
const char* Redaccion(int e) {
  switch (e) {
    case ENOENT:
      return "No such file or directory";
    case EACCES:
      return "Permission denied";
    case EPERM:
      return "Operation not permitted";
    case EEXIST:
      return "File exists";
    case EISDIR:
      return "Is a directory";
    case ENOTDIR:
      return "Not a directory";
    case ENOSPC:
      return "No space left on device";
    case EIO:
      return "Input/output error";
    case EBUSY:
      return "Device or resource busy (another program holds it open)";
    case EWOULDBLOCK:
      return "Resource temporarily unavailable";
    case EINVAL:
      return "Invalid argument";
    case ELOOP:
      return "Too many levels of symbolic links";
    case EXDEV:
      return "Invalid cross-device link";
    case EROFS:
      return "Read-only file system";
    case ENOTEMPTY:
      return "Directory not empty";
    case ENAMETOOLONG:
      return "File name too long";
    case EPIPE:
      return "Broken pipe";
    case ENOMEM:
      return "Cannot allocate memory";
    case EMFILE:
      return "Too many open files";
    case EBADF:
      return "Bad file descriptor";
    case EOPNOTSUPP:
      return "Operation not supported";
    case ENODATA:
      return "No data available";
    case EFBIG:
      return "File too large";
    case ESTALE:
      return "Stale file handle";
    default:
      return nullptr;
  }
}

}  // namespace

std::string ErrorSistema::Texto() const {
  if (!detalle.empty()) return detalle;
  if (motivo != nullptr) return motivo;
  const char* r = Redaccion(numero);
  return r != nullptr ? r : std::strerror(numero);
}

std::string Sufijo(int intento) {
  static const char kLetras[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::mutex m;
  static std::mt19937_64 azar(std::random_device{}() ^
                              uint64_t(GetCurrentProcessId()) << 20 ^
                              uint64_t(GetTickCount64()));
  std::lock_guard<std::mutex> g(m);
  uint64_t x = azar() + uint64_t(intento);
  std::string sufijo;
  for (int i = 0; i < 6; ++i, x /= (sizeof kLetras - 1)) {
    sufijo += kLetras[x % (sizeof kLetras - 1)];
  }
  return sufijo;
}

int Abre(const char* ruta, int banderas, mode_t permisos) {
  if (Falla(Llamada::kAbre)) return -1;
  (void)permisos;
  return AbreAncho(Ruta(ruta), banderas);
}

int CreaTemporal(std::string* plantilla) {
  if (Falla(Llamada::kAbre)) return -1;
  std::string base = *plantilla;
  for (int intento = 0; intento < 100; ++intento) {
    std::string p = base;
    const size_t x = p.rfind("XXXXXX");
    if (x != std::string::npos) p.replace(x, 6, Sufijo(intento));
    const int fd = AbreAncho(Ruta(p.c_str()), O_RDWR | O_CREAT | O_EXCL);
    if (fd >= 0) {
      *plantilla = p;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

ssize_t Lee(int fd, void* destino, size_t n) {
  if (Falla(Llamada::kLee)) return -1;
  HANDLE h = Mango(fd);
  if (h == INVALID_HANDLE_VALUE) return -1;
  DWORD k = 0;
  const DWORD pide = DWORD(std::min<size_t>(n, 1u << 30));
  if (!ReadFile(h, destino, pide, &k, nullptr)) {
    // The writer of a pipe has gone: its end.
    if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
    return FallaWin();
  }
  return ssize_t(k);
}

bool EscribeTodo(int fd, const char* p, size_t n, bool regular) {
  (void)regular;
  Abierto* a = De(fd);
  if (a == nullptr) return false;
  if (a->banderas & O_APPEND) {
    LARGE_INTEGER cero{};
    SetFilePointerEx(a->h, cero, nullptr, FILE_END);
  }
  while (n > 0) {
    if (Falla(Llamada::kEscribe)) return false;
    DWORD k = 0;
    const DWORD trozo = DWORD(std::min<size_t>(n, 1u << 30));
    if (!WriteFile(a->h, p, trozo, &k, nullptr)) {
      FallaWin();
      return false;
    }
    if (k == 0) {
      errno = EIO;
      return false;
    }
    p += k;
    n -= k;
  }
  return true;
}

int Sincroniza(int fd) {
  if (Falla(Llamada::kSincroniza)) return -1;
  HANDLE h = Mango(fd);
  if (h == INVALID_HANDLE_VALUE) return -1;
  if (GetFileType(h) != FILE_TYPE_DISK) {
    errno = EINVAL;
    return -1;
  }
  return FlushFileBuffers(h) ? 0 : FallaWin();
}

namespace {

// The entries whose locks a rename let go of, to be taken again.
std::vector<Abierto*> por_retomar;

// Windows replaces no file that is open, even shared for removal: this
// run's own handles on the file `a` names (the lock of a loaded file) are
// let go of before the rename, and the locks taken again on the new file
// after it.  False when this run holds none.
bool SueltaPropios(const std::wstring& a) {
  HANDLE h = AbreParaMirar(a, false);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION objetivo;
  const bool visto = GetFileInformationByHandle(h, &objetivo);
  CloseHandle(h);
  if (!visto) return false;
  std::lock_guard<std::mutex> g(tabla_mutex);
  bool alguno = false;
  for (const auto& e : Tabla()) {
    BY_HANDLE_FILE_INFORMATION i;
    if (!e || !e->propio || e->suelto || GetFileType(e->h) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(e->h, &i) ||
        i.dwVolumeSerialNumber != objetivo.dwVolumeSerialNumber ||
        i.nFileIndexHigh != objetivo.nFileIndexHigh ||
        i.nFileIndexLow != objetivo.nFileIndexLow) {
      continue;
    }
    if (e->bloqueado) por_retomar.push_back(e.get());
    Suelta(e.get());
    alguno = true;
  }
  return alguno;
}

void RetomaCerrojos() {
  std::lock_guard<std::mutex> g(tabla_mutex);
  for (Abierto* a : por_retomar) {
    if (!Reabre(a)) continue;
    OVERLAPPED o = {};
    o.OffsetHigh = kCerrojoAlto;
    a->bloqueado = LockFileEx(a->h,
                              LOCKFILE_FAIL_IMMEDIATELY |
                                  (a->compartido ? 0 : LOCKFILE_EXCLUSIVE_LOCK),
                              0, 1, 0, &o);
  }
  por_retomar.clear();
}

// Replaces `a` with `de` (or names `de` so where nothing is called `a`):
// MoveFileExW, written through, over a file that may be open (shared for
// removal) or read-only, whose read-only mark the new file does not get
// from it (it has its own, from the mode the save gave it).
// The rename with POSIX semantics (Windows 10 1607 on): the name `a` is
// replaced even while programs hold the old file open (shared for
// removal), as on Linux.  False where the system or file system has none.
bool RenombraPosix(const std::wstring& de, const std::wstring& a) {
  HANDLE h = CreateFileW(
      de.c_str(), DELETE | SYNCHRONIZE,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
      nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const std::wstring destino = Completa(a);
  const size_t bytes =
      sizeof(FILE_RENAME_INFO) + destino.size() * sizeof(wchar_t);
  std::vector<char> bloque(bytes, 0);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(bloque.data());
  info->Flags =
      FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  info->FileNameLength = DWORD(destino.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, destino.data(), info->FileNameLength);
  // FileRenameInfoEx, which MinGW's headers name only for later targets.
  constexpr auto kRenombreEx = FILE_INFO_BY_HANDLE_CLASS(22);
  const bool bien =
      SetFileInformationByHandle(h, kRenombreEx, info, DWORD(bytes));
  const DWORD e = GetLastError();
  CloseHandle(h);
  SetLastError(e);
  return bien;
}

int RenombraAncho(const std::wstring& de, const std::wstring& a) {
  if (RenombraPosix(de, a)) return 0;
  if (MoveFileExW(de.c_str(), a.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return 0;
  }
  DWORD e = GetLastError();
  const DWORD atributos = GetFileAttributesW(a.c_str());
  if (e == ERROR_ACCESS_DENIED && atributos != INVALID_FILE_ATTRIBUTES &&
      (atributos & FILE_ATTRIBUTE_READONLY) &&
      !(atributos & FILE_ATTRIBUTE_DIRECTORY)) {
    SetFileAttributesW(a.c_str(), atributos & ~FILE_ATTRIBUTE_READONLY);
    if (MoveFileExW(de.c_str(), a.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return 0;
    }
    e = GetLastError();
    SetFileAttributesW(a.c_str(), atributos);
  }
  if (e == ERROR_ACCESS_DENIED) {
    const bool propios = SueltaPropios(a);
    // Another run waiting for the file's lock opens it for a moment at
    // each try: a few more tries within 50 ms get past such a moment.
    for (int intento = 0; intento < 10 && (e == ERROR_ACCESS_DENIED ||
                                           e == ERROR_SHARING_VIOLATION);
         ++intento) {
      if (intento > 0 || !propios) Sleep(5);
      if (MoveFileExW(de.c_str(), a.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        e = 0;
        break;
      }
      e = GetLastError();
    }
    if (propios) RetomaCerrojos();
    if (e == 0) return 0;
  }
  // Another program holds the target open.
  if (e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION) {
    HANDLE solo =
        CreateFileW(a.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (solo != INVALID_HANDLE_VALUE) {
      CloseHandle(solo);
    } else if (GetLastError() == ERROR_SHARING_VIOLATION) {
      e = ERROR_SHARING_VIOLATION;
    }
  }
  errno = ErrnoDe(e);
  return -1;
}

}  // namespace

int Renombra(const char* de, const char* a) {
  if (Falla(Llamada::kRenombra)) return -1;
  return RenombraAncho(Ruta(de), Ruta(a));
}

int Cierra(int fd) {
  const bool falla = Falla(Llamada::kCierra);
  HANDLE h = Quita(fd);
  if (h == nullptr && fd > 2) {
    errno = EBADF;
    return -1;
  }
  const bool bien = h == nullptr || h == INVALID_HANDLE_VALUE || CloseHandle(h);
  if (falla) {
    errno = EIO;
    return -1;
  }
  return bien ? 0 : FallaWin();
}

int Borra(const char* ruta) {
  const std::wstring w = Ruta(ruta);
  if (DeleteFileW(w.c_str())) return 0;
  const DWORD a = GetFileAttributesW(w.c_str());
  if (GetLastError() == ERROR_ACCESS_DENIED && a != INVALID_FILE_ATTRIBUTES &&
      (a & FILE_ATTRIBUTE_READONLY)) {
    SetFileAttributesW(w.c_str(), a & ~FILE_ATTRIBUTE_READONLY);
    if (DeleteFileW(w.c_str())) return 0;
    SetFileAttributesW(w.c_str(), a);
  }
  return FallaWin();
}

void Descarta(int fd) {
  const int err = errno;
  HANDLE h = Quita(fd);
  if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  errno = err;
}

int Consulta(const char* ruta, struct stat* st) {
  if (Falla(Llamada::kConsulta)) return -1;
  return EstadoRuta(Ruta(ruta), st, true);
}

int ConsultaEnlace(const char* ruta, struct stat* st) {
  if (Falla(Llamada::kConsulta)) return -1;
  return EstadoRuta(Ruta(ruta), st, false);
}

int ConsultaAbierto(int fd, struct stat* st) {
  if (Falla(Llamada::kConsulta)) return -1;
  HANDLE h = Mango(fd);
  if (h == INVALID_HANDLE_VALUE) return -1;
  return EstadoDe(h, st, false);
}

off_t Posiciona(int fd, off_t pos, int desde) {
  if (Falla(Llamada::kPosiciona)) return -1;
  HANDLE h = Mango(fd);
  if (h == INVALID_HANDLE_VALUE) return -1;
  LARGE_INTEGER p, r;
  p.QuadPart = pos;
  const DWORD modo = desde == SEEK_SET   ? FILE_BEGIN
                     : desde == SEEK_CUR ? FILE_CURRENT
                                         : FILE_END;
  if (GetFileType(h) != FILE_TYPE_DISK) {
    errno = ESPIPE;
    return -1;
  }
  if (!SetFilePointerEx(h, p, &r, modo)) return FallaWin();
  return off_t(r.QuadPart);
}

namespace {

// The drive letter (upper case) of a path that begins with one, or 0.
wchar_t DiscoDe(const std::wstring& w) {
  if (w.size() < 2 || w[1] != L':') return 0;
  const wchar_t c = w[0] >= L'a' && w[0] <= L'z' ? wchar_t(w[0] - 32) : w[0];
  return c >= L'A' && c <= L'Z' ? c : 0;
}

// Each drive keeps its own current folder, as on DOS: Windows keeps it in
// the variable "=X:" of the process's environment, which
// SetCurrentDirectoryW("X:") reads.
void RecuerdaCarpeta() {
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  std::wstring w(n, L'\0');
  w.resize(GetCurrentDirectoryW(n, w.data()));
  const wchar_t disco = DiscoDe(w);
  if (disco == 0) return;
  const wchar_t nombre[4] = {L'=', disco, L':', L'\0'};
  SetEnvironmentVariableW(nombre, w.c_str());
}

}  // namespace

// CD with another drive's path changes that drive's folder and stays on
// the current drive, as DOS does.
int CambiaDirectorio(const char* ruta) {
  if (Falla(Llamada::kCambiaDirectorio)) return -1;
  const std::wstring w = Ruta(ruta);
  const wchar_t disco = DiscoDe(w);
  const std::wstring actual = Ancho(DirectorioActual());
  if (disco != 0 && disco != DiscoDe(actual)) {
    const DWORD a = GetFileAttributesW(w.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return FallaWin();
    if (!(a & FILE_ATTRIBUTE_DIRECTORY)) {
      errno = ENOTDIR;
      return -1;
    }
    const wchar_t nombre[4] = {L'=', disco, L':', L'\0'};
    SetEnvironmentVariableW(nombre, Completa(w).c_str());
    return 0;
  }
  if (!SetCurrentDirectoryW(w.c_str())) return FallaWin();
  RecuerdaCarpeta();
  return 0;
}

// Windows files have no POSIX owner: the new file is the runner's, as
// every file he makes; the owner is never changed.
int CambiaDueno(int fd, uid_t uid, gid_t gid) {
  if (Falla(Llamada::kAtributos)) return -1;
  (void)uid;
  (void)gid;
  return Mango(fd) == INVALID_HANDLE_VALUE ? -1 : 0;
}

// The owner's write bit is the read-only mark; the other bits have no
// meaning on Windows.
int CambiaPermisos(int fd, mode_t permisos) {
  if (Falla(Llamada::kAtributos)) return -1;
  HANDLE h = Mango(fd);
  if (h == INVALID_HANDLE_VALUE) return -1;
  FILE_BASIC_INFO b;
  if (!GetFileInformationByHandleEx(h, FileBasicInfo, &b, sizeof b)) {
    return FallaWin();
  }
  DWORD a = b.FileAttributes & ~FILE_ATTRIBUTE_NORMAL;
  a = (permisos & 0200) ? a & ~FILE_ATTRIBUTE_READONLY
                        : a | FILE_ATTRIBUTE_READONLY;
  if (a == 0) a = FILE_ATTRIBUTE_NORMAL;
  if (a == b.FileAttributes) return 0;
  FILE_BASIC_INFO nuevo = {};
  nuevo.FileAttributes = a;
  return SetFileInformationByHandle(h, FileBasicInfo, &nuevo, sizeof nuevo)
             ? 0
             : FallaWin();
}

char* MapeaMemoria(size_t n) {
  if (Falla(Llamada::kMapea)) return nullptr;
  void* p = VirtualAlloc(nullptr, n, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (p == nullptr) errno = ENOMEM;
  return static_cast<char*>(p);
}

// Whole pages of a mapping go back to the system (decommitted); the
// address range stays reserved, which costs no memory.
void DesmapeaMemoria(void* p, size_t n) { VirtualFree(p, n, MEM_DECOMMIT); }

void AconsejaPaginasGrandes(void* p, size_t n) {
  (void)p;
  (void)n;
}

int Acceso(const char* ruta, int que) {
  if (Falla(Llamada::kConsulta)) return -1;
  const std::wstring w = Ruta(ruta);
  if (w == L"NUL") return 0;
  const DWORD a = GetFileAttributesW(w.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return FallaWin();
  if ((que & W_OK) && (a & FILE_ATTRIBUTE_READONLY) &&
      !(a & FILE_ATTRIBUTE_DIRECTORY)) {
    errno = EACCES;
    return -1;
  }
  return 0;
}

int Control(int fd, int orden, int arg) {
  Abierto* a = De(fd);
  if (a == nullptr) return -1;
  switch (orden) {
    case F_GETFL:
      return a->banderas;
    case F_SETFL:
      a->banderas = (a->banderas & ~(O_NONBLOCK | O_APPEND)) |
                    (arg & (O_NONBLOCK | O_APPEND));
      return 0;
    case F_DUPFD_CLOEXEC:
      return Duplica(fd);
    default:
      return 0;
  }
}

bool EsTerminal(int fd) {
  HANDLE h = Mango(fd);
  DWORD modo;
  return h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_CHAR &&
         GetConsoleMode(h, &modo);
}

int Columnas(int fd) {
  HANDLE h = Mango(fd);
  CONSOLE_SCREEN_BUFFER_INFO i;
  if (h == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(h, &i)) return 0;
  return i.srWindow.Right - i.srWindow.Left + 1;
}

int EsperaDatos(int fd) {
  HANDLE h = Mango(fd);
  if (h == INVALID_HANDLE_VALUE) return -1;
  if (GetFileType(h) != FILE_TYPE_PIPE) return 0;
  for (;;) {
    DWORD hay = 0;
    if (!PeekNamedPipe(h, nullptr, 0, nullptr, &hay, nullptr) || hay > 0) {
      return 0;
    }
    Sleep(1);
  }
}

void AvisaDisco(int fd, off_t desde, off_t n) {
  (void)fd;
  (void)desde;
  (void)n;
}

// A folder's entries are written with their file system's journal: no
// flush of the folder itself is asked for (Windows opens none for it).
void SincronizaDirectorio(const char* dir) { (void)dir; }

namespace {

// The final path of what `h` is open on, without the "\\?\" Windows puts
// before it.
bool RutaFinal(HANDLE h, std::wstring* r) {
  DWORD n = GetFinalPathNameByHandleW(h, nullptr, 0, FILE_NAME_NORMALIZED);
  if (n == 0) return false;
  std::wstring w(n, L'\0');
  n = GetFinalPathNameByHandleW(h, w.data(), n, FILE_NAME_NORMALIZED);
  if (n == 0) return false;
  w.resize(n);
  if (w.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    w = L"\\" + w.substr(7);
  } else if (w.rfind(L"\\\\?\\", 0) == 0) {
    w = w.substr(4);
  }
  *r = w;
  return true;
}

// The final path of what `w` names, every link followed.
bool FinalDeRuta(const std::wstring& w, std::string* final) {
  HANDLE h = AbreParaMirar(w, true);
  if (h == INVALID_HANDLE_VALUE) return FallaWin(), false;
  std::wstring r;
  const bool bien = RutaFinal(h, &r);
  CloseHandle(h);
  if (!bien) return FallaWin(), false;
  *final = Estrecho(r);
  return true;
}

bool LeeEnlaceAncho(const std::wstring& w, std::string* destino) {
  const DWORD a = GetFileAttributesW(w.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return FallaWin(), false;
  if (!(a & FILE_ATTRIBUTE_REPARSE_POINT)) {
    errno = EINVAL;
    return false;
  }
  return FinalDeRuta(w, destino);
}

}  // namespace

bool LeeEnlace(const char* ruta, std::string* destino) {
  if (Falla(Llamada::kConsulta)) return false;
  return LeeEnlaceAncho(Ruta(ruta), destino);
}

bool RutaReal(const char* ruta, std::string* real) {
  if (Falla(Llamada::kConsulta)) return false;
  return FinalDeRuta(Ruta(ruta), real);
}

std::string DirectorioActual() {
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return std::string();
  std::wstring w(n, L'\0');
  n = GetCurrentDirectoryW(n, w.data());
  w.resize(n);
  return Estrecho(w);
}

std::string CarpetaTemporal() {
  wchar_t w[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, w);
  if (n == 0 || n > MAX_PATH) return ".";
  std::wstring r(w, n);
  if (r.size() > 3 && r.back() == L'\\') r.pop_back();
  return Estrecho(r);
}

int AbreEn(int dir, const char* nombre, int banderas, mode_t permisos) {
  if (Falla(Llamada::kAbre)) return -1;
  (void)permisos;
  return AbreAncho(En(dir, nombre), banderas);
}

int ConsultaEn(int dir, const char* nombre, struct stat* st, int banderas) {
  if (Falla(Llamada::kConsulta)) return -1;
  if ((banderas & AT_EMPTY_PATH) && nombre[0] == '\0') {
    HANDLE h = Mango(dir);
    if (h == INVALID_HANDLE_VALUE) return -1;
    return EstadoDe(h, st, false);
  }
  return EstadoRuta(En(dir, nombre), st, !(banderas & AT_SYMLINK_NOFOLLOW));
}

bool LeeEnlaceEn(int dir, const char* nombre, std::string* destino) {
  if (Falla(Llamada::kConsulta)) return false;
  return LeeEnlaceAncho(En(dir, nombre), destino);
}

int RenombraEn(int dir, const char* de, const char* a) {
  if (Falla(Llamada::kRenombra)) return -1;
  return RenombraAncho(En(dir, de), En(dir, a));
}

int BorraEn(int dir, const char* nombre) {
  return Borra(Estrecho(En(dir, nombre)).c_str());
}

int MiraEn(int dir, const char* nombre, struct stat* st) {
  return EstadoRuta(En(dir, nombre), st, false);
}

int AccesoEn(int dir, const char* nombre, int que) {
  return Acceso(Estrecho(En(dir, nombre)).c_str(), que);
}

// Windows makes no file without a name: the caller makes a named one.
// No path reaches an open file, and a file made with no name cannot be
// named later.
bool AbiertosConRuta() { return false; }

std::string RutaDeAbierto(int fd) {
  (void)fd;
  return std::string();
}

// Windows has no sticky folders: any user who may write a folder may
// remove what it holds, so no link in one is another user's trap.
bool EnlaceAjeno(const struct stat& carpeta, const struct stat& enlace) {
  (void)carpeta;
  (void)enlace;
  return false;
}

bool EnlaceDuroAjeno(const struct stat& carpeta, const struct stat& f) {
  (void)carpeta;
  (void)f;
  return false;
}

// Every file the process can see is taken as its user's, as the look-ups
// here describe them.
bool EsDelUsuario(const struct stat& st) {
  (void)st;
  return true;
}

int CreaSinNombreEn(int dir) {
  if (Falla(Llamada::kAbre)) return -1;
  (void)dir;
  errno = EOPNOTSUPP;
  return -1;
}

int NombraEn(int fd, int dir, const std::string& base, std::string* nombre) {
  (void)fd;
  (void)dir;
  (void)base;
  (void)nombre;
  errno = EOPNOTSUPP;
  return -1;
}

void SincronizaAbierto(int dir) { (void)dir; }

namespace {

bool ListaAncho(const std::wstring& carpeta,
                std::vector<std::string>* nombres) {
  std::wstring patron = carpeta;
  if (patron.empty()) patron = L".";
  if (patron.back() != L'\\' && patron.back() != L':') patron += L'\\';
  patron += L'*';
  WIN32_FIND_DATAW d;
  HANDLE h = FindFirstFileExW(patron.c_str(), FindExInfoBasic, &d,
                              FindExSearchNameMatch, nullptr,
                              FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) {
    // An empty drive's root holds not even "." and "..".
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return true;
    return FallaWin(), false;
  }
  do {
    if (Falla(Llamada::kDirectorio)) {
      FindClose(h);
      errno = EIO;
      return false;
    }
    const std::wstring n = d.cFileName;
    if (n == L"." || n == L"..") continue;
    nombres->push_back(Estrecho(n));
  } while (FindNextFileW(h, &d));
  const DWORD e = GetLastError();
  FindClose(h);
  if (e != ERROR_NO_MORE_FILES) return FallaWin(), false;
  return true;
}

}  // namespace

bool MiraDirectorioEn(int dir, std::vector<std::string>* nombres) {
  nombres->clear();
  Abierto* a = De(dir);
  if (a == nullptr) return false;
  return ListaAncho(a->ruta, nombres);
}

namespace {

int EnlazaAncho(const std::wstring& nuevo, const std::wstring& existente) {
  if (CreateHardLinkW(nuevo.c_str(), existente.c_str(), nullptr)) return 0;
  const DWORD e = GetLastError();
  // A file system without hard links (FAT) refuses as the kernel does.
  errno = (e == ERROR_NOT_SUPPORTED || e == ERROR_INVALID_FUNCTION ||
           e == ERROR_ACCESS_DENIED)
              ? EPERM
              : ErrnoDe(e);
  return -1;
}

}  // namespace

int EnlazaAbierto(int fd, int dir, const char* nombre) {
  if (Falla(Llamada::kEnlaza)) return -1;
  Abierto* a = De(fd);
  if (a == nullptr) return -1;
  std::wstring existente;
  if (!RutaFinal(a->h, &existente)) existente = a->ruta;
  return EnlazaAncho(En(dir, nombre), existente);
}

int EnlazaEn(int dir, const char* de, const char* a) {
  if (Falla(Llamada::kEnlaza)) return -1;
  return EnlazaAncho(En(dir, a), En(dir, de));
}

int PoneTiempos(int fd, const struct timespec t[2]) {
  if (Falla(Llamada::kAtributos)) return -1;
  HANDLE h = Mango(fd);
  if (h == INVALID_HANDLE_VALUE) return -1;
  LARGE_INTEGER acceso = Ticks(t[0]), escrito = Ticks(t[1]);
  FILETIME fa = {DWORD(acceso.LowPart), DWORD(acceso.HighPart)};
  FILETIME fe = {DWORD(escrito.LowPart), DWORD(escrito.HighPart)};
  return SetFileTime(h, nullptr, &fa, &fe) ? 0 : FallaWin();
}

int EnlazaViejoEn(int dir, const char* nombre, const std::string& base,
                  std::string* enlace) {
  for (int intento = 0; intento < 100; ++intento) {
    *enlace = NombreOculto(base, ".varnek-old-", intento);
    if (Falla(Llamada::kEnlaza)) return -1;
    if (EnlazaAncho(En(dir, enlace->c_str()), En(dir, nombre)) == 0) return 0;
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// Windows has no exchange of names: the caller renames and looks after.
int IntercambiaEn(int dir, const char* a, const char* b) {
  if (Falla(Llamada::kRenombra)) return -1;
  (void)dir;
  (void)a;
  (void)b;
  errno = EINVAL;
  return -1;
}

void SinIntercambio(bool) {}

// A move that replaces nothing: MoveFileExW without REPLACE_EXISTING.
int RenombraNuevoEn(int dir, const char* de, const char* a) {
  if (Falla(Llamada::kRenombra)) return -1;
  if (MoveFileExW(En(dir, de).c_str(), En(dir, a).c_str(),
                  MOVEFILE_WRITE_THROUGH)) {
    return 0;
  }
  return FallaWin();
}

int CreaCarpetaPrivada(const std::string& dentro, std::string* ruta) {
  if (Falla(Llamada::kAbre)) return -1;
  const std::string base =
      dentro + (dentro.empty() || dentro.back() == '/' || dentro.back() == '\\'
                    ? ""
                    : "/");
  for (int intento = 0; intento < 100; ++intento) {
    const std::string r = base + "varnek-" + Sufijo(intento);
    if (CreateDirectoryW(Ruta(r.c_str()).c_str(), nullptr)) {
      *ruta = r;
      return 0;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) return FallaWin();
  }
  errno = EEXIST;
  return -1;
}

int BorraCarpeta(const char* ruta) {
  return RemoveDirectoryW(Ruta(ruta).c_str()) ? 0 : FallaWin();
}

int RenombraEntre(int dir_de, const char* de, int dir_a, const char* a) {
  if (Falla(Llamada::kRenombra)) return -1;
  return RenombraAncho(En(dir_de, de), En(dir_a, a));
}

// Windows flushes a file system only for an administrator: every file of
// that volume this process holds open for writing is flushed instead,
// which are the files a group commit wrote.
int SincronizaSistema(int fd) {
  if (Falla(Llamada::kSincroniza)) return -1;
  struct stat st;
  HANDLE h = Mango(fd);
  if (h == INVALID_HANDLE_VALUE || EstadoDe(h, &st, false) != 0) return -1;
  std::vector<HANDLE> escritos;
  {
    std::lock_guard<std::mutex> g(tabla_mutex);
    for (const auto& a : Tabla()) {
      if (a && a->propio && (a->banderas & O_ACCMODE) != O_RDONLY) {
        escritos.push_back(a->h);
      }
    }
  }
  for (HANDLE w : escritos) {
    BY_HANDLE_FILE_INFORMATION i;
    if (GetFileType(w) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(w, &i) ||
        i.dwVolumeSerialNumber != st.st_dev ||
        (i.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      continue;
    }
    if (!FlushFileBuffers(w)) return FallaWin();
  }
  return 0;
}

int CreaAnonimo(const char* carpeta) {
  if (Falla(Llamada::kAbre)) return -1;
  std::wstring base = Ruta(carpeta);
  if (!base.empty() && base.back() != L'\\') base += L'\\';
  for (int intento = 0; intento < 100; ++intento) {
    const std::wstring w = base + Ancho(".varnek-" + Sufijo(intento));
    HANDLE h =
        CreateFileW(w.c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN |
                        FILE_FLAG_DELETE_ON_CLOSE,
                    nullptr);
    if (h != INVALID_HANDLE_VALUE) return Registra(h, w, O_RDWR);
    if (GetLastError() != ERROR_FILE_EXISTS) return FallaWin();
  }
  errno = EEXIST;
  return -1;
}

int Duplica(int fd) {
  Abierto* a = De(fd);
  if (a == nullptr) return -1;
  HANDLE copia;
  if (!DuplicateHandle(GetCurrentProcess(), a->h, GetCurrentProcess(), &copia,
                       0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return FallaWin();
  }
  return Registra(copia, a->ruta, a->banderas);
}

int Reserva(int fd, off_t desde, off_t n) {
  if (Falla(Llamada::kReserva)) return -1;
  (void)fd;
  (void)desde;
  (void)n;
  errno = EOPNOTSUPP;
  return -1;
}

int Trunca(int fd, off_t n) {
  if (Falla(Llamada::kTrunca)) return -1;
  HANDLE h = Mango(fd);
  if (h == INVALID_HANDLE_VALUE) return -1;
  FILE_END_OF_FILE_INFO fin;
  fin.EndOfFile.QuadPart = n;
  return SetFileInformationByHandle(h, FileEndOfFileInfo, &fin, sizeof fin)
             ? 0
             : FallaWin();
}

// Reads at `desde` without moving the descriptor's position, as pread.
ssize_t LeeDesde(int fd, char* destino, size_t n, off_t desde) {
  HANDLE h = Mango(fd);
  if (h == INVALID_HANDLE_VALUE) return -1;
  const int64_t antes = PosicionDe(h);
  size_t hecho = 0;
  ssize_t r = 0;
  while (hecho < n) {
    if (Falla(Llamada::kLee)) {
      r = -1;
      break;
    }
    OVERLAPPED o = {};
    const uint64_t en = uint64_t(desde) + hecho;
    o.Offset = DWORD(en);
    o.OffsetHigh = DWORD(en >> 32);
    DWORD k = 0;
    const DWORD pide = DWORD(std::min<size_t>(n - hecho, 1u << 30));
    if (!ReadFile(h, destino + hecho, pide, &k, &o)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      r = FallaWin();
      break;
    }
    if (k == 0) break;
    hecho += k;
  }
  if (antes >= 0) IrA(h, antes);
  return r < 0 ? -1 : ssize_t(hecho);
}

int IntentaBloquear(int fd, bool compartido) {
  if (Falla(Llamada::kBloqueo)) return -1;
  if (Mango(fd) == INVALID_HANDLE_VALUE) return -1;
  Abierto* a = De(fd);
  if (a->bloqueado) {
    UnlockFile(a->h, 0, kCerrojoAlto, 1, 0);
    a->bloqueado = false;
  }
  OVERLAPPED o = {};
  o.OffsetHigh = kCerrojoAlto;
  const DWORD modo =
      LOCKFILE_FAIL_IMMEDIATELY | (compartido ? 0 : LOCKFILE_EXCLUSIVE_LOCK);
  if (!LockFileEx(a->h, modo, 0, 1, 0, &o)) {
    const DWORD e = GetLastError();
    const bool tomado = e == ERROR_LOCK_VIOLATION || e == ERROR_IO_PENDING;
    // While it waits, this run holds the file open no more: Windows would
    // refuse the holder of the lock the save that replaces it.  The next
    // try opens the path again, the new file if it was replaced.
    if (tomado) Suelta(a);
    errno = tomado ? EWOULDBLOCK : ErrnoDe(e);
    return -1;
  }
  a->bloqueado = true;
  a->compartido = compartido;
  return 0;
}

void Desbloquea(int fd) {
  const int err = errno;
  Abierto* a = De(fd);
  if (a != nullptr && a->bloqueado && !a->suelto) {
    OVERLAPPED o = {};
    o.OffsetHigh = kCerrojoAlto;
    UnlockFileEx(a->h, 0, 1, 0, &o);
    a->bloqueado = false;
  }
  errno = err;
}

int64_t Monotono() {
  static const int64_t frecuencia = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return int64_t(f.QuadPart);
  }();
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return int64_t(c.QuadPart / frecuencia) * 1000000000 +
         int64_t(c.QuadPart % frecuencia) * 1000000000 / frecuencia;
}

void Duerme(int64_t ns) {
  if (ns <= 0) return;
  Sleep(DWORD((ns + 999999) / 1000000));
}

// --- A Windows file's own attributes, carried as extended attributes ------
//
// What a save gives the new file from the old one, beyond its read-only
// mark (the mode's write bit): the hidden, system, archive and
// not-indexed marks, and the creation time.  The code above the seam copies
// them as it copies extended attributes on Linux.

namespace {

constexpr char kAtrMarcas[] = "windows.attributes";
constexpr char kAtrCreado[] = "windows.created";
constexpr DWORD kMarcasCopiadas =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
    FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

bool InfoBasica(int fd, HANDLE* h, FILE_BASIC_INFO* b) {
  *h = Mango(fd);
  if (*h == INVALID_HANDLE_VALUE) return false;
  if (GetFileType(*h) != FILE_TYPE_DISK) {
    errno = EOPNOTSUPP;
    return false;
  }
  if (!GetFileInformationByHandleEx(*h, FileBasicInfo, b, sizeof *b)) {
    FallaWin();
    return false;
  }
  return true;
}

}  // namespace

bool ListaAtributos(int fd, std::string* nombres) {
  if (Falla(Llamada::kAtributos)) return false;
  HANDLE h;
  FILE_BASIC_INFO b;
  nombres->clear();
  if (!InfoBasica(fd, &h, &b)) return errno == EOPNOTSUPP;
  nombres->append(kAtrMarcas, sizeof kAtrMarcas);
  nombres->append(kAtrCreado, sizeof kAtrCreado);
  return true;
}

bool LeeAtributo(int fd, const char* nombre, std::string* valor) {
  if (Falla(Llamada::kAtributos)) return false;
  HANDLE h;
  FILE_BASIC_INFO b;
  if (!InfoBasica(fd, &h, &b)) return false;
  if (std::strcmp(nombre, kAtrMarcas) == 0) {
    *valor = std::to_string(b.FileAttributes & kMarcasCopiadas);
  } else if (std::strcmp(nombre, kAtrCreado) == 0) {
    *valor = std::to_string(b.CreationTime.QuadPart);
  } else {
    errno = ENODATA;
    return false;
  }
  return true;
}

int PoneAtributo(int fd, const char* nombre, const std::string& valor) {
  if (Falla(Llamada::kAtributos)) return -1;
  HANDLE h;
  FILE_BASIC_INFO b;
  if (!InfoBasica(fd, &h, &b)) return -1;
  FILE_BASIC_INFO nuevo = {};
  const long long n = std::strtoll(valor.c_str(), nullptr, 10);
  if (std::strcmp(nombre, kAtrMarcas) == 0) {
    DWORD a = (b.FileAttributes & ~(kMarcasCopiadas | FILE_ATTRIBUTE_NORMAL)) |
              (DWORD(n) & kMarcasCopiadas);
    nuevo.FileAttributes = a == 0 ? FILE_ATTRIBUTE_NORMAL : a;
  } else if (std::strcmp(nombre, kAtrCreado) == 0) {
    nuevo.CreationTime.QuadPart = n;
  } else {
    errno = EOPNOTSUPP;
    return -1;
  }
  return SetFileInformationByHandle(h, FileBasicInfo, &nuevo, sizeof nuevo)
             ? 0
             : FallaWin();
}

int QuitaAtributo(int fd, const char* nombre) {
  if (Falla(Llamada::kAtributos)) return -1;
  (void)fd;
  (void)nombre;
  errno = ENODATA;
  return -1;
}

// --- The limit of open files ----------------------------------------------

// Windows sets no limit of the kind on a process's handles (only memory
// does), and the seam's own table of descriptors grows as needed: the
// usual POSIX ceiling is told as both limits, and nothing is raised.
bool LimiteFicheros(uint64_t* blando, uint64_t* duro) {
  if (Falla(Llamada::kLimite)) return false;
  *blando = *duro = kTopeFicheros;
  return true;
}

uint64_t AlzaLimiteFicheros() {
  uint64_t blando = 0, duro = 0;
  return LimiteFicheros(&blando, &duro) ? blando : kFicherosSupuestos;
}

// --- Other programs --------------------------------------------------------

int Tuberia(int fds[2]) {
  if (Falla(Llamada::kAbre)) return -1;
  HANDLE leer, escribir;
  if (!CreatePipe(&leer, &escribir, nullptr, 0)) return FallaWin();
  fds[0] = Registra(leer, std::wstring(), O_RDONLY);
  fds[1] = Registra(escribir, std::wstring(), O_WRONLY);
  return 0;
}

// CreateProcessW, no shell between: the program is looked up as Windows
// does (its folder, the current one, the system's, PATH, ".exe" added).
// `heredados` is never asked for here: without /proc a check is given a
// copy (Comprobador).
int Lanza(const std::vector<std::string>& palabras, int entrada, int salida,
          int error, pid_t* pid, const std::vector<int>&) {
  if (palabras.empty()) return EINVAL;
  if (Falla(Llamada::kLanza)) return EIO;
  std::wstring linea;
  for (const std::string& p : palabras) {
    // A word that names a file (the text to check) goes with Windows'
    // separators: many programs take a "/" for the start of a switch.
    const std::wstring w = Ruta(p.c_str());
    const bool fichero =
        p.find('/') != std::string::npos &&
        GetFileAttributesW(w.c_str()) != INVALID_FILE_ATTRIBUTES;
    Cita(fichero ? w : Ancho(p), &linea);
  }
  // A file this run holds open for writing would be shared with the
  // command for reading only if the command shared it for writing, which
  // few do: this run lets go of its handles on the files the words name
  // (the text to check) and opens them again at its next use of them.
  {
    std::lock_guard<std::mutex> g(tabla_mutex);
    for (const std::string& p : palabras) {
      const std::wstring w = Completa(Ruta(p.c_str()));
      for (const auto& e : Tabla()) {
        if (e && (e->banderas & O_ACCMODE) != O_RDONLY &&
            CompareStringOrdinal(e->ruta.c_str(), -1, w.c_str(), -1, TRUE) ==
                CSTR_EQUAL) {
          Suelta(e.get());
        }
      }
    }
  }
  HANDLE propios[3] = {Mango(entrada), Mango(salida), Mango(error)};
  HANDLE heredados[3] = {nullptr, nullptr, nullptr};
  int e = 0;
  for (int i = 0; i < 3 && e == 0; ++i) {
    if (propios[i] == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), propios[i], GetCurrentProcess(),
                         &heredados[i], 0, TRUE, DUPLICATE_SAME_ACCESS)) {
      e = EBADF;
    }
  }
  if (e == 0) {
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = heredados[0];
    si.hStdOutput = heredados[1];
    si.hStdError = heredados[2];
    PROCESS_INFORMATION pi = {};
    if (CreateProcessW(nullptr, linea.data(), nullptr, nullptr, TRUE, 0,
                       nullptr, nullptr, &si, &pi)) {
      CloseHandle(pi.hThread);
      *pid = pid_t(pi.dwProcessId);
      std::lock_guard<std::mutex> g(hijos_mutex);
      Hijos()[*pid] = pi.hProcess;
    } else {
      e = ErrnoDe(GetLastError());
    }
  }
  for (HANDLE h : heredados) {
    if (h != nullptr) CloseHandle(h);
  }
  return e;
}

int EsperaHijo(pid_t pid) {
  HANDLE h;
  {
    std::lock_guard<std::mutex> g(hijos_mutex);
    auto i = Hijos().find(pid);
    if (i == Hijos().end()) {
      errno = ECHILD;
      return -1;
    }
    h = i->second;
    Hijos().erase(i);
  }
  DWORD codigo = 0;
  const bool bien = WaitForSingleObject(h, INFINITE) == WAIT_OBJECT_0 &&
                    GetExitCodeProcess(h, &codigo);
  CloseHandle(h);
  if (!bien) return FallaWin();
  // As waitpid tells an exit: its code (its low byte) in bits 8-15.
  return int((codigo & 0xff) << 8);
}

// Windows has no poll of pipes: each is looked at in turn until one has
// bytes or has lost its writer.
int Sondea(struct pollfd* fds, int n) {
  for (;;) {
    int listos = 0;
    for (int i = 0; i < n; ++i) {
      fds[i].revents = 0;
      if (fds[i].fd < 0) continue;
      HANDLE h = Mango(fds[i].fd);
      DWORD hay = 0;
      if (h == INVALID_HANDLE_VALUE) {
        fds[i].revents = POLLNVAL;
      } else if (GetFileType(h) != FILE_TYPE_PIPE) {
        fds[i].revents = POLLIN;
      } else if (!PeekNamedPipe(h, nullptr, 0, nullptr, &hay, nullptr)) {
        fds[i].revents = POLLHUP;
      } else if (hay > 0) {
        fds[i].revents = POLLIN;
      }
      if (fds[i].revents != 0) ++listos;
    }
    if (listos > 0) return listos;
    Sleep(1);
  }
}

// As DOS does, a letter with no drive changes nothing and is no failure.
bool SeleccionaDisco(int n) {
  const wchar_t disco[3] = {wchar_t(L'A' + n), L':', L'\0'};
  RecuerdaCarpeta();
  if (SetCurrentDirectoryW(disco)) RecuerdaCarpeta();
  return true;
}

mode_t Mascara() { return 022; }

bool ListaDirectorio(const char* dir, std::vector<std::string>* nombres) {
  nombres->clear();
  if (Falla(Llamada::kDirectorio)) return false;
  return ListaAncho(Ruta(dir), nombres);
}

// Windows gives files no POSIX owner: no name is known.
bool BuscaUsuario(const char* nombre, uid_t* uid, gid_t* gid) {
  (void)nombre;
  (void)uid;
  (void)gid;
  errno = 0;
  return false;
}

bool BuscaGrupo(const char* nombre, gid_t* gid) {
  (void)nombre;
  (void)gid;
  errno = 0;
  return false;
}

bool LeeEntorno(const char* nombre, std::string* valor) {
  const std::wstring w = Ancho(nombre);
  const DWORD n = GetEnvironmentVariableW(w.c_str(), nullptr, 0);
  if (n == 0) return false;
  std::wstring v(n, L'\0');
  v.resize(GetEnvironmentVariableW(w.c_str(), v.data(), n));
  *valor = Estrecho(v);
  return true;
}

}  // namespace platform

const char* strsignal(int s) {
  switch (s) {
    case 9:
      return "Killed";
    case 11:
      return "Segmentation fault";
    case 15:
      return "Terminated";
    default:
      return "Unknown signal";
  }
}
