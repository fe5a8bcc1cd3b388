// Derived traces into the trace clipboard: the mean of flagged entries and
// the differences with their power-of-two gain.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "EditingFixture.h"
#include "editing/DerivedTraces.h"
#include "platform/scripted/ScriptedBackend.h"

using namespace editing_fixture;

namespace {

class DerivedTracesTest : public ::testing::Test {
 protected:
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard{ui};
  TraceClipboard clipboard;
  TraceClipboard::Context context;
};

}  // namespace

TEST_F(DerivedTracesTest, MeanOfFlaggedEntriesTruncates) {
  // Entries 0..3; at sample 5 the values 1, 2, 4 and 100.
  const std::int32_t at5[] = {1, 2, 4, 100};
  Recording r = Uniform({4}, 10, [&](int e, int i) { return i == 5 ? at5[e] : -10 * (e + 1); });
  r.GetEntry(1).SetChannelLeak(0, std::vector<std::int32_t>(10, 7));
  r.GetEntry(0).SetChannelLeak(0, std::vector<std::int32_t>(10, 3));
  const std::vector<std::int32_t> flags = {1, 1, 1, 0};
  EXPECT_EQ(MeanOfEntries(clipboard, r, 0, 3, flags, context), "");
  ASSERT_EQ(clipboard.EntryCount(), 1);
  const Entry& mean = clipboard.recording.GetEntry(0);
  EXPECT_EQ(Samples(mean)[5], 2);  // 7 / 3
  EXPECT_EQ(Samples(mean)[0], -20);
  // Entries 0 and 1 have leak traces: (3 + 7) / 3, divided by all three.
  EXPECT_EQ(Leak(mean)[0], 3);
  EXPECT_EQ(mean.itemText.text, "E0");
  EXPECT_EQ(r.GetEntry(0).changed, 0);
}

TEST_F(DerivedTracesTest, MeanRefusals) {
  Recording r = Uniform({4}, 10, [](int e, int) { return e; });
  clipboard.recording = Uniform({1}, 3, [](int, int) { return 42; });
  struct Case {
    int first, last;
    std::vector<std::int32_t> flags;
    const char* refusal;
  };
  const Case cases[] = {
      {1, 3, {1, 1, 0, 0}, "Less than 2 records selected"},  // flags outside the range do not count
      {1, 3, {0, 1, 0, 1}, ""},
      {3, 2, {1, 1, 1, 1}, "Less than 2 records selected"},
      {0, 3, {0, 0, 1, 1}, "Not all traces have the same number of data points"},  // entry 0 counts too
  };
  r.GetEntry(0).SetChannelNumPoints(0, 9);
  for (const Case& c : cases) {
    clipboard.recording = Uniform({1}, 3, [](int, int) { return 42; });
    EXPECT_EQ(MeanOfEntries(clipboard, r, c.first, c.last, c.flags, context), c.refusal) << c.first;
    if (*c.refusal) EXPECT_EQ(Samples(clipboard.recording.GetEntry(0))[0], 42) << "the clipboard stays";
  }
}

// 0, 10, 30, 60: differences 10, 20, 30, 0; the largest, 30, allows the
// full gain of 4096.
TEST_F(DerivedTracesTest, DerivativeWithGain) {
  const std::int32_t values[] = {0, 10, 30, 60};
  Recording r = Uniform({1}, 4, [&](int, int i) { return values[i]; });
  r.GetEntry(0).SetChannelLeak(0, {0, 1, 3, 6});
  clipboard.CopyEntries(0, 0, 0, r, false, context);
  DifferentiateClipboard(clipboard.recording, 1e-4, 0);
  const Entry& d = clipboard.recording.GetEntry(0);
  EXPECT_EQ(Samples(d), (std::vector<std::int32_t>{40960, 81920, 122880, 0}));
  EXPECT_EQ(Leak(d), (std::vector<std::int32_t>{4096, 8192, 12288, 0}));
  EXPECT_DOUBLE_EQ(clipboard.recording.GetSeriesScale(0, 0), 1e-12 / 1e-4 / 4096);
  EXPECT_DOUBLE_EQ(d.GetScale(0), 1e-12 / 1e-4 / 4096);
  EXPECT_EQ(Samples(r.GetEntry(0))[1], 10) << "the document keeps its samples";
}

// The gain is the largest power of two up to 4096 that keeps gain x largest
// within 2147483647.
TEST_F(DerivedTracesTest, GainTable) {
  const std::pair<long long, int> cases[] = {
      {0, 4096},          {30, 4096},    {524287, 4096},     {524288, 2048}, {1073741823, 2},
      {1LL << 30, 1},     {2147483646, 1}, {4294967295LL, 1},
  };
  for (const auto& [largest, gain] : cases) EXPECT_EQ(DifferenceGain(largest), gain) << largest;
}

// Samples alternating between 0 and D have the slope +-D per sample; the
// stored derivative times its scale must give D x scale / interval exactly,
// also where D x 4096 no longer fits 32 bits.
TEST_F(DerivedTracesTest, DerivativeOfLargeStepsIsExact) {
  const double interval = 1e-4;
  for (const long long step : {1LL << 19, 1LL << 30, 600000LL, 1000000LL}) {
    Recording r = Uniform({1}, 6, [&](int, int i) { return static_cast<std::int32_t>(i % 2 ? step : 0); });
    const double documentScale = r.GetSeriesScale(0, 0);
    clipboard.CopyEntries(0, 0, 0, r, false, context);
    DifferentiateClipboard(clipboard.recording, interval, 0);
    const double scale = clipboard.recording.GetSeriesScale(0, 0);
    const std::vector<std::int32_t> d = Samples(clipboard.recording.GetEntry(0));
    const double slope = static_cast<double>(step) * documentScale / interval;
    for (int i = 0; i + 1 < 6; ++i)
      EXPECT_NEAR(d[static_cast<std::size_t>(i)] * scale, i % 2 ? -slope : slope, 1e-12 * slope) << step << " at " << i;
    EXPECT_EQ(d[5], 0);
  }
}

// A trace alternating between +2e9 and -2e9 (or -2e9 + 1) has slopes of
// +-4e9 units per sample, beyond 32 bits: the derivative is stored on a
// scale twice as coarse, every sample times the scale is the slope (within
// half a unit of the coarser scale), and none is clipped.
TEST_F(DerivedTracesTest, DerivativeBeyond32BitsGoesToACoarserScale) {
  const double interval = 1e-4;
  for (const std::int32_t low : {-2000000000, -1999999999}) {
    SCOPED_TRACE(low);
    const int n = 200;
    Recording r = Uniform({1}, n, [&](int, int i) { return i % 2 ? low : 2000000000; });
    const double documentScale = r.GetSeriesScale(0, 0);
    clipboard.CopyEntries(0, 0, 0, r, false, context);
    DifferentiateClipboard(clipboard.recording, interval, 0);
    const double scale = clipboard.recording.GetSeriesScale(0, 0);
    EXPECT_DOUBLE_EQ(scale, documentScale / interval * 2);
    const std::vector<std::int32_t> d = Samples(clipboard.recording.GetEntry(0));
    const double slope = (2000000000.0 - low) * documentScale / interval;
    double sumOfAbsolute = 0.0;
    for (int i = 0; i + 1 < n; ++i) {
      const std::int32_t v = d[static_cast<std::size_t>(i)];
      EXPECT_TRUE(v != INT32_MAX && v != INT32_MIN) << i;
      EXPECT_NEAR(v * scale, i % 2 ? slope : -slope, 0.501 * scale) << i;
      sumOfAbsolute += std::fabs(v * scale);
    }
    EXPECT_NEAR(sumOfAbsolute / (n - 1), slope, 1e-9 * slope) << "the mean slope";
    EXPECT_EQ(d[static_cast<std::size_t>(n - 1)], 0);
  }
}

// Simple Differentiate has no scale to change: differences beyond 32 bits
// leave the traces as they were rather than being clipped.
TEST_F(DerivedTracesTest, DifferencesBeyond32BitsChangeNothing) {
  Recording r = Uniform({1}, 3, [](int, int i) { return i == 1 ? INT32_MAX : INT32_MIN; });
  EXPECT_EQ(LargestDifferenceOfEntries(r, 0, 0, 0), 4294967295LL);
  clipboard.CopyEntries(0, 0, 0, r, false, context);
  EXPECT_EQ(DifferenceClipboardTraces(clipboard.recording, 0), 4294967295LL);
  EXPECT_EQ(Samples(clipboard.recording.GetEntry(0)), (std::vector<std::int32_t>{INT32_MIN, INT32_MAX, INT32_MIN}));
}
