#include "platform/grupo.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace platform {

Grupo::~Grupo() {
  // Commits what is still open, but results not yet collected are dropped without their callbacks
  // being called.
  Confirma();
  {
    std::lock_guard<std::mutex> l(m_);
    fin_ = true;
  }
  cambio_.notify_all();
  if (hilo_.joinable()) hilo_.join();
}

void Grupo::Limita(uint64_t descriptores) {
  max_ficheros_ =
      size_t(std::clamp<uint64_t>(descriptores / 7, 1, uint64_t(kMaxFicheros)));
  if (cierres_ != nullptr) cierres_->Limita(max_ficheros_);
}

bool Grupo::Agrega(std::unique_ptr<Escritor> e, int cerrojo, Identidad cargado,
                   int64_t bytes, std::function<void(const Hecho&)> luego) {
  if (abierta_.lote == nullptr) abierta_.lote = std::make_unique<Lote>(false);
  const Identidad carpeta = e->IdCarpeta();
  std::string nombre = e->Nombre();
  if (!abierta_.lote->Agrega(std::move(e), -1)) {
    const int err = errno;
    if (cerrojo >= 0) {
      Desbloquea(cerrojo);
      Descarta(cerrojo);
    }
    errno = err;
    return false;
  }
  abierta_.entradas.push_back({cerrojo, std::move(luego)});
  Clave c{{carpeta.dispositivo, carpeta.nodo, std::move(nombre)},
          {cargado.dispositivo, cargado.nodo},
          cargado != Identidad()};
  destinos_.insert(c.destino);
  if (c.con_cargado) {
    cargados_.insert(c.cargado);
  } else {
    ++sin_cargado_;
  }
  claves_.push_back(std::move(c));
  ++tomados_;
  bytes_ += bytes > 0 ? bytes : 0;
  if (abierta_.entradas.size() >= max_ficheros_ || bytes_ >= kMaxBytes) {
    Envia();
  }
  return true;
}

// The group's commit, then the locks let go: a lock held to the rename
// keeps another run of this tool from editing the file meanwhile.  The
// lock's descriptor is often the replaced file's last, whose close frees
// its blocks (see Cierres).
void Grupo::Comete(Tanda* t) {
  Lote& lote = *t->lote;
  lote.Confirma(sincroniza_);
  t->hechos.resize(t->entradas.size());
  for (size_t i = 0; i < t->entradas.size(); ++i) {
    Hecho& h = t->hechos[i];
    const Escritor& e = lote.Entrada(i);
    h.bien = lote.Confirmado(i);
    if (h.bien) {
      h.resultado = e.Resultado();
      h.respaldo = e.Respaldado();
      h.respaldo_junto = e.RespaldoJunto();
      h.apartados = e.Apartados();
    } else {
      h.error = e.Error().numero != 0 || e.Error().motivo != nullptr
                    ? e.Error()
                    : lote.Error();
    }
    const int fd = t->entradas[i].cerrojo;
    t->entradas[i].cerrojo = -1;
    if (fd < 0) continue;
    Desbloquea(fd);
    if (cierres_ != nullptr) {
      cierres_->Entrega(fd);
    } else {
      Descarta(fd);
    }
  }
  t->lote.reset();
}

void Grupo::Trabaja() {
  std::unique_lock<std::mutex> l(m_);
  for (;;) {
    cambio_.wait(l, [this] { return fin_ || enviada_ != nullptr; });
    // The end flag alone does not stop the loop: a batch still in the slot is committed first.
    if (enviada_ == nullptr) return;
    Tanda* t = enviada_.get();
    // The slot stays full during the commit, which keeps t valid and makes Envia and Confirma wait
    // until the results are stored.
    l.unlock();
    Comete(t);
    l.lock();
    hechas_.push_back(std::move(*enviada_));
    enviada_.reset();
    cambio_.notify_all();
  }
}

void Grupo::Envia() {
  if (abierta_.entradas.empty()) return;
  auto t = std::make_unique<Tanda>(std::move(abierta_));
  abierta_ = Tanda();
  bytes_ = 0;
  if (en_hilo_ && !sin_hilo_ && !hilo_.joinable()) {
    try {
      hilo_ = std::thread([this] { Trabaja(); });
    } catch (const std::system_error&) {
      // Remembered, so later batches are committed by the caller without another attempt to start
      // a thread.
      sin_hilo_ = true;
    }
  }
  if (!hilo_.joinable()) {
    Comete(t.get());
    std::lock_guard<std::mutex> l(m_);
    hechas_.push_back(std::move(*t));
    return;
  }
  std::unique_lock<std::mutex> l(m_);
  cambio_.wait(l, [this] { return enviada_ == nullptr; });
  enviada_ = std::move(t);
  l.unlock();
  cambio_.notify_all();
}

void Grupo::Confirma() {
  Envia();
  std::unique_lock<std::mutex> l(m_);
  cambio_.wait(l, [this] { return enviada_ == nullptr; });
}

void Grupo::Recoge(std::deque<Hecho>* hechos) {
  std::deque<Tanda> listas;
  {
    std::lock_guard<std::mutex> l(m_);
    listas.swap(hechas_);
  }
  for (Tanda& t : listas) {
    for (size_t i = 0; i < t.hechos.size(); ++i) {
      if (t.entradas[i].luego) t.entradas[i].luego(t.hechos[i]);
      hechos->push_back(t.hechos[i]);
      // One slot and one committer keep batches in the order they were added, so the front key
      // belongs to this result.
      const Clave& c = claves_.front();
      destinos_.erase(destinos_.find(c.destino));
      if (c.con_cargado) {
        cargados_.erase(cargados_.find(c.cargado));
      } else {
        --sin_cargado_;
      }
      claves_.pop_front();
      ++recogidos_;
    }
  }
}

bool Grupo::Apunta(const std::string& ruta) const {
  if (claves_.empty()) return false;
  const size_t barra = ruta.rfind('/');
  // "a.txt" gives ".", "/a.txt" gives "/" and "d/a.txt" gives "d".
  const std::string carpeta = barra == std::string::npos ? "."
                              : barra == 0               ? "/"
                                           : ruta.substr(0, barra);
  const std::string nombre =
      barra == std::string::npos ? ruta : ruta.substr(barra + 1);
  // A save over its loaded file holds that file's lock, and its target
  // is that file until the rename: the file's identity finds it.  Only a
  // save over another file (or making a new one) is found by its folder
  // and name.
  struct stat st;
  if (sin_cargado_ > 0 && Consulta(carpeta.c_str(), &st) == 0 &&
      destinos_.count({st.st_dev, st.st_ino, nombre}) > 0) {
    return true;
  }
  return Consulta(ruta.c_str(), &st) == 0 &&
         cargados_.count({st.st_dev, st.st_ino}) > 0;
}

bool Grupo::SinNombre() {
  if (sin_nombre_ < 0) {
    sin_nombre_ = AbiertosConRuta() ? 1 : 0;
  }
  return sin_nombre_ == 1;
}

}  // namespace platform
