// seguimiento: what a run records of its commands beyond the report line:
// the save options (dry run, diffs, the wait for a lock) handed to the
// edited file, the files its saves changed, and the JSON Lines report.
//
// One instance belongs to each run (Ejecuta holds it); it lives no longer.
#ifndef VARNEK_DRIVER_SEGUIMIENTO_H_
#define VARNEK_DRIVER_SEGUIMIENTO_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "driver/despacho.h"
#include "driver/informe.h"
#include "driver/opciones.h"
#include "driver/regjson.h"
#include "edited_file/guardado.h"
#include "platform/grupo.h"
#include "platform/lote.h"

class seguimiento {
 public:
  seguimiento() = default;
  ~seguimiento();
  seguimiento(const seguimiento&) = delete;
  seguimiento& operator=(const seguimiento&) = delete;

  // Takes the run's options: hands the save options to `fe`, routes the
  // diagnostics of `inf` into the report and opens the report file.
  // False when that file cannot be opened: `error` says so, and the run
  // must not start.
  bool Prepara(const st_opciones& o, informe* inf, std::string* error);

  // `aviso` is called when a load has waited a second for a lock that
  // another process holds.
  void AvisoEspera(std::function<void()> aviso) {
    guardado_.espera.aviso = std::move(aviso);
  }

  // The run's own output streams, once its log files are open: standard
  // output and the log file.  A save to one of them writes into it, and
  // the wildcard batch never picks up the log file, the JSON report (nor
  // the script).
  void SalidasPropias();

  // Right before fc's current command is dispatched (not for a command
  // that is skipped unrun).
  void AntesComando();
  // After the dispatch of fc's current command, read from script line
  // `linea` (from 1), with result `resultado`: a changed file goes to
  // `inf`, the command to the report.  A LOAD, FOREACH or SAVEEACH that
  // drops a text holding edits that no save has written since is a
  // warning naming its file.
  void TrasComando(long linea, const Resultado& resultado);
  // True after the dispatch of a SAVEEACH whose save waits in the batch's
  // group: TrasPendiente then takes the place of the report line and of
  // TrasComando.
  bool Pendiente() const { return guardado_.Ultimo().pendiente; }
  // What TrasComando and the report line (with `linea_informe`) tell of
  // that SAVEEACH, held in the run's queue until its save's group has
  // committed: the save's failure, its report line, the changed file, its
  // JSON line.  Everything the run tells after it (output lines,
  // diagnostics, JSON lines) waits behind it in the queue, so that the
  // order stays that of the commands.  At the batch's end the group
  // commits at once.
  void TrasPendiente(long linea, bool linea_informe);
  // Commits every save held in the group and tells everything the queue
  // holds.  Before any command that is neither an edit of the loaded text
  // nor SAVEEACH, and at the end of the run.
  void Confirma();

  // --strict, once the script has ended or stopped (`parado`: at an
  // error): a stopped run gives every staged save up and says on stderr
  // that nothing was written; otherwise the staged saves are committed,
  // all or nothing (a failed commit is an error naming the file and the
  // reason, and each file that could not be put back).  With `lineas`
  // (-d), a committed run says so on the output channel.  False when the
  // commit failed.  Without --strict it does nothing.
  bool Compromete(bool parado, bool lineas);

  // A loaded text holding edits that no save has written is told at the
  // line of its last edit (a warning; an error under --strict, which a
  // strict run tells before its commit, so that it then writes nothing).
  void FinSinGuardar();

  // The run ends with exit status `salida`: a loaded text holding edits
  // that no save has written is a warning at the line of its last edit,
  // then the report's last line.
  void Final(int salida);

 private:
  // Edits dropped or never saved: a warning; under --strict, which stops
  // at every doubt about the script, an error.
  void SinGuardar(long linea, const std::string& mensaje);
  // A backup made: into the summary, and with -d a note line.
  void Respaldado(const st_ruta& respaldo);
  // Warns at `linea` of the backups `nombres` of the target `que` (a
  // command and its target, as shown) left out of the numbering.
  void Apartados(long linea, const std::string& que,
                 const std::vector<std::string>& nombres);
  // Warns of each leftover of a stopped run that a save removed.
  void Quitados(long linea, const std::string& que,
                const std::vector<std::string>& nombres);
  // Declared first, so that every close it holds is made before the rest
  // goes.
  platform::Cierres cierres_;
  // The batch's group (none in a dry run or with diffs); declared after
  // cierres_, which it hands descriptors to.
  std::unique_ptr<platform::Grupo> grupo_;
  clguardado guardado_;
  platform::Comprobador comprobador_;  // --validate's command
  // --validate-for's commands, in order (never resized after Prepara:
  // guardado_ points into it).
  std::vector<platform::Comprobador> comprobadores_;
  // --strict, not a dry run: the staged saves.
  std::unique_ptr<platform::Lote> lote_;
  bool estricto_ = false;
  bool parado_ = false;      // a strict run stopped at an error
  bool confirmado_ = false;  // its staged saves were committed
  regjson json_;
  informe* inf_ = nullptr;
  // The edits of the loaded text since its load or its last save: an
  // editing command done on it (also one that happened to leave its bytes
  // as they were), a save done (a dry run's too) clearing them.
  bool informe_ = false;     // -d: a note line after each backup
  bool despachado_ = false;  // AntesComando came for this command
  bool en_tanda_ = false;    // a batch was running before the dispatch
  bool sin_guardar_ = false;
  std::string editado_;      // the file of those edits, as the script shows it
  long ultima_edicion_ = 0;  // the script line of the last of them

  // The queue of what the run tells after a save whose outcome is not
  // known yet: each piece is a deferred line or diagnostic, or the rest of
  // a pending SAVEEACH, which waits for its save's outcome.  It is empty
  // whenever no save is pending, and then nothing is held back.
  struct Pieza {
    std::function<void()> dicho;
    std::function<void(const platform::Grupo::Hecho&)> guardado;
  };
  bool Aplaza(std::function<void()> f);
  // Tells the queue's pieces in order up to the first save whose outcome
  // is not known yet.
  void Vacia();
  std::deque<Pieza> cola_;
  std::deque<platform::Grupo::Hecho> hechos_;  // outcomes not told yet
  bool reproduce_ = false;  // Vacia is telling the queue's pieces
};

#endif  // VARNEK_DRIVER_SEGUIMIENTO_H_
