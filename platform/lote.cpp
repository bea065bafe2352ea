#include "platform/lote.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace platform {

Lote::~Lote() {
  for (Guardado& en : entradas_) {
    if (en.hecho) en.escritor->OlvidaViejo();
  }
  Abandona();
  // The saves go before the folders they borrow.
  entradas_.clear();
  for (auto& [id, fd] : carpetas_) Descarta(fd);
}

void Lote::Limita(uint64_t descriptores) {
  max_cerrojos_ = size_t(std::min<uint64_t>(descriptores / 2, kMaxCerrojos));
  max_carpetas_ =
      size_t(std::clamp<uint64_t>(descriptores / 4, 1, uint64_t(kMaxCarpetas)));
  max_sin_nombre_ = size_t(std::min<uint64_t>(descriptores / 8, kMaxSinNombre));
}

// The save's folder shared with the other saves into it: the group's own
// descriptor of it (a copy of the first save's) is lent to each.
bool Lote::Comparte(Escritor* e) {
  const std::pair<dev_t, ino_t> id = {e->IdCarpeta().dispositivo,
                                      e->IdCarpeta().nodo};
  auto c = carpetas_.find(id);
  if (c == carpetas_.end()) {
    if (carpetas_.size() >= max_carpetas_) {
      errno = EMFILE;
      return false;
    }
    const int fd = Duplica(e->Carpeta());
    if (fd < 0) return false;
    c = carpetas_.emplace(id, fd).first;
  }
  e->PrestaCarpeta(c->second);
  return true;
}

int Lote::Retiene(int cerrojo) {
  if (cerrojo < 0) return -1;
  if (cerrojos_ >= max_cerrojos_) {
    Descarta(cerrojo);
    return -1;
  }
  ++cerrojos_;
  return cerrojo;
}

// The save's folder shared, or the save and its lock given up.
bool Lote::Recibe(Escritor* e, int cerrojo) {
  if (Comparte(e)) return true;
  const int err = errno;
  e->Abandona();
  if (cerrojo >= 0) Descarta(cerrojo);
  errno = err;
  return false;
}

bool Lote::SinNombre() {
  if (proc_ < 0) proc_ = AbiertosConRuta() ? 1 : 0;
  return proc_ == 1 && sin_nombre_ < max_sin_nombre_;
}

bool Lote::Agrega(std::unique_ptr<Escritor> e, int cerrojo) {
  if (!Recibe(e.get(), cerrojo)) return false;
  if (e->SinNombreAbierto()) ++sin_nombre_;
  indice_[Clave(e->IdCarpeta().dispositivo, e->IdCarpeta().nodo, e->Nombre())] =
      entradas_.size();
  entradas_.push_back({std::move(e), Retiene(cerrojo), false});
  return true;
}

bool Lote::Reemplaza(size_t i, std::unique_ptr<Escritor> e, int cerrojo) {
  if (!Recibe(e.get(), cerrojo)) return false;
  Guardado& en = entradas_[i];
  if (en.escritor->SinNombreAbierto()) --sin_nombre_;
  if (e->SinNombreAbierto()) ++sin_nombre_;
  en.escritor->Abandona();
  // The lock of the first save is the one taken at the load; a later one
  // (of the same file) adds nothing.
  if (en.cerrojo < 0) {
    en.cerrojo = Retiene(cerrojo);
  } else if (cerrojo >= 0) {
    Descarta(cerrojo);
  }
  indice_[Clave(e->IdCarpeta().dispositivo, e->IdCarpeta().nodo, e->Nombre())] =
      i;
  en.escritor = std::move(e);
  return true;
}

long Lote::Busca(Identidad carpeta, const std::string& nombre) const {
  auto p = indice_.find(Clave(carpeta.dispositivo, carpeta.nodo, nombre));
  return p == indice_.end() ? -1 : long(p->second);
}

void Lote::SincronizaCarpetas() {
  for (auto& [id, fd] : carpetas_) SincronizaAbierto(fd);
}

void Lote::SueltaCerrojos() {
  for (Guardado& en : entradas_) {
    if (en.cerrojo >= 0) Descarta(en.cerrojo);
    en.cerrojo = -1;
  }
  cerrojos_ = 0;
}

bool Lote::Confirma(bool sincroniza) {
  fallido_ = -1;
  error_ = {};
  quedan_.clear();
  if (sincroniza) {
    // The temporary files made durable together: one sync per file system.
    std::vector<dev_t> hechos;
    for (auto& [id, fd] : carpetas_) {
      bool visto = false;
      for (dev_t d : hechos) visto = visto || d == id.first;
      if (visto) continue;
      if (SincronizaSistema(fd) != 0) {
        error_ = ErrorSistema::Ahora();
        Abandona();
        return false;
      }
      hechos.push_back(id.first);
    }
  }
  bool todos = true;
  for (size_t i = 0; i < entradas_.size(); ++i) {
    Escritor& e = *entradas_[i].escritor;
    if (todo_o_nada_) e.ConservaViejo();
    if (e.Confirma(false)) {
      entradas_[i].hecho = true;
      continue;
    }
    if (fallido_ < 0) {
      fallido_ = long(i);
      error_ = e.Error();
    }
    todos = false;
    if (!todo_o_nada_) continue;
    // Put back in reverse order what was committed; what cannot be is
    // told, its old version left where it is.
    for (size_t j = i; j-- > 0;) {
      Guardado& en = entradas_[j];
      if (en.escritor->Deshaz()) {
        en.hecho = false;
        en.escritor->OlvidaViejo();
      } else {
        quedan_.push_back(en.escritor->QueQueda());
        en.escritor->Abandona();  // its old version stays where it is
      }
    }
    break;
  }
  if (sincroniza) SincronizaCarpetas();
  if (todos) {
    for (Guardado& en : entradas_) en.escritor->OlvidaViejo();
  }
  Abandona();
  return todos;
}

void Lote::Abandona() {
  for (Guardado& en : entradas_) {
    if (!en.hecho) en.escritor->Abandona();
  }
  SueltaCerrojos();
}

}  // namespace platform
