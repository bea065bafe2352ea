#include "edited_file/guardado.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "edited_file/diferencias.h"
#include "platform/destino.h"
#include "platform/ficheros.h"
#include "platform/utf16.h"

namespace {

// The bytes of the regular file `ruta` in `*bytes`, mapped by `lector`
// where it can, else read whole into `*leidos`: 1.  0 when there is no
// such file (nothing there, or no regular file), which a diff shows as a
// new file; -1 when it cannot be read (the reason in lector->Error()).
int VeEntero(const std::string& ruta, platform::Lector* lector,
             std::string* leidos, std::string_view* bytes) {
  if (!lector->Abre(ruta)) {
    const int e = lector->Error().numero;
    return e == ENOENT || e == ENOTDIR || e == EISDIR || e == EINVAL ? 0 : -1;
  }
  if (lector->Mapea(bytes)) return 1;
  // Read to the end, not to the size the file reports (0 for /proc).
  leidos->clear();
  for (;;) {
    const size_t hay = leidos->size();
    const size_t pide =
        std::max({hay, size_t(lector->Tamano()) + 1, size_t(64) << 10});
    leidos->resize(hay + pide);
    int64_t n = 0;
    if (!lector->Lee(leidos->data() + hay, int64_t(pide), &n)) return -1;
    leidos->resize(hay + size_t(n));
    if (size_t(n) < pide) break;
  }
  *bytes = *leidos;
  return 1;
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

int16_t clguardado::Antes(const bytes_grabados& nuevos,
                          const std::string& sistema) {
  nuevo_.clear();
  diff_.clear();
  const std::string clave =
      ensayo ? platform::RutaCanonica(sistema) : std::string();
  auto pendiente = ensayo ? pendientes_.find(clave) : pendientes_.end();
  if (!ensayo && !diferencias) {
    // The common case compares as it reads, holding no second copy.
    return nuevos.iguales(sistema) ? Termina(1) : -1;
  }
  // A dry run without diffs needs no copy of the old bytes either.
  if (pendiente == pendientes_.end() && !diferencias &&
      nuevos.iguales(sistema)) {
    return Termina(1);
  }
  // The new bytes are the text itself where nothing is put in front of it
  // or encoded.  A UTF-16 text that is no longer UTF-8 cannot be written.
  std::string_view nuevo;
  if (!nuevos.da(&nuevo_, &nuevo)) return Termina(0);
  if (pendiente != pendientes_.end()) {
    if (diferencias ? Compara(true, pendiente->second, nuevo)
                    : pendiente->second == nuevo) {
      return Termina(1);
    }
  } else if (diferencias) {
    // The old bytes stay mapped only until the diff is made, before the
    // write replaces them.
    platform::Lector lector;
    std::string leidos;
    std::string_view viejo;
    // A diff that cannot know the old bytes would not be true: the save
    // fails instead.
    const int hay = VeEntero(sistema, &lector, &leidos, &viejo);
    if (hay < 0) {
      error_ = lector.Error();
      return Termina(0);
    }
    if (Compara(hay == 1, viejo, nuevo)) return Termina(1);
  }
  if (!ensayo) return -1;
  if (!platform::SePuedeEscribir(sistema)) {
    error_ = platform::ErrorSistema::Ahora();
    return Termina(0);
  }
  Cambia();
  pendientes_[clave] =
      nuevo.data() == nuevo_.data() ? std::move(nuevo_) : std::string(nuevo);
  nuevo_.clear();
  return Termina(1);
}

bool clguardado::Compara(bool existe, std::string_view viejo,
                         std::string_view nuevo) {
  // A UTF-16 file shows as its UTF-8 text, the text the script edited;
  // whether the save changes it is still a matter of its bytes.
  std::string viejo_texto, nuevo_texto;
  std::string_view v = viejo, n = nuevo;
  bool decodificado = false;
  if (platform::CodecUtf16::TextoDe(viejo, &viejo_texto)) {
    v = viejo_texto;
    decodificado = true;
  }
  if (platform::CodecUtf16::TextoDe(nuevo, &nuevo_texto)) {
    n = nuevo_texto;
    decodificado = true;
  }
  // The header names the file as the system takes its path (a script's
  // "\" as "/"), so that patch finds it.
  diff_ = DiferenciaUnificada(sistema_, v, n);
  // The diff of the bytes themselves is empty exactly when they are equal.
  if (!existe) return false;
  return decodificado ? viejo == nuevo : diff_.empty();
}

void clguardado::Escrito() { Cambia(); }

void clguardado::Cambia() {
  ultimo_.cambiado = true;
  if (!diferencias) return;
  if (salida) {
    salida(diff_);
  } else {
    std::fwrite(diff_.data(), 1, diff_.size(), stdout);
  }
  diff_.clear();
}

int16_t clguardado::Termina(int16_t r) {
  ultimo_.hecho = r == 1;
  return r;
}
