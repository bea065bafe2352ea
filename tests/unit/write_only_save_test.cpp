// A save in place over a file the user may write but not read: its old
// bytes cannot be kept to be written back, so the room for the whole new
// text is reserved before the first byte is written, and without that room
// (or without knowing the new text's size) nothing is written at all.  A
// failure then leaves the file as it was, never new lines followed by old
// ones.  Root reads any file, so as root each case runs in a child process
// that has become the user nobody; the cases skip where that cannot be.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>

#include "edited_file/fichedit.h"
#include "platform/ficheros.h"
#include "platform/sistema.h"
#include "tests/unit/guion_prueba.h"
#include "tests/util/como_nadie.h"

namespace {

using platform::Llamada;

// `n` bytes of numbered lines beginning with `marca`, so that no stretch
// repeats another and a mix of two texts shows.
std::string Lineas(const std::string& marca, size_t n) {
  std::string t;
  t.reserve(n + 64);
  for (int i = 0; t.size() < n; ++i) {
    t += marca + " line " + std::to_string(i) + "\n";
  }
  return t;
}

class WriteOnlySave : public ::testing::Test {
 protected:
  // A 12 MB target of mode 0200, owned by whoever runs the case.
  void SetUp() override {
    viejo_ = Lineas("old", 12u << 20);
    ruta_ = dir_.Escribe("t.ini", viejo_);
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(dir_.Ruta().c_str(), kNadie, kNadie), 0);
      ASSERT_EQ(::chown(ruta_.c_str(), kNadie, kNadie), 0);
    }
    ASSERT_EQ(::chmod(ruta_.c_str(), 0200), 0);
  }
  void TearDown() override { ::chmod(ruta_.c_str(), 0600); }
  // The target's bytes, read by one who may.
  std::string Lee() {
    ::chmod(ruta_.c_str(), 0600);
    std::string s = dir_.Lee("t.ini");
    ::chmod(ruta_.c_str(), 0200);
    return s;
  }
  mode_t Modo() {
    struct stat st = {};
    ::stat(ruta_.c_str(), &st);
    return st.st_mode & 07777;
  }
  DirectorioPrueba dir_;
  std::string ruta_, viejo_;
};

// What a user sees: the save of a text larger than the file, which grows
// past the old end after the first 8 MiB stretch, on a full disk.
TEST_F(WriteOnlySave, AFullDiskFailsTheSaveWithNothingChanged) {
  const std::string nuevo = Lineas("new", 13u << 20);
  const std::string r = ComoNadie([&] {
    fichedit f;
    if (f.CargaMemoria(nuevo.data(), int64_t(nuevo.size())) != 1) {
      return std::string("(no memory)");
    }
    platform::FalloPlaneado fallo(Llamada::kReserva, 1);
    const int16_t hecho = f.GrabaFicheroComo(ruta_.c_str());
    return std::to_string(hecho) + " " + std::to_string(f.error.numero) +
           " writes " + std::to_string(platform::Llamadas(Llamada::kEscribe));
  });
  if (r == "(skip)") GTEST_SKIP() << "cannot run as the user nobody";
  EXPECT_EQ(r, "0 " + std::to_string(ENOSPC) + " writes 0");
  EXPECT_TRUE(Lee() == viejo_) << "the file was damaged";
  EXPECT_EQ(Modo(), 0200u);
  EXPECT_EQ(dir_.Nombres().size(), 1u);
}

TEST_F(WriteOnlySave, WithRoomTheNewTextIsWritten) {
  for (size_t n : {size_t(13) << 20, size_t(3) << 20, size_t(0)}) {
    const std::string nuevo = Lineas("new", n);
    const std::string r = ComoNadie([&] {
      fichedit f;
      if (f.CargaMemoria(nuevo.data(), int64_t(nuevo.size())) != 1) {
        return std::string("(no memory)");
      }
      return std::to_string(f.GrabaFicheroComo(ruta_.c_str()));
    });
    if (r == "(skip)") GTEST_SKIP() << "cannot run as the user nobody";
    EXPECT_EQ(r, "1") << n;
    EXPECT_TRUE(Lee() == nuevo) << n;
    EXPECT_EQ(Modo(), 0200u) << n;
  }
}

// A UTF-16 file's text that is no longer UTF-8 near its end is found
// before the first byte is written, not after the first megabytes.
TEST_F(WriteOnlySave, ATextThatCannotBeEncodedWritesNothing) {
  const std::string nuevo = Lineas("new", 3u << 20) + "bad \xFF\n";
  const std::string r = ComoNadie([&] {
    fichedit f;
    if (f.CargaMemoria(nuevo.data(), int64_t(nuevo.size())) != 1) {
      return std::string("(no memory)");
    }
    f.utf16 = true;  // as loaded from a UTF-16 file, then edited
    const int16_t hecho = f.GrabaFicheroComo(ruta_.c_str());
    return std::to_string(hecho) + " " + f.fallo;
  });
  if (r == "(skip)") GTEST_SKIP() << "cannot run as the user nobody";
  const auto linea = std::count(nuevo.begin(), nuevo.end(), '\n');
  EXPECT_EQ(r, "0 cannot be saved as UTF-16: line " + std::to_string(linea) +
                   " is not UTF-8");
  EXPECT_TRUE(Lee() == viejo_) << "the file was damaged";
}

// The Escritor itself, for a caller that cannot tell the size, and for a
// write that fails before its first byte lands.
TEST_F(WriteOnlySave, TheEscritorRefusesWhatItCouldNotUndo) {
  const std::string nuevo = Lineas("new", 13u << 20);
  struct Caso {
    const char* que;
    bool anuncia;
    Llamada falla;
    long en;  // 0: nothing fails
  } casos[] = {
      {"size not told", false, Llamada::kReserva, 0},
      {"full disk at the reservation", true, Llamada::kReserva, 1},
      {"full disk at the first write", true, Llamada::kEscribe, 1},
  };
  for (const Caso& c : casos) {
    const std::string r = ComoNadie([&] {
      platform::FalloPlaneado fallo(c.falla, c.en);
      platform::Escritor w;
      if (c.anuncia) w.Anuncia(int64_t(nuevo.size()));
      if (!w.Abre(ruta_)) return "refused: " + w.Error().Texto();
      w.Escribe(nuevo.data(), nuevo.size());
      return w.Termina() ? std::string("written")
                         : "failed: " + w.Error().Texto();
    });
    if (r == "(skip)") GTEST_SKIP() << "cannot run as the user nobody";
    EXPECT_NE(r, "written") << c.que;
    EXPECT_TRUE(Lee() == viejo_) << c.que << ": the file was damaged";
    EXPECT_EQ(Modo(), 0200u) << c.que;
  }
}

}  // namespace
