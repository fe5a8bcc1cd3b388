/*
 * Checks the cursor measurements and the choice of entries to measure against values worked out by
 * hand. The fixture fills a small recording with ramps, so that means and variances follow from
 * the sample numbers. Each test then changes the live settings or the document's selection, calls
 * the compute function directly and reads the result slots of the recording. Those slots keep
 * their values between cases, so the tests write marker values first to tell a fresh result from
 * an old one.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/Profile.h"
#include "platform/scripted/ScriptedBackend.h"
#include "shell/document/EntryResultsCompute.h"
#include "shell/frame/MainFrame.h"
#include "shell/document/VudDoc.h"

namespace {

namespace slot = entry_result;

// Two series (3 and 2 entries) of 100 samples: sample i of entry e is
// i + 100 e, on 1e-12 A per unit; entry 1 has a dip of -5000 at sample 35.
class ResultsTest : public ::testing::Test {
 protected:
  ResultsTest() {
    // The profile is shared state: it is emptied before the frame is created, so that entries left
    // by an earlier test cannot reach it.
    platform::CurrentProfile().FromText("");
    mainFrame = std::make_unique<CMainFrame>();
    Recording& rec = doc.recording;
    rec.AllocTables(5, 2);
    rec.GetSeries(0).firstEntry = 0;
    rec.GetSeries(0).entryCount = 3;
    rec.GetSeries(1).firstEntry = 3;
    rec.GetSeries(1).entryCount = 2;
    for (int e = 0; e < 5; ++e) {
      std::vector<std::int32_t> samples(100);
      for (int i = 0; i < 100; ++i) samples[static_cast<std::size_t>(i)] = i + 100 * e;
      if (e == 1) samples[35] = -5000;
      rec.GetEntry(e).SetChannelData(0, samples);
      rec.GetEntry(e).SetChannelScale(0, 1e-12);
    }
    VudSettings& live = mainFrame->live;
    live.OffsetXLeft = live.OffsetXRight = 0.0;
    // Green cursors on samples 29 .. 39 (positions are fractions of 99).
    live.Cursor = {0.1, 0.2, 0.3, 0.4, 0.25};
    live.RelevantSegment = -1;  // x value: the entry's number in its series
  }

  // Members are destroyed in reverse order, so the backend, declared first, outlives the guard
  // that refers to it, the frame and the document.
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard{ui};
  std::unique_ptr<CMainFrame> mainFrame;
  CVudDoc doc;
};

// Green cursors at 0.3 and 0.4 of 99 cover samples 29 to 39. In entry 0 their mean is 34 and their
// variance (11 * 11 - 1) / 12 = 10, scaled by 1e-12 and its square. For entry 4 the red samples 0
// to 9 average 404.5, so 434 - 404.5 leaves 29.5, while the peak stays unsubtracted at 439.
TEST_F(ResultsTest, CursorMeasurementsOfOneEntry) {
  struct Case {
    const char* name;
    int entry, series;
    std::array<double, 5> cursors;
    int zeroSubtract;
    std::array<int, 2> levels;
    double xValue, mean, variance, peak, levelDistance;
  } cases[] = {
      {"green mean", 0, 0, {0.1, 0.2, 0.3, 0.4, 0.25}, 0, {0, 0}, 1, 34e-12, 10e-24, 39e-12, 0},
      {"red equal to green", 0, 0, {0.3, 0.4, 0.3, 0.4, 0.25}, 1, {0, 0}, 1, 0, 10e-24, 39e-12, 0},
      {"reversed green", 2, 0, {0.1, 0.2, 0.4, 0.3, 0.25}, 0, {0, 0}, 3, 234e-12, 10e-24, 239e-12, 0},
      {"minus the red mean", 4, 1, {0.0, 0.1, 0.3, 0.4, 0.25}, 1, {0, 0}, 2, 29.5e-12, 10e-24, 439e-12, 0},
      {"levels 0 and 1000", 3, 1, {0.1, 0.2, 0.3, 0.4, 0.25}, 0, {0, 1000}, 1, 334e-12, 10e-24, 339e-12, 1e-9},
      {"levels reversed", 3, 1, {0.1, 0.2, 0.3, 0.4, 0.25}, 0, {500, -500}, 1, 334e-12, 10e-24, 339e-12, -1e-9},
      {"peak of largest magnitude", 1, 0, {0.1, 0.2, 0.3, 0.4, 0.25}, 0, {0, 0}, 2, 0, 0, -5000e-12, 0},
  };
  for (const Case& c : cases) {
    VudSettings& live = mainFrame->live;
    live.Cursor = c.cursors;
    live.ZeroSubtract = c.zeroSubtract;
    live.Level = c.levels;
    EntryResults& results = doc.recording.GetResults(c.entry);
    results[slot::kIMaxAbsFit] = 7.0;
    results[slot::kRs] = 5e6;
    ComputeEntryResults(doc, live, c.entry, c.series);
    EXPECT_DOUBLE_EQ(results[slot::kXValue], c.xValue) << c.name;
    // The dip gives entry 1 another mean and variance; the zeros in its row are only fillers, and
    // its peak is what counts.
    if (c.entry != 1) {
      // An absolute tolerance, because one expected mean is 0, where a relative comparison would
      // allow no rounding error.
      EXPECT_NEAR(results[slot::kMean], c.mean, 1e-20) << c.name;
      EXPECT_NEAR(results[slot::kVariance], c.variance, 1e-30) << c.name;
    }
    EXPECT_DOUBLE_EQ(results[slot::kIMaxAbsData], c.peak) << c.name;
    EXPECT_DOUBLE_EQ(results[slot::kCursorMeasure], c.levelDistance) << c.name;
    EXPECT_EQ(results[slot::kIMaxAbsFit], 7.0) << "other slots stay: " << c.name;
    EXPECT_EQ(results[slot::kRs], 5e6) << c.name;
  }
}

// The difference of 4e9 is beyond a 32-bit int, whose largest value is 2147483647, so the levels
// must be widened before they are subtracted.
TEST_F(ResultsTest, LevelsFarApartDoNotOverflow) {
  mainFrame->live.Level = {-2000000000, 2000000000};
  ComputeEntryResults(doc, mainFrame->live, 0, 0);
  EXPECT_DOUBLE_EQ(doc.recording.GetResults(0)[slot::kCursorMeasure], 4e9 * 1e-12);
}

// The index counts series when a series is selected and entries of the whole recording when an
// entry is: index 3 is the first entry of series 1. An index out of range computes nothing.
TEST_F(ResultsTest, TheSelectionDecidesWhichEntriesAreComputed) {
  struct Case {
    const char* name;
    int root, series, entry, index;
    std::vector<bool> computed;
  } cases[] = {
      {"series 0", 0, 1, 0, 0, {true, true, true, false, false}},
      {"series 1", 0, 1, 0, 1, {false, false, false, true, true}},
      {"entry 3", 0, 0, 1, 3, {false, false, false, true, false}},
      {"root", 1, 0, 0, 0, {false, false, false, false, false}},
      {"nothing", 0, 0, 0, 0, {false, false, false, false, false}},
      {"series out of range", 0, 1, 0, 7, {false, false, false, false, false}},
      {"entry out of range", 0, 0, 1, 9, {false, false, false, false, false}},
  };
  for (const Case& c : cases) {
    // Real means here are far below 1e-6, so 999 can only survive where nothing was computed.
    for (int e = 0; e < 5; ++e) doc.recording.GetResults(e)[slot::kMean] = 999.0;
    doc.rootSelected = c.root;
    doc.seriesSelected = c.series;
    doc.entrySelected = c.entry;
    doc.selectedIndex = c.index;
    ComputeSelectionResults(doc, mainFrame->live);
    for (int e = 0; e < 5; ++e)
      EXPECT_EQ(doc.recording.GetResults(e)[slot::kMean] != 999.0, c.computed[static_cast<std::size_t>(e)])
          << c.name << ", entry " << e;
  }
}

}  // namespace
