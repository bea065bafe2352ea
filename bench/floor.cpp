// The floors of the benchmarks: what any tool that loads a file, edits it
// in memory and saves it pays at least.
//
//   varnek_floor INPUT OUTPUT           read INPUT whole into one block and
//                                       write it to OUTPUT (the plain floor)
//   varnek_floor --sync INPUT OUTPUT    the durable floor: read INPUT whole;
//                                       write a temporary file beside
//                                       OUTPUT; sync it; rename it over
//                                       OUTPUT; sync OUTPUT's folder
//   varnek_floor [--sync] --each DIR    the same for every regular file of
//                                       DIR, each saved over itself: the
//                                       per-file floors of a batch
//   varnek_floor --group DIR            the group floor of a batch that is
//                                       durable at its end: every file of
//                                       DIR read and written to a temporary
//                                       file beside it, one syncfs, every
//                                       rename, one fsync of DIR
//
// Exit status 0 on success, 1 on any error (with a message).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool Fail(const std::string& what) {
  std::perror(what.c_str());
  return false;
}

bool ReadAll(const std::string& path, std::vector<char>& text) {
  int in = open(path.c_str(), O_RDONLY);
  struct stat st;
  if (in < 0 || fstat(in, &st) != 0) return Fail(path);
  text.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < text.size()) {
    ssize_t n = read(in, text.data() + got, text.size() - got);
    if (n <= 0) return Fail(path);
    got += static_cast<size_t>(n);
  }
  close(in);
  return true;
}

bool WriteAll(int out, const std::vector<char>& text) {
  size_t put = 0;
  while (put < text.size()) {
    ssize_t n = write(out, text.data() + put, text.size() - put);
    if (n <= 0) return false;
    put += static_cast<size_t>(n);
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

bool SyncFolder(const std::string& folder) {
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir < 0 || fsync(dir) != 0) return Fail(folder);
  close(dir);
  return true;
}

bool Save(const std::string& input, const std::string& output, bool sync) {
  std::vector<char> text;
  if (!ReadAll(input, text)) return false;
  std::string written = sync ? output + ".tmp" : output;
  int out = open(written.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0 || !WriteAll(out, text)) return Fail(written);
  if (sync && fsync(out) != 0) return Fail(written);
  if (close(out) != 0) return Fail(written);
  if (!sync) return true;
  if (rename(written.c_str(), output.c_str()) != 0) return Fail(output);
  return SyncFolder(FolderOf(output));
}

bool Names(const std::string& folder, std::vector<std::string>& names) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return Fail(folder);
  while (dirent* e = readdir(dir)) {
    if (e->d_type == DT_REG) names.push_back(e->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return true;
}

bool SaveGroup(const std::string& folder) {
  std::vector<std::string> names;
  if (!Names(folder, names)) return false;
  std::vector<char> text;
  for (const std::string& name : names) {
    std::string path = folder + "/" + name;
    if (!ReadAll(path, text)) return false;
    std::string written = folder + "/." + name + ".tmp";
    int out = open(written.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || !WriteAll(out, text)) return Fail(written);
    if (close(out) != 0) return Fail(written);
  }
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir < 0 || syncfs(dir) != 0) return Fail(folder);
  for (const std::string& name : names) {
    std::string path = folder + "/" + name;
    if (rename((folder + "/." + name + ".tmp").c_str(), path.c_str()) != 0) {
      return Fail(path);
    }
  }
  if (fsync(dir) != 0) return Fail(folder);
  close(dir);
  return true;
}

bool SaveEach(const std::string& folder, bool sync) {
  std::vector<std::string> names;
  if (!Names(folder, names)) return false;
  for (const std::string& name : names) {
    std::string path = folder + "/" + name;
    if (!Save(path, path, sync)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool sync = !args.empty() && args[0] == "--sync";
  if (sync) args.erase(args.begin());
  if (!sync && args.size() == 2 && args[0] == "--group") {
    return SaveGroup(args[1]) ? 0 : 1;
  }
  if (args.size() == 2 && args[0] == "--each") {
    return SaveEach(args[1], sync) ? 0 : 1;
  }
  if (args.size() == 2) return Save(args[0], args[1], sync) ? 0 : 1;
  std::fprintf(stderr,
               "usage: varnek_floor [--sync] INPUT OUTPUT\n"
               "       varnek_floor [--sync] --each DIR\n"
               "       varnek_floor --group DIR\n");
  return 1;
}
