/*
 * Drives BinaryFile and its free read and write helpers against real files in a TempDir. Expected
 * bytes are spelled out by hand and compared with the raw file, so a mistake shared by a writer
 * and its reader cannot cancel out. Files made here are closed before another reader looks at
 * them. Damaged input is written directly as bytes and must be refused without changing the
 * caller's output.
 */
#include "core/util/BinaryFile.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace {

// Takes int values because 0xFE does not fit a signed char in a braced list. Appending one char at
// a time keeps zero bytes, where a string literal passed as a C string would end at the first one.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

}  // namespace

TEST(BinaryFile, FieldsRoundTripLittleEndianAtPositions) {
  TempDir dir;
  const std::string path = dir.File("fields.bin");
  {
    BinaryFile f;
    ASSERT_TRUE(f.Open(path, BinaryFile::Mode::Create));
    WriteInt(-2, f);
    WriteDouble(1.0, f);
    WriteCountedString("abc", f);
    std::uint64_t pos = 100;
    const char tail[] = "XYZ";
    // The fields before this end at 4 + 8 + (4 + 3) = 19, so writing at 100 leaves a gap and makes
    // the file 103 bytes long. The position is passed by reference and moves on by the 3 bytes
    // written.
    WriteAtPosition(f, pos, 3, tail);
    EXPECT_EQ(pos, 103u);
    f.Close();
  }
  const std::string raw = TempDir::Read(path);
  ASSERT_EQ(raw.size(), 103u);
  EXPECT_EQ(raw.substr(0, 4), Bytes({0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(raw.substr(4, 8), Bytes({0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
  EXPECT_EQ(raw.substr(12, 7), Bytes({3, 0, 0, 0}) + "abc");

  BinaryFile f;
  ASSERT_TRUE(f.Open(path, BinaryFile::Mode::Read));
  std::int32_t i = 0;
  double d = 0;
  std::string s;
  EXPECT_TRUE(ReadInt(i, f));
  EXPECT_TRUE(ReadDouble(d, f));
  EXPECT_TRUE(ReadCountedString(s, f));
  EXPECT_EQ(i, -2);
  EXPECT_EQ(d, 1.0);
  EXPECT_EQ(s, "abc");
  char buf[4] = {};
  std::uint64_t pos = 101;
  EXPECT_FALSE(ReadAtPosition(f, pos, 3, buf)) << "two bytes are left";
  EXPECT_EQ(pos, 101u) << "a short read leaves the position";
  EXPECT_TRUE(ReadAtPosition(f, pos, 2, buf));
  EXPECT_EQ(pos, 103u);
  // The count does not fit in 32 bits, where it would turn into 0, and it far exceeds buf. The
  // call has to fail before it copies anything.
  EXPECT_FALSE(ReadAtPosition(f, pos, 1ULL << 32, buf));
}

TEST(BinaryFile, CountedStringsNeverTrustTheirLength) {
  TempDir dir;
  struct Case {
    std::string bytes;
    bool ok;
    std::string text;
  } cases[] = {
      {Bytes({0xFB, 0xFF, 0xFF, 0xFF}), true, ""},            // length -5 is the empty text
      {Bytes({0, 0, 0, 0}) + "zz", true, ""},                 // length 0
      {Bytes({2, 0, 0, 0}) + "ab", true, "ab"},
      {Bytes({3, 0, 0, 0}) + "ab", false, ""},                // one byte short
      {Bytes({0xFF, 0xFF, 0xFF, 0x7F}) + "ab", false, ""},    // 2 GB claimed: fails without allocating
      {Bytes({1, 0}), false, ""},                             // the length itself is cut
  };
  for (const auto& c : cases) {
    BinaryFile f;
    ASSERT_TRUE(f.Open(dir.Write("s.bin", c.bytes), BinaryFile::Mode::Read));
    std::string text = "unchanged";
    std::uint64_t pos = 0;
    EXPECT_EQ(ReadCountedStringAndAdvance(pos, text, f), c.ok);
    if (c.ok) {
      EXPECT_EQ(text, c.text);
      // The position moves past the 4-byte length and the text. For length -5 it ends at 4, so a
      // negative length does not move it backwards.
      EXPECT_EQ(pos, c.text.size() + 4);
    } else {
      EXPECT_EQ(text, "unchanged");
    }
  }
}

TEST(BinaryFile, BufferedReadsAndWritesAcrossLargePositions) {
  TempDir dir;
  const std::string path = dir.File("big.bin");
  BinaryFile f;
  ASSERT_TRUE(f.Open(path, BinaryFile::Mode::Create));
  std::vector<std::int32_t> values(100000);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::int32_t>(i * 7);
  for (auto v : values) WriteInt(v, f);
  // Writing back into the middle after a seek, then reading around it.
  f.Seek(4 * 5000);
  // Overwrites value 5000 in place, so the length stays 100000 * 4 = 400000.
  WriteInt(-1, f);
  f.Seek(4 * 4999);
  std::int32_t a = 0, b = 0, c = 0;
  EXPECT_TRUE(ReadInt(a, f));
  EXPECT_TRUE(ReadInt(b, f));
  EXPECT_TRUE(ReadInt(c, f));
  EXPECT_EQ(a, 4999 * 7);
  EXPECT_EQ(b, -1);
  EXPECT_EQ(c, 5001 * 7);
  EXPECT_EQ(f.GetLength(), 400000u);
  std::vector<std::int32_t> back(values.size());
  f.Seek(0);
  EXPECT_TRUE(ReadBytes(f, back.size() * 4, back.data()));
  values[5000] = -1;
  EXPECT_EQ(back, values);
  f.Close();
}

TEST(BinaryFile, FailedWritesThrowInsteadOfReportingSuccess) {
  TempDir dir;
  BinaryFile f;
  ASSERT_TRUE(f.Open(dir.File("fail.bin"), BinaryFile::Mode::Create));
  // The limit is static, not tied to f, so it has to be lifted with -1 before other files are
  // written. Write and Close are both inside the expectation because a buffered failure may
  // surface at either.
  BinaryFile::FailWritesAfter(10);
  std::string block(100, 'x');
  EXPECT_THROW(
      {
        f.Write(block);
        f.Close();
      },
      FileException);
  BinaryFile::FailWritesAfter(-1);
  EXPECT_FALSE(f.Open(dir.File("missing/none.bin"), BinaryFile::Mode::Read));
  EXPECT_FALSE(FileExists(dir.File("none")));
  EXPECT_TRUE(FileExists(dir.Path()));
}

TEST(BinaryFile, TextFields) {
  TempDir dir;
  const std::string path = dir.File("t.txt");
  BinaryFile f;
  ASSERT_TRUE(f.Open(path, BinaryFile::Mode::Create));
  // The whole line is compared, so the spaces between the fields are part of the format. 1234567
  // is cut to five digits, 1.2346e+006.
  WriteIntText(12, f);
  WriteDoubleText(0.05, f);
  WriteShortDoubleText(1234567, f);
  WriteCString("x", f);
  WriteCrLf(f);
  f.Close();
  EXPECT_EQ(TempDir::Read(path), "12  5.e-002 1.2346e+006  x\r\n");
}
