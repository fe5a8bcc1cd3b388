// A long trace is drawn from its min/max summary; a menu command that
// changes its samples (here "Swap data-fit", which writes the fit into the
// samples in place) must be followed by a drawing of the new samples.
#include <gtest/gtest.h>

#include <vector>

#include "shell/EditingFrameFixture.h"
#include "shell/traces/Traces.h"

namespace {

Recording LongEntryWithFit(int points) {
  Recording r;
  r.AllocTables(1, 1);
  Series& series = r.GetSeries(0);
  series.firstEntry = 0;
  series.entryCount = 1;
  series.SampleTime = 1e-4;
  std::vector<std::int32_t> samples(static_cast<std::size_t>(points));
  for (int i = 0; i < points; ++i) samples[static_cast<std::size_t>(i)] = (i % 1000) * 7;
  r.GetEntry(0).SetChannelData(0, std::move(samples));
  r.GetEntry(0).SetChannelScale(0, 1e-12);
  FitCurve& fit = r.GetFitCurve(0);
  fit.present = 1;
  fit.start = points / 4;
  fit.values.assign(static_cast<std::size_t>(points / 2), 0);
  for (std::size_t k = 0; k < fit.values.size(); ++k) fit.values[k] = -20000 + static_cast<std::int32_t>(k % 333);
  return r;
}

TEST(TraceSummaryEditing, SwappingDataAndFitThroughTheMenuRedrawsTheNewSamples) {
  EditingFrame f;
  f.Open(LongEntryWithFit(400000));
  f.SelectEntry(0);
  Traces& traces = *f.splitt->GetLowerView();
  platform::RecordingCanvas screen(1000, 600);
  auto draw = [&](bool fromSummary) {
    traces.drawFromSummary = fromSummary;
    traces.SetRecompute();
    traces.OnPaint(screen);
    auto& picture = const_cast<platform::RecordingCanvas&>(
        dynamic_cast<const platform::RecordingBitmap&>(*traces.CacheBitmap()).Recorder());
    std::vector<platform::CanvasOp> ops = picture.Ops();
    picture.Clear();
    return ops;
  };
  const auto before = draw(true);
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(before, draw(false));

  ASSERT_TRUE(f.Command(editing_command::kSwapDataFit));
  const auto after = draw(true);
  EXPECT_EQ(after, draw(false)) << "the summary of the samples before the swap must not be drawn";
  EXPECT_NE(after, before);
}

}  // namespace
