#include "edited_file/guardado.h"

#include <cstdio>

#include "edited_file/diferencias.h"
#include "edited_file/fichedit.h"
#include "platform/destino.h"
#include "platform/ficheros.h"
#include "platform/utf16.h"

namespace {

// Reads a regular file whole into `bytes`: false (and `bytes` empty) when
// there is none or it cannot be read, which a diff shows as a new file.
bool LeeEntero(const std::string& ruta, std::string* bytes) {
  platform::Lector lector;
  bytes->clear();
  if (!lector.Abre(ruta)) return false;
  bytes->resize(size_t(lector.Tamano()));
  int64_t n = 0;
  if (!lector.Lee(bytes->data(), lector.Tamano(), &n)) {
    bytes->clear();
    return false;
  }
  bytes->resize(size_t(n));
  return true;
}

}  // namespace

const std::string* clguardado::Pendiente(const char* ruta) const {
  return PendienteSistema(platform::RutaSistema(ruta));
}

const std::string* clguardado::PendienteSistema(
    const std::string& sistema) const {
  if (pendientes_.empty()) return nullptr;
  auto p = pendientes_.find(platform::RutaCanonica(sistema));
  return p == pendientes_.end() ? nullptr : &p->second;
}

void clguardado::Empieza(const char* ruta, const std::string& sistema) {
  ultimo_ = Registro();
  ultimo_.intentado = true;
  ultimo_.destino = ruta;
  sistema_ = sistema;
  error_ = {};
}

int16_t clguardado::Antes(const fichedit& f, const std::string& sistema) {
  viejo_.clear();
  nuevo_.clear();
  const std::string clave =
      ensayo ? platform::RutaCanonica(sistema) : std::string();
  auto pendiente = ensayo ? pendientes_.find(clave) : pendientes_.end();
  if (!ensayo && !diferencias) {
    // The common case compares as it reads, holding no second copy.
    return f.MismoContenido(sistema) ? Termina(1) : -1;
  }
  // A dry run without diffs needs no copy of the old bytes either.
  if (pendiente == pendientes_.end() && !diferencias &&
      f.MismoContenido(sistema)) {
    return Termina(1);
  }
  // A UTF-16 text that is no longer UTF-8 cannot be written.
  if (f.GrabaMemoria(&nuevo_) != 1) return Termina(0);
  if (pendiente != pendientes_.end()) {
    if (pendiente->second == nuevo_) return Termina(1);
    if (diferencias) viejo_ = pendiente->second;
  } else if (diferencias) {
    if (LeeEntero(sistema, &viejo_) && viejo_ == nuevo_) return Termina(1);
  }
  if (!ensayo) return -1;
  if (!platform::SePuedeEscribir(sistema)) {
    error_ = platform::ErrorSistema::Ahora();
    return Termina(0);
  }
  Cambia();
  pendientes_[clave] = std::move(nuevo_);
  nuevo_.clear();
  return Termina(1);
}

void clguardado::Escrito() { Cambia(); }

void clguardado::Cambia() {
  ultimo_.cambiado = true;
  if (!diferencias) return;
  // A UTF-16 file shows as its UTF-8 text, the text the script edited.
  std::string viejo_texto, nuevo_texto;
  std::string_view viejo = viejo_, nuevo = nuevo_;
  if (platform::CodecUtf16::TextoDe(viejo_, &viejo_texto)) viejo = viejo_texto;
  if (platform::CodecUtf16::TextoDe(nuevo_, &nuevo_texto)) nuevo = nuevo_texto;
  // The header names the file as the system takes its path (a script's
  // "\" as "/"), so that patch finds it.
  std::string d = DiferenciaUnificada(sistema_, viejo, nuevo);
  if (salida) {
    salida(d);
  } else {
    std::fwrite(d.data(), 1, d.size(), stdout);
  }
  viejo_.clear();
}

int16_t clguardado::Termina(int16_t r) {
  ultimo_.hecho = r == 1;
  return r;
}
