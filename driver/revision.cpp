/*
 * Pairs block and batch commands on one stack of openers not yet closed, each kept with its script
 * line. Orden pushes an opener or hands a closer to Cierra, which unwinds to the nearest entry of
 * the same kind; entries passed over on the way become errors at their own lines. Final belongs
 * after the last Orden, since it reports whatever the stack still holds.
 */
#include "driver/revision.h"

#include <string>

#include "command_file/pilacom.h"
#include "command_file/tablas.h"
#include "driver/despacho.h"
#include "platform/ascii.h"

void revision::SinPareja(const st_abierto& a) {
  inf_->Error(a.linea,
              a.lote
                  ? PalabraInforme(kCodCargaTodo) + ": no " +
                        PalabraInforme(kCodGuardaTodo) + " ends this batch"
                  : PalabraInforme(kCodRepetir) + ": no " +
                        PalabraInforme(kCodFinRepetir) + " closes this block");
}

// With a REPEAT and then a FOREACH open, an ENDREPEAT walks i from 2 to 1, reports the FOREACH and
// resizes to 0, so both entries go.
bool revision::Cierra(bool lote) {
  size_t i = abiertos_.size();
  while (i > 0 && abiertos_[i - 1].lote != lote) --i;
  if (i == 0) return false;
  for (size_t k = i; k < abiertos_.size(); ++k) SinPareja(abiertos_[k]);
  abiertos_.resize(i - 1);
  return true;
}

void revision::Orden(long linea, int16_t codigo, int32_t nargs,
                     const char* arg1) {
  const std::string orden = PalabraInforme(codigo);
  switch (codigo) {
    case kCodRepetir: {
      // The run refuses a REPEAT without its count (told with the line).
      if (nargs == 0) return;
      int64_t n = 0;
      if (!platform::Numero64(arg1, &n)) {
        inf_->Error(linea,
                    orden + " " + arg1 + ": the count is beyond 64 bits");
        return;
      }
      if (n < 0) {
        inf_->Error(linea,
                    orden + " " + arg1 + ": a negative count opens no block");
        return;
      }
      // Batches share the stack but take nothing from the block limit.
      size_t bloques = 0;
      for (const st_abierto& a : abiertos_) bloques += a.lote ? 0 : 1;
      if (bloques >= size_t(pilacom::kMaximo)) {
        inf_->Error(linea, orden + ": " + std::to_string(pilacom::kMaximo) +
                               " blocks are open already, the most there "
                               "can be");
        return;
      }
      // A count of 0 also gets here, so its ENDREPEAT still finds a partner.
      abiertos_.push_back({linea, false});
      return;
    }
    case kCodFinRepetir:
      if (!Cierra(false)) {
        inf_->Error(linea, orden + ": no " + PalabraInforme(kCodRepetir) +
                               " block is open");
      }
      return;
    case kCodCargaTodo:
      if (nargs == 0) return;  // refused, told with the line
      // A batch still open is abandoned without its SAVEEACH.
      if (!abiertos_.empty() && abiertos_.back().lote) {
        // Only the top entry is given up: a batch beneath an open REPEAT stays, and the new one
        // nests inside that block.
        SinPareja(abiertos_.back());
        abiertos_.pop_back();
      }
      abiertos_.push_back({linea, true});
      return;
    case kCodGuardaTodo:
      if (!Cierra(true)) {
        inf_->Error(linea, orden + ": no " + PalabraInforme(kCodCargaTodo) +
                               " batch is open");
      }
      return;
    default:
      return;
  }
}

void revision::Final() {
  for (const st_abierto& a : abiertos_) SinPareja(a);
  abiertos_.clear();
}
