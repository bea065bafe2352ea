#include "platform/cierres.h"

#include <algorithm>
#include <system_error>

#include "platform/sistema.h"

namespace platform {

Cierres::~Cierres() {
  {
    std::lock_guard<std::mutex> l(m_);
    fin_ = true;
  }
  hay_.notify_all();
  for (std::thread& h : hilos_) h.join();
  // Left by threads that could not all be started: none is left open.
  for (int fd : cola_) Descarta(fd);
}

void Cierres::Entrega(int fd) {
  if (fd < 0) return;
  std::unique_lock<std::mutex> l(m_);
  if (hilos_.size() < kHilos && cola_.size() + en_curso_ >= hilos_.size()) {
    try {
      hilos_.emplace_back([this] { Trabaja(); });
    } catch (const std::system_error&) {
      // No thread to spare: with none at all, the close is made here.
      if (hilos_.empty()) {
        l.unlock();
        Descarta(fd);
        return;
      }
    }
  }
  cabe_.wait(l, [this] { return cola_.size() + en_curso_ < maximo_; });
  cola_.push_back(fd);
  l.unlock();
  hay_.notify_one();
}

void Cierres::Espera() {
  std::unique_lock<std::mutex> l(m_);
  cabe_.wait(l, [this] { return cola_.empty() && en_curso_ == 0; });
}

void Cierres::Limita(size_t n) {
  std::lock_guard<std::mutex> l(m_);
  maximo_ = std::clamp<size_t>(n, 1, kMaximo);
}

void Cierres::Trabaja() {
  std::unique_lock<std::mutex> l(m_);
  for (;;) {
    hay_.wait(l, [this] { return fin_ || !cola_.empty(); });
    if (cola_.empty()) return;  // the end, with nothing left
    const int fd = cola_.front();
    cola_.pop_front();
    ++en_curso_;
    l.unlock();
    Descarta(fd);
    l.lock();
    --en_curso_;
    cabe_.notify_all();
  }
}

}  // namespace platform
