#include "driver/regjson.h"

#include <fcntl.h>

#include <nlohmann/json.hpp>

#include "platform/sistema.h"

namespace {

using json = nlohmann::ordered_json;

// One line of the report: invalid UTF-8 becomes U+FFFD instead of an
// exception, so the report is always valid JSON.
std::string Linea(const json& j) {
  // Indent -1 puts the object on one line, and line feeds inside strings come out escaped, so a
  // line holds exactly one object.
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

// A path's parts, as the report writes them.
json Partes(const st_ruta& r) {
  json j;
  j["folder"] = r.carpeta;
  j["name"] = r.nombre;
  return j;
}

}  // namespace

regjson::~regjson() { Cierra(); }

void regjson::Cierra() {
  if (fd_ >= 0) platform::Cierra(fd_);
  // Marks the report closed, so a second call, such as the destructor's after Final, does nothing.
  fd_ = -1;
}

bool regjson::Abre(const std::string& ruta) {
  Cierra();
  fd_ = platform::Abre(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                       0666);
  return fd_ >= 0;
}

void regjson::Comando(long linea, const std::string& palabra,
                      const std::vector<std::string>& args, const Fallo* fallo,
                      const st_ruta* fichero, const Guardado* guardado,
                      const std::vector<std::string>* valores) {
  if (fd_ < 0) return;
  json j;
  // A one-line run's own LOAD and SAVE stand on no line of the user's.
  if (linea > 0) {
    j["line"] = linea;
  } else {
    j["line"] = nullptr;
  }
  j["keyword"] = palabra;
  j["args"] = args;
  j["ok"] = fallo == nullptr;
  if (fallo != nullptr) {
    j["kind"] = fallo->nada ? "noop" : "error";
    j["reason"] = fallo->motivo;
  }
  if (fichero != nullptr) {
    j["file"] = fichero->Entera();
    j["file_parts"] = Partes(*fichero);
  }
  if (guardado != nullptr) {
    if (guardado->destino == st_ruta()) {
      j["target"] = nullptr;  // the save never had a target
      j["target_parts"] = nullptr;
    } else {
      j["target"] = guardado->destino.Entera();
      j["target_parts"] = Partes(guardado->destino);
    }
    j["changed"] = guardado->cambiado;
    if (guardado->con_respaldo && guardado->respaldo == st_ruta()) {
      j["backup"] = nullptr;
      j["backup_parts"] = nullptr;
    } else if (guardado->con_respaldo) {
      j["backup"] = guardado->respaldo.Entera();
      j["backup_parts"] = Partes(guardado->respaldo);
    }
    if (guardado->escalonado) j["staged"] = true;
  }
  if (valores != nullptr) j["values"] = *valores;
  Escribe(Linea(j));
}

void regjson::Diagnostico(long linea, bool error, const std::string& mensaje) {
  if (fd_ < 0) return;
  json j;
  if (linea > 0) {
    j["line"] = linea;
  } else {
    j["line"] = nullptr;
  }
  j[error ? "error" : "warning"] = mensaje;
  Escribe(Linea(j));
}

void regjson::Final(int salida, const std::vector<st_ruta>& cambiados,
                    int errores, int avisos,
                    const std::vector<st_ruta>* respaldos,
                    const bool* confirmado) {
  if (fd_ < 0) return;
  json j;
  j["exit"] = salida;
  // Made arrays at once, since an untouched value would print as null instead of [] when nothing
  // changed.
  j["changed"] = json::array();
  j["changed_parts"] = json::array();
  for (const st_ruta& r : cambiados) {
    j["changed"].push_back(r.Entera());
    j["changed_parts"].push_back(Partes(r));
  }
  j["errors"] = errores;
  j["warnings"] = avisos;
  if (respaldos != nullptr) {
    j["backups"] = json::array();
    j["backups_parts"] = json::array();
    for (const st_ruta& r : *respaldos) {
      j["backups"].push_back(r.Entera());
      j["backups_parts"].push_back(Partes(r));
    }
  }
  if (confirmado != nullptr) j["committed"] = *confirmado;
  Escribe(Linea(j));
  Cierra();
}

// One write per line, so that each line is out as soon as it is complete.
void regjson::Escribe(const std::string& linea) {
  // The finished text is captured by value. The deferred call comes through here again, so aplaza
  // must decline it then, or the line would be put off once more.
  if (aplaza && aplaza([this, linea] { Escribe(linea); })) return;
  const std::string entera = linea + '\n';
  platform::EscribeTodo(fd_, entera.data(), entera.size());
}
