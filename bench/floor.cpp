// The read-all/write-all floor of the benchmarks: reads a whole file into
// one freshly allocated block and writes it to another path, with nothing
// in between.  Any tool that loads a file, edits it in memory and saves it
// pays at least this much.  With --sync it writes the way a safe save
// does: into a temporary file beside the output, synced to the disk, then
// renamed over the output, which shows what that durability costs.
//
//   varnek_floor [--sync] INPUT OUTPUT   exit status 0 on success, 1 on error
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  bool sync = argc == 4 && std::strcmp(argv[1], "--sync") == 0;
  if (sync) ++argv;
  if (argc != (sync ? 4 : 3)) {
    std::fprintf(stderr, "usage: varnek_floor [--sync] INPUT OUTPUT\n");
    return 1;
  }
  int in = open(argv[1], O_RDONLY);
  struct stat st;
  if (in < 0 || fstat(in, &st) != 0) return 1;
  size_t size = static_cast<size_t>(st.st_size);
  char* text = static_cast<char*>(std::malloc(size + 1));
  if (text == nullptr) return 1;
  size_t got = 0;
  while (got < size) {
    ssize_t n = read(in, text + got, size - got);
    if (n <= 0) return 1;
    got += static_cast<size_t>(n);
  }
  close(in);
  std::string destino = sync ? std::string(argv[2]) + ".tmp" : argv[2];
  int out = open(destino.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) return 1;
  size_t put = 0;
  while (put < size) {
    ssize_t n = write(out, text + put, size - put);
    if (n <= 0) return 1;
    put += static_cast<size_t>(n);
  }
  std::free(text);
  if (sync && fsync(out) != 0) return 1;
  if (close(out) != 0) return 1;
  return sync && rename(destino.c_str(), argv[2]) != 0 ? 1 : 0;
}
