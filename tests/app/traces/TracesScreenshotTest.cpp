// The trace pane drawn by the Qt backend: the generated sample recording's
// first series rendered offscreen into a PNG, with its pixels checked
// against the mapping that the live settings give.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "platform/Profile.h"
#include "platform/qt/QtBackend.h"
#include "platform/qt/QtTestApp.h"
#include "platform/qt/QtWindowHost.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/traces/Traces.h"
#include "shell/document/VudDoc.h"

namespace {

constexpr int kWidth = 900;
constexpr int kHeight = 500;

bool Is(QRgb pixel, int r, int g, int b) { return qRed(pixel) == r && qGreen(pixel) == g && qBlue(pixel) == b; }

// Pixels of column x (rows from `top` on) with that colour.
int ColumnCount(const QImage& image, int x, int top, int r, int g, int b) {
  int count = 0;
  for (int y = top; y < image.height(); ++y) count += Is(image.pixel(x, y), r, g, b);
  return count;
}

TEST(TracesScreenshot, SampleSeriesShowsTracesCursorsAndScaleBars) {
  const std::string path = VUD_BINARY_DIR "/tools/make-sample/sample.dat";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "the generated sample recording is missing: " << path;
  vudtest::TestApp();
  platform::QtBackend backend;
  platform::ScopedBackend guard(backend);
  platform::CurrentProfile().FromText("");

  CMainFrame mainFrame;
  CVudDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(path));
  // Series 0 selected, as the tree reports it.
  doc.rootSelected = 0;
  doc.entrySelected = 0;
  doc.seriesSelected = 1;
  doc.selectedIndex = 0;
  doc.currentSeries = 0;
  const VudSettings& live = mainFrame.live;

  Splitt frame(doc, mainFrame);
  Traces& traces = *frame.GetLowerView();
  platform::QtPaneWidget widget(traces, nullptr);
  widget.resize(kWidth, kHeight);
  traces.OnCreate();
  widget.show();
  const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(image.width(), kWidth);
  ASSERT_EQ(image.height(), kHeight);
  const QString folder = QStringLiteral(VUD_BINARY_DIR "/screenshots");
  QDir().mkpath(folder);
  EXPECT_TRUE(image.save(folder + "/traces_sample_series0.png"));

  // The mapping of the settings, worked out here from the recording.
  const Recording& rec = doc.recording;
  const Series& series = rec.GetSeries(0);
  const int channel = live.GetChannel();
  const int K = rec.GetMaxNumPoints(0, channel);
  ASSERT_GT(K, kWidth) << "more samples than pixel columns";
  const double span = K * (1 - live.OffsetXLeft - live.OffsetXRight);
  const double ax = kWidth / span;
  const double ay = -kHeight * live.DisplayGain / 65000.0;
  const int by = static_cast<int>(kHeight / 2.0 - kHeight * live.OffsetY / 2);
  int low = 0, high = 0;
  for (int e = series.firstEntry; e < series.firstEntry + series.entryCount; ++e)
    for (std::int32_t v : rec.GetEntry(e).ChannelSamples(channel)) {
      low = std::min<int>(low, v);
      high = std::max<int>(high, v);
    }
  const int top = static_cast<int>(high * ay) + by;
  const int bottom = static_cast<int>(low * ay) + by;
  ASSERT_GT(top, 0) << "the sample's currents fit the pane at gain 1";
  ASSERT_LT(bottom, kHeight);

  // Traces: black in every column right of the buttons and scale bars, and
  // nowhere above the largest or below the smallest sample. The cursors lie
  // over them: where the traces run flat along a horizontal cursor, only the
  // cursor's line shows, in a few columns.
  int columnsWithTrace = 0;
  for (int x = 320; x < kWidth; ++x) {
    bool any = false;
    for (int y = 25; y < kHeight; ++y) {
      if (!Is(image.pixel(x, y), 0, 0, 0)) continue;
      any = true;
      EXPECT_GE(y, top) << "x " << x;
      EXPECT_LE(y, bottom) << "x " << x;
    }
    columnsWithTrace += any;
  }
  EXPECT_GE(columnsWithTrace, (kWidth - 320) * 9 / 10);

  // Cursors: the columns the settings put them in, in their colours, over
  // the traces; the active one dashed with grey.
  struct Colour {
    int r, g, b;
  } colours[5] = {{255, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 255, 0}, {0, 0, 255}};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const int x = static_cast<int>(std::trunc(live.Cursor[static_cast<std::size_t>(i)] * span) * ax);
    EXPECT_EQ(traces.GetCursorPixel(i), x);
    const Colour c = colours[i];
    int shown = ColumnCount(image, x, 25, c.r, c.g, c.b);
    if (i == live.ActiveCursor) shown += ColumnCount(image, x, 25, 150, 150, 150);
    EXPECT_GT(shown, (kHeight - 25) / 3);
    for (int dx : {-3, 3}) EXPECT_LT(ColumnCount(image, x + dx, 25, c.r, c.g, c.b), 10) << "beside the cursor";
  }

  // Scale bars: the time bar along row H - 30 from x = 50 (crossed by the
  // cursors drawn after it), the amplitude bar up column 20 from row H - 35.
  double time = span * series.SampleTime / 5;
  std::string label;
  ScaleBarLabel(time, "s", label);
  const int timeBar = static_cast<int>(static_cast<int>(time / series.SampleTime) * ax);
  ASSERT_GT(timeBar, kWidth / 20);
  int black = 0;
  for (int x = 50; x < 50 + timeBar; ++x) black += Is(image.pixel(x, kHeight - 30), 0, 0, 0);
  EXPECT_GE(black, timeBar - 5);
  EXPECT_FALSE(Is(image.pixel(50 + timeBar + 2, kHeight - 30), 0, 0, 0));
  const double scale = rec.GetEntry(series.firstEntry).GetScale(channel);
  double amplitude = std::fabs(scale * kHeight / (5 * ay));
  ScaleBarLabel(amplitude, rec.header.GetUnitText(), label);
  const int amplitudeBar = static_cast<int>(std::fabs(amplitude * ay / scale));
  ASSERT_GT(amplitudeBar, kHeight / 20);
  black = 0;
  for (int y = kHeight - 35 - amplitudeBar + 1; y < kHeight - 35; ++y) black += Is(image.pixel(20, y), 0, 0, 0);
  EXPECT_GE(black, amplitudeBar - 3);

  // A second paint comes from the cached picture and looks the same.
  const QImage again = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(again, image);

  // Zoomed, with the overview strip: the whole series in the top right
  // corner, the zoomed part on a green band.
  mainFrame.live.ShowOverviewWindow = 1;
  mainFrame.live.OffsetXLeft = 0.2;
  mainFrame.live.OffsetXRight = 0.4;
  traces.Refresh();
  widget.grab();  // the strip takes its place during this paint
  const QImage zoomed = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_TRUE(zoomed.save(folder + "/traces_sample_series0_overview.png"));
  const int stripLeft = kWidth - Traces::kOverviewWidth;
  int green = 0, greenOutside = 0, traceInStrip = 0;
  for (int x = stripLeft + 1; x < kWidth - 1; ++x) {
    const bool band = x - stripLeft >= 40 && x - stripLeft < 120;
    if (Is(zoomed.pixel(x, 97), 0, 200, 40)) (band ? green : greenOutside) += 1;
    for (int y = 1; y < 99; ++y) traceInStrip += Is(zoomed.pixel(x, y), 0, 0, 0);
  }
  EXPECT_EQ(green, 80);
  EXPECT_EQ(greenOutside, 0);
  EXPECT_GT(traceInStrip, 150);
}

}  // namespace
