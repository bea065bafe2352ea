// fichedit: the one edited text file, held whole in memory.
//
// The text is one contiguous buffer `texto` ending in a NUL, obtained only
// through PedirMemoria/ReubicarMemoria/LiberarMemoria.  It holds the file's
// bytes as they were read (edited_file/fin_de_linea.h): every line keeps its
// own line end, LF or CR LF, and a line an edit writes takes the file's,
// the one its first line end has.  Every operation returns 1 when done and 0
// when it failed (no file loaded, bad line number, no memory, an I/O error); on
// 0 the text in memory is exactly as it was before the call.  Nothing is ever
// written to disk except by GrabaFicheroComo.
//
// The line cursor (primera, siguiente, esfinal, cogerlinea) reads one line
// at a time into `linea`, and parses it with the line model: blank and
// comment lines yield 0, section headers set `seccion`, other lines yield 1
// and set `clave` to the text before the first "=" (empty without one;
// the `separador` of the command in place of "=").
// `linea` holds the line without its line end.
//
// The buffer is closed: only the members change `texto`, `actual`,
// `longitud` and `largo`, and the editing code of edited_file/ that is not
// a member reaches them through fichedit_interno
// (edited_file/fichedit_interno.h).  The record stays readable by all.
// While a text is loaded: `largo` + 2 <= `longitud`, a NUL at
// `texto[largo]` and none before it, `actual` null or within the text;
// every edit checks this when assertions are on.
#ifndef VARNEK_EDITED_FILE_FICHEDIT_H_
#define VARNEK_EDITED_FILE_FICHEDIT_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "edited_file/coincidencia.h"
#include "edited_file/filtro.h"
#include "platform/ficheros.h"
#include "platform/sistema.h"

class clguardado;
class expresion;
namespace platform {
class Destino;
class Lector;
}  // namespace platform
struct ordenlinea;
struct textonuevo;

// Which lines of a key SETKEY sets when its section holds several, and
// what it does when the section holds none (fichedit::InsertaValor).
struct eleccion_clave {
  bool ultima = false;      // LAST: the last line of the key, not the first
  bool todas = false;       // ALL: every line of the key
  bool unica = false;       // UNIQUE: the line set stays, the others go
  bool descomenta = false;  // UNCOMMENT: a commented-out line of it, in place
};

// Which values of a key PRINTKEY reads when its section holds several.
enum class cuales_valores : uint8_t {
  kTodos,    // every one, in the text's order
  kPrimero,  // FIRST
  kUltimo,   // LAST
};

// Which side of each matching line an insertion writes its new line on.
enum class lado : uint8_t { kAntes, kDespues };

// Where an insertion's new line may not stand already for it to be added.
enum class repeticion : uint8_t {
  kLibre,   // nowhere: it is always added
  kVecina,  // ONCE: not as the line next to the match on its side (the
            // empty string beyond either end of the text)
  kEnTodo,  // ANYWHERE: not anywhere in the file, or in the section it
            // would go into when the matching line is a section header
            // (the lines the call inserts counted: at most one goes in)
};

// How a line operation finds its lines and adds its new one: one value
// for every line command, in place of one member per combination.
struct opcioneslinea {
  alcance regla = alcance::kInicio;  // at the line's start, the whole line,
                                     // anywhere in it
  bool mayusculas = false;           // letters compared in exact case
  repeticion repite = repeticion::kLibre;  // insertions only
  filtro fl = {};  // the pattern's kind (REGEX) and the lines looked at
};

// The start-of-line rule, or the whole-line one with `entera`.
inline alcance InicioOEntera(bool entera) {
  return entera ? alcance::kEntera : alcance::kInicio;
}

struct grabacion;
struct lectura;

class fichedit {
 public:
  fichedit();
  ~fichedit();
  fichedit(const fichedit&) = delete;
  fichedit& operator=(const fichedit&) = delete;

  // Loading, saving, discarding (edited_file/fichedit.cpp).
  // Refuses (0) while a text is loaded.  `nombre` takes the path first, so a
  // failed load still changes it.  A directory, FIFO or device, a file
  // holding a NUL byte and a read error all yield 0 with nothing loaded.
  // A file that begins with a UTF-16 byte-order mark is decoded to UTF-8
  // (and refused when it is not UTF-16 or its text holds a NUL); a save
  // encodes it again.
  // `ruta` is a path as a script writes it: "\" and "/" both separate.
  int16_t CargaFichero(const char* ruta);
  // The same, except that a file that does not exist (ENOENT) loads as an
  // empty text under that name, so that a save creates
  // it as it creates any new file.  Every other failure is CargaFichero's.
  int16_t CargaFicheroOCrea(const char* ruta);
  // The same for a path already in the system's form (`sistema`, taken byte
  // for byte: the batch's found names), with `nombre` taking `dado`, the
  // path as it is shown.
  int16_t CargaRutaSistema(const std::string& sistema, const std::string& dado);
  // Loads from an in-memory image of a file's bytes, exactly as CargaFichero
  // treats the bytes it reads; `nombre` is left alone.
  int16_t CargaMemoria(const char* datos, int64_t n);
  // Writes the text to `ruta` (a temporary file renamed over the target,
  // or in place where that cannot be done); the text stays loaded.  On any
  // error the result is 0 and the target keeps its old content; so when
  // the text of a UTF-16 file is no longer UTF-8 (an edit put a stray
  // byte in it), since it cannot be encoded.
  int16_t GrabaFicheroComo(const char* ruta);
  // The same for a target already in the system's form, shown as `dado`.
  int16_t GrabaRutaSistema(const std::string& sistema, const char* dado);
  // Saves over the file last loaded (its path as the load took it).
  int16_t GrabaFicheroPropio();
  // The bytes a save would write, for tests and fuzzing; 0 with no text,
  // and for a UTF-16 file whose text cannot be encoded.
  int16_t GrabaMemoria(std::string* salida) const;
  // The bytes a save would write, seen in the text where they lie, when a
  // save writes nothing else (no byte-order mark, no UTF-16 to encode);
  // false otherwise.  The view lasts until the text changes.
  bool VistaGrabada(std::string_view* bytes) const;
  // True when the regular file at the system path `ruta` holds exactly the
  // bytes a save would write; compares as it reads.  `visto`, when given,
  // is a look-up of `ruta` made just before (the save's look at the loaded
  // file), whose size stands in for a second one: it only decides whether
  // the file is opened at all, and what is opened is checked again.
  bool MismoContenido(const std::string& ruta,
                      const struct stat* visto = nullptr) const;
  int16_t DescartaCambios();
  int16_t CambiaDirectorio(const char* ruta);
  int16_t CambiaDisco(char letra);

  // Line cursor and line model (edited_file/fichedit.cpp).
  int16_t primera();
  int16_t siguiente();
  int16_t esfinal();
  int16_t cogerlinea();

  // Sections and keys (edited_file/fichedit_secciones.cpp).  The empty
  // section name is every line above the first header.  A section name
  // holding "[" or "]", and a key holding "=", beginning with "[" or ";" or
  // with a blank at either end, are refused (0) with the rule in `fallo`:
  // no line written for them would read back as that name.  Each of these
  // clears `fallo` otherwise.
  int16_t InsertaSeccion(const char* nombre_seccion);
  //
  // A line of a key is a line whose text before its first "=" is the key,
  // blanks at its ends aside, or a bare key line (a key line without "=",
  // my.cnf's `skip-networking`) whose text is the key; its value is what
  // follows the "=" without the blanks at its ends, empty for a bare key.
  //
  // Each works on the section of that name `es` chooses (the first unless
  // told otherwise, edited_file/filtro.h); InsertaValor and AnadeValor add
  // a missing section only when it is the first that is asked for.
  //
  // InsertaValor sets the first line of the key in the section (`e` may
  // choose the last or every one, and delete the others); when the key is
  // absent, with `e.descomenta`, its first commented-out line in the
  // section (";key = v", "# key=v"; the last with `e.ultima`) becomes its
  // line in place; otherwise a new line goes after the section's last key
  // line, in that line's form.
  int16_t InsertaValor(const char* seccion_buscada, const char* clave_buscada,
                       const char* valor, eleccion_clave e = {},
                       const eleccion_seccion& es = {});
  // One more line of the key with `valor` (null: a bare key line), right
  // after the key's last line in the section, or where InsertaValor puts a
  // new key; 1 without a change when a line of the key already holds that
  // value (an empty one for null).  An empty key is refused.
  int16_t AnadeValor(const char* seccion_buscada, const char* clave_buscada,
                     const char* valor, const eleccion_seccion& es = {});
  // Deletes the first line of the key in the section, or, with `todas`,
  // every one, or, given `valor`, every line of the key holding that
  // value (with `regex`, whose value the regular expression `valor`
  // matches, in exact case, anywhere in it); 0 when there is none.
  int16_t EliminaClave(const char* seccion_buscada, const char* clave_buscada,
                       const char* valor = nullptr, bool todas = false,
                       const eleccion_seccion& es = {}, bool regex = false);
  // Comments out every line of the key in the section: `marca` (null: the
  // mark of the file's first comment line, ";" or "#", else ";") goes
  // before the line as it stands, so that InsertaValor's `descomenta`
  // gives it back.  0 when the key has no line there; an empty key, and
  // an empty mark or one beginning with a blank, are refused with the
  // rule in `fallo`.
  int16_t ComentaClave(const char* seccion_buscada, const char* clave_buscada,
                       const char* marca = nullptr,
                       const eleccion_seccion& es = {});
  // Reads the values of the key in the section (every one in the text's
  // order, or the first or the last of them) into `valores` (emptied
  // first, also when it fails); 0 when the key has no line there.  The
  // text does not change; nor does it for the two below.
  int16_t LeeValores(const char* seccion_buscada, const char* clave_buscada,
                     cuales_valores cuales = cuales_valores::kTodos,
                     const eleccion_seccion& es = {});
  // Reads the section's key lines into `valores` as `key=value` (the key
  // as the line spells it, the value as LeeValores reads it; a bare key
  // alone); 0 when the section is missing, 1 for one without keys.
  int16_t LeeClaves(const char* seccion_buscada,
                    const eleccion_seccion& es = {});
  // Reads the names of the file's sections into `valores`, each once (in
  // the spelling of its first header) in the order they first stand; 0
  // only with no text.
  int16_t LeeSecciones();
  int16_t EliminaSeccion(const char* seccion_buscada,
                         const eleccion_seccion& es = {});
  // What the commands look for, without changing the text (the cursor
  // moves): true when the section holds the key (given `valor`, a line of
  // it with that value), also when a name is refused (the command then
  // refuses it itself); true when the section has a line to delete.  False
  // with no text.
  bool HayClave(const char* seccion_buscada, const char* clave_buscada,
                const char* valor = nullptr, const eleccion_seccion& es = {},
                bool regex = false);
  bool HaySeccion(const char* seccion_buscada, const eleccion_seccion& es = {});

  // Text substitution (edited_file/fichedit_lineas.cpp).  `mayusculas`
  // non-zero compares exactly; otherwise A-Z/a-z are folded.
  int16_t Substituye(const char* buscado, const char* nuevo, int16_t mayusculas,
                     const filtro& fl = {});

  // Replacing, deleting and inserting beside matching lines
  // (edited_file/fichedit_lineas.cpp), each as `o` asks: its match rule,
  // case, scope and pattern kind, and for an insertion where its new line
  // may not stand already.
  int16_t ReemplazaLinea(const char* patron, const char* nueva,
                         const opcioneslinea& o = {});
  int16_t EliminaLinea(const char* patron, const opcioneslinea& o = {});
  int16_t InsertaLinea(lado l, const char* patron, const char* nueva,
                       const opcioneslinea& o = {});

  // True when a line matches `patron` as the line operations match it
  // with `o` (its rule, case, scope and pattern kind), or when the text
  // holds `buscado` as SUBST finds it in `fl`'s scope; false with no text.
  bool HayLinea(const char* patron, const opcioneslinea& o = {});
  bool HayTexto(const char* buscado, int16_t mayusculas, const filtro& fl = {});

  // The lines of `fl`'s scope in the text (edited_file/filtro.h), its
  // anchors matched with exact case when `exacto`, as regular expressions
  // with fl.regex (edited_file/fichedit_ambito.cpp).  False, with the
  // reason in `fallo`, when an anchor does not compile.  The cursor moves.
  bool Ambito(const filtro& fl, bool exacto, tramoambito* t);
  // The lines of the first section named `nombre` below its header (the
  // empty name: those above the first header), as the section commands
  // find it: [*ini, *fin) offsets; false when there is none.  The cursor
  // moves (edited_file/fichedit_secciones.cpp).
  bool TramoSeccion(const char* nombre, int64_t* ini, int64_t* fin,
                    const eleccion_seccion& es = {});
  // How many headers of the name `nombre` the text holds (1 for the empty
  // name), each the start of a section that `es.numero` can choose.
  int64_t CuentaSecciones(const char* nombre);

  // Ensures a line (edited_file/fichedit_ponlinea.cpp): every line that,
  // after its leading blanks, begins with `prefijo` (is it, with `entera`)
  // becomes `nueva`, keeping its own line end; with none, nothing changes
  // when a line equal to `nueva` (blanks at both ends aside) stands in the
  // text; otherwise the first commented-out one ("#", ";" or "//", blanks,
  // then the prefix) becomes `nueva`; otherwise `nueva` is inserted: with
  // `lado` 0 at the end, -1 before the first line beginning with `ancla`,
  // 1 after the last one (at the end when there is none).  `mayusculas`
  // rules every comparison.  1 when the text holds the line as asked
  // (changed or not), 0 with no text, an empty prefix or no memory.
  int16_t PonLinea(const char* prefijo, const char* nueva, const char* ancla,
                   int16_t lado, int16_t mayusculas, int16_t entera,
                   const filtro& fl = {});

  // Managed blocks (edited_file/fichedit_bloques.cpp): the lines between
  // the marker lines "`marca` BEGIN `nombre`" and "`marca` END `nombre`",
  // looked for in `fl`'s scope.  PonBloque makes them `lineas`: in place
  // when the markers stand there (1 without a change when they are those
  // lines already), else the markers and the lines are added as SETLINE
  // adds a line (before or after `ancla`, or at the scope's end).  0, with
  // the reason in `fallo`, for a BEGIN line without its END line or a
  // scope that is not there.  EliminaBloque deletes the block with its
  // markers; 1 without a change when there is none.
  int16_t PonBloque(const char* nombre, const char* marca,
                    const std::vector<std::string>& lineas, const char* ancla,
                    int16_t lado, int16_t mayusculas, const filtro& fl = {});
  int16_t EliminaBloque(const char* nombre, const char* marca,
                        const filtro& fl = {});

  // Line-number edits and appending (edited_file/fichedit_numeros.cpp).
  // Lines count from 1; see the command reference for N + 1.
  int16_t EliminaLineaNumero(int64_t n);
  int16_t InsertaAntesNumero(int64_t n, const char* nueva);
  int16_t InsertaDespuesNumero(int64_t n, const char* nueva);
  int16_t InsertaDespuesFinal(const char* nueva);
  // The same with the whole-scope check (ANYWHERE): 1 and nothing inserted
  // when a line equal to `nueva`, blanks at both ends aside, already stands
  // in the file; for the numbered ones, in the section the new line would
  // go into when line `n` is a section header.  The last two append and
  // prepend (APPEND, PREPEND) and look at the whole file.
  int16_t InsertaAntesNumeroDondeSea(int64_t n, const char* nueva,
                                     int16_t mayusculas);
  int16_t InsertaDespuesNumeroDondeSea(int64_t n, const char* nueva,
                                       int16_t mayusculas);
  int16_t InsertaDespuesFinalDondeSea(const char* nueva, int16_t mayusculas);
  int16_t InsertaPrimeraDondeSea(const char* nueva, int16_t mayusculas);

  // The text as a string (without its NUL), for tests; empty with no text.
  std::string Texto() const;

  // The line end of the lines an edit writes: CR LF when the file's first
  // line end was one, else LF.
  std::string_view Salto() const { return crlf ? "\r\n" : "\n"; }

  // --- The record -------------------------------------------------------
  std::string nombre;        // path of the last load, also a failed one
  std::string ruta_sistema;  // the same path as the system takes it
  char* texto = nullptr;     // the text buffer; null = no file loaded
  char* actual = nullptr;    // cursor; null = before the first line
  std::string seccion;       // name of the last header the cursor read
  std::string clave;         // key of the current line
  std::string linea;         // the current line, without its line end
  int64_t longitud = 0;      // allocated size of `texto`
  // The last byte of the text as loaded: a save drops a final line end
  // when this is none (edits end the lines they write with one).  SUBST
  // and SETLINE set a line end when they empty a last line that had none.
  char ultimo = 0;
  // Kept beside the record because the file system is not DOS:
  int64_t largo = 0;  // length of the text, without its NUL
  bool crlf = false;  // the file's first line end was CR LF
  bool bom = false;   // the file began with a UTF-8 byte-order mark
  // The file was UTF-16 with a byte-order mark; the text holds it decoded.
  bool utf16 = false;
  bool utf16_be = false;  // big-endian (FE FF), else little-endian (FF FE)
  // The system's reason for the last failed load, save or directory
  // change (numero 0 after one that worked, or that failed for no reason
  // of the system's: a text already loaded, a NUL byte in the file).  A
  // UTF-16 file that is not UTF-16, or a text that can no longer be saved
  // as UTF-16, gives EILSEQ.
  platform::ErrorSistema error;
  // The bits and owner a file a save of this text creates is to get (LOAD
  // ... MODE, OWNER); none asked for after DescartaCambios.
  platform::AccesoNuevo acceso;
  // The loaded file's lock, held from the load to its save, and what the
  // file was when loaded.
  platform::Cerrojo cerrojo;
  // The bytes of a small file as the load read them, while the file on
  // disk is still that one: a save that would write them again compares
  // with them instead of reading the file once more.  Empty otherwise.
  std::string leidos;
  // The file's own reason for the last failed load or save, in words for
  // a diagnostic ("not valid UTF-16: an unpaired surrogate at byte 6", "it
  // holds a NUL byte"); empty when there is none beyond `error`.  After a
  // section command on a loaded text: the rule its names broke ("a key
  // cannot hold =", "a key cannot be empty" for AnadeValor), or empty.
  std::string fallo;
  // What separates a key from its value in the lines the line model and
  // the section commands read and write: "=" (`key = value`), ":"
  // (`key: value`) or " " (`key value`, any run of blanks).  The dispatch
  // sets it for one command (SEPARATOR) and puts "=" back after it.
  char separador = '=';
  // Where the separator `sep` of the line `l` stands, from `desde` on (a
  // blank one after the line's leading blanks); npos without one.
  static size_t Separa(const std::string& l, char sep, size_t desde = 0);
  // The values the last LeeValores, LeeClaves or LeeSecciones read (PRINTKEY,
  // PRINTSECTION, LISTSECTIONS), in the text's order.
  std::vector<std::string> valores;
  // The run's save options and record (dry run, diffs, what changed); the
  // driver sets it for the run.  Null: plain saves.
  clguardado* guardado = nullptr;
  // Told how far a long load, edit or save of a big text has got: `hecho`
  // bytes of `total`.  The driver sets it when a person watches the run;
  // unset, nothing is told and nothing is done in pieces for it.
  std::function<void(int64_t hecho, int64_t total)> avance;

 private:
  // The search progress of an edit of `pasadas` passes over the text, told
  // to `avance` as bytes of them all (null when avance is unset).
  std::unique_ptr<std::function<void(int64_t)>> AvanceEdicion(int pasadas);
  friend class fichedit_interno;

  // Makes a built text the text: 1, or 0 with nothing changed when the
  // build failed (null block).  The old block is released unless the built
  // text lies in it (done in place, or in the block resized).  The cursor
  // is reset.
  int16_t Adopta(const textonuevo& r);
  // The line operations: the rebuild of `o`, its lines written with the
  // file's line end, adopted (edited_file/fichedit_lineas.cpp).
  int16_t Lineas(const filtro& fl, ordenlinea o);
  // Adds `nueva` (lines joined by the file's line end) inside the scope
  // `donde`: before the first line beginning with `ancla` there (`lado`
  // -1), after the last (1), else after the scope's last line that is not
  // blank, or at the end of a whole text (SETLINE, BLOCK).  `e_ancla`, the
  // anchor as a regular expression, or null.
  int16_t Anade(const char* nueva, const char* ancla, int16_t lado, bool exacto,
                const expresion* e_ancla, const tramoambito& donde);
  // 0, with `fallo` telling why the expression did not compile or its
  // match failed.
  int16_t Falla(const expresion& e);
  // The edit the section and line-number members make: `nuevo` takes the
  // place of the text's bytes [desde, hasta) inside the text's own block.
  // When the text grows the block is first resized to `longitud_nueva`
  // bytes (or the new text and two spare bytes, if more); false when that
  // fails, with the text untouched.  The cursor is reset.
  bool CambiaTramo(int64_t desde, int64_t hasta, std::string_view nuevo,
                   int64_t longitud_nueva);
  // Puts the cursor on the line that starts at `p`, a line start of the
  // text or its end, and reads it (cogerlinea).
  int16_t PonCursor(char* p);
  // Gives the text back the length `n` it had before an edit appended to
  // it in its own block (the appended bytes are dropped).
  void Acorta(int64_t n);
  // Makes the `n` raw bytes of a file at `buf` (`longitud_nueva` bytes
  // allocated) the loaded text, with the cursor on its first line.  The
  // block is the text's from then on; false, with the block released and
  // nothing loaded, for bytes that cannot be loaded.
  bool Instala(char* buf, int64_t n, int64_t longitud_nueva);
  // The same for bytes already decoded from UTF-16 (`ancho`), in the byte
  // order `be` names.
  bool InstalaTexto(char* buf, int64_t n, int64_t longitud_nueva, bool ancho,
                    bool be);
  // Reads the rest of a UTF-16 file, whose mark `lector` has read, a
  // stretch at a time, decoding each into the text's block, and installs
  // the text; false with nothing loaded and the reason in `error`/`fallo`.
  bool CargaUtf16(platform::Lector& lector, bool be);
  // A prepared save handed to the batch's group (clguardado::grupo).
  int16_t Agrupa(std::unique_ptr<platform::Escritor> e, bool sobre_cargado,
                 clguardado* g);
  // The steps of a save (GrabaRutaSistema), in its order, each on the one
  // record of that save (`grabacion`, edited_file/fichedit.cpp), whose
  // target is resolved once, before them.  A step that yields false ends
  // the save, its result in the record.
  // The target checked against the loaded file and the run's own files.
  bool MiraDestino(grabacion& s);
  // Unchanged bytes and a dry run write nothing (clguardado::Antes).
  bool SinEscribir(grabacion& s);
  // The writer made for the save: staged for a batch's group or a strict
  // run, unnamed, its backup, leftovers, check and model.
  void PreparaEscritor(grabacion& s);
  // The target opened; the text checked, then written.
  bool AbreYEscribe(grabacion& s);
  // The commit: staged for the strict run's end (ConfirmaAlFinal), handed to
  // the batch's group (Agrupa), or at once (ConfirmaYa).  On each road the
  // writer checks the complete text (--validate) before it reaches the target
  // and keeps the old file (--backup) as it replaces it.
  int16_t Confirma(grabacion& s);
  // A strict run's save staged in clguardado::lote, the writer prepared
  // (the text checked) and the target's lock handed over with it.
  int16_t ConfirmaAlFinal(grabacion& s);
  // The save committed now: checked, synced, the old file kept, the names
  // exchanged; the lock held from the load given up.
  int16_t ConfirmaYa(grabacion& s);
  // Before a load: a save still held in the batch's group that writes the
  // file, or holds its lock, is committed first, so that the load reads
  // what it wrote.
  void ConfirmaRetenido(const platform::Destino& destino);
  // The steps of a load (CargaRutaSistema) after a held or dry-run save of
  // its file, on the one record of that load (`lectura`): the file opened
  // (a strict run's staged save of it, or the file, waiting for its lock),
  // its text read (UTF-16 decoded) and installed, the lock kept.
  bool AbreCarga(lectura& l);
  bool LeeCarga(lectura& l);
  int16_t RetieneCarga(lectura& l);
  // After a UTF-16 save failed: when the text is no longer UTF-8, says so
  // in `fallo` and `error`.
  void ExplicaNoUtf8();
  // Stops the run (assert) when the buffer breaks its invariants; nothing
  // when assertions are off.
  void Comprueba() const;
};

#endif  // VARNEK_EDITED_FILE_FICHEDIT_H_
