// Micro-benchmark of the edited file's hot paths over an in-memory 10 MB INI
// text: the line cursor walk, each line rebuild and a save's diff, without
// process start, disk or page-cache noise, so a slower rebuild shows at
// once.
//
//   varnek_micro_bench [--benchmark_filter=REGEX] [other Google Benchmark
//   flags]
//
// Each rebuild runs on a fresh copy of the text, loaded outside the timed
// part, so every iteration does the same work; where a rebuild needs a new
// buffer, the old one's release and the new one's first touch are inside
// it, as in a real command.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "edited_file/diferencias.h"
#include "edited_file/fichedit.h"
#include "platform/utf16.h"

namespace {

struct Muestra {
  std::string texto;
  std::string ultima_seccion;  // name of the text's last section
};

// About 10 MB of sections of 50 lines (a header, 48 key or comment lines, a
// blank line), the same kind of text as the process benchmarks use.
const Muestra& Texto10MB() {
  static const Muestra muestra = [] {
    const std::vector<std::string> claves = {
        "Path",   "timeout", "Timeout", "TIMEOUT", "Shell",
        "device", "Files",   "buffers", "Driver",  "legacy_mode",
        "Mode",   "User",    "Host",    "Port"};
    const std::vector<std::string> palabras = {
        "dos",   "DOS",  "Dos",     "windows", "C:\\DOS\\BIN", "himem.sys",
        "on",    "off",  "Auto",    "manual",  "shell",        "Legacy",
        "fast",  "Slow", "network", "lpt1",    "com2",         "VGA",
        "utf-8", "Home", "user",    "Admin",   "mouse",        "Keyboard"};
    std::mt19937 azar(12345);
    auto elige = [&](const std::vector<std::string>& v) -> const std::string& {
      return v[azar() % v.size()];
    };
    Muestra m;
    std::string& t = m.texto;
    t.reserve(10'100'000);
    for (int s = 0; t.size() < 10'000'000; ++s) {
      m.ultima_seccion = "Section" + std::to_string(s);
      t += "[" + m.ultima_seccion + "]\n";
      for (int i = 1; i < 49; ++i) {
        bool comentario = azar() % 100 < 15;
        t += comentario ? "; note " : elige(claves) + std::to_string(i) + " =";
        for (int n = 4 + static_cast<int>(azar() % 7); n > 0; --n)
          t += " " + elige(palabras);
        t += "\n";
      }
      t += "\n";
    }
    return m;
  }();
  return muestra;
}

// Loads a fresh copy of the text into `f`.
void Carga(benchmark::State& state, fichedit& f) {
  f.DescartaCambios();
  const std::string& t = Texto10MB().texto;
  if (f.CargaMemoria(t.data(), static_cast<int64_t>(t.size())) != 1)
    state.SkipWithError("CargaMemoria failed");
}

// The same inside the benchmark loop, outside the timed part.
void Recarga(benchmark::State& state, fichedit& f) {
  state.PauseTiming();
  Carga(state, f);
  state.ResumeTiming();
}

void Cuenta(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(Texto10MB().texto.size()));
}

void BM_Cursor(benchmark::State& state) {
  fichedit f;
  Carga(state, f);
  for (auto _ : state) {
    int64_t lineas = 0;
    f.primera();
    while (true) {
      f.siguiente();
      if (f.esfinal()) break;
      ++lineas;
    }
    benchmark::DoNotOptimize(lineas);
  }
  Cuenta(state);
}
BENCHMARK(BM_Cursor)->Unit(benchmark::kMillisecond);

// One rebuild per iteration on a fresh copy; the operation must succeed.
template <typename Op>
void Reconstruye(benchmark::State& state, Op op) {
  fichedit f;
  for (auto _ : state) {
    Recarga(state, f);
    if (op(f) != 1) {
      state.SkipWithError("the operation failed");
      break;
    }
    benchmark::DoNotOptimize(f.texto);
  }
  Cuenta(state);
}

void BM_Subst(benchmark::State& state) {
  Reconstruye(state, [](fichedit& f) { return f.Substituye("dos", "WIN", 0); });
}
void BM_SubstCase(benchmark::State& state) {
  Reconstruye(state, [](fichedit& f) { return f.Substituye("dos", "WIN", 1); });
}
void BM_DelLine(benchmark::State& state) {
  Reconstruye(state, [](fichedit& f) { return f.EliminaLinea("timeout", {}); });
}
void BM_DelContaining(benchmark::State& state) {
  Reconstruye(state, [](fichedit& f) {
    return f.EliminaLinea("legacy", {.regla = alcance::kContiene});
  });
}
void BM_RepContaining(benchmark::State& state) {
  Reconstruye(state, [](fichedit& f) {
    return f.ReemplazaLinea("shell", "Shell = command.com",
                            {.regla = alcance::kContiene});
  });
}
void BM_InsBeforeContaining(benchmark::State& state) {
  Reconstruye(state, [](fichedit& f) {
    return f.InsertaLinea(lado::kAntes, "himem", "; checked",
                          {.regla = alcance::kContiene});
  });
}
void BM_InsAfterOnce(benchmark::State& state) {
  Reconstruye(state, [](fichedit& f) {
    return f.InsertaLinea(lado::kDespues, "[", "added = 1",
                          {.repite = repeticion::kVecina});
  });
}
void BM_SetKeyLastSection(benchmark::State& state) {
  // The last section: the section scan walks the whole text first.
  const char* seccion = Texto10MB().ultima_seccion.c_str();
  Reconstruye(state, [seccion](fichedit& f) {
    return f.InsertaValor(seccion, "Path1", "new value");
  });
}
void BM_Append(benchmark::State& state) {
  Reconstruye(
      state, [](fichedit& f) { return f.InsertaDespuesFinal("appended = 1"); });
}
BENCHMARK(BM_Subst)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SubstCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DelLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DelContaining)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepContaining)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsBeforeContaining)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsAfterOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetKeyLastSection)->Unit(benchmark::kMillisecond);
// Appending takes microseconds and each iteration reloads 10 MB untimed, so
// the number of iterations is fixed rather than left to grow to thousands.
BENCHMARK(BM_Append)->Unit(benchmark::kMicrosecond)->Iterations(200);

// Twenty different line commands in a row on one text, as one script runs
// them: each rebuild after the first can write into the block the one
// before it released.
void BM_TwentyCommands(benchmark::State& state) {
  const Muestra& m = Texto10MB();
  const char* ultima = m.ultima_seccion.c_str();
  Reconstruye(state, [ultima](fichedit& f) {
    int16_t r = 1;
    r &= f.Substituye("dos", "WIN", 0);
    r &= f.Substituye("Printer", "Plotter", 1);
    r &= f.EliminaLinea("timeout", {});
    r &= f.EliminaLinea("obsolete", {.regla = alcance::kContiene});
    r &= f.ReemplazaLinea("himem", "Memory = extended",
                          {.regla = alcance::kContiene});
    r &= f.ReemplazaLinea("; note", "; remark", {});
    r &= f.InsertaLinea(lado::kAntes, "lpt1", "; printer port below",
                        {.regla = alcance::kContiene});
    r &= f.InsertaLinea(lado::kDespues, "com2", "; serial port above",
                        {.regla = alcance::kContiene});
    r &= f.InsertaLinea(lado::kAntes, "[", "; section",
                        {.repite = repeticion::kVecina});
    r &= f.InsertaLinea(lado::kDespues, "[", "added = 1",
                        {.repite = repeticion::kVecina});
    r &= f.EliminaLineaNumero(10);
    r &= f.InsertaAntesNumero(5, "; five");
    r &= f.InsertaDespuesNumero(7, "; seven");
    r &= f.InsertaAntesNumero(1, "; top");
    r &= f.InsertaDespuesFinal("; bottom");
    r &= f.InsertaValor("Section100", "Path1", "first");
    r &= f.InsertaValor(ultima, "Path1", "last");
    r &= f.EliminaClave("Section100", "Path1");
    r &= f.EliminaSeccion("Section100");
    r &= f.InsertaSeccion("Added");
    return r;
  });
}
BENCHMARK(BM_TwentyCommands)->Unit(benchmark::kMillisecond);

// The load and the save themselves, through memory.
// The same text with CR LF line ends, for the loads and saves that take
// the CRs out and put them back.
const std::string& Texto10MBCrlf() {
  static const std::string crlf = [] {
    std::string t;
    for (char c : Texto10MB().texto) {
      if (c == '\n') t += '\r';
      t += c;
    }
    return t;
  }();
  return crlf;
}

void MideCarga(benchmark::State& state, const std::string& bytes) {
  fichedit f;
  for (auto _ : state) {
    f.DescartaCambios();
    if (f.CargaMemoria(bytes.data(), static_cast<int64_t>(bytes.size())) != 1) {
      state.SkipWithError("CargaMemoria failed");
      break;
    }
  }
  Cuenta(state);
}

void MideGrabado(benchmark::State& state, const std::string& bytes) {
  fichedit f;
  if (f.CargaMemoria(bytes.data(), static_cast<int64_t>(bytes.size())) != 1)
    state.SkipWithError("CargaMemoria failed");
  std::string salida;
  for (auto _ : state) {
    salida.clear();
    if (f.GrabaMemoria(&salida) != 1) {
      state.SkipWithError("GrabaMemoria failed");
      break;
    }
  }
  Cuenta(state);
}

void BM_LoadFromMemory(benchmark::State& state) {
  MideCarga(state, Texto10MB().texto);
}
void BM_SaveToMemory(benchmark::State& state) {
  MideGrabado(state, Texto10MB().texto);
}
void BM_LoadCrlfFromMemory(benchmark::State& state) {
  MideCarga(state, Texto10MBCrlf());
}
void BM_SaveCrlfToMemory(benchmark::State& state) {
  MideGrabado(state, Texto10MBCrlf());
}
// The CR LF text as a UTF-16 little-endian file with its mark: the load
// decodes it and the save encodes it again.
const std::string& Texto10MBUtf16() {
  static const std::string ancho = [] {
    using platform::CodecUtf16;
    const std::string& t = Texto10MBCrlf();
    std::string r(size_t(CodecUtf16::HuecoCodificar(int64_t(t.size()))), '\0');
    CodecUtf16 c(CodecUtf16::Orden::kLittle);
    r.resize(size_t(c.Codifica(t.data(), int64_t(t.size()), r.data())));
    return "\xFF\xFE" + r;
  }();
  return ancho;
}
void BM_LoadUtf16FromMemory(benchmark::State& state) {
  MideCarga(state, Texto10MBUtf16());
}
void BM_SaveUtf16ToMemory(benchmark::State& state) {
  MideGrabado(state, Texto10MBUtf16());
}
BENCHMARK(BM_LoadFromMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveToMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadCrlfFromMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveCrlfToMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadUtf16FromMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveUtf16ToMemory)->Unit(benchmark::kMillisecond);

// UTF-16 decoding and encoding alone, over 100 MB of UTF-16: the INI text
// above repeated, once as it is (all ASCII) and once with every "e" made
// an "\xC3\xA9", so that most 16-unit blocks hold a character beyond ASCII.
// Bytes processed count the UTF-16 side.
struct TextoAncho {
  std::string utf8, utf16;
};

TextoAncho HazAncho(bool acentos) {
  using platform::CodecUtf16;
  TextoAncho t;
  while (true) {
    for (char c : Texto10MB().texto) {
      if (acentos && c == 'e') {
        t.utf8 += "\xC3\xA9";
      } else {
        t.utf8 += c;
      }
    }
    const int64_t unidades = int64_t(t.utf8.size());  // close enough
    if (2 * unidades >= 100'000'000) break;
  }
  CodecUtf16 c(CodecUtf16::Orden::kLittle);
  t.utf16.resize(size_t(CodecUtf16::HuecoCodificar(int64_t(t.utf8.size()))));
  t.utf16.resize(size_t(
      c.Codifica(t.utf8.data(), int64_t(t.utf8.size()), t.utf16.data())));
  return t;
}

const TextoAncho& Ancho(bool acentos) {
  static const TextoAncho ascii = HazAncho(false);
  static const TextoAncho mixto = HazAncho(true);
  return acentos ? mixto : ascii;
}

void BM_Utf16Decode(benchmark::State& state) {
  using platform::CodecUtf16;
  const TextoAncho& t = Ancho(state.range(0) != 0);
  std::string d(size_t(CodecUtf16::HuecoDecodificar(int64_t(t.utf16.size()))),
                '\0');
  for (auto _ : state) {
    CodecUtf16 c(CodecUtf16::Orden::kLittle);
    if (c.Decodifica(t.utf16.data(), int64_t(t.utf16.size()), d.data()) !=
        int64_t(t.utf8.size())) {
      state.SkipWithError("Decodifica failed");
      break;
    }
    benchmark::DoNotOptimize(d.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) *
                          int64_t(t.utf16.size()));
}

void BM_Utf16Encode(benchmark::State& state) {
  using platform::CodecUtf16;
  const TextoAncho& t = Ancho(state.range(0) != 0);
  std::string d(size_t(CodecUtf16::HuecoCodificar(int64_t(t.utf8.size()))),
                '\0');
  for (auto _ : state) {
    CodecUtf16 c(CodecUtf16::Orden::kLittle);
    if (c.Codifica(t.utf8.data(), int64_t(t.utf8.size()), d.data()) !=
            int64_t(t.utf16.size()) ||
        !c.Termina()) {
      state.SkipWithError("Codifica failed");
      break;
    }
    benchmark::DoNotOptimize(d.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) *
                          int64_t(t.utf16.size()));
}

// The floor both are judged against: a copy of the same 100 MB.
void BM_Utf16Copy(benchmark::State& state) {
  const TextoAncho& t = Ancho(false);
  std::string d(t.utf16.size(), '\0');
  for (auto _ : state) {
    std::memcpy(d.data(), t.utf16.data(), t.utf16.size());
    benchmark::DoNotOptimize(d.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) *
                          int64_t(t.utf16.size()));
}
BENCHMARK(BM_Utf16Copy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf16Decode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf16Encode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The diff of a save that changes one line in the middle of the 10 MB
// text (Arg 1), and of one that changes nothing (Arg 0): the common head
// and tail matched, the lines before the change counted.
void BM_DiffOneLine(benchmark::State& state) {
  const std::string& viejo = Texto10MB().texto;
  std::string nuevo = viejo;
  if (state.range(0) == 1) {
    const size_t mitad = nuevo.find("\n[", nuevo.size() / 2) + 1;
    nuevo.replace(mitad, nuevo.find('\n', mitad) - mitad, "[Renamed]");
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(DiferenciaUnificada("a.ini", viejo, nuevo));
  }
  Cuenta(state);
}
BENCHMARK(BM_DiffOneLine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
