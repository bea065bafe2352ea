// What only Windows has, through the real varnek.exe beside this program:
// a save keeps the file's hidden and system marks and its creation time
// (where the file system keeps one); a
// read-only file is not overwritten; a target another program holds open
// is told as such, and the run goes on; the lock of another run is waited
// for and its limit kept; a name in the OEM code page of an old DOS script
// and the same name in UTF-8 name one file.  Built for Windows only and run
// under Wine by `make test-windows`.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

std::wstring Carpeta(const std::wstring& ruta) {
  return ruta.substr(0, ruta.find_last_of(L"\\/") + 1);
}

std::wstring Programa() {
  wchar_t w[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, w, MAX_PATH);
  return Carpeta(std::wstring(w, n)) + L"varnek.exe";
}

struct Corrida {
  DWORD estado = 0xFFFFFFFF;
  std::string salida;
  std::string error;
};

std::string LeeTodo(HANDLE h) {
  std::string s;
  char buf[4096];
  DWORD n;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) s.append(buf, n);
  return s;
}

// varnek.exe run in `dir` with the command line `argumentos`.
Corrida Corre(const std::wstring& dir, const std::wstring& argumentos) {
  Corrida c;
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
  HANDLE sale_r, sale_w, err_r, err_w;
  CreatePipe(&sale_r, &sale_w, &sa, 1 << 20);
  CreatePipe(&err_r, &err_w, &sa, 1 << 20);
  SetHandleInformation(sale_r, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_r, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = INVALID_HANDLE_VALUE;
  si.hStdOutput = sale_w;
  si.hStdError = err_w;
  PROCESS_INFORMATION pi = {};
  std::wstring linea = L"\"" + Programa() + L"\" " + argumentos;
  const bool lanzado = CreateProcessW(nullptr, linea.data(), nullptr, nullptr,
                                      TRUE, 0, nullptr, dir.c_str(), &si, &pi);
  CloseHandle(sale_w);
  CloseHandle(err_w);
  if (lanzado) {
    c.salida = LeeTodo(sale_r);
    c.error = LeeTodo(err_r);
    WaitForSingleObject(pi.hProcess, 60000);
    GetExitCodeProcess(pi.hProcess, &c.estado);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }
  CloseHandle(sale_r);
  CloseHandle(err_r);
  return c;
}

void Escribe(const std::wstring& ruta, const std::string& bytes) {
  HANDLE h = CreateFileW(ruta.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n;
  WriteFile(h, bytes.data(), DWORD(bytes.size()), &n, nullptr);
  CloseHandle(h);
}

std::string Lee(const std::wstring& ruta) {
  HANDLE h = CreateFileW(ruta.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "(missing)";
  std::string s = LeeTodo(h);
  CloseHandle(h);
  return s;
}

class Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t t[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, t);
    static int n = 0;
    dir_ = std::wstring(t) + L"varnek_windows_" +
           std::to_wstring(GetCurrentProcessId()) + L"_" +
           std::to_wstring(n++) + L"\\";
    CreateDirectoryW(dir_.c_str(), nullptr);
    ini_ = dir_ + L"a.ini";
    Escribe(ini_, "[s]\r\nk=1\r\n");
    Escribe(dir_ + L"script.vk",
            "LOAD \"a.ini\"\r\nSETKEY \"s\" \"k\" \"2\"\r\nSAVE\r\n");
  }
  void TearDown() override {
    WIN32_FIND_DATAW d;
    HANDLE h = FindFirstFileW((dir_ + L"*").c_str(), &d);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring f = dir_ + d.cFileName;
        SetFileAttributesW(f.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(f.c_str());
      } while (FindNextFileW(h, &d));
      FindClose(h);
    }
    RemoveDirectoryW(dir_.c_str());
  }
  std::wstring dir_, ini_;
};

TEST_F(Windows, ASaveKeepsTheHiddenAndSystemMarks) {
  const DWORD marcas = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  ASSERT_TRUE(SetFileAttributesW(ini_.c_str(), marcas));
  Corrida c = Corre(dir_, L"script.vk -o");
  EXPECT_EQ(c.estado, 0u) << c.error;
  EXPECT_EQ(c.error, "");
  EXPECT_EQ(Lee(ini_), "[s]\r\nk=2\r\n");
  EXPECT_EQ(GetFileAttributesW(ini_.c_str()) & marcas, marcas);
}

TEST_F(Windows, ASaveKeepsTheCreationTime) {
  const FILETIME creado = {0x12345670, 0x01D00000};  // in 2014
  HANDLE h = CreateFileW(ini_.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  SetFileTime(h, &creado, nullptr, nullptr);
  CloseHandle(h);
  auto creacion = [this] {
    WIN32_FILE_ATTRIBUTE_DATA a = {};
    GetFileAttributesExW(ini_.c_str(), GetFileExInfoStandard, &a);
    return uint64_t(a.ftCreationTime.dwHighDateTime) << 32 |
           a.ftCreationTime.dwLowDateTime;
  };
  const uint64_t esperado =
      uint64_t(creado.dwHighDateTime) << 32 | creado.dwLowDateTime;
  if (creacion() != esperado) {
    GTEST_SKIP() << "this file system keeps no creation time (Wine on Linux)";
  }
  Corrida c = Corre(dir_, L"script.vk -o");
  EXPECT_EQ(c.error, "");
  EXPECT_EQ(Lee(ini_), "[s]\r\nk=2\r\n");
  EXPECT_EQ(creacion(), esperado);
}

TEST_F(Windows, AReadOnlyFileIsNotOverwritten) {
  ASSERT_TRUE(SetFileAttributesW(ini_.c_str(), FILE_ATTRIBUTE_READONLY));
  HANDLE h = CreateFileW(ini_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    GTEST_SKIP() << "this user may write a read-only file (root under Wine)";
  }
  Corrida c = Corre(dir_, L"script.vk -o");
  EXPECT_NE(c.error.find("SAVE a.ini"), std::string::npos) << c.error;
  EXPECT_EQ(Lee(ini_), "[s]\r\nk=1\r\n");
  EXPECT_TRUE(GetFileAttributesW(ini_.c_str()) & FILE_ATTRIBUTE_READONLY);
}

TEST_F(Windows, ATargetHeldOpenIsToldAsSuch) {
  // Another program reads the file and lets nobody write, rename or
  // remove it meanwhile.
  HANDLE otro = CreateFileW(ini_.c_str(), GENERIC_READ, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(otro, INVALID_HANDLE_VALUE);
  Escribe(dir_ + L"script.vk",
          "LOAD \"a.ini\"\r\nSETKEY \"s\" \"k\" \"2\"\r\nSAVE\r\n"
          "PRINT \"went on\"\r\n");
  Corrida c = Corre(dir_, L"script.vk -o");
  CloseHandle(otro);
  EXPECT_NE(c.error.find("another program holds it open"), std::string::npos)
      << c.error;
  EXPECT_EQ(c.salida, "went on\n");
  EXPECT_EQ(Lee(ini_), "[s]\r\nk=1\r\n");
}

TEST_F(Windows, TheLockOfAnotherRunIsWaitedForUpToItsLimit) {
  // The lock a run takes on a loaded file: the byte at 0x7FFFFFFF00000000.
  HANDLE otro =
      CreateFileW(ini_.c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(otro, INVALID_HANDLE_VALUE);
  OVERLAPPED o = {};
  o.OffsetHigh = 0x7FFFFFFF;
  ASSERT_TRUE(LockFileEx(otro, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &o));
  Corrida c = Corre(dir_, L"script.vk -o --lock-timeout 1");
  EXPECT_NE(c.error.find("locked by another process"), std::string::npos)
      << c.error;
  EXPECT_EQ(Lee(ini_), "[s]\r\nk=1\r\n");
  // Windows replaces no file another program holds open: the other
  // program lets go of it, and the next run saves.
  UnlockFileEx(otro, 0, 1, 0, &o);
  CloseHandle(otro);
  c = Corre(dir_, L"script.vk -o --lock-timeout 1");
  EXPECT_EQ(c.error, "");
  EXPECT_EQ(Lee(ini_), "[s]\r\nk=2\r\n");
}

TEST_F(Windows, OemAndUtf8NamesNameOneFile) {
  const std::wstring nombre = L"caf\u00e9.ini";
  char oem[16];
  BOOL perdido = FALSE;
  const int n = WideCharToMultiByte(CP_OEMCP, 0, nombre.c_str(), -1, oem,
                                    sizeof oem, nullptr, &perdido);
  if (n == 0 || perdido || std::string(oem) == "caf\xc3\xa9.ini") {
    GTEST_SKIP() << "the OEM code page has no single byte for e-acute";
  }
  Escribe(dir_ + nombre, "[s]\r\nk=1\r\n");
  Escribe(dir_ + L"script.vk",
          std::string("LOAD \"") + oem +
              "\"\r\nSETKEY \"s\" \"k\" \"2\"\r\n"
              "SAVE\r\nLOAD \"caf\xc3\xa9.ini\"\r\nSETKEY \"s\" \"j\" \"3\"\r\n"
              "SAVE\r\n");
  Corrida c = Corre(dir_, L"script.vk -o");
  EXPECT_EQ(c.error, "");
  EXPECT_EQ(Lee(dir_ + nombre), "[s]\r\nk=2\r\nj=3\r\n");
}

}  // namespace
