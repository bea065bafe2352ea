// The command that checks a save's new text before it replaces its target
// (--validate 'COMMAND %s'): split into words once, at the start of the
// run, and run on the staged file of each save, with no shell between.
//
// The words are split as a POSIX shell splits them, with nothing expanded:
// blanks (spaces, tabs, line ends) separate words; '...' groups what it
// holds as it stands; "..." groups too, a "\" in it keeping only a " or a
// "\" that follows as itself; outside quotes a "\" keeps the next
// character as itself.  In every word, %s becomes the staged file's path
// (the Escritor gives it from the root) and %% a single %; any other %
// stays as it is.  Nothing else is
// expanded: no variables, no wildcards, no "~".
//
// The file a command is given is the save's own, reached through its
// descriptor (/proc/self/fd/N), or a private copy: never a name in the
// target's folder, whose owner could swap it between the check and the
// commit or put a link to another file in its place.
#ifndef VARNEK_PLATFORM_COMPROBADOR_H_
#define VARNEK_PLATFORM_COMPROBADOR_H_

#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Comprobador {
 public:
  // The standard error (or, when it wrote nothing there, the standard
  // output) of a refusing command is told up to this many bytes.
  static constexpr size_t kMaxDicho = 1000;

  // Splits `orden` into its words: false, with `*error` saying why, for a
  // quote left open, a command of no word, or one without %s (a check that
  // is not given the file checks nothing).
  bool Prepara(const std::string& orden, std::string* error);
  bool Preparado() const { return !palabras_.empty(); }
  // The command as given.
  const std::string& Texto() const { return texto_; }
  // The words with %s replaced by `ruta`.
  std::vector<std::string> Palabras(const std::string& ruta) const;

  // Runs the command on the file `ruta`, its standard input /dev/null, its
  // standard output and error read by this process, and waits for its
  // end: true when it exits with status 0.  Otherwise `*motivo` says why:
  // it could not be run, or its status (or the signal that ended it) and
  // what it said.
  // `heredado`: a descriptor of this process the command gets open under
  // the same number (-1: none).
  bool Acepta(const std::string& ruta, std::string* motivo,
              int heredado = -1) const;
  // Runs the command, as Acepta, on the bytes of the open file `fd`, never
  // on a name that another user could swap or link elsewhere meanwhile:
  // the command is given /proc/self/fd/N, with the very file open in it
  // under the same number N, so that it reads what this run wrote and
  // nothing else.  Where /proc is not mounted, it is given a copy of the
  // bytes instead (read from the start of `fd`), named `nombre`, in a
  // folder of this run's own (mode 0700, in $TMPDIR, else /tmp), both
  // removed after.
  bool AceptaDescriptor(int fd, const std::string& nombre,
                        std::string* motivo) const;
  // Gives the command a copy (as where /proc is not mounted) instead of
  // the descriptor; set by Prepara from what the system offers.
  void UsaCopia(bool si) { copia_ = si; }

 private:
  bool AceptaCopia(int fd, const std::string& nombre,
                   std::string* motivo) const;
  std::string texto_;
  std::vector<std::string> palabras_;
  bool copia_ = false;
};

// --validate-for GLOB: whether a save's target, `ruta` as the system takes
// it, is one the glob names.  A glob without "/" is matched against the
// target's last part, one with "/" against the whole path; "*" stands for
// any run of characters but "/", "?" for one, "[...]" for one of a set
// ("[!...]" or "[^...]" for one not in it, "a-z" a range); any other
// character, and one after "\", for itself; case counts.
bool CoincideGlob(std::string_view glob, std::string_view ruta);

}  // namespace platform

#endif  // VARNEK_PLATFORM_COMPROBADOR_H_
