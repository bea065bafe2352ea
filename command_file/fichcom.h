// fichcom: the command file (the script) and its current command.
//
// The script is read as a DOS text file on every system: CR bytes are
// dropped and a Ctrl-Z byte ends it; a UTF-8 byte-order mark at its very
// start is skipped.  SiguienteComando reads one line and
// yields its command code (0 = the line holds no command, 999 = end of the
// script) and leaves the arguments in `args`/`nargs`.  Every line's start
// position is recorded the first time it is read, so repeat blocks and the
// wildcard batch can send reading back to an earlier line.  A line is read
// whole, however long, and gives one command with as many arguments as it
// holds; the last line runs with or without its line feed.  A line holding
// a NUL byte yields no command (code 0) and says so in `con_nulo`.  Failures
// are results, never exceptions: a script that cannot be opened leaves `codigo`
// at -1.
#ifndef VARNEK_COMMAND_FILE_FICHCOM_H_
#define VARNEK_COMMAND_FILE_FICHCOM_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "command_file/parametros.h"
#include "command_file/pilacom.h"
#include "platform/busqueda_directorio.h"
#include "platform/lector_texto.h"

class fichedit;

class fichcom {
 public:
  fichcom();
  ~fichcom();
  fichcom(const fichcom&) = delete;
  fichcom& operator=(const fichcom&) = delete;

  // Reader (command_file/fichcom.cpp).
  // Opens the script and reads up to its first command: 1, or 0 when it
  // cannot be opened (nothing read, `codigo` keeps -1).  The path "-" is
  // standard input, read whole.
  int16_t CargaFichero(const char* ruta);
  // The same for a script made in memory (a one-line run's); always 1.
  int16_t CargaTexto(const std::string& texto);
  // Reads the next line; yields and stores its code.
  int16_t SiguienteComando();
  // 1 when an argument from slot `inicio` on equals one of the words
  // (A-Z folded); null words are skipped, and so is an argument that held
  // a parameter (its text is data, never a flag).
  int16_t ExisteFlag(int16_t inicio, const char* p1, const char* p2,
                     const char* p3) const;
  // Argument slot i (0-based); a slot from `nargs` on reads as the empty
  // string.
  const char* Arg(int i) const;
  // True when argument slot i held a parameter: its text is data only,
  // never a flag or connector word.
  bool EsLiteral(int i) const;
  // True when the script is open and every byte of it has been read.
  bool AlFinal() const;
  void Cierra();

  // Jumps and repeat blocks (command_file/fichcom_control.cpp).
  int16_t IrNumeroComando(int32_t n);
  int16_t IrAnteriorComando();
  int16_t Repetir(int64_t veces);
  int16_t FinRepetir();

  // Wildcard batch (command_file/fichcom_tanda.cpp).
  // FOREACH: the result of loading the first match; 0 when none matches.
  int16_t CargaTodoFichero(const char* patron, fichedit* f);
  // SAVEEACH: saves the current file, loads the next and jumps back while
  // files remain.  Yields the save's result: 0 when no batch runs, when the
  // save failed, or when the file could not be loaded and there is no text.
  int16_t GuardaTodoFichero(const char* patron, fichedit* f);

  // --- The record -------------------------------------------------------
  platform::LectorTexto fichero;    // the open script
  char vacio = 0;                   // what a slot from nargs on reads as
  int16_t codigo = -1;              // current code; -1 before the first read
  std::vector<std::string> args;    // the current command's arguments
  int32_t nargs = 0;                // always args.size()
  int proximo = -1;                 // look-ahead character, or -1 at the end
  std::vector<int64_t> posiciones;  // start of every line read so far
  int32_t ncomando = -1;            // line number of the line read last
  platform::BusquedaDirectorio busqueda;  // the batch's list of found files
  int32_t retorno = -1;                   // line where each batch pass starts
  // The last FOREACH found no file (none matched, or its search failed):
  // the batch has no pass, and the commands up to its SAVEEACH are not run
  // (the driver skips them).  Cleared by the next FOREACH that finds files
  // and by the driver at that SAVEEACH.
  bool tanda_vacia = false;
  std::string prefijo;  // drive and directory of the last FOREACH pattern
  pilacom pila;         // open repeat blocks
  // Files besides the script itself that the batch never picks up (the
  // run's log file; the driver sets them).
  std::vector<platform::Identidad> propios;
  // What diagnostics need to know of the line read last and of the batch:
  // whether it holds a NUL byte (it then holds no command, whatever its
  // words); the first word of a line that holds no command although it has
  // a word (not a keyword; empty otherwise); the argument (from 1, 0 = none)
  // that opens a quote the line never closes, and its quote character; the
  // target of the batch's last save and the reason it failed.
  bool con_nulo = false;
  std::string desconocida;
  int32_t sin_cerrar = 0;
  char comilla = 0;
  std::string destino_tanda;
  std::string sistema_tanda;  // the same target as the system takes it
  platform::ErrorSistema error_tanda;
  // The run's parameters, which {{NAME}} in an argument stands for (unset:
  // none is defined); the arguments that held one; and, when a {{ of the
  // line read last could not be put in (a name without a value, a {{ that
  // opens no parameter), why: the line is then refused.
  const tabla_parametros* parametros = nullptr;
  std::vector<bool> literales;
  std::string fallo_parametro;
  // BLOCK's lines, read with it up to its ENDBLOCK line, which is read
  // next as a command of its own: each whole as the script has it, its
  // parameters put in; `bloque_abierto` when the script ended first.
  // `cierra_bloque`: the current command is the ENDBLOCK of the BLOCK
  // read just before it.
  std::vector<std::string> bloque;
  bool bloque_abierto = false;
  bool cierra_bloque = false;
  // The line number of the current command's first line: `ncomando`,
  // except for a BLOCK, whose lines `ncomando` counts on to its ENDBLOCK.
  int32_t inicio_orden = -1;
  // Called after every line read (also one holding no command), with
  // `ncomando` its number; unset: nothing is called.
  std::function<void()> tras_linea;

  int32_t nposiciones() const { return int32_t(posiciones.size()); }

 private:
  // Looks up the keyword of line[0..n) and splits its arguments; yields
  // the code, 0 when the line holds no command.
  int16_t Reconoce(const std::string& linea);
  void PartirArgumentos(const std::string& linea, size_t desde);
  // Puts the parameters' values in the split arguments (see parametros.h).
  void PonParametros();
  // Reads BLOCK's lines into `bloque`, up to its ENDBLOCK line.
  void LeeBloque();
  // Reads the open script from its first byte up to its first command.
  void Empieza();
  // Sets the end of the script (code 999, no arguments) and yields it.
  int16_t Final();
  // Loads the batch's current found file into `f`.
  int16_t CargaHallado(fichedit* f) const;

  std::string linea_;        // the line being read; kept to reuse its storage
  int32_t fin_bloque_ = -1;  // the line of the ENDBLOCK a BLOCK stopped at
};

#endif  // VARNEK_COMMAND_FILE_FICHCOM_H_
