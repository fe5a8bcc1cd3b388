// The vud-dump tool on the generated sample recording and on broken copies.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "core/recording/AnalysisFile.h"
#include "formats/RecordingDump.h"
#include "support/TempDir.h"

namespace {

const std::string kTool = VUD_BINARY_DIR "/tools/vud-dump/vud-dump";
const std::string kSample = VUD_BINARY_DIR "/tools/make-sample/sample.dat";

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Wraps a word for the POSIX shell. Inside single quotes nothing is special but the quote itself,
// so each one closes the string, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The arguments reach the shell as they stand, so one string can hold several options; callers
// must pass paths through Quoted themselves. Each run overwrites the same two files in dir, which
// is why their text is copied into the result before returning.
ToolRun RunTool(const std::string& arguments, const TempDir& dir) {
  const std::string out = dir.File("out.txt");
  const std::string err = dir.File("err.txt");
  const std::string command = Quoted(kTool) + " " + arguments + " >" + Quoted(out) + " 2>" + Quoted(err);
  const int raw = std::system(command.c_str());
  ToolRun run;
  // std::system gives a wait status, not an exit code. Without a normal exit the result is -1,
  // which no test here expects.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = TempDir::Read(out);
  run.err = TempDir::Read(err);
  return run;
}

class DumpToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so a missing binary is reported
    // once and not as a wrong exit status.
    ASSERT_TRUE(std::filesystem::exists(kTool)) << "vud-dump not built: " << kTool;
    ASSERT_TRUE(std::filesystem::exists(kSample)) << "sample recording not generated: " << kSample;
  }
  TempDir dir;
};

TEST_F(DumpToolTest, PrintsTheSeriesAndEntriesOfTheSample) {
  const ToolRun run = RunTool(Quoted(kSample), dir);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  Recording expected;
  BinaryFile file;
  ASSERT_TRUE(file.Open(kSample, BinaryFile::Mode::Read));
  ASSERT_TRUE(ReadAnalysisFile(file, expected).ok);
  EXPECT_EQ(run.out, DumpRecording(expected));
  // rfind with position 0 can match only at the very start, so this is a prefix test.
  EXPECT_EQ(run.out.rfind("format 0\nseries 0 first 0 entries ", 0), 0u) << run.out.substr(0, 200);
  EXPECT_NE(run.out.find("\nentry 19 channel 0 points "), std::string::npos);
}

TEST_F(DumpToolTest, SettingsFieldsByName) {
  // With the leak subtraction switch off nothing changes in what the file holds.
  const ToolRun plain = RunTool(Quoted(kSample), dir);
  // To the shell Cursor[2]=0.5 is a file name pattern; it arrives unchanged because no file
  // matches it.
  const ToolRun set = RunTool("-s LeakSubtract=0 -s Cursor[2]=0.5 " + Quoted(kSample), dir);
  EXPECT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(set.out, plain.out);
  const ToolRun unknown = RunTool("-s NoSuchField=1 " + Quoted(kSample), dir);
  // Status 2 stands for a bad command line, 1 for a file that cannot be read.
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("NoSuchField"), std::string::npos);
  EXPECT_EQ(unknown.out, "");
}

TEST_F(DumpToolTest, HelpPrintsTheUsage) {
  for (const char* option : {"--help", "-h"}) {
    const ToolRun run = RunTool(option, dir);
    EXPECT_EQ(run.status, 0) << option;
    EXPECT_EQ(run.out.rfind("usage: vud-dump [-s FIELD=VALUE]... FILE\n", 0), 0u) << option << ": " << run.out;
    EXPECT_NE(run.out.find("--help"), std::string::npos);
    EXPECT_EQ(run.err, "") << "no file named " << option << " was opened";
  }
  const ToolRun none = RunTool("", dir);
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.err.rfind("usage: vud-dump", 0), 0u) << none.err;
}

TEST_F(DumpToolTest, BrokenCopiesExitWithAMessage) {
  const std::string bytes = TempDir::Read(kSample);
  // Above 1000 bytes, the cuts at 700 and 64 are sure to shorten the file.
  ASSERT_GT(bytes.size(), 1000u);
  for (const std::size_t cut : {bytes.size() - 1, bytes.size() / 2, std::size_t{700}, std::size_t{64}, std::size_t{0}}) {
    const std::string path = dir.Write("cut.dat", bytes.substr(0, cut));
    const ToolRun run = RunTool(Quoted(path), dir);
    EXPECT_EQ(run.status, 1) << cut << "\n" << run.err;
    // One message: its first line names the file and why, what the reader
    // met follows on a line of its own.
    const std::string first = run.err.substr(0, run.err.find('\n'));
    EXPECT_NE(first.find("\"cut.dat\""), std::string::npos) << cut << "\n" << run.err;
    EXPECT_TRUE(first.rfind("ERROR: ", 0) == 0 || first.rfind("Vud: ", 0) == 0) << cut << "\n" << run.err;
    EXPECT_LE(std::count(run.err.begin(), run.err.end(), '\n'), 2) << cut << "\n" << run.err;
    // AddressSanitizer also exits with 1 by default, so the status check alone could take its
    // report for an orderly refusal.
    EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  const ToolRun missing = RunTool(Quoted(dir.File("absent.dat")), dir);
  EXPECT_EQ(missing.status, 1);
  EXPECT_FALSE(missing.err.empty());
}

}  // namespace
