#include "command_file/fichcom.h"

// Placeholder until the reader lands.
fichcom::fichcom() = default;
fichcom::~fichcom() { Cierra(); }
int16_t fichcom::CargaFichero(const char*) { return 0; }
int16_t fichcom::SiguienteComando() {
  codigo = 999;
  nargs = 0;
  return 999;
}
int16_t fichcom::ExisteFlag(int16_t, const char*, const char*,
                            const char*) const {
  return 0;
}
const char* fichcom::Arg(int i) const {
  return (i >= 0 && i < kMaxArgs) ? args[i] : &vacio;
}
bool fichcom::AlFinal() const { return true; }
void fichcom::Cierra() { fichero.Close(); }
