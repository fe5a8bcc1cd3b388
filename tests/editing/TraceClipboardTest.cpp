#include "editing/TraceClipboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "EditingFixture.h"
#include "platform/scripted/ScriptedBackend.h"
#include "shell/RecordingFixture.h"

namespace {

using fixture::FileBytes;
using fixture::MakeRecording;

using editing_fixture::kContext;

std::vector<int> FirstEntries(const Recording& r) {
  std::vector<int> v;
  for (const Series& s : r.AllSeries()) v.push_back(s.firstEntry);
  return v;
}

std::vector<int> EntryCounts(const Recording& r) {
  std::vector<int> v;
  for (const Series& s : r.AllSeries()) v.push_back(s.entryCount);
  return v;
}

// The first sample of every entry: which entry stands where.
std::vector<int> Tags(const Recording& r) {
  std::vector<int> v;
  for (const Entry& e : r.Entries()) v.push_back(e.GetChannelData(0) ? e.GetChannelData(0)[0] : -1);
  return v;
}

class TraceClipboardTest : public ::testing::Test {
 protected:
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard{ui};
  TraceClipboard clip;
};

// Cut (copy, then delete) followed by Paste before at the same place gives
// the recording back: every field but the "changed" mark that marks pasted
// entries, and every byte of its analysis file.
TEST_F(TraceClipboardTest, CutThenPasteBeforeRestoresTheRecording) {
  struct Case {
    const char* what;
    bool series;  // cut a series, else an entry
    int index;    // series or entry
  };
  const std::vector<Case> cases = {
      {"middle series", true, 1}, {"first series", true, 0},     {"last series", true, 2},
      {"middle entry", false, 3}, {"first entry of a series", false, 2}, {"last entry of a series", false, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Recording original = MakeRecording({2, 3, 1});
    Recording r = original;
    if (c.series) {
      clip.CopySeries(c.index, r, false, kContext);
      DeleteSeries(c.index, r);
      EXPECT_EQ(r.GetSeriesCount(), 2);
      clip.PasteSeriesBefore(c.index, r);
    } else {
      const int s = r.FindSeriesOfEntry(c.index);
      clip.CopyEntry(c.index, s, r, false, kContext);
      DeleteEntry(c.index, s, r);
      EXPECT_EQ(r.GetEntryCount(), 5);
      clip.PasteEntryBefore(c.index, s, r);
    }
    EXPECT_EQ(r.GetEntry(c.series ? r.GetSeries(c.index).firstEntry : c.index).changed, 1);
    r.ClearAllChanged();
    EXPECT_TRUE(r == original);
    EXPECT_EQ(FileBytes(r), FileBytes(original));
  }
}

// A trace joins a series of another sample interval only where the two are
// one interval written two ways: no sample of it moves by half a sample.
TEST_F(TraceClipboardTest, SampleIntervalsAgreeWhileNoSampleMovesHalfASample) {
  struct Case {
    double interval, seriesInterval;
    long long points;
    bool same;
  };
  const std::vector<Case> cases = {
      {5e-5, 5e-5, 21000, true},
      {5e-5, 1e-4, 21000, false},
      {static_cast<float>(5e-5), 5e-5, 21000, true},  // a float field of the file
      {1.0001e-4, 1e-4, 10000, false},                    // the last sample 1 sample late
      {1.0001e-4, 1e-4, 1000, true},                      // a tenth of a sample late
      {0.0, 1e-4, 10, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SameSampleInterval(c.interval, c.seriesInterval, c.points), c.same) << c.interval << " " << c.points;
}

TEST_F(TraceClipboardTest, OneEntrySeriesPastesIntoTheSelectedSeries) {
  Recording r = MakeRecording({2, 1, 2});
  r.GetSeries(1).SampleTime = r.GetSeries(2).SampleTime;
  clip.CopySeries(1, r, false, kContext);
  EXPECT_EQ(clip.clipboardHoldsOneEntry, 1);
  EXPECT_EQ(clip.PasteEntryBefore(3, 2, r), "");  // before the first entry of series 2
  EXPECT_EQ(r.GetSeriesCount(), 3);
  EXPECT_EQ(EntryCounts(r), (std::vector<int>{2, 1, 3}));
  // Steps of 2 pA join series 2's of 3 pA on 1 pA, which keeps both:
  // 3000 steps of 2 pA arrive as 6000, series 2's own entries take 3 times
  // their values.
  EXPECT_EQ(Tags(r), (std::vector<int>{1000, 2000, 3000, 6000, 12000, 15000}));
  for (int e = 3; e < 6; ++e) EXPECT_DOUBLE_EQ(r.GetEntry(e).GetChannelScale(0), 1e-12) << e;
  EXPECT_EQ(r.GetEntry(3).changed, 1);
}

TEST_F(TraceClipboardTest, PasteBeforeSeriesZeroOfAnEmptyRecording) {
  Recording source = MakeRecording({1, 3});
  clip.CopySeries(1, source, false, kContext);
  Recording empty;
  clip.PasteSeriesBefore(0, empty);
  ASSERT_EQ(empty.GetSeriesCount(), 1);
  EXPECT_EQ(empty.GetSeries(0).firstEntry, 0);
  EXPECT_EQ(empty.GetSeries(0).entryCount, 3);
  EXPECT_EQ(Tags(empty), (std::vector<int>{2000, 3000, 4000}));
}

TEST_F(TraceClipboardTest, TwoPastesAreIndependentCopies) {
  Recording r = MakeRecording({2, 2});
  clip.CopySeries(0, r, false, kContext);
  clip.PasteSeriesAfter(1, r);
  clip.PasteSeriesAfter(2, r);
  EXPECT_EQ(FirstEntries(r), (std::vector<int>{0, 2, 4, 6}));
  r.GetEntry(4).GetChannelData(0)[0] = -1;  // changes the first copy only
  EXPECT_EQ(r.GetEntry(6).GetChannelData(0)[0], 1000);
  DeleteSeries(2, r);
  EXPECT_EQ(Tags(r), (std::vector<int>{1000, 2000, 3000, 4000, 1000, 2000}));
  EXPECT_EQ(Tags(clip.recording), (std::vector<int>{1000, 2000}));
}

TEST_F(TraceClipboardTest, DeletingTheOnlyEntryDeletesTheSeries) {
  Recording r = MakeRecording({2, 1, 3});
  DeleteEntry(2, 1, r);
  EXPECT_EQ(EntryCounts(r), (std::vector<int>{2, 3}));
  EXPECT_EQ(FirstEntries(r), (std::vector<int>{0, 2}));
  EXPECT_EQ(Tags(r), (std::vector<int>{1000, 2000, 4000, 5000, 6000}));
}

TEST_F(TraceClipboardTest, EntryCopyKeepsTheCurrentChannelAndTheSweepsProtocol) {
  Recording r = MakeRecording({5});
  r.GetEntry(3).AllocChannels(2);
  r.GetEntry(3).SetChannelData(0, {1, 2, 3});
  r.GetEntry(3).SetChannelData(1, {7, 8});
  r.GetEntry(3).SetChannelScale(1, 5e-3);
  r.GetSeries(0).channelCount = 2;
  clip.CopyEntry(3, 0, r, true, TraceClipboard::Context{1, {}});
  ASSERT_EQ(clip.EntryCount(), 1);
  const Entry& copied = clip.recording.GetEntry(0);
  EXPECT_EQ(copied.GetChannelCount(), 1);
  EXPECT_EQ(copied.GetChannelNumPoints(0), 2);
  EXPECT_EQ(copied.GetChannelData(0)[0], 7);
  EXPECT_EQ(clip.recording.GetSeries(0).Gain, 5e-3);
  EXPECT_EQ(clip.recording.GetSeries(0).channelCount, 2);
  EXPECT_DOUBLE_EQ(clip.recording.GetSeries(0).segments[0].V, -0.05);  // -0.08 + 3 x 0.01
  EXPECT_EQ(copied.changed, 0);
  EXPECT_EQ(r.GetEntry(3).changed, 1) << "markChanged marks the source";
  EXPECT_EQ(clip.clipboardHoldsOneEntry, 1);
}

TEST_F(TraceClipboardTest, MergeAfterTheLastEntryAppendsToTheSeries) {
  Recording source = MakeRecording({1, 2});
  source.GetSeries(1).SampleTime = 1e-4;
  clip.CopySeries(1, source, false, kContext);
  Recording r = MakeRecording({2, 2});
  EXPECT_EQ(clip.MergeEntriesAfter(1, 0, r), "");
  EXPECT_EQ(EntryCounts(r), (std::vector<int>{4, 2}));
  EXPECT_EQ(FirstEntries(r), (std::vector<int>{0, 4}));
  // Steps of 2 pA become steps of the series' 1 pA.
  EXPECT_EQ(Tags(r), (std::vector<int>{1000, 2000, 4000, 6000, 3000, 4000}));
  EXPECT_EQ(r.GetEntry(2).changed, 0) << "merged entries carry no mark";
}

TEST_F(TraceClipboardTest, MergeRefusesAClipboardOfSeveralSeries) {
  Recording two = MakeRecording({1, 1});
  clip.CopySeries(0, two, false, kContext);
  clip.PasteSeriesBefore(0, clip.recording);  // a clipboard of two series
  ASSERT_EQ(clip.recording.GetSeriesCount(), 2);
  Recording r = MakeRecording({2});
  const Recording before = r;
  clip.MergeEntriesAfter(0, 0, r);
  EXPECT_TRUE(r == before);
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, "More than one series in clipboard");
  EXPECT_EQ(ui.Messages()[0].caption, "Sorry");
}

// Indices that name nothing change nothing (and read nothing outside the tables).
TEST_F(TraceClipboardTest, IndicesOutsideTheRecordingDoNothing) {
  const Recording original = MakeRecording({2, 2});
  Recording r = original;
  clip.CopySeries(1, r, false, kContext);
  const Recording clipBefore = clip.recording;
  const std::vector<std::function<void()>> operations = {
      [&] { clip.CopySeries(7, r, true, kContext); },
      [&] { clip.CopyEntries(3, 9, 0, r, true, kContext); },
      [&] { clip.CopyEntries(2, 1, 0, r, true, kContext); },
      [&] { clip.CopyEntry(-1, 0, r, true, kContext); },
      [&] { clip.PasteEntryBefore(0, 1, r); },  // entry outside series 1
      [&] { clip.MergeEntriesAfter(9, 0, r); },
      [&] { DeleteEntry(3, 0, r); },
      [&] { DeleteSeries(-1, r); },
      [&] { DeleteSeries(2, r); },
  };
  for (std::size_t i = 0; i < operations.size(); ++i) {
    operations[i]();
    EXPECT_TRUE(r == original) << i;
    EXPECT_TRUE(clip.recording == clipBefore) << i;
  }
}

TEST_F(TraceClipboardTest, EmptyClipboardPastesNothing) {
  Recording r = MakeRecording({2});
  const Recording before = r;
  clip.PasteSeriesBefore(0, r);
  clip.PasteEntryBefore(0, 0, r);
  clip.MergeEntriesAfter(0, 0, r);
  EXPECT_TRUE(r == before);
  EXPECT_TRUE(ui.Messages().empty());
}

}  // namespace

namespace {

// Pasting moves what the recording owns: its entries keep their very sample
// buffers; only the clipboard's entries are copied.
TEST_F(TraceClipboardTest, PasteBeforeMovesTheExistingEntries) {
  Recording r = MakeRecording({2, 3});
  std::vector<const std::int32_t*> buffers;
  for (const Entry& e : r.Entries()) buffers.push_back(e.GetChannelData(0));
  clip.CopySeries(0, r, false, kContext);
  clip.PasteSeriesBefore(1, r);
  ASSERT_EQ(r.GetEntryCount(), 7);
  const std::vector<int> oldPlaces = {0, 1, 4, 5, 6};
  for (std::size_t k = 0; k < oldPlaces.size(); ++k)
    EXPECT_EQ(r.GetEntry(oldPlaces[k]).GetChannelData(0), buffers[k]) << k;
  EXPECT_NE(r.GetEntry(2).GetChannelData(0), clip.recording.GetEntry(0).GetChannelData(0));
  EXPECT_NE(r.GetEntry(2).GetChannelData(0), buffers[0]);
}

}  // namespace

namespace {

using editing_fixture::StepsApart;

// The values of an entry in physical units, read as a series reads them:
// with the scale of the series' first entry.
std::vector<double> Read(const Recording& r, int e) {
  const double step = r.GetSeriesScale(r.FindSeriesOfEntry(e), 0);
  std::vector<double> v;
  for (const std::int32_t x : r.GetEntry(e).ChannelSamples(0)) v.push_back(x * step);
  for (const std::int32_t x : r.GetEntry(e).ChannelLeak(0)) v.push_back(x * step);
  return v;
}

// An entry of finer steps pasted into a series, and one merged after its
// last entry: every sample keeps within half of its own step, on a common
// step of the series that the series' other entries take exactly (a whole
// multiple of their own), or the paste is refused with the recording as it
// was.
TEST_F(TraceClipboardTest, EntriesOfFinerStepsKeepTheirValues) {
  struct Case {
    const char* what;
    double clipStep, seriesStep;
    std::int32_t seriesPeak;  // the largest value the series holds
    double landing;           // the series' step afterwards; 0: refused
  };
  const std::vector<Case> cases = {
      {"0.1 pA into 1 pA", 1e-13, 1e-12, 4000, 1e-13},
      // Steps of 1/16 and 5/32 pA (a PatchMaster file's two gains): 1/32 pA holds both.
      {"0.0625 pA into 0.15625 pA", 6.25e-14, 1.5625e-13, 30000, 3.125e-14},
      // No small ratio: the series' step divided by 20, finer than the clipboard's.
      {"0.25954 aA into 5.0026 aA", 2.5954e-19, 5.0026e-18, 30000, 5.0026e-18 / 20},
      {"coarser steps join the series' own", 3e-12, 1e-12, 4000, 1e-12},
      {"the series' values would not fit on the finer steps", 1e-13, 1e-12, 300000000, 0.0},
  };
  for (const bool merge : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (merge ? ", merged" : ", pasted"));
      Recording source = MakeRecording({2}, 30);
      for (int e = 0; e < 2; ++e) {
        std::vector<std::int32_t> v;
        for (int i = 0; i < 30; ++i) v.push_back(12345 + 7 * i - 1000 * e);  // every residue of 10
        source.GetEntry(e).SetChannelData(0, v);
        source.GetEntry(e).SetChannelScale(0, c.clipStep);
      }
      Recording r = MakeRecording({3, 1}, 30);
      r.GetSeries(0).SampleTime = source.GetSeries(0).SampleTime;
      for (int e = 0; e < 3; ++e) r.GetEntry(e).SetChannelScale(0, c.seriesStep);
      r.GetEntry(2).GetChannelData(0)[5] = c.seriesPeak;
      r.GetSeries(0).Gain = c.seriesStep;
      r.AllocFitCurve(0, 3);
      r.GetFitCurve(0).values = {-4321, 17, 30000};
      const Recording before = r;
      std::vector<std::vector<double>> own;
      for (int e = 0; e < 4; ++e) own.push_back(Read(r, e));

      std::string refusal;
      if (merge) {
        clip.CopySeries(0, source, false, kContext);
        refusal = clip.MergeEntriesAfter(2, 0, r);
      } else {
        clip.CopyEntry(1, 0, source, false, kContext);
        refusal = clip.PasteEntryAfter(0, 0, r);
      }
      if (c.landing == 0.0) {
        EXPECT_EQ(refusal,
                  "Series 1 cannot take the finer steps of the clipboard's data: the values would not fit in 32 bits.");
        EXPECT_TRUE(r == before);
        continue;
      }
      ASSERT_EQ(refusal, "");
      const int added = merge ? 2 : 1;
      ASSERT_EQ(r.GetSeries(0).entryCount, 3 + added);
      // Where every entry now stands: the series' own, then the pasted ones.
      const std::vector<int> ownPlaces = merge ? std::vector<int>{0, 1, 2, 5} : std::vector<int>{0, 2, 3, 4};
      const std::vector<int> pastedPlaces = merge ? std::vector<int>{3, 4} : std::vector<int>{1};
      for (int e = 0; e < r.GetEntryCount(); ++e) {
        if (r.FindSeriesOfEntry(e) == 0) EXPECT_DOUBLE_EQ(r.GetEntry(e).GetChannelScale(0), c.landing) << e;
      }
      EXPECT_DOUBLE_EQ(r.GetSeries(0).Gain, c.landing);
      for (std::size_t k = 0; k < ownPlaces.size(); ++k) {
        // Whole multiples of their own steps: no value moves by more than the rounding of the products.
        EXPECT_LE(StepsApart(Read(r, ownPlaces[k]), own[k], c.seriesStep), 1e-9) << ownPlaces[k];
      }
      std::vector<double> fit, fitBefore;
      for (const std::int32_t v : r.GetFitCurve(0).values) fit.push_back(v * c.landing);
      for (const std::int32_t v : before.GetFitCurve(0).values) fitBefore.push_back(v * c.seriesStep);
      EXPECT_LE(StepsApart(fit, fitBefore, c.seriesStep), 1e-9) << "the fit curve is read on the series' step";
      for (std::size_t k = 0; k < pastedPlaces.size(); ++k) {
        const int from = merge ? static_cast<int>(k) : 1;
        EXPECT_LE(StepsApart(Read(r, pastedPlaces[k]), Read(source, from), c.clipStep), 0.5) << pastedPlaces[k];
      }
    }
  }
}

}  // namespace
