// A group of prepared saves committed together: the saves of a strict run
// (all or nothing) and those of a batch committed in groups.
#ifndef VARNEK_PLATFORM_LOTE_H_
#define VARNEK_PLATFORM_LOTE_H_

#include <sys/types.h>

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/ficheros.h"
#include "platform/sistema.h"

namespace platform {

// Holds saves that were prepared (Escritor::Prepara succeeded, nothing of
// any target changed yet) in the order they were added, and commits them
// in that order with Confirma: with `sincroniza`, one sync of each file
// system their folders are on first (syncfs through a folder's
// descriptor, opened before the temporary files were written, so that a
// write-back error of any of them is reported), then each save's last
// look and rename (a staged in-place save written over its target), then
// each folder synced once.  A save whose commit fails fails alone, unless
// the group is all or nothing.
//
// All or nothing (`todo_o_nada`): before each rename the replaced file is
// kept as a hard link ".NAME.varnek-old-XXXXXX" in its folder (made
// through the folder's descriptor); when a save's commit fails, the saves
// committed before it are put back in reverse order (the old link renamed
// over the file, a created file removed, an in-place file's old bytes
// written back), the rest are given up (their temporary files removed),
// and Quedan() says which files could not be put back and where their old
// versions are (their links are then left in place).  On success the old
// links are removed.  A kill during the commit leaves each file whole,
// old or new, with the old links of those committed and the temporary
// files of those not yet renamed beside them.
//
// Bounds.  Descriptors: one per distinct folder (its saves share it; at
// most kMaxCarpetas folders, or fewer after Limita, beyond which Agrega
// refuses with EMFILE), one
// per staged in-place save (its unnamed file of new bytes, and at the
// commit its target until the end of the commit), and the locks handed to
// Agrega (at most kMaxCerrojos held, or fewer after Limita; past that a
// lock handed in is
// released at once, the save's identity check at the commit still
// guarding its file).  Disk: each save's temporary file beside its
// target, of the new text's size, until the commit; a staged in-place
// save's new bytes in Escritor::CarpetaEspera(); during an all-or-nothing
// commit the old versions take no room (links), until their removal frees
// them.  Memory: about a kilobyte per save (its names and status), and
// during the commit the old bytes of the in-place targets committed.
class Lote {
 public:
  static constexpr size_t kMaxCarpetas = 4096;
  static constexpr size_t kMaxCerrojos = 8192;

  explicit Lote(bool todo_o_nada = true) : todo_o_nada_(todo_o_nada) {}
  // Before the first Agrega: the locks and folders held take at most
  // `descriptores` open files (half for the locks, a quarter for the
  // folders, within kMaxCerrojos and kMaxCarpetas), so that a low limit of
  // open files releases locks early instead of failing a save.
  void Limita(uint64_t descriptores);
  // Gives up every save not committed yet; the kept old versions of those
  // committed are let go.
  ~Lote();
  Lote(const Lote&) = delete;
  Lote& operator=(const Lote&) = delete;

  // Takes a prepared save (it must come from a staged Escritor:
  // Escalona before its Abre) and `cerrojo`, a descriptor holding the
  // target's lock (or -1), released after the commit.  False (errno
  // EMFILE, the save given up) when its folder would be one too many.
  bool Agrega(std::unique_ptr<Escritor> e, int cerrojo = -1);
  // The save at `i` given up and `e` put in its place (a second save of
  // the same target in a run); false as for Agrega.
  bool Reemplaza(size_t i, std::unique_ptr<Escritor> e, int cerrojo = -1);
  // Whether a save joining the group may make its temporary file with no
  // name (Escritor::SinNombre), as a batch's group does: where /proc lets
  // it be named at the commit, and while fewer than kMaxSinNombre of the
  // saves held (or an eighth of the descriptors given to Limita) keep such
  // a file open; the rest are named from the start, so that a long run
  // holds no descriptor per save.
  static constexpr size_t kMaxSinNombre = 1024;
  bool SinNombre();
  // The index of the save into folder `carpeta` under `nombre`, or -1.
  long Busca(Identidad carpeta, const std::string& nombre) const;
  size_t Cuantos() const { return entradas_.size(); }
  Escritor& Entrada(size_t i) { return *entradas_[i].escritor; }
  const Escritor& Entrada(size_t i) const { return *entradas_[i].escritor; }

  // Commits every save as said above; true when all were committed.
  bool Confirma(bool sincroniza);
  // Gives up every save not committed (and lets go the locks).
  void Abandona();

  // After Confirma: whether save `i` is committed (all or nothing: false
  // for every save once one failed, unless Quedan() names it).
  bool Confirmado(size_t i) const { return entradas_[i].hecho; }
  // The index of the save whose commit failed first, or -1 (also when the
  // sync before the renames failed: Error() tells it).
  long Fallido() const { return fallido_; }
  const ErrorSistema& Error() const { return error_; }
  // All or nothing, after a failed commit: one line for each file that
  // could not be put back.
  const std::vector<std::string>& Quedan() const { return quedan_; }

 private:
  struct Guardado {
    std::unique_ptr<Escritor> escritor;
    int cerrojo = -1;
    bool hecho = false;
  };
  using Clave = std::tuple<dev_t, ino_t, std::string>;
  bool Comparte(Escritor* e);
  bool Recibe(Escritor* e, int cerrojo);
  int Retiene(int cerrojo);
  void SincronizaCarpetas();
  void SueltaCerrojos();

  bool todo_o_nada_;
  std::vector<Guardado> entradas_;
  std::map<Clave, size_t> indice_;
  // One descriptor per folder, by its identity.
  std::map<std::pair<dev_t, ino_t>, int> carpetas_;
  size_t cerrojos_ = 0;
  size_t sin_nombre_ = 0;  // saves held with an unnamed temporary file
  int proc_ = -1;          // /proc/self/fd there: -1 not looked for yet
  size_t max_cerrojos_ = kMaxCerrojos;
  size_t max_carpetas_ = kMaxCarpetas;
  size_t max_sin_nombre_ = kMaxSinNombre;
  long fallido_ = -1;
  ErrorSistema error_;
  std::vector<std::string> quedan_;
};

}  // namespace platform

#endif  // VARNEK_PLATFORM_LOTE_H_
