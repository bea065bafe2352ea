// Line ends in the edited text, which holds a file's bytes as they were
// read.  A line ends at an LF; a CR right before that LF belongs to the
// line end (CR LF), any other CR is a byte of its line.  A line's own bytes
// are what matching, keys and section names see; its line end is kept as
// it was unless the line is written anew (fichedit::Salto).
#ifndef VARNEK_EDITED_FILE_FIN_DE_LINEA_H_
#define VARNEK_EDITED_FILE_FIN_DE_LINEA_H_

#include <cstring>

// The end of the own bytes of the line whose LF is at `lf` and which starts
// at `inicio`: the CR in front of the LF, or the LF.
template <class C>
C* AntesDelSalto(C* inicio, C* lf) {
  return (lf > inicio && lf[-1] == '\r') ? lf - 1 : lf;
}

// The end of the own bytes of the line that holds `p`, in a text that ends
// at `fin`: the CR of a CR LF end, the LF, or `fin`.  `p` lies in the line's
// own bytes or at their end, never past them in the line end.
template <class C>
C* FinDeLinea(C* p, C* fin) {
  C* lf = static_cast<C*>(std::memchr(p, '\n', static_cast<size_t>(fin - p)));
  return lf ? AntesDelSalto(p, lf) : fin;
}

// Past the line end that begins at `e`, the end of a line's own bytes as
// FinDeLinea gives it: the start of the next line, or `fin`.
template <class C>
C* TrasSalto(C* e, C* fin) {
  if (e >= fin) return fin;
  return e + (*e == '\r' ? 2 : 1);
}

// Past the line that starts at `inicio` and its line end, in a text that
// ends at `fin`: the start of the next line, or `fin`.
template <class C>
C* LineaSiguiente(C* inicio, C* fin) {
  C* lf = static_cast<C*>(
      std::memchr(inicio, '\n', static_cast<size_t>(fin - inicio)));
  return lf ? lf + 1 : fin;
}

#endif  // VARNEK_EDITED_FILE_FIN_DE_LINEA_H_
