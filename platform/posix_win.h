// The POSIX names the tool's shared code is written with, given on
// Windows, where the build includes this header first in every file
// (-include).  It declares no Windows type: only platform/*_win.cpp include
// <windows.h>, so that its macros (min, max, ERROR, DELETE) reach nothing
// else.  The seam (sistema_win.cpp) gives these names their meaning: a
// descriptor is an index of its own table of handles, and a file's status
// is what GetFileInformationByHandle tells.
#ifndef VARNEK_PLATFORM_POSIX_WIN_H_
#define VARNEK_PLATFORM_POSIX_WIN_H_

#ifdef __cplusplus

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

// The file's status as the shared code reads it: a 64-bit identity (the
// volume's serial number and the file's index), nanosecond times.
#undef stat
#undef fstat
#define stat varnek_stat
struct varnek_stat {
  uint64_t st_dev = 0;
  uint64_t st_ino = 0;
  unsigned int st_mode = 0;
  unsigned int st_nlink = 0;
  unsigned int st_uid = 0;
  unsigned int st_gid = 0;
  uint64_t st_rdev = 0;
  int64_t st_size = 0;
  struct timespec st_atim = {0, 0};
  struct timespec st_mtim = {0, 0};
  struct timespec st_ctim = {0, 0};
  int64_t st_blksize = 4096;
  int64_t st_blocks = 0;
  // The Windows attributes (read-only, hidden, system, archive) and the
  // creation time, which a save gives the new file.
  uint32_t st_atributos = 0;
  int64_t st_creado = 0;
};

typedef unsigned int uid_t;
typedef unsigned int gid_t;
typedef unsigned int nlink_t;
typedef unsigned int varnek_mode_t;

#ifndef S_IFLNK
#define S_IFLNK 0xA000
#endif
#ifndef S_IFSOCK
#define S_IFSOCK 0xC000
#endif
#ifndef S_ISLNK
#define S_ISLNK(m) (((m)&S_IFMT) == S_IFLNK)
#endif
#ifndef S_ISSOCK
#define S_ISSOCK(m) (((m)&S_IFMT) == S_IFSOCK)
#endif
#ifndef S_ISFIFO
#define S_ISFIFO(m) (((m)&S_IFMT) == S_IFIFO)
#endif
#ifndef S_ISCHR
#define S_ISCHR(m) (((m)&S_IFMT) == S_IFCHR)
#endif
#ifndef S_ISBLK
#define S_ISBLK(m) (((m)&S_IFMT) == S_IFBLK)
#endif
#ifndef S_IFBLK
#define S_IFBLK 0x3000
#endif
#ifndef S_ISUID
#define S_ISUID 04000
#define S_ISGID 02000
#define S_ISVTX 01000
#endif
#ifndef S_IRWXU
#define S_IRWXU 0700
#endif
#ifndef S_IRWXG
#define S_IRWXG 070
#define S_IRGRP 040
#define S_IWGRP 020
#define S_IXGRP 010
#endif
#ifndef S_IRWXO
#define S_IRWXO 07
#define S_IROTH 04
#define S_IWOTH 02
#define S_IXOTH 01
#endif

// Open flags of POSIX that Windows' C library lacks, on bits it does not
// use; the seam reads them itself.
#define O_CLOEXEC 0x01000000
#define O_NOFOLLOW 0x02000000
#define O_DIRECTORY 0x04000000
#define O_NONBLOCK 0x08000000
#define O_PATH 0x10000000
#define O_TMPFILE 0x20000000
#define O_NOCTTY 0
#ifndef O_ACCMODE
#define O_ACCMODE (O_RDONLY | O_WRONLY | O_RDWR)
#endif

#define AT_FDCWD (-100)
#define AT_SYMLINK_NOFOLLOW 0x100
#define AT_SYMLINK_FOLLOW 0x400
#define AT_EMPTY_PATH 0x1000

#define F_GETFD 1
#define F_SETFD 2
#define F_GETFL 3
#define F_SETFL 4
#define F_DUPFD_CLOEXEC 1030
#define FD_CLOEXEC 1

#define R_OK 4
#define W_OK 2
#define X_OK 1
#define F_OK 0

// The end of a process, as waitpid tells it: the exit code in bits 8-15.
#define WIFEXITED(s) (((s)&0x7f) == 0)
#define WEXITSTATUS(s) (((s) >> 8) & 0xff)
#define WIFSIGNALED(s) (((s)&0x7f) != 0)
#define WTERMSIG(s) ((s)&0x7f)

struct pollfd {
  int fd;
  short events;
  short revents;
};
typedef unsigned long nfds_t;
#define POLLIN 0x001
#define POLLOUT 0x004
#define POLLERR 0x008
#define POLLHUP 0x010
#define POLLNVAL 0x020

#ifndef SIGPIPE
#define SIGPIPE 13
#endif
#ifndef SIGKILL
#define SIGKILL 9
#endif
#ifndef SIGXFSZ
#define SIGXFSZ 25
#endif

#ifndef ESTALE
#define ESTALE 116
#endif

inline struct tm* localtime_r(const time_t* t, struct tm* r) {
  return localtime_s(r, t) == 0 ? r : nullptr;
}

// The last byte `c` of [p, p + n), as glibc's memrchr.
inline void* memrchr(const void* p, int c, size_t n) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  while (n > 0) {
    if (b[--n] == static_cast<unsigned char>(c))
      return const_cast<unsigned char*>(b + n);
  }
  return nullptr;
}

// Every file of a Windows user is his own: the owner checks made for
// another user's files and links do not apply (see docs/commands.md).
inline uid_t geteuid() { return 1; }
inline uid_t getuid() { return 1; }
inline gid_t getegid() { return 1; }
const char* strsignal(int s);

#endif  // __cplusplus

#endif  // VARNEK_PLATFORM_POSIX_WIN_H_
