// varnek_cifra: prepares the enciphered built-in tables and texts.
//
//   varnek_cifra --tables PLAIN OUT.cpp KEY1 KEY2 VERSION
//       reads the plain words and texts and writes the C++ source of the
//       enciphered tables (built into the tool at build time);
//   varnek_cifra --define NAME TEXT KEY1 KEY2
//       prints a source definition of TEXT enciphered, with the plain text
//       in a comment beside it.
// Exit status 0 on success, 2 on bad input.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cipher/clcifrado.h"

namespace {

constexpr size_t kKeywords = 100;
constexpr size_t kWords = 37;
constexpr size_t kEntryLen = 32;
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

struct Plain {
  std::vector<std::string> keywords;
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
    std::string word = line;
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
    (section == "[staux]" ? p->words : p->keywords).push_back(word);
  }
  if (!text_name.empty()) {
    *why = "text " + text_name + " has no [end]";
    return false;
  }
  if (p->keywords.size() != kKeywords || p->words.size() != kWords) {
    *why = "expected 100 keywords and 37 words";
    return false;
  }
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

int Tables(int argc, char** argv) {
  if (argc != 7) return Fail("usage: --tables PLAIN OUT KEY1 KEY2 VERSION");
  std::string key1 = argv[4], key2 = argv[5];
  if (key1.size() != 12 || key2.size() != 11) {
    return Fail("the keys must have 12 and 11 characters");
  }
  for (const std::string& key : {key1, key2}) {
    for (unsigned char c : key) {
      if (c < 32 || c > 126) return Fail("keys must be printable characters");
    }
  }
  Plain p;
  std::string why;
  if (!ReadPlain(argv[2], argv[6], &p, &why)) return Fail(why);
  clcifrado k;
  k.IncluirClave(reinterpret_cast<const unsigned char*>(key1.c_str()));
  k.IncluirClave(reinterpret_cast<const unsigned char*>(key2.c_str()));
  std::ostringstream out;
  out << "// Generated at build time by varnek_cifra; do not edit.\n"
      << "#include \"cipher/tablas_cifradas.h\"\n\n";
  WriteTable(out, k, "stcodi", p.keywords);
  WriteTable(out, k, "staux", p.words);
  for (const char* name : kTextNames) {
    out << "const char " << name
        << "[] = " << Literal(Encipher(k, p.texts[name])) << ";\n";
  }
  out << "\nconst char clave1[] = " << Literal(key1) << ";\n"
      << "const char clave2[] = " << Literal(key2) << ";\n"
      << "const char version_varnek[] = " << Literal(argv[6]) << ";\n";
  std::ofstream file(argv[3], std::ios::binary | std::ios::trunc);
  file << out.str();
  file.close();
  if (!file) return Fail(std::string("cannot write ") + argv[3]);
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
  return Fail("usage: varnek_cifra --tables ... | --define ...");
}
