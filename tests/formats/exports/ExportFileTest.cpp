// The export file: written beside the target and renamed over it, so that a
// failed or refused export leaves an existing file as it was.
#include "formats/exports/ExportFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/TempDir.h"

namespace {

// Counts the entries directly inside the folder, without descending into subfolders. A result of 1
// after an export therefore means that the target is there alone.
int FilesIn(const std::string& folder) {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

class ExportFileTest : public ::testing::Test {
 protected:
  // The write limit is static in BinaryFile and would outlive the test that sets it. Resetting it
  // here also covers a test that leaves early through a failed ASSERT.
  void TearDown() override { BinaryFile::FailWritesAfter(-1); }
  TempDir dir;
};

TEST_F(ExportFileTest, ReplacesTheTargetOnlyAtTheEnd) {
  const std::string target = dir.Write("out.dat", "old contents");
  ::chmod(target.c_str(), 0640);
  const ExportFileResult result = WriteExportFile(target, [&](ExportFile& file) {
    file.WriteText("new ");
    EXPECT_EQ(TempDir::Read(target), "old contents") << "the target is untouched while the export runs";
    // The low byte goes first, so 0x64636261 becomes the bytes 61 62 63 64, which read "abcd".
    file.WriteLE<std::int32_t>(0x64636261);
    // Bytes already written can still be patched before the export ends: the "n" at offset 0 turns
    // into "N", giving "New abcd".
    file.File().Seek(0);
    file.File().Write("N", 1);
    return ExportEnd::Complete;
  });
  EXPECT_EQ(result.status, ExportFileResult::Status::Written);
  EXPECT_EQ(TempDir::Read(target), "New abcd");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "a replaced file keeps its permissions";
  EXPECT_EQ(FilesIn(dir.Path()), 1) << "no temporary file is left";
}

// A write that fails half-way (a full disk) keeps every byte of the old file.
TEST_F(ExportFileTest, AFailedWriteKeepsTheOldFile) {
  std::string old(5000, '\0');
  // The cast keeps i * 7 modulo 256, so the old contents run through all byte values, zero
  // included, and the comparison below has to be binary.
  for (std::size_t i = 0; i < old.size(); ++i) old[i] = static_cast<char>(i * 7);
  const std::string target = dir.Write("keep.dat", old);
  // The limit of 3 MiB falls in the middle of the 6 MiB written below. The writer itself never
  // asks for a failure, so the status has to come from the write error.
  BinaryFile::FailWritesAfter(3 << 20);
  const ExportFileResult result = WriteExportFile(target, [&](ExportFile& file) {
    const std::string block(1 << 20, 'x');
    for (int i = 0; i < 6; ++i) file.WriteText(block);
    return ExportEnd::Complete;
  });
  EXPECT_EQ(result.status, ExportFileResult::Status::Failed);
  EXPECT_NE(result.message.find("keep.dat"), std::string::npos) << result.message;
  EXPECT_NE(result.message.find("left as it was"), std::string::npos) << result.message;
  EXPECT_EQ(TempDir::Read(target), old);
  EXPECT_EQ(FilesIn(dir.Path()), 1);
}

// Both writers leave partial output, and only the returned ExportEnd decides its fate: Refused
// drops it, Stopped still replaces the target. Kept() is true for a stopped export as well as for
// a complete one.
TEST_F(ExportFileTest, RefusedAndStoppedWriters) {
  const std::string target = dir.Write("t.dat", "before");
  ExportFileResult result = WriteExportFile(target, [](ExportFile& file) {
    file.WriteText("half");
    return ExportEnd::Refused;
  });
  EXPECT_EQ(result.status, ExportFileResult::Status::Refused);
  EXPECT_EQ(TempDir::Read(target), "before");
  result = WriteExportFile(target, [](ExportFile& file) {
    file.WriteText("part");
    return ExportEnd::Stopped;
  });
  EXPECT_EQ(result.status, ExportFileResult::Status::Stopped);
  EXPECT_TRUE(result.Kept());
  EXPECT_EQ(TempDir::Read(target), "part") << "what was written before STOP stays";
  EXPECT_EQ(FilesIn(dir.Path()), 1);
}

// The writer would report Complete, but no file can be created beside a target whose folder is
// missing, so the export has to fail by itself.
TEST_F(ExportFileTest, AFolderThatDoesNotExistIsReported) {
  const ExportFileResult result =
      WriteExportFile(dir.File("no/such/folder/x.dat"), [](ExportFile&) { return ExportEnd::Complete; });
  EXPECT_EQ(result.status, ExportFileResult::Status::Failed);
  EXPECT_NE(result.message.find("Could not create"), std::string::npos) << result.message;
}

TEST_F(ExportFileTest, LargeWritesAndSize) {
  const std::string target = dir.File("big.dat");
  // The odd length, 1048593 bytes, and the single byte written before it keep the large block off
  // round offsets. Size() has to count all three writes while the export is still running, here
  // 1048595.
  const std::string big((1 << 20) + 17, 'b');
  const ExportFileResult result = WriteExportFile(target, [&](ExportFile& file) {
    file.WriteText("a");
    file.WriteText(big);
    file.WriteText("c");
    EXPECT_EQ(file.Size(), big.size() + 2);
    return ExportEnd::Complete;
  });
  ASSERT_TRUE(result.Kept());
  EXPECT_EQ(TempDir::Read(target), "a" + big + "c");
}

}  // namespace
