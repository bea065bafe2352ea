#include "driver/regjson.h"

#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::ordered_json;

// One line of the report: invalid UTF-8 becomes U+FFFD instead of an
// exception, so the report is always valid JSON.
std::string Linea(const json& j) {
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

regjson::~regjson() {
  if (f_ != nullptr) std::fclose(f_);
}

bool regjson::Abre(const std::string& ruta) {
  if (f_ != nullptr) std::fclose(f_);
  f_ = std::fopen(ruta.c_str(), "w");
  return f_ != nullptr;
}

void regjson::Comando(long linea, const std::string& palabra,
                      const std::vector<std::string>& args, bool ok,
                      const std::string* fichero, const Guardado* guardado) {
  if (f_ == nullptr) return;
  json j;
  j["line"] = linea;
  j["keyword"] = palabra;
  j["args"] = args;
  j["ok"] = ok;
  if (fichero != nullptr) j["file"] = *fichero;
  if (guardado != nullptr) {
    if (guardado->destino.empty()) {
      j["target"] = nullptr;  // the save never had a target
    } else {
      j["target"] = guardado->destino;
    }
    j["changed"] = guardado->cambiado;
  }
  Escribe(Linea(j));
}

void regjson::Diagnostico(long linea, bool error, const std::string& mensaje) {
  if (f_ == nullptr) return;
  json j;
  if (linea > 0) {
    j["line"] = linea;
  } else {
    j["line"] = nullptr;
  }
  j[error ? "error" : "warning"] = mensaje;
  Escribe(Linea(j));
}

void regjson::Final(int salida, const std::vector<std::string>& cambiados,
                    int errores, int avisos) {
  if (f_ == nullptr) return;
  json j;
  j["exit"] = salida;
  j["changed"] = cambiados;
  j["errors"] = errores;
  j["warnings"] = avisos;
  Escribe(Linea(j));
  std::fclose(f_);
  f_ = nullptr;
}

void regjson::Escribe(const std::string& linea) {
  std::fputs(linea.c_str(), f_);
  std::fputc('\n', f_);
  std::fflush(f_);
}
