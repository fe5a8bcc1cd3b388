#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "EditingFixture.h"
#include "editing/Channels.h"
#include "editing/Exchange.h"
#include "platform/scripted/ScriptedBackend.h"
#include "shell/RecordingFixture.h"

namespace {

using editing_fixture::Samples;
using editing_fixture::Uniform;

using editing_fixture::kContext;

// Two series of two-channel entries: channel c of entry e holds 100 e + 10 c + i.
Recording TwoChannels(const std::vector<int>& entries) {
  Recording r = Uniform(entries, 4, [](int e, int i) { return 100 * e + i; });
  for (int e = 0; e < r.GetEntryCount(); ++e) {
    Entry& entry = r.GetEntry(e);
    entry.AllocChannels(2);
    for (int c = 0; c < 2; ++c) {
      entry.SetChannelData(c, {100 * e + 10 * c, 100 * e + 10 * c + 1, 100 * e + 10 * c + 2});
      entry.SetChannelScale(c, 1e-12 * (c + 1));
    }
    entry.SetChannelLeak(1, {-1, -2, -3});
  }
  for (Series& s : r.AllSeries()) s.channelCount = 2;
  return r;
}

class ChannelsAndExchangeTest : public ::testing::Test {
 protected:
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard{ui};
  TraceClipboard clip;
};

TEST_F(ChannelsAndExchangeTest, DeleteChannelKeepsTheOther) {
  Recording r = TwoChannels({2, 1});
  const EntryRange series0{0, 0, 1, true};
  EXPECT_EQ(DeleteChannelRefusal(r, series0), "");
  DeleteChannel(clip, r, series0, TraceClipboard::Context{0, {}});
  for (int e = 0; e < 2; ++e) {
    ASSERT_EQ(r.GetEntry(e).GetChannelCount(), 1);
    EXPECT_EQ(Samples(r.GetEntry(e))[0], 100 * e + 10) << "the former channel 1";
    EXPECT_TRUE(r.GetEntry(e).HasLeak(0));
    EXPECT_EQ(r.GetEntry(e).GetChannelScale(0), 2e-12);
    EXPECT_EQ(r.GetEntry(e).changed, 1);
    EXPECT_EQ(Samples(clip.recording.GetEntry(e))[0], 100 * e) << "the clipboard holds the former channel 0";
  }
  EXPECT_EQ(r.GetSeries(0).channelCount, 1);
  EXPECT_EQ(r.GetEntry(2).GetChannelCount(), 2) << "outside the range";
  EXPECT_EQ(DeleteChannelRefusal(r, series0), "only 1 channel present in at least 1 entry");

  Recording mixed = TwoChannels({3});
  mixed.GetEntry(2).AllocChannels(3);
  EXPECT_EQ(DeleteChannelRefusal(mixed, {0, 0, 2, true}), "Not all entries have the same number of channel");
  mixed.GetEntry(1).AllocChannels(1);
  EXPECT_EQ(DeleteChannelRefusal(mixed, {0, 0, 2, true}), "only 1 channel present in at least 1 entry");
}

// A fit curve on a longer channel that goes keeps only what the remaining
// samples cover.
TEST_F(ChannelsAndExchangeTest, DeleteChannelTrimsFitCurves) {
  Recording r = TwoChannels({2});
  for (int e = 0; e < 2; ++e) {
    r.GetEntry(e).SetChannelData(0, std::vector<std::int32_t>(10, 1));
    r.AllocFitCurve(e, 6);
    r.GetFitCurve(e).start = e == 0 ? 1 : 5;
  }
  DeleteChannel(clip, r, {0, 0, 1, true}, kContext);
  EXPECT_EQ(r.GetFitCurve(0).start, 1);
  EXPECT_EQ(r.GetFitCurve(0).Count(), 2) << "samples 1 and 2 of the 3 left";
  EXPECT_EQ(r.GetFitCurve(1).present, 0);
}

TEST_F(ChannelsAndExchangeTest, PasteAsNewChannel) {
  Recording r = Uniform({3}, 4, [](int e, int i) { return e + i; });
  Recording source = Uniform({1, 3}, 6, [](int e, int i) { return -10 * e - i; });
  source.GetEntry(2).SetChannelLeak(0, {5, 5, 5, 5, 5, 5});
  source.GetEntry(2).SetChannelScale(0, 4e-9);
  clip.CopySeries(0, source, false, kContext);
  const Recording before = r;
  EXPECT_EQ(PasteAsNewChannel(clip, r, {0, 0, 2, true}), "not enough entries to paste");
  EXPECT_TRUE(r == before);

  source.GetSeries(1).SampleTime = 5e-5;  // a channel would be stretched to 100 us
  clip.CopySeries(1, source, false, kContext);
  EXPECT_EQ(PasteAsNewChannel(clip, r, {0, 0, 2, true}),
            "The clipboard's data are sampled every 50 µs, series 1 every 100 µs.");
  EXPECT_TRUE(r == before);
  source.GetSeries(1).SampleTime = 1e-4;

  clip.CopySeries(1, source, false, kContext);
  EXPECT_EQ(PasteAsNewChannel(clip, r, {0, 0, 2, true}), "");
  for (int e = 0; e < 3; ++e) {
    const Entry& entry = r.GetEntry(e);
    ASSERT_EQ(entry.GetChannelCount(), 2);
    EXPECT_EQ(Samples(entry, 0), Samples(before.GetEntry(e))) << "the old channel stays";
    EXPECT_EQ(entry.GetChannelNumPoints(1), 6) << "the channels may differ in length";
    // Every entry's new channel is read at the scale of the series' first
    // entry's: the trace of another gain keeps its amperes.
    EXPECT_EQ(r.GetSeriesScale(0, 1), 1e-12);
    const Entry& from = source.GetEntry(e + 1);
    for (int i = 0; i < 6; ++i)
      EXPECT_DOUBLE_EQ(entry.GetChannelData(1)[i] * r.GetSeriesScale(0, 1),
                       from.GetChannelData(0)[i] * from.GetChannelScale(0))
          << "entry " << e << " sample " << i;
  }
  EXPECT_TRUE(r.GetEntry(1).ChannelHasLeak(1));
  EXPECT_EQ(r.GetEntry(1).GetChannelLeak(1)[0], 20000) << "5 steps of 4 nA in steps of 1 pA";
  EXPECT_FALSE(r.GetEntry(0).ChannelHasLeak(1));
  EXPECT_EQ(r.GetSeries(0).channelCount, 2);

  // Values the series' scale cannot hold in 32 bits are refused, changing nothing.
  Recording wide = before;
  source.GetEntry(2).SetChannelScale(0, 1.0);
  clip.CopySeries(1, source, false, kContext);
  EXPECT_EQ(PasteAsNewChannel(clip, wide, {0, 0, 2, true}),
            "The clipboard's data hold values that the scale of series 1 cannot store in 32 bits.");
  EXPECT_TRUE(wide == before);

  TraceClipboard empty;
  EXPECT_EQ(PasteAsNewChannel(empty, r, {0, 0, 0, false}), "Nothing to paste");
}

// Traces of finer steps pasted as new channels keep every value within half
// of its own step: the channel they are read as takes a common step, which
// the series' entries take by whole multiples of theirs (with their fit
// curves), or nothing is pasted.
TEST_F(ChannelsAndExchangeTest, PasteAsNewChannelKeepsTheClipboardsSteps) {
  struct Case {
    const char* what;
    EntryRange range;
    std::vector<double> clipSteps;  // per clipboard entry; the series' steps are 1 pA
    std::int32_t seriesPeak;        // a value of entry 2
    double newStep;                 // the step the new channels are read with; 0: refused
    double oldStep;                 // the step of the entries' channel 0 afterwards
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"voltages of two gains onto the series", {0, 0, 2, true}, {1e-4, 2.5e-5, 1e-4}, 2000, 2.5e-5, 1e-12, ""},
      // An entry after the first: its new channel is read with the first
      // entry's only channel, which takes the finer step with the series.
      {"a finer current onto one entry", {0, 1, 1, false}, {1e-13}, 2000, 1e-13, 1e-13, ""},
      {"a finer current the series' values cannot take", {0, 1, 1, false}, {1e-13}, 300000000, 0.0, 0.0,
       "Series 1 cannot take the finer steps of the clipboard's data: the values would not fit in 32 bits."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recording r = Uniform({3}, 4, [](int e, int i) { return 100 * e + i; });
    r.GetEntry(2).GetChannelData(0)[3] = c.seriesPeak;
    r.AllocFitCurve(0, 2);
    r.GetFitCurve(0).values = {-777, 555};
    const int n = static_cast<int>(c.clipSteps.size());
    Recording source = Uniform({n}, 5, [](int e, int i) { return 12345 + 7 * i - 1000 * e; });
    for (int k = 0; k < n; ++k) source.GetEntry(k).SetChannelScale(0, c.clipSteps[static_cast<std::size_t>(k)]);
    clip.CopySeries(0, source, false, kContext);
    const Recording before = r;

    EXPECT_EQ(PasteAsNewChannel(clip, r, c.range), c.refusal);
    if (c.newStep == 0.0) {
      EXPECT_TRUE(r == before);
      continue;
    }
    EXPECT_DOUBLE_EQ(r.GetSeriesScale(0, 1), c.newStep);
    for (int k = 0; k < n; ++k) {
      const Entry& pasted = r.GetEntry(c.range.first + k);
      const Entry& from = source.GetEntry(k);
      ASSERT_EQ(pasted.GetChannelCount(), 2);
      for (int i = 0; i < 5; ++i)
        EXPECT_LE(std::fabs(pasted.GetChannelData(1)[i] * c.newStep - from.GetChannelData(0)[i] * from.GetChannelScale(0)),
                  0.5 * from.GetChannelScale(0))
            << "entry " << k << " sample " << i;
    }
    // The entries' own values: whole multiples of their steps.
    for (int e = 0; e < 3; ++e) {
      EXPECT_DOUBLE_EQ(r.GetEntry(e).GetChannelScale(0), c.oldStep) << e;
      for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(r.GetEntry(e).GetChannelData(0)[i] * c.oldStep, before.GetEntry(e).GetChannelData(0)[i] * 1e-12,
                    1e-9 * 1e-12 * std::abs(before.GetEntry(e).GetChannelData(0)[i]))
            << e << " " << i;
    }
    EXPECT_NEAR(r.GetFitCurve(0).values[0] * c.oldStep, -777e-12, 1e-21) << "the first entry's fit curve";
  }
}

TEST_F(ChannelsAndExchangeTest, PulseProtocolGoesFromSeriesToSeries) {
  Recording r = Uniform({1, 1, 1}, 2, [](int, int) { return 0; });
  r.GetSeries(0).segments.assign(5, StimSegment{});
  for (int k = 0; k < 5; ++k) r.GetSeries(0).segments[static_cast<std::size_t>(k)].V = 0.01 * k;
  r.GetSeries(1).segments.assign(3, StimSegment{});
  r.GetSeries(2).segments.clear();
  Recording store;
  EXPECT_EQ(PastePulseProtocol(store, r, 1), "nothing to paste");
  EXPECT_EQ(CopyPulseProtocol(store, r, 2), "No protocol present");
  EXPECT_EQ(CopyPulseProtocol(store, r, 0), "");
  EXPECT_EQ(PastePulseProtocol(store, r, 1), "");
  EXPECT_EQ(r.GetSeries(1).segments, r.GetSeries(0).segments);
  EXPECT_EQ(r.GetSeries(1).GetSegmentCount(), 5);
}

// Exchange twice: every entry's samples, leak traces and baseline points and
// the clipboard's content come back.
TEST_F(ChannelsAndExchangeTest, ExchangeTwiceRestores) {
  struct Case {
    const char* what;
    bool series;
    int index;
    // The series (or entry) of the other recording copied into the
    // clipboard; an entry comes from a series of the target's interval and
    // gain, so that it joins the target's series as it is.
    int clipSeries;
  };
  for (const Case& c : {Case{"entry", false, 3, 1}, Case{"first entry", false, 0, 0}, Case{"series", true, 1, 1},
                        Case{"first series", true, 0, 2}}) {
    SCOPED_TRACE(c.what);
    const Recording original = fixture::MakeRecording({2, 3, 1});
    Recording r = original;
    Recording other = fixture::MakeRecording({1, 2, 3}, 7);
    if (c.series) clip.CopySeries(c.clipSeries, other, false, kContext);
    else clip.CopyEntry(c.clipSeries, other.FindSeriesOfEntry(c.clipSeries), other, false, kContext);
    const Recording clipOriginal = clip.recording;

    if (c.series) ExchangeSeries(clip, c.index, r, kContext);
    else EXPECT_EQ(ExchangeEntry(clip, c.index, r, kContext), "");
    EXPECT_FALSE(r == original);
    const int at = c.series ? r.GetSeries(c.index).firstEntry : c.index;
    EXPECT_EQ(r.GetEntry(at).GetChannelNumPoints(0), 7) << "the clipboard's content stands in its place";
    EXPECT_EQ(r.GetEntry(at).changed, 0);

    if (c.series) ExchangeSeries(clip, c.index, r, kContext);
    else EXPECT_EQ(ExchangeEntry(clip, c.index, r, kContext), "");
    EXPECT_TRUE(r == original);
    EXPECT_EQ(clip.recording.Entries().size(), clipOriginal.Entries().size());
    for (int e = 0; e < clip.EntryCount(); ++e) {
      const Entry& now = clip.recording.GetEntry(e);
      const Entry& then = clipOriginal.GetEntry(e);
      EXPECT_EQ(Samples(now), Samples(then));
      EXPECT_EQ(now.HasLeak(0), then.HasLeak(0));
      EXPECT_EQ(editing_fixture::Leak(now), editing_fixture::Leak(then));
      EXPECT_EQ(now.baselinePoints, then.baselinePoints);
    }
  }
}

// A refused exchange changes nothing: neither the recording nor what the
// clipboard holds (its fit curve, results and "changed" marks).
TEST_F(ChannelsAndExchangeTest, ARefusedExchangeChangesNothing) {
  Recording r = fixture::MakeRecording({2, 2});
  Recording other = fixture::MakeRecording({1}, 7);
  other.GetSeries(0).SampleTime = 5e-5;  // series 1 of r: 100 us
  clip.CopyEntry(0, 0, other, false, kContext);
  clip.recording.MarkSeriesChanged(0);
  clip.recording.AllocFitCurve(0, 3);
  clip.recording.GetSeries(0).noisePresent = 1;
  const Recording before = r;
  const Recording clipBefore = clip.recording;
  EXPECT_EQ(ExchangeEntry(clip, 1, r, kContext),
            "The clipboard's data are sampled every 50 µs, series 1 every 100 µs.");
  EXPECT_TRUE(r == before);
  EXPECT_TRUE(clip.recording == clipBefore);
  EXPECT_EQ(clip.recording.GetEntry(0).changed, 1);
  EXPECT_NE(clip.recording.GetFitCurve(0).present, 0);
}

TEST_F(ChannelsAndExchangeTest, ExchangeOfAnEntryNeedsOneClipboardEntry) {
  Recording r = fixture::MakeRecording({2, 2});
  clip.CopySeries(0, r, false, kContext);
  const Recording before = r;
  EXPECT_EQ(ExchangeEntry(clip, 2, r, kContext), "more than 1 entry in clipboard");
  EXPECT_TRUE(r == before);
  TraceClipboard empty;
  EXPECT_EQ(ExchangeEntry(empty, 2, r, kContext), "");
  ExchangeSeries(empty, 0, r, kContext);
  EXPECT_TRUE(r == before);
}

}  // namespace
