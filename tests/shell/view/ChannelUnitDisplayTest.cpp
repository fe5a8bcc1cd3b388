// The unit of the loaded channel as the user sees it: on the trace pane's
// amplitude scale bar and on the series page, for recordings the readers
// load from generated files.
#include <gtest/gtest.h>

#include "shell/VudViewFixture.h"
#include "formats/abf/AbfTestFile.h"
#include "formats/heka/PatchMasterBundleBuilder.h"
#include "platform/scripted/RecordingCanvas.h"
#include "shell/traces/Traces.h"
#include "support/TempDir.h"

namespace {

using platform::CanvasOp;

std::string Abf1File(const std::string& units) {
  AbfTestFile f(1);
  f.Units(0, units);
  f.SamplesPerEpisode(200);
  for (int e = 0; e < 2; ++e)
    for (int i = 0; i < 200; ++i) f.samples.push_back(static_cast<std::int16_t>(-1563 + 20 * i + e));
  return f.Bytes();
}

std::string PatchMasterFile(const std::string& unit) {
  pmtest::Bundle b = pmtest::Simple({2}, 200);
  for (auto& sweep : b.groups[0].series[0].sweeps) {
    sweep.traces[0].unit = unit;
    sweep.traces[0].scaler = 3.125e-5;
  }
  return pmtest::Build(b);
}

class ChannelUnitDisplayTest : public viewtest::ViewTest {
 protected:
  // The label beside the amplitude scale bar of a full paint of the trace pane.
  std::string AmplitudeLabel() {
    Traces& traces = *splitt.GetLowerView();
    ui.Screen().Attach(traces, {1000, 650});
    platform::RecordingCanvas screen(1000, 650);
    // The cached picture records every paint; only this one counts.
    if (traces.CacheBitmap())
      const_cast<platform::RecordingBitmap&>(dynamic_cast<const platform::RecordingBitmap&>(*traces.CacheBitmap()))
          .Recorder()
          .Clear();
    traces.SetRecompute();
    traces.OnPaint(screen);
    const auto& picture = dynamic_cast<const platform::RecordingBitmap&>(*traces.CacheBitmap()).Recorder();
    for (const CanvasOp* op : picture.OpsOf(CanvasOp::Kind::Text))
      if (op->points[0].x == 25) return op->text;
    return {};
  }
  // The first entry's line of the series page.
  std::string SeriesPageEntryLine() {
    Place();
    const platform::RecordingCanvas page = Paint();
    for (const CanvasOp* op : page.OpsOf(CanvasOp::Kind::Text))
      if (op->points[0].x == 5 && op->text.rfind("entry: 1,", 0) == 0) return op->text;
    return {};
  }

  TempDir dir;
};

TEST_F(ChannelUnitDisplayTest, ScaleBarAndSeriesPageShowTheChannelsBaseUnit) {
  const struct {
    const char* what;
    std::string file;
    char unit;
  } cases[] = {
      {"ABF 1 in mV", Abf1File("mV"), 'V'},
      {"ABF 1 in pA", Abf1File("pA"), 'A'},
      {"PatchMaster trace in V", PatchMasterFile("V"), 'V'},
      {"PatchMaster trace in A", PatchMasterFile("A"), 'A'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ui.ClearRecords();
    ASSERT_TRUE(doc.OnOpenDocument(dir.Write("rec.dat", c.file))) << ui.MessageLog();
    SelectSeries(0);
    const std::string label = AmplitudeLabel();
    ASSERT_FALSE(label.empty());
    EXPECT_EQ(label.back(), c.unit) << label;
    const std::string line = SeriesPageEntryLine();
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.substr(line.size() - 2), std::string(" ") + c.unit) << line;
  }
}

}  // namespace
