// Test utility: what a directory holds, to compare before and after a run.
#ifndef VARNEK_TESTS_UTIL_FOTO_H_
#define VARNEK_TESTS_UTIL_FOTO_H_

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <system_error>

// Bytes told by their length, their start and a hash, so that a failing
// comparison of large texts stays readable.
inline std::string Resumen(const std::string& bytes) {
  return std::to_string(bytes.size()) + " bytes [" + bytes.substr(0, 24) +
         "] hash " + std::to_string(std::hash<std::string>()(bytes));
}

// Every entry below a directory, by its path relative to it: its kind and
// permission bits, and a file's bytes (told by Resumen) or a symbolic
// link's target.
using Foto = std::map<std::string, std::string>;

inline Foto FotoDe(const std::string& raiz) {
  namespace fs = std::filesystem;
  Foto foto;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(raiz, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& p = it->path();
    std::string nombre = p.lexically_relative(raiz).string();
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) {
      foto[nombre] = "gone";
      continue;
    }
    std::string permisos = std::to_string(st.st_mode & 07777) + " ";
    if (S_ISLNK(st.st_mode)) {
      foto[nombre] = "link " + fs::read_symlink(p, ec).string();
    } else if (S_ISDIR(st.st_mode)) {
      foto[nombre] = "dir " + permisos;
    } else {
      std::ifstream in(p, std::ios::binary);
      foto[nombre] =
          "file " + permisos +
          Resumen(std::string(std::istreambuf_iterator<char>(in), {}));
    }
  }
  if (ec) foto["(error)"] = ec.message();
  return foto;
}

#endif  // VARNEK_TESTS_UTIL_FOTO_H_
