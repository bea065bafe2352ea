// varnek_cifra: prepares the enciphered built-in tables and texts.
//
//   varnek_cifra --tables PLAIN CODES.h OUT.h OUT.cpp KEY1 KEY2 VERSION
//       reads the plain words, their command codes and the texts, and
//       writes the C++ header of the command codes' names (CODES.h), the
//       header of the tables (their sizes and declarations, OUT.h) and the
//       source (the enciphered tables and texts, the plain code table,
//       OUT.cpp) built into the tool.  A file whose text is already what
//       it would get is left alone, so that what includes it is not rebuilt;
//   varnek_cifra --define NAME TEXT KEY1 KEY2
//       prints a source definition of TEXT enciphered, with the plain text
//       in a comment beside it;
//   varnek_cifra --editor PLAIN TEMPLATE OUT VERSION
//       writes an editor's syntax file (OUT) from its TEMPLATE, in which
//       the keyword lists of the plain words take their places (see
//       Editor below), so that a new keyword or word is highlighted with
//       no edit of the editors' files.
// Exit status 0 on success, 2 on bad input.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cipher/clcifrado.h"

namespace {

constexpr size_t kEntryLen = 32;  // bytes of a table entry, NUL included
constexpr size_t kKey1Len = 12;
constexpr size_t kKey2Len = 11;
const char* const kTextNames[] = {"txtpresentacion", "txtayuda",
                                  "txtfaltafichero"};

int Fail(const std::string& why) {
  std::cerr << "varnek_cifra: " << why << "\n";
  return 2;
}

bool Printable(const std::string& s) {
  for (unsigned char c : s) {
    if (c < 32 || c > 125) return false;
  }
  return true;
}

// A C string literal for any bytes (octal escapes keep it unambiguous).
std::string Literal(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c == '?') {
      out += "\\?";  // no trigraphs
    } else if (c >= 32 && c < 127) {
      out += char(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

// A keyword line: the command code (a signed 16-bit number), one blank,
// the keyword, and on the first line of a code one blank and the code's
// name.  Yields false when the line has no such form.
bool SplitKeyword(const std::string& line, int* code, std::string* word,
                  std::string* name) {
  size_t blank = line.find(' ');
  if (blank == std::string::npos || blank == 0) return false;
  std::string digits = line.substr(0, blank);
  size_t i = digits[0] == '-' ? 1 : 0;
  if (i == digits.size() || digits.size() > 6) return false;
  for (; i < digits.size(); ++i) {
    if (digits[i] < '0' || digits[i] > '9') return false;
  }
  long v = std::stol(digits);
  if (v < INT16_MIN || v > INT16_MAX) return false;
  *code = int(v);
  *word = line.substr(blank + 1);
  name->clear();
  size_t second = word->find(' ');
  if (second != std::string::npos) {
    *name = word->substr(second + 1);
    word->erase(second);
  }
  return !word->empty();
}

bool SameLetters(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = char(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = char(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// The reader takes the first keyword that matches and the report names a
// code by its first keyword: so no keyword twice, whatever its case, and
// the synonyms of a code together.
bool CheckKeywords(const std::vector<std::string>& words,
                   const std::vector<int>& codes, std::string* why) {
  for (size_t i = 0; i < words.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (SameLetters(words[i], words[j])) {
        *why = "keyword " + words[i] + " given twice";
        return false;
      }
      if (codes[j] == codes[i] && codes[i - 1] != codes[i]) {
        *why = "keyword " + words[i] + ": the synonyms of code " +
               std::to_string(codes[i]) + " must lie together";
        return false;
      }
    }
  }
  return true;
}

// A role of the word table is named like a C++ constant: k, then letters
// and digits.
bool RoleName(const std::string& s) {
  if (s.size() < 2 || s[0] != 'k') return false;
  for (char c : s) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
          (c >= '0' && c <= '9'))) {
      return false;
    }
  }
  return true;
}

// Each code is named once, on its first keyword (the one that names it in
// reports), like a C++ constant; no name twice, none shared with a role.
bool CheckNames(const std::vector<int>& codes,
                const std::vector<std::string>& names,
                const std::vector<std::pair<std::string, size_t>>& roles,
                std::string* why) {
  for (size_t i = 0; i < codes.size(); ++i) {
    const bool first = i == 0 || codes[i - 1] != codes[i];
    const std::string code = std::to_string(codes[i]);
    if (first && names[i].empty()) {
      *why = "code " + code + " has no name after its first keyword";
      return false;
    }
    if (!first && !names[i].empty()) {
      *why = "code " + code + ": its name goes after its first keyword only";
      return false;
    }
    if (!names[i].empty() && !RoleName(names[i])) {
      *why = "code " + code + ": a name is kName";
      return false;
    }
    for (size_t j = 0; j < i && !names[i].empty(); ++j) {
      if (names[j] == names[i]) {
        *why = "name " + names[i] + " given twice";
        return false;
      }
    }
    for (const auto& r : roles) {
      if (r.first == names[i]) {
        *why = "name " + names[i] + " is also a role";
        return false;
      }
    }
  }
  return true;
}

// The codes of the reserved keywords, which are read and never run, lie
// in this range; a code there that is not marked reserved would run as an
// ordinary command, and a reserved code outside it would be unlike them.
constexpr int kPrimerReservado = 800, kUltimoReservado = 840;
constexpr const char* kReservedMark = "reserved";

// Code 0 is a line without a command; the range above is the reserved
// keywords'.
bool CheckCodes(const std::vector<int>& codes,
                const std::vector<bool>& reserved, std::string* why) {
  for (size_t i = 0; i < codes.size(); ++i) {
    const std::string code = std::to_string(codes[i]);
    const bool en_rango =
        codes[i] >= kPrimerReservado && codes[i] <= kUltimoReservado;
    if (codes[i] == 0) {
      *why = "code 0 is a line without a command: give another code";
      return false;
    }
    const bool first = i == 0 || codes[i - 1] != codes[i];
    if (first && en_rango != reserved[i]) {
      *why = "code " + code +
             (en_rango ? ": codes 800 to 840 are reserved keywords: mark it "
                         "reserved after its name, or give another code"
                       : ": only codes 800 to 840 are reserved keywords");
      return false;
    }
  }
  return true;
}

struct Plain {
  std::vector<std::string> keywords;
  std::vector<int> codes;
  std::vector<std::string> names;  // a code's name on its first keyword
  std::vector<bool> reserved;      // marked reserved after that name
  // Each role of the word table and the index of its first entry.
  std::vector<std::pair<std::string, size_t>> roles;
  std::vector<std::string> words;
  std::map<std::string, std::string> texts;
};

bool ReadPlain(const char* path, const std::string& version, Plain* p,
               std::string* why) {
  std::ifstream in(path);
  if (!in) {
    *why = std::string("cannot read ") + path;
    return false;
  }
  std::string line, section, text_name, text;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    if (!text_name.empty()) {
      if (line == "[end]") {
        p->texts[text_name] = text;
        text_name.clear();
        continue;
      }
      for (size_t at; (at = line.find("@VERSION@")) != std::string::npos;) {
        line.replace(at, 9, version);
      }
      if (!Printable(line)) {
        *why = "line " + std::to_string(n) + ": outside codes 32-125";
        return false;
      }
      text += line + "\n";
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("[text ", 0) == 0 && line.back() == ']') {
      text_name = line.substr(6, line.size() - 7);
      text.clear();
      continue;
    }
    if (line[0] == '[') {
      section = line;
      continue;
    }
    std::string word = line, name;
    int code = 0;
    if (section == "[stcodi]" && !SplitKeyword(line, &code, &word, &name)) {
      *why = "line " + std::to_string(n) + ": a code, a blank and a keyword";
      return false;
    }
    if (section == "[staux]" && word[0] != '"') {
      // A role's name before the quoted word starts that role here.
      size_t blank = word.find(' ');
      std::string role = word.substr(0, blank);
      if (blank == std::string::npos || !RoleName(role)) {
        *why = "line " + std::to_string(n) + ": a role is kName before a word";
        return false;
      }
      for (const auto& r : p->roles) {
        if (r.first == role) {
          *why = "role " + role + " given twice";
          return false;
        }
      }
      p->roles.emplace_back(role, p->words.size());
      word = word.substr(blank + 1);
    }
    if (section == "[staux]") {
      if (word.size() < 2 || word.front() != '"' || word.back() != '"') {
        *why = "line " + std::to_string(n) + ": a word must be quoted";
        return false;
      }
      word = word.substr(1, word.size() - 2);
    } else if (section != "[stcodi]") {
      *why = "line " + std::to_string(n) + ": outside any section";
      return false;
    }
    if (word.size() >= kEntryLen || !Printable(word)) {
      *why = "line " + std::to_string(n) + ": word too long or not printable";
      return false;
    }
    if (section == "[staux]") {
      p->words.push_back(word);
    } else {
      // A reserved keyword's name is followed by the mark " reserved".
      const size_t mark = name.find(' ');
      const bool reserved =
          mark != std::string::npos && name.substr(mark + 1) == kReservedMark;
      if (mark != std::string::npos && !reserved) {
        *why = "line " + std::to_string(n) + ": after a code's name only " +
               kReservedMark;
        return false;
      }
      if (reserved) name.erase(mark);
      p->keywords.push_back(word);
      p->codes.push_back(code);
      p->names.push_back(name);
      p->reserved.push_back(reserved);
    }
  }
  if (!text_name.empty()) {
    *why = "text " + text_name + " has no [end]";
    return false;
  }
  if (p->keywords.empty() || p->words.empty()) {
    *why = "no [stcodi] keywords or no [staux] words";
    return false;
  }
  if (!CheckKeywords(p->keywords, p->codes, why)) return false;
  if (!CheckNames(p->codes, p->names, p->roles, why)) return false;
  if (!CheckCodes(p->codes, p->reserved, why)) return false;
  for (const char* name : kTextNames) {
    if (p->texts.find(name) == p->texts.end()) {
      *why = std::string("missing text ") + name;
      return false;
    }
  }
  return true;
}

std::string Encipher(clcifrado& k, const std::string& plain) {
  char* e = k.Cifrado(reinterpret_cast<const unsigned char*>(plain.c_str()));
  if (e == nullptr) return std::string();
  std::string out(e);
  std::free(e);
  return out;
}

void WriteTable(std::ostream& out, clcifrado& k, const char* name,
                const std::vector<std::string>& words) {
  out << "char " << name << "[" << words.size() << "][" << kEntryLen
      << "] = {\n";
  for (const std::string& w : words)
    out << "    " << Literal(Encipher(k, w)) << ",\n";
  out << "};\n\n";
}

// The header of the command codes: a name for each, and all of them in the
// list's order.  It changes only when a code does, and holds no word.
std::string CodesHeader(const Plain& p) {
  std::ostringstream out;
  std::vector<std::pair<std::string, int>> named;
  for (size_t i = 0; i < p.codes.size(); ++i) {
    if (!p.names[i].empty()) named.emplace_back(p.names[i], p.codes[i]);
  }
  std::vector<std::string> reserved;
  for (size_t i = 0; i < p.codes.size(); ++i) {
    if (p.reserved[i]) reserved.push_back(p.names[i]);
  }
  out << "// Generated at build time by varnek_cifra from the plain word "
         "list;\n"
      << "// do not edit.  The command codes, each named after its first "
         "keyword\n"
      << "// in the list.\n"
      << "#ifndef VARNEK_CIPHER_CODIGOS_H_\n"
      << "#define VARNEK_CIPHER_CODIGOS_H_\n\n"
      << "#include <cstdint>\n\n"
      << "enum : int16_t {\n";
  for (const auto& [name, code] : named) {
    out << "  " << name << " = " << code << ",\n";
  }
  out << "};\n\n"
      << "// Every command code, once, in the list's order.\n"
      << "inline constexpr int16_t kCodigos[] = {\n";
  for (const auto& named_code : named) {
    out << "    " << named_code.first << ",\n";
  }
  out << "};\n"
      << "inline constexpr int kNumCodigos = " << named.size() << ";\n\n"
      << "// The reserved codes: read and named, never run.\n"
      << "inline constexpr int16_t kReservados[] = {\n";
  for (const std::string& name : reserved) out << "    " << name << ",\n";
  out << "};\n\n"
      << "#endif  // VARNEK_CIPHER_CODIGOS_H_\n";
  return out.str();
}

// The header: sizes and declarations of what the source defines.
std::string Header(const Plain& p) {
  std::ostringstream out;
  out << "// Generated at build time by varnek_cifra from the plain word "
         "list;\n"
      << "// do not edit.  The enciphered built-in tables and texts, the "
         "plain\n"
      << "// code table, their sizes, the roles of the word table and the\n"
      << "// built-in keys.\n"
      << "#ifndef VARNEK_CIPHER_TABLAS_CIFRADAS_H_\n"
      << "#define VARNEK_CIPHER_TABLAS_CIFRADAS_H_\n\n"
      << "#include <cstdint>\n\n"
      << "// Bytes of an entry of the word tables: the word, its NUL, zeros.\n"
      << "constexpr int kLongEntrada = " << kEntryLen << ";\n"
      << "// Entries of the keyword table stcodi and of the code table codi.\n"
      << "constexpr int kNumPalabrasClave = " << p.keywords.size() << ";\n"
      << "// Entries of the word table staux.\n"
      << "constexpr int kNumPalabras = " << p.words.size() << ";\n\n";
  if (!p.roles.empty()) {
    out << "// First entry of each role in staux.\n"
        << "enum : int {\n";
    for (const auto& r : p.roles) {
      out << "  " << r.first << " = " << r.second << ",\n";
    }
    out << "};\n\n";
  }
  out << "// Keyword table; deciphered in place once at start-up.\n"
      << "extern char stcodi[kNumPalabrasClave][kLongEntrada];\n"
      << "// Command code of each keyword, in plain: codi[i] for stcodi[i].\n"
      << "extern const int16_t codi[kNumPalabrasClave];\n"
      << "// Word table (flags, connectors, report words); likewise.\n"
      << "extern char staux[kNumPalabras][kLongEntrada];\n"
      << "// Texts kept enciphered; a copy is deciphered just before "
         "printing.\n";
  for (const char* name : kTextNames) {
    out << "extern const char " << name << "[];\n";
  }
  out << "// The built-in keys, added first the " << kKey1Len
      << "-character one, then the " << kKey2Len << ".\n"
      << "extern const char clave1[];\n"
      << "extern const char clave2[];\n"
      << "extern const char version_varnek[];\n\n"
      << "#endif  // VARNEK_CIPHER_TABLAS_CIFRADAS_H_\n";
  return out.str();
}

std::string Source(clcifrado& k, Plain& p, const std::string& key1,
                   const std::string& key2, const std::string& version) {
  std::ostringstream out;
  out << "// Generated at build time by varnek_cifra; do not edit.\n"
      << "#include \"cipher/tablas_cifradas.h\"\n\n";
  WriteTable(out, k, "stcodi", p.keywords);
  out << "const int16_t codi[" << p.codes.size() << "] = {\n";
  for (int code : p.codes) out << "    " << code << ",\n";
  out << "};\n\n";
  WriteTable(out, k, "staux", p.words);
  for (const char* name : kTextNames) {
    out << "const char " << name
        << "[] = " << Literal(Encipher(k, p.texts[name])) << ";\n";
  }
  out << "\nconst char clave1[] = " << Literal(key1) << ";\n"
      << "const char clave2[] = " << Literal(key2) << ";\n"
      << "const char version_varnek[] = " << Literal(version) << ";\n";
  return out.str();
}

bool WriteFile(const char* path, const std::string& text) {
  {
    std::ifstream old(path, std::ios::binary);
    std::ostringstream held;
    held << old.rdbuf();
    if (old && held.str() == text) return true;
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  return bool(file);
}

int Tables(int argc, char** argv) {
  if (argc != 9) {
    return Fail(
        "usage: --tables PLAIN CODES.h OUT.h OUT.cpp KEY1 KEY2 VERSION");
  }
  std::string key1 = argv[6], key2 = argv[7], version = argv[8];
  if (key1.size() != kKey1Len || key2.size() != kKey2Len) {
    return Fail("the keys must have " + std::to_string(kKey1Len) + " and " +
                std::to_string(kKey2Len) + " characters");
  }
  for (const std::string& key : {key1, key2}) {
    for (unsigned char c : key) {
      if (c < 32 || c > 126) return Fail("keys must be printable characters");
    }
  }
  Plain p;
  std::string why;
  if (!ReadPlain(argv[2], version, &p, &why)) return Fail(why);
  clcifrado k;
  k.IncluirClave(reinterpret_cast<const unsigned char*>(key1.c_str()));
  k.IncluirClave(reinterpret_cast<const unsigned char*>(key2.c_str()));
  if (!WriteFile(argv[3], CodesHeader(p))) {
    return Fail(std::string("cannot write ") + argv[3]);
  }
  if (!WriteFile(argv[4], Header(p))) {
    return Fail(std::string("cannot write ") + argv[4]);
  }
  if (!WriteFile(argv[5], Source(k, p, key1, key2, version))) {
    return Fail(std::string("cannot write ") + argv[5]);
  }
  return 0;
}

// The keywords' groups as the editors colour them, by the hundreds of
// their codes: files and folders, sections and keys, text and lines,
// repeat blocks and the end, commands on files and programs, output.
const char* GroupOf(int code) {
  if (code >= 100 && code < 200) return "FILE";
  if (code >= 200 && code < 300) return "KEY";
  if ((code >= 700 && code < 800) || code == 999) return "BLOCK";
  if (code >= 800 && code < 900) return "SYSTEM";
  if (code >= 900 && code < 950) return "OUTPUT";
  return "LINE";
}

// A word as a literal in a regular expression of any of the editors'
// flavours (POSIX extended, Vim's very magic, Oniguruma): a backslash
// before every character that is no letter, digit or underscore.
std::string RegexLiteral(const std::string& word) {
  std::string out;
  for (char c : word) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
          (c >= '0' && c <= '9') || c == '_')) {
      out += '\\';
    }
    out += c;
  }
  return out;
}

std::string JsonEscaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

// In TEMPLATE, @NAME@ becomes the alternation (a|b|c) of the words of list
// NAME, each a regular expression literal, and @NAME/json@ the same as the
// text of a JSON string; @VERSION@ the project version.  The lists are the
// keyword groups of GroupOf and WORDS, the flag and connector words (the
// word table without the report words, which start with a blank).
int Editor(int argc, char** argv) {
  if (argc != 6) return Fail("usage: --editor PLAIN TEMPLATE OUT VERSION");
  Plain p;
  std::string why;
  if (!ReadPlain(argv[2], argv[5], &p, &why)) return Fail(why);
  std::map<std::string, std::vector<std::string>> lists;
  for (size_t i = 0; i < p.keywords.size(); ++i) {
    lists[GroupOf(p.codes[i])].push_back(p.keywords[i]);
  }
  for (const std::string& w : p.words) {
    if (!w.empty() && w[0] != ' ') lists["WORDS"].push_back(w);
  }
  std::ifstream in(argv[3], std::ios::binary);
  if (!in) return Fail(std::string("cannot read ") + argv[3]);
  std::ostringstream held;
  held << in.rdbuf();
  const std::string text = held.str();
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const size_t open = text.find('@', at);
    const size_t close =
        open == std::string::npos ? open : text.find('@', open + 1);
    if (close == std::string::npos) {
      out += text.substr(at);
      break;
    }
    std::string name = text.substr(open + 1, close - open - 1);
    const bool json = name.size() > 5 && name.ends_with("/json");
    if (json) name.resize(name.size() - 5);
    std::string value;
    if (name == "VERSION") {
      value = argv[5];
    } else if (auto l = lists.find(name); l != lists.end()) {
      value = "(";
      for (const std::string& w : l->second) {
        value += (value.size() > 1 ? "|" : "") + RegexLiteral(w);
      }
      value += ")";
    } else {
      // Not a placeholder: the first @ is text, the second may open one.
      out += text.substr(at, close - at);
      at = close;
      continue;
    }
    out += text.substr(at, open - at) + (json ? JsonEscaped(value) : value);
    at = close + 1;
  }
  for (const char* group :
       {"FILE", "KEY", "LINE", "BLOCK", "SYSTEM", "OUTPUT", "WORDS"}) {
    if (lists[group].empty()) {
      return Fail(std::string("no word in the editors' list ") + group);
    }
  }
  if (!WriteFile(argv[4], out)) {
    return Fail(std::string("cannot write ") + argv[4]);
  }
  return 0;
}

int Define(int argc, char** argv) {
  if (argc != 6) return Fail("usage: --define NAME TEXT KEY1 KEY2");
  clcifrado k;
  k.IncluirClave(reinterpret_cast<const unsigned char*>(argv[4]));
  k.IncluirClave(reinterpret_cast<const unsigned char*>(argv[5]));
  k.PresentacionDefineCCifrado(reinterpret_cast<const unsigned char*>(argv[3]),
                               argv[2]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--tables") == 0)
    return Tables(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "--define") == 0)
    return Define(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "--editor") == 0)
    return Editor(argc, argv);
  return Fail("usage: varnek_cifra --tables ... | --define ... | --editor ...");
}
