// Test utility: a scratch directory, made empty on construction and removed
// with the object, with helpers to lay out and read back files in it.
#ifndef VARNEK_TESTS_UTIL_DIRECTORIO_PRUEBA_H_
#define VARNEK_TESTS_UTIL_DIRECTORIO_PRUEBA_H_

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

class DirectorioPrueba {
 public:
  // A fresh directory in the system's temporary folder, named after
  // `marca`, the process and a counter.
  explicit DirectorioPrueba(const std::string& marca = "varnek_unit") {
    static int n = 0;
    dir_ = std::filesystem::temp_directory_path() /
           (marca + "_" + std::to_string(getpid()) + "_" + std::to_string(n++));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  // Kept on disk when `conserva` was called (a failed case left for study).
  ~DirectorioPrueba() {
    std::error_code ec;
    if (!conserva_) std::filesystem::remove_all(dir_, ec);
  }
  DirectorioPrueba(const DirectorioPrueba&) = delete;
  DirectorioPrueba& operator=(const DirectorioPrueba&) = delete;

  // Writes `bytes` to NAME in the directory (making its folders); yields
  // its path.
  std::string Escribe(const std::string& nombre,
                      const std::string& bytes) const {
    std::filesystem::path p = dir_ / nombre;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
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
  void Conserva() { conserva_ = true; }

 private:
  std::filesystem::path dir_;
  bool conserva_ = false;
};

#endif  // VARNEK_TESTS_UTIL_DIRECTORIO_PRUEBA_H_
