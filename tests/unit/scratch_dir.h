// A fresh directory per test, removed with everything in it afterwards, and
// byte-exact file helpers.
#ifndef VARNEK_TESTS_UNIT_SCRATCH_DIR_H_
#define VARNEK_TESTS_UNIT_SCRATCH_DIR_H_

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class ScratchDir {
 public:
  ScratchDir() {
    std::string t =
        (std::filesystem::temp_directory_path() / "varnek_unit_XXXXXX")
            .string();
    if (::mkdtemp(t.data()) != nullptr) path_ = t;
  }
  ~ScratchDir() {
    std::error_code ec;
    // A test may have taken the write bit off a directory.
    for (auto& e : std::filesystem::recursive_directory_iterator(path_, ec)) {
      if (e.is_directory(ec) && !e.is_symlink(ec))
        ::chmod(e.path().c_str(), 0755);
    }
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::string operator/(const std::string& name) const {
    return path_ + "/" + name;
  }
  const std::string& path() const { return path_; }

  // Names in the directory, hidden ones included.
  std::vector<std::string> List() const {
    std::vector<std::string> v;
    for (auto& e : std::filesystem::directory_iterator(path_)) {
      v.push_back(e.path().filename().string());
    }
    return v;
  }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

#endif  // VARNEK_TESTS_UNIT_SCRATCH_DIR_H_
