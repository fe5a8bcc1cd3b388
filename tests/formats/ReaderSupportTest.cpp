// Byte swaps, single fields at file offsets in the detected byte order, the
// work buffers of the older readers, and the notice of a fault many sweeps share.
#include "formats/ReaderSupport.h"

#include <gtest/gtest.h>

#include <cstring>

#include "formats/FileTypes.h"
#include "platform/scripted/ScriptedBackend.h"
#include "support/TempDir.h"

namespace {

// Puts a byte order in force for one scope. SwapBytesFlag() hands out a reference to state the
// readers share, so the destructor restores the saved value; without that, an ASSERT that leaves a
// test early would pass its byte order on to the tests after it.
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
  // 1.0 is 0x3FF0000000000000 as a double; reversed, its bytes have the order a little-endian host
  // keeps in memory.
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
    // The expected value comes from the routine the test above checks on its own. Reversed, the
    // bytes of 2.5 (0x4004000000000000) read as 0x0440, a tiny number and not a NaN, so comparing
    // for equality works.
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
  // The file has 32 bytes: at 28 only four of the eight a double needs are left, and 32 is the
  // first offset past the end.
  EXPECT_EQ(GetDoubleAt(28, file), 0.0);
  EXPECT_EQ(GetByteAt(32, file), 0);
  float g = 7;
  EXPECT_FALSE(GetFloatAt(30, g, file));
}

TEST(ReaderSupport, WorkBuffers) {
  // A reference to buffers that outlive the test, hence the FreeAll() at its end.
  ReaderWorkBuffers& b = WorkBuffers();
  EXPECT_EQ(b.macSweepRecords.Allocate(5), 1);
  ASSERT_EQ(b.macSweepRecords.Count(), 5u);
  EXPECT_EQ(decltype(b.macSweepRecords)::kRecordSize, 192u);
  // The last byte of the last record, byte 959 of 5 * 192 = 960: the records come zeroed over
  // their whole length.
  EXPECT_EQ(b.macSweepRecords.At(4)[191], 0);
  EXPECT_EQ(b.macSweepRecords.At(5), nullptr);
  // A failed Allocate also drops the five records held before, so a stale count cannot outlive it.
  EXPECT_EQ(b.macSweepRecords.Allocate(-1), 0);
  EXPECT_EQ(b.macSweepRecords.Count(), 0u);
  EXPECT_EQ(b.atariAcqRecords.Allocate(1LL << 60), 0) << "an impossible count fails";
  // Zero records is a valid request and succeeds, unlike the negative count above.
  EXPECT_EQ(b.atariEntryTable.Allocate(0), 1);
  b.pulsedStimRecords.Allocate(3);
  b.FreeAll();
  EXPECT_EQ(b.pulsedStimRecords.Count(), 0u);
}

// A fault met in many sweeps is one alert: the count, the series it touched
// (the first three by number) and what was done.
TEST(ReaderSupport, SweepNoticeSaysOnceHowManySweepsOfWhichSeries) {
  // Series are numbered from 0 in the input and from 1 in the text. A repeated number counts as a
  // sweep but not as another series: {0, 1, 2, 3, 3, 9, 12} is 7 sweeps of 6 series, three named
  // and "3 more".
  struct Case {
    std::vector<int> series;  // of each sweep, in the file's order
    const char* text;
  } cases[] = {
      {{}, ""},
      {{0}, "Fault in 1 sweep of series 1: done to it."},
      {std::vector<int>(10000, 0), "Fault in 10000 sweeps of series 1: done to them."},
      {{1, 1, 4}, "Fault in 3 sweeps of series 2 and 5: done to them."},
      {{0, 2, 2, 3}, "Fault in 4 sweeps of series 1, 3 and 4: done to them."},
      {{0, 1, 2, 3}, "Fault in 4 sweeps of series 1, 2, 3 and 1 more: done to them."},
      {{0, 1, 2, 3, 3, 9, 12}, "Fault in 7 sweeps of series 1, 2, 3 and 3 more: done to them."},
  };
  for (const Case& c : cases) {
    // A new backend for each case, so the message count starts at 0. The guard is declared after
    // it and so is destroyed first, while the backend still exists.
    platform::ScriptedBackend ui;
    platform::ScopedBackend guard(ui);
    SweepNotice notice("Fault", "done to it", "done to them");
    for (int s : c.series) notice.Add(s);
    EXPECT_EQ(notice.Count(), static_cast<long long>(c.series.size()));
    EXPECT_EQ(notice.Text(), c.text);
    notice.Show();
    if (c.series.empty()) {
      EXPECT_TRUE(ui.Messages().empty());
      continue;
    }
    ASSERT_EQ(ui.Messages().size(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, c.text);
    EXPECT_EQ(ui.Messages()[0].caption, "Alert");
  }
}
