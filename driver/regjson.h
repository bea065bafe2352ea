// regjson: the run's report as JSON Lines (--json FILE), written as the run
// goes, one object a line, each line flushed as soon as it is complete:
//
//   {"line":3,"keyword":"SETKEY","args":["PHP","expose_php","Off"],
//    "ok":true,"file":"etc\\php.ini",
//    "file_parts":{"folder":"etc\\","name":"php.ini"}}
//   {"line":9,"keyword":"SAVE","args":[],"ok":true,"file":"etc\\php.ini",
//    "file_parts":{...},"target":"etc\\php.ini","target_parts":{...},
//    "changed":true}
//   (a strict run's save also has "staged":true: it is written at the end)
//   {"line":4,"error":"LOAD php.nii: No such file or directory"}
//   {"line":4,"keyword":"LOAD","args":["php.nii"],"ok":false,
//    "kind":"error","reason":"LOAD php.nii: No such file or directory"}
//   {"line":5,"keyword":"DELKEY","args":["net","absent"],"ok":false,
//    "kind":"noop","reason":"DELKEY net absent: no such key in that
//    section"}
//   {"exit":2,"changed":["etc\\php.ini"],
//    "changed_parts":[{"folder":"etc\\","name":"php.ini"}],"errors":0,
//    "warnings":0}
//
// With --backup, every save's line also says the backup it made ("backup"
// and "backup_parts", null when it made none) and the last line lists them
// all, in the order made ("backups", "backups_parts").
//
// One object for every command that ran ("kind", "error" or "noop", and
// "reason" for one that was not done; "file" only while a file is
// loaded; "target" and "changed" for every save), one for every diagnostic
// ("error" or "warning"; "line" null for one about the run as a whole), and
// a last one with the exit status, the changed paths and the counts (and,
// in a strict run, "committed": whether its staged saves were written; a
// run that was not is listed as changing nothing).  Each
// path comes whole as the script shows it and in its parts (st_ruta), for
// the whole is ambiguous when a found name holds a "\".
// Strings are the script's bytes: a byte sequence that is not UTF-8 is
// written as U+FFFD, so that every line is valid JSON.
//
// One instance belongs to each run (Ejecuta holds it).
#ifndef VARNEK_DRIVER_REGJSON_H_
#define VARNEK_DRIVER_REGJSON_H_

#include <string>
#include <vector>

#include "driver/informe.h"

class regjson {
 public:
  regjson() = default;
  ~regjson();
  regjson(const regjson&) = delete;
  regjson& operator=(const regjson&) = delete;

  // Creates or empties the report file: false when it cannot be opened
  // (errno tells why).
  bool Abre(const std::string& ruta);
  bool Abierto() const { return fd_ >= 0; }
  // The open report's file descriptor, -1 when none is open.
  int Descriptor() const { return fd_; }

  // What one save did, for the command that made it.
  struct Guardado {
    st_ruta destino;  // both parts empty: it had no target (written as null)
    bool cambiado = false;
    // With --backup (`con_respaldo`): the backup it made, both parts
    // empty when none (written as null).
    bool con_respaldo = false;
    st_ruta respaldo{};
    bool escalonado = false;  // staged by a strict run ("staged": true)
  };

  // Why a command was not done.
  struct Fallo {
    bool nada = false;   // a no-op, not an error
    std::string motivo;  // the reason, whole
  };

  // A command that ran: its script line (from 1), its keyword as the
  // report line writes it, its arguments, why it was not done (null: it
  // was), the loaded file's path (null: none loaded) and, for a save, what
  // it did; for PRINTKEY the values it read ("values", empty when it
  // failed).
  void Comando(long linea, const std::string& palabra,
               const std::vector<std::string>& args, const Fallo* fallo,
               const st_ruta* fichero, const Guardado* guardado,
               const std::vector<std::string>* valores = nullptr);
  // A diagnostic; `linea` 0 or less: about the run as a whole.
  void Diagnostico(long linea, bool error, const std::string& mensaje);
  // The last line; the file is closed after it.  `respaldos`: with
  // --backup, the backups the run made (null without it).  `confirmado` (a
  // strict run's, else null) is written as "committed".
  void Final(int salida, const std::vector<st_ruta>& cambiados, int errores,
             int avisos, const std::vector<st_ruta>* respaldos = nullptr,
             const bool* confirmado = nullptr);

  // When set and it takes the line (true), a line is not written now: the
  // callable it is handed writes it later, in its turn (see seguimiento).
  std::function<bool(std::function<void()>)> aplaza;

 private:
  void Escribe(const std::string& linea);
  void Cierra();

  int fd_ = -1;
};

#endif  // VARNEK_DRIVER_REGJSON_H_
