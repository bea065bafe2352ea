// Runs every case file in tests/e2e/cases through the real varnek binary.
//
// A case file is a list of sections, each opened by a line starting "--- ":
//
//   --- file NAME [crlf] [noeol] [esc] [utf16le|utf16be] [exec]
//                                        a file put in the scratch directory
//                                        (exec: mode 0755, a program the
//                                        run may start)
//   --- dir NAME                         an empty directory
//   --- fifo NAME [crlf] [noeol] [esc]   a FIFO; a writer writes the content
//                                        into it once varnek opens it
//   --- script [crlf] [noeol] [esc] [utf16le|utf16be]
//                                        the script, written as script.vk
//   --- args                             one line: the arguments (split on
//                                        blanks, '...' holding one word with
//                                        its blanks, \' a quote in a word;
//                                        default "script.vk -o")
//   --- stdin [crlf] [noeol] [esc] [utf16le|utf16be]
//                                        what varnek reads on standard input,
//                                        through a pipe (default: nothing)
//   --- expect stdout [noeol] [esc]      what varnek prints on standard
//                                        output (progress dots are left out
//                                        before comparing)
//   --- expect stderr [noeol] [esc]      what it prints on standard error;
//                                        not checked when the case has none
//   --- expect status                    one line: the exit status (default 0)
//   --- expect status WORD...            one line: the exit status of a
//                                        second run, on fresh copies of the
//                                        inputs, with WORD... added after the
//                                        arguments (only its status counts)
//   --- expect file NAME [crlf] [noeol] [esc] [utf16le|utf16be]
//                                        a file's bytes after the run
//   --- expect absent NAME               a file that must not exist
//   --- expect log NAME                  a log file: each line's 20-character
//                                        date stamp is checked and left out
//
// Content modifiers: crlf turns every LF into CR LF, noeol drops the final
// LF, esc reads \r \n \t \0 \xHH and \\ escapes, utf16le and utf16be
// write the content (UTF-8, after the other modifiers) as UTF-16 with its
// byte-order mark, little- or big-endian.  In a section that names a file,
// escname reads the same escapes in NAME (a name holding a line feed or
// an escape character).  Lines before the first
// section are a description.  After the run every file of the scratch
// directory must be an input left as it was, or an expected file: anything
// else written by the run fails the case.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../util/corre_varnek.h"
#include "../util/directorio_prueba.h"

namespace fs = std::filesystem;

namespace {

struct Case {
  std::string name;
  std::map<std::string, std::string> files;  // inputs
  std::set<std::string> programs;            // inputs of mode 0755
  std::set<std::string> dirs;
  std::map<std::string, std::string> fifos;
  std::vector<std::string> args{"script.vk", "-o"};
  std::string stdin_text;
  bool has_stdout = false;
  std::string stdout_text;
  bool has_stderr = false;
  std::string stderr_text;
  int status = 0;
  // Statuses of further runs, each with its words added to the arguments.
  std::vector<std::pair<std::vector<std::string>, int>> other_statuses;
  std::map<std::string, std::string> expect_files;
  std::map<std::string, std::string> expect_logs;
  std::set<std::string> expect_absent;
};

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    switch (c) {
      case 'r':
        out += '\r';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case '0':
        out += '\0';
        break;
      case '\\':
        out += '\\';
        break;
      case 'x':
        out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
        i += 2;
        break;
      default:
        out += '\\';
        out += c;
    }
  }
  return out;
}

// UTF-8 text as UTF-16 with its byte-order mark, from the definitions of
// the two, so that a case states its UTF-16 bytes without the tool's help.
std::string Utf16(const std::string& utf8, bool big) {
  std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
  auto unit = [&](unsigned u) {
    char hi = char(u >> 8), lo = char(u & 0xFF);
    out += big ? hi : lo;
    out += big ? lo : hi;
  };
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    unsigned c = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
    for (size_t k = 1; k < n && i + k < utf8.size(); ++k)
      c = c << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += n;
    if (c < 0x10000) {
      unit(c);
    } else {
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return out;
}

std::string Apply(std::string body, const std::set<std::string>& mods) {
  if (mods.count("esc")) body = Unescape(body);
  if (mods.count("noeol") && !body.empty() && body.back() == '\n')
    body.pop_back();
  if (mods.count("crlf")) {
    std::string out;
    for (char c : body) {
      if (c == '\n') out += '\r';
      out += c;
    }
    body = out;
  }
  if (mods.count("utf16le")) body = Utf16(body, false);
  if (mods.count("utf16be")) body = Utf16(body, true);
  return body;
}

std::vector<std::string> Words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> w;
  for (std::string x; in >> x;) w.push_back(x);
  return w;
}

// The arguments line: words split on blanks, a '...' (which may stand
// inside a word) holding its blanks and losing its quotes, \' a quote of
// the word's own.
std::vector<std::string> Arguments(const std::string& s) {
  std::vector<std::string> w;
  std::string word;
  bool open = false, quoted = false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char ch = s[i];
    if (ch == '\\' && i + 1 < s.size() && s[i + 1] == '\'') {
      word += s[++i];
      open = true;
    } else if (ch == '\'') {
      quoted = !quoted;
      open = true;
    } else if (!quoted && (ch == ' ' || ch == '\t' || ch == '\n')) {
      if (open) w.push_back(word);
      word.clear();
      open = false;
    } else {
      word += ch;
      open = true;
    }
  }
  if (open) w.push_back(word);
  return w;
}

Case Parse(const fs::path& path) {
  Case c;
  c.name = path.stem().string();
  std::ifstream in(path, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::string> header;
  std::string body;
  auto flush = [&]() {
    if (header.empty()) return;
    std::set<std::string> mods;
    std::string kind = header[0], arg;
    size_t first_mod = 1;
    if (kind == "expect") {
      kind += " " + header.at(1);
      first_mod = 2;
    }
    if (kind == "expect status" && header.size() > 2) {
      std::vector<std::string> extra(header.begin() + 2, header.end());
      c.other_statuses.emplace_back(extra, std::stoi(body));
      return;
    }
    if (kind == "file" || kind == "dir" || kind == "fifo" ||
        kind == "expect file" || kind == "expect absent" ||
        kind == "expect log") {
      arg = header.at(first_mod++);
    }
    for (size_t i = first_mod; i < header.size(); ++i) mods.insert(header[i]);
    if (mods.count("escname")) arg = Unescape(arg);
    std::string content = Apply(body, mods);
    if (kind == "file") {
      c.files[arg] = content;
      if (mods.count("exec")) c.programs.insert(arg);
    } else if (kind == "dir")
      c.dirs.insert(arg);
    else if (kind == "fifo")
      c.fifos[arg] = content;
    else if (kind == "script")
      c.files["script.vk"] = content;
    else if (kind == "args")
      c.args = Arguments(content);
    else if (kind == "stdin") {
      c.stdin_text = content;
    } else if (kind == "expect stdout") {
      c.has_stdout = true;
      c.stdout_text = content;
    } else if (kind == "expect stderr") {
      c.has_stderr = true;
      c.stderr_text = content;
    } else if (kind == "expect status")
      c.status = std::stoi(content);
    else if (kind == "expect file")
      c.expect_files[arg] = content;
    else if (kind == "expect absent")
      c.expect_absent.insert(arg);
    else if (kind == "expect log")
      c.expect_logs[arg] = content;
    else
      ADD_FAILURE() << path << ": unknown section --- " << kind;
  };
  size_t pos = 0;
  while (pos < all.size()) {
    size_t end = all.find('\n', pos);
    std::string line = all.substr(
        pos, end == std::string::npos ? std::string::npos : end - pos + 1);
    pos = end == std::string::npos ? all.size() : end + 1;
    if (line.rfind("--- ", 0) == 0) {
      flush();
      header = Words(line.substr(4));
      body.clear();
    } else if (!header.empty()) {
      body += line;
    }
  }
  flush();
  return c;
}

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

void Write(const fs::path& p, const std::string& s) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << s;
}

// Shows control bytes so that a failing comparison reads clearly.
std::string Show(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '\n')
      out += "\\n\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else if (c < 32 || c == 127) {
      char b[8];
      snprintf(b, sizeof b, "\\x%02x", c);
      out += b;
    } else
      out += char(c);
  }
  return out;
}

// Runs varnek in `dir` with `args` and `input` on its standard input.
Salida RunCase(const fs::path& dir, const std::vector<std::string>& args,
               const std::string& input) {
  OpcionesCorrida options;
  options.entrada = input;
  return CorreVarnek(dir, args, options);
}

// The exit status, or 128 + the signal that ended the run.
int Status(const Salida& o) { return o.senal != 0 ? 128 + o.senal : o.estado; }

// Lays the case's inputs in a fresh scratch directory.
void Prepare(const Case& c, const DirectorioPrueba& d) {
  const fs::path dir = d.Ruta();
  for (const auto& sub : c.dirs) fs::create_directories(dir / sub);
  for (const auto& [name, content] : c.files) Write(dir / name, content);
  for (const auto& name : c.programs) ::chmod((dir / name).c_str(), 0755);
  for (const auto& [name, content] : c.fifos)
    mkfifo((dir / name).c_str(), 0644);
}

// Runs the case in `dir` with `args`, with one writer per FIFO of the case:
// each waits until the FIFO is opened for reading, writes its content and
// ends (at the latest after a few seconds, so that a run that never opens
// it leaves no writer behind).
Salida RunWithFifos(const Case& c, const fs::path& dir,
                    const std::vector<std::string>& args) {
  std::vector<pid_t> writers;
  for (const auto& [name, content] : c.fifos) {
    pid_t pid = fork();
    if (pid == 0) {
      alarm(5);
      int fd = open((dir / name).c_str(), O_WRONLY);
      if (fd < 0) _exit(1);
      ssize_t n = write(fd, content.data(), content.size());
      _exit(n == ssize_t(content.size()) ? 0 : 1);
    }
    writers.push_back(pid);
  }
  Salida o = RunCase(dir, args, c.stdin_text);
  for (pid_t pid : writers) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  return o;
}

// The status the Wine wrapper gives a run that Wine itself cut off (its
// server gone): not the tool's, which never exits with it.
constexpr int kWineCortado = 125;

// The case run in a fresh scratch directory `*d`; under Wine, a run Wine
// cut off is made again, from fresh inputs, up to three times.
Salida RunFresh(const Case& c, std::unique_ptr<DirectorioPrueba>* d,
                const std::string& marca,
                const std::vector<std::string>& args) {
  Salida o;
  for (int vez = 0; vez < 3; ++vez) {
    *d = std::make_unique<DirectorioPrueba>(marca);
    Prepare(c, **d);
    o = RunWithFifos(c, (*d)->Ruta(), args);
    if (Status(o) != kWineCortado) break;
  }
  return o;
}

std::vector<fs::path> CaseFiles() {
  std::vector<fs::path> v;
  for (const auto& e : fs::directory_iterator(VARNEK_CASES_DIR)) {
    if (e.path().extension() == ".case") v.push_back(e.path());
  }
#ifdef VARNEK_WINDOWS_CASES_DIR
  // The cases of what only Windows has (drives, its attributes).
  for (const auto& e : fs::directory_iterator(VARNEK_WINDOWS_CASES_DIR)) {
    if (e.path().extension() == ".case") v.push_back(e.path());
  }
#endif
  std::sort(v.begin(), v.end());
  return v;
}

class E2E : public ::testing::TestWithParam<fs::path> {
 protected:
  // Every case runs under the usual umask, whatever the caller's: a diff
  // names the mode of each file a save creates ("new file mode 100644").
  static void SetUpTestSuite() { ::umask(022); }
};

#ifdef VARNEK_E2E_SKIPS
// The cases that cannot hold on this system, each with its reason: lines
// "NAME: reason" ('#' begins a remark).
std::map<std::string, std::string> Skips() {
  std::map<std::string, std::string> skips;
  std::ifstream in(VARNEK_E2E_SKIPS);
  for (std::string line; std::getline(in, line);) {
    const size_t colon = line.find(':');
    if (line.empty() || line[0] == '#' || colon == std::string::npos) continue;
    skips[line.substr(0, colon)] =
        line.substr(line.find_first_not_of(' ', colon + 1));
  }
  return skips;
}
#endif

TEST_P(E2E, Case) {
  Case c = Parse(GetParam());
#ifdef VARNEK_E2E_SKIPS
  static const std::map<std::string, std::string> skips = Skips();
  if (auto s = skips.find(c.name); s != skips.end()) GTEST_SKIP() << s->second;
  if (!c.programs.empty()) {
    GTEST_SKIP() << "its program " << *c.programs.begin()
                 << " is a POSIX script, which Windows cannot start";
  }
  if (!c.fifos.empty()) GTEST_SKIP() << "Windows has no FIFOs";
#endif
  for (size_t k = 0; k < c.other_statuses.size(); ++k) {
    const auto& [extra, expected] = c.other_statuses[k];
    std::vector<std::string> args = c.args;
    args.insert(args.end(), extra.begin(), extra.end());
    std::unique_ptr<DirectorioPrueba> other;
    Salida o = RunFresh(c, &other,
                        "varnek_e2e_" + c.name + "_" + std::to_string(k), args);
    std::string words;
    for (const auto& w : extra) words += " " + w;
    EXPECT_EQ(Status(o), expected) << "with" << words << "\nstdout:\n"
                                   << o.texto << "stderr:\n"
                                   << o.error;
  }
  std::unique_ptr<DirectorioPrueba> scratch;
  Salida o = RunFresh(c, &scratch, "varnek_e2e_" + c.name, c.args);
  const fs::path dir = scratch->Ruta();
  EXPECT_FALSE(o.colgado) << "still running after a minute";
  EXPECT_EQ(Status(o), c.status) << "stdout:\n"
                                 << o.texto << "stderr:\n"
                                 << o.error;
  if (c.has_stdout) {
    EXPECT_EQ(Show(o.texto), Show(c.stdout_text));
  }
  if (c.has_stderr) {
    EXPECT_EQ(Show(o.error), Show(c.stderr_text)) << "on standard error";
  }

  for (const auto& [name, content] : c.expect_files) {
    EXPECT_TRUE(fs::exists(dir / name)) << name << " is missing";
    EXPECT_EQ(Show(Read(dir / name)), Show(content)) << "in file " << name;
  }
  for (const auto& [name, content] : c.expect_logs) {
    std::string log = Read(dir / name);
    static const std::regex stamp(
        "(^|\n)[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} ");
    std::string stripped = std::regex_replace(log, stamp, "$1");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'),
              std::count(stripped.begin(), stripped.end(), '\n'));
    EXPECT_EQ(log.size() - stripped.size(),
              20 * size_t(std::count(log.begin(), log.end(), '\n')))
        << "every log line must carry its stamp:\n"
        << log;
    EXPECT_EQ(Show(stripped), Show(content)) << "in log " << name;
  }
  for (const auto& name : c.expect_absent) {
    EXPECT_FALSE(fs::exists(dir / name)) << name << " should not exist";
  }
  // Nothing else on disk changed.
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::string rel = fs::relative(e.path(), dir).string();
    if (c.expect_files.count(rel) || c.expect_logs.count(rel)) continue;
    auto in = c.files.find(rel);
    if (in == c.files.end()) {
      ADD_FAILURE() << "unexpected file written: " << rel;
    } else {
      EXPECT_EQ(Show(Read(e.path())), Show(in->second)) << rel << " changed";
    }
  }
  if (HasFailure()) scratch->Conserva();
}

INSTANTIATE_TEST_SUITE_P(Cases, E2E, ::testing::ValuesIn(CaseFiles()),
                         [](const ::testing::TestParamInfo<fs::path>& info) {
                           std::string n = info.param.stem().string();
                           for (char& ch : n) {
                             if (!isalnum(static_cast<unsigned char>(ch)))
                               ch = '_';
                           }
                           return n;
                         });

}  // namespace
