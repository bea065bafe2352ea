// clguardado: what a save does besides writing, and what it reports.
//
// Every save (SAVE, SAVEAS, the batch's SAVEEACH) goes through the one
// fichedit::GrabaFicheroComo, which asks this object first:
//   - a save whose bytes equal what its target already holds writes
//     nothing (the file keeps its inode, times, links and attributes) and
//     counts as not changed;
//   - in a dry run nothing is written: the save yields what it can know
//     (0 when the target could not be written), and the bytes it would
//     have written are kept, so that a later load of the same file in the
//     run reads them instead of the disk;
//   - with diffs on, a save that changes a file's bytes (or creates it)
//     hands its unified diff to `salida`; one whose target exists but
//     cannot be read fails, since its diff could not be true.
// The record of the last save (its target as the script gave it, whether
// it changed the file) is there for the run's report and exit status.
//
// The driver owns one for the run and hands it to `fe`; a fichedit without
// one saves with a default-constructed one (no dry run, no diffs).
#ifndef VARNEK_EDITED_FILE_GUARDADO_H_
#define VARNEK_EDITED_FILE_GUARDADO_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/destino.h"
#include "platform/ficheros.h"
#include "platform/grupo.h"
#include "platform/lote.h"
#include "platform/respaldos.h"
#include "platform/restos.h"
#include "platform/sistema.h"

// The bytes a save would write, as Antes asks for them, without the text
// that makes them.
struct bytes_grabados {
  // True when the file at `sistema` holds exactly these bytes, compared as
  // it is read, no copy held.
  std::function<bool(const std::string& sistema)> iguales;
  // Points `bytes` at them: the text itself where it shows them as they
  // are written, else a copy made into `copia`; false when they cannot be
  // made (a UTF-16 text that is no longer UTF-8).
  std::function<bool(std::string* copia, std::string_view* bytes)> da;
};

class clguardado {
 public:
  struct Registro {
    bool intentado = false;  // a save was asked for since Olvida
    std::string destino;     // its target, as the script gave it
    bool hecho = false;      // it yielded 1
    bool cambiado = false;   // it changed (or, in a dry run, would change)
                             // the target's bytes, or created it
    // The backup it made of the file it replaced, as a system path (empty:
    // none), and whether it stands in the folder the target's path names.
    std::string respaldo;
    bool respaldo_junto = true;
    // The target's backups the numbering left out (Escritor::Apartados).
    std::vector<std::string> apartados;
    // The leftovers of stopped runs it removed (Escritor::Quitados).
    std::vector<std::string> quitados;
    bool escalonado = false;  // it was staged (--strict), not yet written
    bool pendiente = false;   // prepared and handed to `grupo`: whether it
                              // is done is known once the group commits
  };

  // Run options, set before the run.
  bool ensayo = false;       // dry run: no edited file is written
  bool diferencias = false;  // a unified diff for every changing save
  bool sincroniza = true;    // false: saves wait for no disk sync
  // Each file a save replaces is kept beside it as NAME.~N~ (--backup;
  // see platform::Escritor); never for a save that writes nothing.
  bool respaldo = false;
  // The backup numbers of the folders this run backed up into.
  platform::NumerosRespaldo numeros_respaldo;
  // The leftovers of stopped runs in the folders this run saved into.
  platform::Restos restos;
  // The command that must accept each save's new text before it replaces
  // or creates its file (--validate), null for none; a save that writes
  // nothing (unchanged bytes, a dry run) runs no check.
  const platform::Comprobador* comprobador = nullptr;
  // --validate-for: the checks of the targets a glob names, the first
  // whose glob names a target before `comprobador`.
  std::vector<std::pair<std::string, const platform::Comprobador*>>
      comprobadores;
  // The check of a save to the system path `sistema`: the first of
  // `comprobadores` whose glob names it, else `comprobador`.
  const platform::Comprobador* ComprobadorDe(const std::string& sistema) const;
  // How a load waits for the lock it takes for the save, that keeps
  // another run's update from being lost: the time limit, the word that
  // the run is waiting, and in a dry run (which writes nothing) a shared
  // lock, released once the file is read.
  platform::Espera espera;
  // The run's own output streams (standard output, the log): a save to
  // the file behind one writes the text into it (see platform::Escritor).
  std::vector<platform::Propio> propios;
  // Files no save may write: the run's JSON report, which an edited text
  // written over or into it would break.  Such a save fails.
  std::vector<platform::Identidad> vedados;
  // Where the descriptors of the files that saves replace are closed
  // (see platform::Cierres); null: at once.
  platform::Cierres* cierres = nullptr;
  // --strict (not a dry run): every save that writes is staged into
  // `lote` instead, to be committed at the end of the run; a later load of
  // its target reads the staged bytes, and a later save of it replaces
  // the staged one.  Null: saves write at once.
  platform::Lote* lote = nullptr;
  // The group in which the saves of a batch are committed, and whether the
  // save under way may join it (the driver says so for a batch's
  // SAVEEACH): such a save writes and prepares its temporary file, hands
  // it to the group and yields 1, Ultimo() saying it is pending; its
  // outcome comes from the group.  Never in a dry run or with diffs.
  platform::Grupo* grupo = nullptr;
  bool agrupa = false;
  // Commits every save the group holds and lets the run tell their
  // outcomes: before a save that cannot join the group writes into the
  // run's own output, and before a load of a file a held save writes.
  std::function<void()> confirma;
  // Called before a save writes, so that the run's output so far comes
  // out before it.
  std::function<void()> antes;
  // Receives each diff; without it diffs go to standard output.
  std::function<void(std::string_view)> salida;

  // Forgets the last save's record (before every command).
  void Olvida() { ultimo_ = Registro(); }
  // The last save removed these leftovers of stopped runs.
  void Barrido(const std::vector<std::string>& quitados) {
    ultimo_.quitados = quitados;
  }
  const Registro& Ultimo() const { return ultimo_; }
  // The last save's target as the system takes it (valid while Ultimo()
  // says a save was asked for).
  const std::string& Sistema() const { return sistema_; }
  // Why the last save failed before writing: a dry run's that could not
  // have written its target, or one with diffs whose target could not be
  // read.
  const platform::ErrorSistema& Error() const { return error_; }

  // The bytes a dry-run save left for the script path `ruta` (or for the
  // target `destino`), or null when there are none.
  const std::string* Pendiente(const char* ruta) const;
  const std::string* PendienteSistema(const platform::Destino& destino) const;

  // A staged save of the target `destino`: false when there is none;
  // else `*fd` is a new descriptor of its staged bytes (-1, with errno,
  // when it cannot be opened) and `*r` what its target was when it was
  // loaded, before this run staged anything over it.
  bool Escalonado(const platform::Destino& destino, int* fd,
                  platform::Cerrojo::Recuerdo* r) const;
  // Stages the prepared save `e` to `destino` (replacing an earlier one of
  // the same target), with `cerrojo`, the descriptor holding the target's
  // lock or -1, and `r`, what the target was when loaded; false with
  // Error() telling why, the save given up.
  bool Escalona(std::unique_ptr<platform::Escritor> e,
                const platform::Destino& destino, int cerrojo,
                const platform::Cerrojo::Recuerdo& r);

  // --- The steps of fichedit::GrabaFicheroComo ---------------------------
  // A save to `ruta` (as the script gave it; `sistema`, as the system
  // takes it) begins.
  void Empieza(const char* ruta, const std::string& sistema);
  // Before the write of `nuevos` to `destino`: the save's result when nothing
  // is to be written (1 the bytes are already there, or a dry run that could
  // write them; 0 a dry run that could not), or -1 when the file is to be
  // written now. `cargado`: the save is over the loaded file, which it
  // describes; the old bytes of a diff are read only from that file.
  // `permisos_nuevos`: the bits a file the save creates gets (the diff shows
  // them).
  int16_t Antes(const bytes_grabados& nuevos, const platform::Destino& destino,
                const platform::Huella* cargado = nullptr,
                mode_t permisos_nuevos = platform::PermisosNuevos());
  // The write of the step before succeeded, keeping the old file as
  // `respaldo` (a system path; empty: no backup), beside the target's path
  // (`junto`) or where a link led it, and leaving `apartados` out of its
  // numbering.
  void Escrito(const std::string& respaldo = std::string(), bool junto = true,
               const std::vector<std::string>& apartados = {});
  // The save was handed to the group (see `grupo`).
  void Pendiente() { ultimo_.pendiente = true; }
  // The save yields `r`.
  int16_t Termina(int16_t r);

 private:
  void Cambia();
  // What the target of a save is before it.
  enum class Previo { kFichero, kNinguno, kOtro };  // regular, none, other
  // With diffs: the diff of the save from `viejo` (the target's bytes when
  // `previo` is kFichero; nothing for a new file, which the diff creates,
  // or for a target that is no regular file) to `nuevo` into diff_; true
  // when the two are the same bytes, so that nothing is to be written.
  bool Compara(Previo previo, std::string_view viejo, std::string_view nuevo);
  // A dry run's check of the bytes `texto` its save to `sistema` would
  // write: false, with the reason in error_, when `c` refuses them or
  // cannot be given them.
  bool Comprueba(const platform::Comprobador& c, const std::string& sistema,
                 std::string_view texto);

  Registro ultimo_;
  std::string sistema_;  // the last save's target as the system takes it
  platform::ErrorSistema error_;
  // Dry run: the bytes of every saved file, by its canonical name.
  std::map<std::string, std::string> pendientes_;
  // --strict: each staged save's place in `lote` and what its target was,
  // by the target's canonical name.
  struct Escalon {
    size_t indice = 0;
    platform::Cerrojo::Recuerdo recuerdo;
  };
  std::map<std::string, Escalon> escalones_;
  int LeeEscalonado(const platform::Destino& destino, std::string* bytes);
  // The new bytes where the text cannot show them as they are written.
  std::string nuevo_;
  // The permission bits a file that this save creates gets.
  unsigned permisos_nuevos_ = 0;
  // With diffs: the diff of the save under way, made before it writes (the
  // old bytes are gone after) and printed once it has written.
  std::string diff_;
};

#endif  // VARNEK_EDITED_FILE_GUARDADO_H_
