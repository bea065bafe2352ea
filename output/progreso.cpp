#include "output/progreso.h"

#include <algorithm>

#include "platform/sistema.h"

namespace {

constexpr int64_t kSegundo = 1000000000;
// Work shorter than this shows nothing; the line is redrawn no more often
// than every kIntervalo.
constexpr int64_t kEspera = kSegundo / 2;
constexpr int64_t kIntervalo = kSegundo / 5;

// A byte count with its binary unit, one decimal from KiB on.
std::string Tamano(double n) {
  static const char* const kUnidades[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  int u = 0;
  while (n >= 1024 && u < 4) {
    n /= 1024;
    ++u;
  }
  char t[32];
  std::snprintf(t, sizeof t, u == 0 ? "%.0f %s" : "%.1f %s", n, kUnidades[u]);
  return t;
}

std::string Duracion(double s) {
  const int64_t n = int64_t(s + 0.5);
  char t[32];
  if (n < 100) {
    std::snprintf(t, sizeof t, "%lld s", static_cast<long long>(n));
  } else if (n < 3600) {
    std::snprintf(t, sizeof t, "%lldm%02llds", static_cast<long long>(n / 60),
                  static_cast<long long>(n % 60));
  } else {
    std::snprintf(t, sizeof t, "%lldh%02lldm", static_cast<long long>(n / 3600),
                  static_cast<long long>(n / 60 % 60));
  }
  return t;
}

// ", R UNIT/s, T left" for `hecho` of `total` done in `segundos`.
std::string Ritmo(double hecho, double total, double segundos,
                  const std::string& unidad) {
  if (segundos <= 0 || hecho <= 0) return std::string();
  const double ritmo = hecho / segundos;
  char t[48];
  std::snprintf(t, sizeof t, "%.0f", ritmo);
  std::string r = ", " + (unidad.empty() ? Tamano(ritmo) : t + unidad) + "/s";
  if (total > hecho) r += ", " + Duracion((total - hecho) / ritmo) + " left";
  return r;
}

}  // namespace

void progreso::Activa(FILE* destino, int columnas) {
  destino_ = destino;
  columnas_ = columnas > 0 ? columnas : 80;
  if (!reloj) reloj = platform::Monotono;
}

void progreso::Tanda(int64_t hechos, int64_t hallados) {
  if (destino_ == nullptr) return;
  if (hallados_ == 0) tanda_desde_ = reloj();
  hechos_ = hechos;
  hallados_ = hallados;
  Actualiza();
}

void progreso::FinTanda() {
  if (hallados_ == 0) return;
  hallados_ = 0;
  if (que_.empty()) Borra();
}

void progreso::Bytes(const std::string& que, int64_t hecho, int64_t total) {
  if (destino_ == nullptr) return;
  if (que_ != que) {
    que_ = que;
    paso_desde_ = reloj();
  }
  hecho_ = hecho;
  total_ = total;
  Actualiza();
}

void progreso::FinPaso() {
  if (que_.empty()) return;
  que_.clear();
  // A step's part that shows goes now; a batch's line stays, redrawn.
  if (!paso_mostrado_) return;
  if (hallados_ == 0) {
    Borra();
  } else {
    Dibuja(reloj());
  }
}

void progreso::Actualiza() {
  const int64_t ahora = reloj();
  if (ahora - dibujado_ < kIntervalo) return;
  Dibuja(ahora);
}

void progreso::Dibuja(int64_t ahora) {
  // Only what has lasted long enough shows.
  const bool tanda = hallados_ > 0 && ahora - tanda_desde_ >= kEspera;
  const bool paso = !que_.empty() && ahora - paso_desde_ >= kEspera;
  if (!tanda && !paso) return;
  dibujado_ = ahora;
  paso_mostrado_ = paso;
  std::string texto = Texto(ahora, tanda, paso);
  // Never wider than the terminal, which would wrap it onto a line that
  // erasing leaves behind.
  if (texto.size() > size_t(columnas_ - 1)) texto.resize(size_t(columnas_ - 1));
  // On the line below an open row of dots, or on this empty line.
  Escribe(columna_ > 0 ? "\n\r" + texto + "\x1b[K" : "\r" + texto + "\x1b[K");
  mostrado_ = true;
}

std::string progreso::Texto(int64_t ahora, bool tanda, bool paso) const {
  std::string t = "varnek: ";
  if (tanda) {
    t += std::to_string(hechos_) + " of " + std::to_string(hallados_) +
         " files" +
         Ritmo(double(hechos_), double(hallados_),
               double(ahora - tanda_desde_) / kSegundo, " files");
  }
  if (paso) {
    if (tanda) t += "; ";
    t += que_ + ": " + Tamano(double(hecho_));
    if (total_ > 0) t += " of " + Tamano(double(total_));
    t += Ritmo(double(hecho_), double(total_),
               double(ahora - paso_desde_) / kSegundo, std::string());
  }
  return t;
}

void progreso::Borra() {
  if (!mostrado_) return;
  mostrado_ = false;
  paso_mostrado_ = false;
  Escribe(columna_ > 0 ? "\n\r\x1b[K" : "\r\x1b[K");
}

void progreso::Escribe(const std::string& texto) {
  std::string t = texto;
  // Back to the end of the row of dots, on the line above.
  if (columna_ > 0) {
    t += "\x1b[A\r";
    if (columna_ % columnas_ > 0) {
      t += "\x1b[" + std::to_string(columna_ % columnas_) + "C";
    }
  }
  std::fwrite(t.data(), 1, t.size(), destino_);
  std::fflush(destino_);
}
