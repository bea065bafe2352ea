// The saves of a batch committed in groups, the commit overlapping the
// run's next files.
#ifndef VARNEK_PLATFORM_GRUPO_H_
#define VARNEK_PLATFORM_GRUPO_H_

#include <sys/stat.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/cierres.h"
#include "platform/ficheros.h"
#include "platform/lote.h"
#include "platform/sistema.h"

namespace platform {

// Prepared saves (staged Escritor, Prepara done, nothing of any target
// changed) gathered in groups of at most kMaxFicheros saves and kMaxBytes
// bytes of temporary files, each group committed as a Lote that is not all
// or nothing: with `sincroniza`, one syncfs of each file system first, so
// that every temporary file of the group is durable before the first
// rename; then for each save in order its last look at the target (the
// loaded file's Huella) and its rename; then one fsync of each folder.  A
// save whose commit fails fails alone: its temporary file is removed and
// its target keeps its old content.
//
// With `en_hilo` a full group is committed by one worker thread while the
// caller gathers the next one; at most one group commits while one is
// gathered, so a batch holds at most 2 × kMaxFicheros saves (fewer after
// Limita): for each its
// names and status (about a kilobyte), the lock of its loaded file (a
// descriptor, released after its rename, its close, which may wait on the
// disk, handed to `cierres`), and one descriptor per folder of a group.
// Without `en_hilo` (or where no thread can be started) a group commits on
// the caller's thread when it is sent.
//
// Every save gets a number, from 0 in the order of Agrega; the outcomes are
// collected by Recoge in that order, each only once its group's commit is
// over (its rename and its folder's sync done), so that the caller tells a
// save's success only once the save is durable.
class Grupo {
 public:
  static constexpr size_t kMaxFicheros = 64;  // unless Limita lowers it
  static constexpr int64_t kMaxBytes = int64_t(64) << 20;

  // The outcome of one save.
  struct Hecho {
    bool bien = false;
    ErrorSistema error;          // why it failed
    struct stat resultado = {};  // the file as the save left it
    // The backup it made (--backup; empty: none), and whether it stands in
    // the folder the target's path names (see Escritor::Respaldado).
    std::string respaldo;
    bool respaldo_junto = true;
    // Its target's backups left out of the numbering (Escritor::Apartados).
    std::vector<std::string> apartados;
  };

  Grupo(bool sincroniza, bool en_hilo, Cierres* cierres)
      : sincroniza_(sincroniza), en_hilo_(en_hilo), cierres_(cierres) {}
  // Before the first Agrega: the saves held at once and the descriptors
  // waiting in `cierres` take at most `descriptores` open files.  Each
  // held save takes up to three (its lock, its temporary file, its
  // group's folder), two groups are held at once, and as many wait to be
  // closed as a group has saves: a group is sent early, at a seventh of
  // them, so that a batch never fails a file for want of descriptors it
  // holds itself.
  void Limita(uint64_t descriptores);
  // Commits whatever is held (a run ends with every save it prepared
  // committed or failed, never left half way).
  ~Grupo();
  Grupo(const Grupo&) = delete;
  Grupo& operator=(const Grupo&) = delete;

  // Takes a prepared save of `bytes` bytes; `cerrojo` is the descriptor
  // holding its loaded file's lock (or -1), `cargado` that file's identity.
  // `luego` runs on the caller's thread when Recoge hands its outcome out.
  // A group that is then full is sent.  False (errno set, the save given
  // up, the lock released) when the group cannot take it.
  bool Agrega(std::unique_ptr<Escritor> e, int cerrojo, Identidad cargado,
              int64_t bytes, std::function<void(const Hecho&)> luego = {});
  // Sends the group gathered so far to be committed (waits first while the
  // group sent before is still committing).
  void Envia();
  // Sends the group gathered and waits until every save is committed.
  void Confirma();
  // Appends to `*hechos` the outcomes not collected yet of the saves whose
  // commit is over, in their order (after running their `luego`).
  void Recoge(std::deque<Hecho>* hechos);
  // Saves taken whose outcome is not collected yet.
  size_t Pendientes() const { return tomados_ - recogidos_; }
  // True when a save held, or committing, writes the file that the system
  // path `ruta` names or holds the lock of that file: a load of it must
  // wait for the commit.
  bool Apunta(const std::string& ruta) const;
  // Whether a save joining the group may make its temporary file with no
  // name (Escritor::SinNombre): it is named at the commit by a link of
  // /proc/self/fd, since a link through the descriptor alone needs a
  // privilege.  Looked for once.
  bool SinNombre();

 private:
  struct Entrada {
    int cerrojo = -1;
    std::function<void(const Hecho&)> luego;
  };
  struct Tanda {
    std::unique_ptr<Lote> lote;
    std::vector<Entrada> entradas;
    std::vector<Hecho> hechos;
  };
  void Comete(Tanda* t);
  void Trabaja();

  size_t max_ficheros_ = kMaxFicheros;

  bool sincroniza_;
  bool en_hilo_;
  Cierres* cierres_;
  // Being gathered (the caller's).
  Tanda abierta_;
  int64_t bytes_ = 0;
  // Targets (folder, name) and locked files of the saves not collected.
  std::multiset<std::tuple<dev_t, ino_t, std::string>> destinos_;
  std::multiset<std::pair<dev_t, ino_t>> cargados_;
  struct Clave {
    std::tuple<dev_t, ino_t, std::string> destino;
    std::pair<dev_t, ino_t> cargado;
    bool con_cargado;
  };
  std::deque<Clave> claves_;  // in the order of the saves not collected
  size_t sin_cargado_ = 0;    // of them, saves over no loaded file
  int sin_nombre_ = -1;       // SinNombre: -1 not looked for yet
  size_t tomados_ = 0;
  size_t recogidos_ = 0;
  // Shared with the worker.
  std::mutex m_;
  std::condition_variable cambio_;
  std::unique_ptr<Tanda> enviada_;  // waiting for the worker or committing
  std::deque<Tanda> hechas_;        // committed, not collected
  bool fin_ = false;
  std::thread hilo_;
  bool sin_hilo_ = false;  // no thread could be started
};

}  // namespace platform

#endif  // VARNEK_PLATFORM_GRUPO_H_
