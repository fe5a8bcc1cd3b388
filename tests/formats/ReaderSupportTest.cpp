// Byte swaps, single fields at file offsets in the detected byte order, and
// the work buffers of the older readers.
#include "formats/ReaderSupport.h"

#include <gtest/gtest.h>

#include <cstring>

#include "formats/FileTypes.h"
#include "support/TempDir.h"

namespace {

class SwapFlag {
 public:
  explicit SwapFlag(int value) : saved_(SwapBytesFlag()) { SwapBytesFlag() = value; }
  ~SwapFlag() { SwapBytesFlag() = saved_; }

 private:
  int saved_;
};

}  // namespace

TEST(ReaderSupport, ByteSwaps) {
  EXPECT_EQ(ByteSwapShort(0x0102), 0x0201);
  unsigned char bigEndianOne[8] = {0x3F, 0xF0, 0, 0, 0, 0, 0, 0};
  ReverseEightBytes(bigEndianOne);
  double v = 0;
  std::memcpy(&v, bigEndianOne, 8);
  EXPECT_EQ(v, 1.0);
}

TEST(ReaderSupport, FieldsFollowTheSwapFlag) {
  TempDir dir;
  std::string bytes(32, '\0');
  const std::int32_t i = 0x01020304;
  const std::int16_t s = 0x0506;
  const double d = 2.5;
  const float f = -1.5f;
  std::memcpy(bytes.data() + 0, &i, 4);
  std::memcpy(bytes.data() + 4, &s, 2);
  std::memcpy(bytes.data() + 8, &d, 8);
  std::memcpy(bytes.data() + 16, &f, 4);
  bytes[20] = '\x7F';
  BinaryFile file;
  ASSERT_TRUE(file.Open(dir.Write("f.bin", bytes), BinaryFile::Mode::Read));
  {
    SwapFlag flag(0);
    EXPECT_EQ(GetIntAt(0, file), i);
    EXPECT_EQ(GetShortAt(4, file), s);
    EXPECT_EQ(GetDoubleAt(8, file), d);
    EXPECT_EQ(GetByteAt(20, file), 0x7F);
  }
  {
    SwapFlag flag(1);
    EXPECT_EQ(GetIntAt(0, file), 0x04030201);
    EXPECT_EQ(GetShortAt(4, file), 0x0605);
    double swapped = d;
    ReverseEightBytes(&swapped);
    EXPECT_EQ(GetDoubleAt(8, file), swapped);
    EXPECT_EQ(GetByteAt(20, file), 0x7F);
    float g = 0;
    ASSERT_TRUE(GetFloatAt(16, g, file));
    EXPECT_EQ(g, f) << "floats are never swapped";
  }
  // Short reads: 0 for the plain fields, false for the float.
  EXPECT_EQ(GetIntAt(30, file), 0);
  EXPECT_EQ(GetDoubleAt(28, file), 0.0);
  EXPECT_EQ(GetByteAt(32, file), 0);
  float g = 7;
  EXPECT_FALSE(GetFloatAt(30, g, file));
}

TEST(ReaderSupport, WorkBuffers) {
  ReaderWorkBuffers& b = WorkBuffers();
  EXPECT_EQ(b.macSweepRecords.Allocate(5), 1);
  ASSERT_EQ(b.macSweepRecords.Count(), 5u);
  EXPECT_EQ(decltype(b.macSweepRecords)::kRecordSize, 192u);
  EXPECT_EQ(b.macSweepRecords.At(4)[191], 0);
  EXPECT_EQ(b.macSweepRecords.At(5), nullptr);
  EXPECT_EQ(b.macSweepRecords.Allocate(-1), 0);
  EXPECT_EQ(b.macSweepRecords.Count(), 0u);
  EXPECT_EQ(b.atariAcqRecords.Allocate(1LL << 60), 0) << "an impossible count fails";
  EXPECT_EQ(b.atariEntryTable.Allocate(0), 1);
  b.pulsedStimRecords.Allocate(3);
  b.FreeAll();
  EXPECT_EQ(b.pulsedStimRecords.Count(), 0u);
}
