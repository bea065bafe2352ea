// Test fixture: a scratch directory holding script files, removed with it,
// and a reader that runs a script's commands into a list.
#ifndef VARNEK_TESTS_UNIT_GUION_PRUEBA_H_
#define VARNEK_TESTS_UNIT_GUION_PRUEBA_H_

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "command_file/fichcom.h"
#include "command_file/tablas.h"

class DirectorioPrueba {
 public:
  DirectorioPrueba() {
    static int n = 0;
    dir_ =
        std::filesystem::temp_directory_path() /
        ("varnek_unit_" + std::to_string(getpid()) + "_" + std::to_string(n++));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~DirectorioPrueba() { std::filesystem::remove_all(dir_); }

  // Writes `bytes` to NAME in the directory; yields its path.
  std::string Escribe(const std::string& nombre,
                      const std::string& bytes) const {
    std::filesystem::path p = dir_ / nombre;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  std::string Ruta(const std::string& nombre = "") const {
    return (dir_ / nombre).string();
  }
  // The bytes of NAME in the directory (empty when it cannot be read).
  std::string Lee(const std::string& nombre) const {
    std::ifstream in(dir_ / nombre, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The names in the directory, hidden ones included.
  std::vector<std::string> Nombres() const {
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      v.push_back(e.path().filename().string());
    }
    return v;
  }

 private:
  std::filesystem::path dir_;
};

// One command as the reader gave it.
struct Orden {
  int codigo;
  std::vector<std::string> args;
  int32_t linea;  // ncomando when it was read
};

inline Orden Actual(const fichcom& f) {
  Orden o{f.codigo, {}, f.ncomando};
  for (int i = 0; i < f.nargs; ++i) o.args.push_back(f.Arg(i));
  return o;
}

#endif  // VARNEK_TESTS_UNIT_GUION_PRUEBA_H_
