// Closing the descriptors of replaced files away from the run's path.
//
// The last close of a file that a save replaced (the lock's descriptor of
// the loaded file, or the save's own look at the old target) frees the old
// file's blocks.  On a file system mounted with `discard`, ext4 then waits
// for the disk to discard them, inside that close: measured over a batch
// of 2,000 small files saved with --no-sync, nearly all of the time the run
// stood still.  The old file has no name any more, so when it is freed
// changes nothing that a run, another program or a crash can see; its
// close is handed to worker threads and overlaps the next files' work.
#ifndef VARNEK_PLATFORM_CIERRES_H_
#define VARNEK_PLATFORM_CIERRES_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

// At most kMaximo descriptors wait at once (Entrega waits for room), so a
// batch never holds more open files than that beyond its own; kHilos
// closes run at once.  The destructor waits until every descriptor handed
// over is closed.
class Cierres {
 public:
  static constexpr size_t kHilos = 4;
  static constexpr size_t kMaximo = 64;

  Cierres() = default;
  ~Cierres();
  Cierres(const Cierres&) = delete;
  Cierres& operator=(const Cierres&) = delete;

  // Closes `fd`, soon; the caller never uses it again and has already
  // released any lock it held through it (a lock would otherwise outlast
  // the save).  Where no worker thread can be started, it is closed here.
  void Entrega(int fd);
  // Returns once every descriptor handed over is closed.
  void Espera();
  // At most `n` descriptors (from 1 to kMaximo) wait at once from now on:
  // under a low limit of open files they would take the room of the
  // run's own.
  void Limita(size_t n);

 private:
  void Trabaja();

  std::mutex m_;
  std::condition_variable hay_;   // a descriptor waits, or the end
  std::condition_variable cabe_;  // room in the queue, or all closed
  std::deque<int> cola_;
  size_t en_curso_ = 0;  // taken from the queue, not yet closed
  size_t maximo_ = kMaximo;
  bool fin_ = false;
  std::vector<std::thread> hilos_;
};

}  // namespace platform

#endif  // VARNEK_PLATFORM_CIERRES_H_
