// AxoGraph files cost no more memory than they hold: every column is sized
// by its own stated length, checked against the bytes left in the file,
// before anything is allocated for it, and a damaged count is refused.
#include <gtest/gtest.h>

#include "../abf/AbfTestSupport.h"
#include "AxographFixture.h"
#include "support/AllocationMeter.h"
#include "support/ReadFailure.h"
#include "support/TempDir.h"

namespace {

using namespace axotest;

// About four times the file, plus a few megabytes for the program's own tables.
std::size_t Bound(std::size_t fileBytes) { return 4 * fileBytes + (4u << 20); }

// A column of n int16 values that are not stored point by point: a series
// column (start, increment) in 28 bytes.
std::string SeriesColumns(int count, std::int32_t statedPoints) {
  std::string columns;
  for (int i = 0; i < count; ++i) {
    AxgxWriter w(true);
    w.Put<std::int32_t>(statedPoints);
    w.Put<std::int32_t>(9);
    w.Put<std::int32_t>(0);
    w.Put<double>(0.0);
    w.Put<double>(0.1);
    columns += w.bytes;
  }
  return columns;
}

// The column count of a file made by MakeAxgx raised by `more`.
void AddColumns(std::string& file, int more) {
  const auto count = ReverseBytes(LoadLE<std::int32_t>(&file[8]));
  StoreLE<std::int32_t>(&file[8], ReverseBytes<std::int32_t>(count + more));
}

}  // namespace

TEST(AxographMemory, FilesLoadOrAreRefusedWithinTheBound) {
  std::vector<double> samples(100000);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<double>(i % 2000) - 1000;
  const std::string twoEpisodes =
      MakeAxgx({{7, "Time (ms)", {0.0, 0.05}}, {4, "I (pA)", samples}, {4, "I (pA)", samples}});

  // Many series columns, each stating half the file's length in points:
  // they store two numbers and need nothing for their points.
  std::string seriesColumns = MakeAxgx({{7, "Time (ms)", {0.0, 0.05}}, {4, "I (pA)", {1, 2, 3}}});
  seriesColumns += SeriesColumns(3500, 50000);
  AddColumns(seriesColumns, 3500);

  std::string inflatedPoints = twoEpisodes;
  // The second data column's point count (after the header, the time
  // column and the first data column with its title).
  const std::size_t second = 12 + (12 + 18 + 16) + (12 + 12 + 2 * samples.size());
  StoreLE<std::int32_t>(&inflatedPoints[second], ReverseBytes<std::int32_t>(1 << 30));

  std::string inflatedColumns = twoEpisodes;
  AddColumns(inflatedColumns, 1 << 20);

  // 300000 empty int16 columns after the time column: as many empty
  // episodes, each an entry that the 3.6 MB cannot pay for.
  std::string emptyColumns = MakeAxgx({{7, "Time (ms)", {0.0, 0.05}}});
  for (int i = 0; i < 300000; ++i) {
    AxgxWriter w(true);
    w.Put<std::int32_t>(0);
    w.Put<std::int32_t>(4);
    w.Put<std::int32_t>(0);
    emptyColumns += w.bytes;
  }
  AddColumns(emptyColumns, 300000);

  const struct {
    const char* what;
    const std::string& bytes;
    bool loads;
    int entries;
    const char* reason;  // of a refusal; null: any
  } cases[] = {
      {"two long episodes", twoEpisodes, true, 2, nullptr},
      {"3500 series columns of 50000 stated points", seriesColumns, true, 1, nullptr},
      {"a point count beyond the file", inflatedPoints, false, 0, nullptr},
      {"a column count beyond the file", inflatedColumns, false, 0, nullptr},
      {"300000 empty columns", emptyColumns, false, 0, kTooCostlyReason},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.Write("m.axgx", c.bytes);
    LoadedFile f;
    const std::uint64_t peak = allocation_meter::During([&] { f = LoadThroughDispatch(path); }).peak;
    EXPECT_EQ(f.result.ok, c.loads);
    EXPECT_EQ(f.recording.GetEntryCount(), c.entries);
    ASSERT_EQ(f.messages.size(), c.loads ? 0u : 1u);
    if (!c.loads) EXPECT_EQ(f.messages[0].text.rfind("Error reading Axograph file \"m.axgx\": ", 0), 0u);
    if (c.reason) EXPECT_EQ(f.messages[0].text, ReadFailure("Error reading Axograph file", "m.axgx", c.reason));
    EXPECT_LE(peak, Bound(c.bytes.size())) << "file of " << c.bytes.size() << " bytes";
  }
}

// Before: a title of 2^20 characters (2 MB) held its characters as 32-bit
// code points twice beside its bytes, some 11 MB at its peak. It is read
// from the file a piece at a time, and only its UTF-8 text is held, whether
// it names a unit or the load quotes it for naming none.
TEST(AxographMemory, ALongTitleCostsNoMoreThanItsBytes) {
  const std::string fill(std::size_t{1} << 20, 'x');
  const struct {
    const char* what;
    std::string title;
    std::size_t messages;
  } cases[] = {
      {"naming its unit", fill + " (pA)", 0},
      {"naming none, quoted", fill, 1},
      {"widened UTF-8, naming micro", fill + " (\xC3\x82\xC2\xB5" "A)", 0},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t titleBytes = 2 * Utf16(c.title).size();
    const std::string path =
        dir.Write("t.axgx", MakeAxgx({{9, "Time (ms)", {}, 0.0, 0.1, 3}, {7, c.title, {1.0, 2.0, 3.0}}}));
    LoadedFile f;
    const std::uint64_t peak = allocation_meter::During([&] { f = LoadThroughDispatch(path); }).peak;
    ASSERT_TRUE(f.result.ok);
    EXPECT_EQ(f.messages.size(), c.messages);
    EXPECT_LE(peak, titleBytes + (1u << 20));
  }
}
