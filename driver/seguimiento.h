// seguimiento: what a run records of its commands beyond the report line:
// the save options (dry run, diffs, the wait for a lock) handed to the
// edited file, the files its saves changed, and the JSON Lines report.
//
// One instance belongs to each run (Ejecuta holds it); it lives no longer.
#ifndef VARNEK_DRIVER_SEGUIMIENTO_H_
#define VARNEK_DRIVER_SEGUIMIENTO_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "driver/despacho.h"
#include "driver/informe.h"
#include "driver/opciones.h"
#include "driver/regjson.h"
#include "edited_file/guardado.h"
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

  // --strict, once the script has ended or stopped (`parado`: at an
  // error): a stopped run gives every staged save up and says on stderr
  // that nothing was written; otherwise the staged saves are committed,
  // all or nothing (a failed commit is an error naming the file and the
  // reason, and each file that could not be put back).  With `lineas`
  // (-d), a committed run says so on the output channel.  False when the
  // commit failed.  Without --strict it does nothing.
  bool Compromete(bool parado, bool lineas);

  // The run ends with exit status `salida`: a loaded text holding edits
  // that no save has written is a warning at the line of its last edit,
  // then the report's last line.
  void Final(int salida);

 private:
  // A backup made: into the summary, and with -d a note line.
  void Respaldado(const st_ruta& respaldo);
  // Declared first, so that every close it holds is made before the rest
  // goes.
  platform::Cierres cierres_;
  clguardado guardado_;
  platform::Comprobador comprobador_;  // --validate's command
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
  bool en_lote_ = false;     // a batch was running before the dispatch
  bool sin_guardar_ = false;
  std::string editado_;      // the file of those edits, as the script shows it
  long ultima_edicion_ = 0;  // the script line of the last of them
};

#endif  // VARNEK_DRIVER_SEGUIMIENTO_H_
