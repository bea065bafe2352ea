#include "edited_file/fichedit.h"

#include "edited_file/memoria.h"

// Placeholder until loading and the cursor land.
fichedit::fichedit() = default;
fichedit::~fichedit() { LiberarMemoria(texto); }
int16_t fichedit::CargaFichero(const char* ruta) {
  nombre = ruta;
  return 0;
}
int16_t fichedit::CargaMemoria(const char*, int64_t) { return 0; }
int16_t fichedit::GrabaFicheroComo(const char*) { return 0; }
int16_t fichedit::GrabaMemoria(std::string*) const { return 0; }
int16_t fichedit::DescartaCambios() { return 0; }
int16_t fichedit::CambiaDirectorio(const char*) { return 0; }
int16_t fichedit::CambiaDisco(char) { return 0; }
int16_t fichedit::primera() { return 0; }
int16_t fichedit::siguiente() { return 0; }
int16_t fichedit::esfinal() { return 0; }
int16_t fichedit::cogerlinea() { return 0; }
std::string fichedit::Texto() const {
  return texto ? std::string(texto, size_t(largo)) : std::string();
}
void fichedit::Adopta(char* nuevo, int64_t n, int64_t tam) {
  LiberarMemoria(texto);
  texto = nuevo;
  largo = n;
  longitud = tam;
  actual = nullptr;
}
