/*
 * Checks the output channel clsalida, which prints to a console until FicheroLog opens a log and
 * from then on writes stamped lines there, while progress dots keep going to the console. The
 * fixture puts a temporary file in place of the console so that its content can be read back. The
 * tests call Cierra before they read a log, and many compare sizes, since the stamp has a fixed
 * width but a changing value.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "output/clsalida.h"
#include "tests/util/directorio_prueba.h"

namespace {

// Binary mode keeps the bytes as they are; a file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A channel whose console is a temporary file, and a scratch log path.
class Output : public ::testing::Test {
 protected:
  void SetUp() override { sal.consola = std::tmpfile(); }
  void TearDown() override { std::fclose(sal.consola); }
  std::string Console() {
    std::fflush(sal.consola);
    std::rewind(sal.consola);
    std::string s;
    for (int c; (c = std::fgetc(sal.consola)) != EOF;) s += char(c);
    return s;
  }
  std::string Log(const char* n) { return dir.Ruta(std::string(n) + ".log"); }
  // Members are destroyed in reverse order, so sal goes before the folder that holds its logs.
  DirectorioPrueba dir{"varnek_out"};
  clsalida sal;
};

// Date, blank and time take 19 characters and the blank after them makes 20; the group captures
// the text.
const std::regex kStampedLine(
    "[0-3][0-9]/[01][0-9]/[0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-6][0-9] (.*)");

TEST_F(Output, ConsoleLineEndsARowOfDots) {
  sal.PonePunto();
  sal.PonePunto();
  sal.Print("hello");
  sal.Print("again");
  EXPECT_EQ(Console(), "..\nhello\nagain\n");
}

TEST_F(Output, TextIsWrittenUnchangedAndWhole) {
  // Long enough to show a text cut by a small fixed buffer.
  std::string longer(600, 'x');
  sal.Print("100% %s %d");
  sal.Print(longer.c_str());
  EXPECT_EQ(Console(), "100% %s %d\n" + longer + "\n");
}

TEST_F(Output, LogLinesCarryTheStampAndDotsStayOnConsole) {
  ASSERT_EQ(sal.FicheroLog(Log("a").c_str(), 0), 1);
  EXPECT_EQ(sal.modo, 2);
  sal.PonePunto();
  sal.Print("first");
  sal.PonePunto();
  sal.Print("");
  sal.Cierra();
  EXPECT_EQ(Console(), "..");
  std::string log = ReadFile(Log("a"));
  std::smatch m;
  size_t nl = log.find('\n');
  // l1 loses its line end and l2 keeps it: 20 + 5 for "first", 20 + 1 for the empty text.
  std::string l1 = log.substr(0, nl), l2 = log.substr(nl + 1);
  ASSERT_TRUE(std::regex_match(l1, m, kStampedLine)) << log;
  EXPECT_EQ(m[1], "first");
  EXPECT_EQ(l1.size(), 20u + 5u);
  EXPECT_EQ(l2.size(), 21u) << "an empty text leaves the stamp with its blank";
  EXPECT_EQ(l2.back(), '\n');
  EXPECT_EQ(l2[19], ' ');
}

TEST_F(Output, AppendKeepsEarlierLinesWriteEmpties) {
  { std::ofstream(Log("a")) << "old\n"; }
  { std::ofstream(Log("b")) << "old\n"; }
  clsalida other;
  ASSERT_EQ(sal.FicheroLog(Log("a").c_str(), 1), 1);
  ASSERT_EQ(other.FicheroLog(Log("b").c_str(), 0), 1);
  sal.Print("new");
  other.Print("new");
  sal.Cierra();
  other.Cierra();
  EXPECT_EQ(ReadFile(Log("a")).substr(0, 4), "old\n");
  // The old line's 4 bytes, then 20 of stamp, 3 of "new" and a line end.
  EXPECT_EQ(ReadFile(Log("a")).size(), 4u + 24u);
  EXPECT_EQ(ReadFile(Log("b")).size(), 24u);
}

TEST_F(Output, SecondLogTakesTheLinesFirstStaysEmpty) {
  ASSERT_EQ(sal.FicheroLog(Log("a").c_str(), 0), 1);
  ASSERT_EQ(sal.FicheroLog(Log("b").c_str(), 1), 1);
  sal.Print("line");
  sal.Cierra();
  EXPECT_EQ(ReadFile(Log("a")), "");
  EXPECT_EQ(ReadFile(Log("b")).size(), 25u);
}

TEST_F(Output, FailedLogOpenChangesNothing) {
  EXPECT_EQ(sal.FicheroLog("", 0), 0);
  EXPECT_EQ(sal.FicheroLog("/nonexistent-dir/x.log", 1), 0);
  EXPECT_EQ(sal.modo, 1);
  sal.Print("to console");
  EXPECT_EQ(Console(), "to console\n");
  // After a successful open, a failing one keeps the earlier file.
  ASSERT_EQ(sal.FicheroLog(Log("a").c_str(), 0), 1);
  // modo 1 above means no log was open; here one is, and it must survive the failure to take "to
  // log": 20 + 6 + 1 = 27 bytes.
  EXPECT_EQ(sal.FicheroLog("/nonexistent-dir/x.log", 0), 0);
  sal.Print("to log");
  sal.Cierra();
  EXPECT_EQ(ReadFile(Log("a")).size(), 27u);
}

}  // namespace
