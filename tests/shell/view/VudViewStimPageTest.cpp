// The stimulus table page: header lines and the segment table.
#include <gtest/gtest.h>

#include "shell/VudViewFixture.h"

namespace {

using platform::CanvasOp;
using viewtest::ViewTest;

// Paints the page into a recording canvas and compares the drawn texts, in drawing order, with the
// exact lines expected. The fixture stores three segments in volts and seconds and selects an
// entry; the table is expected in mV and ms. The tests pick lines by position: three header lines,
// the index row, three V rows, three T rows and the type row, eleven in all. The pane must be
// placed and the page chosen before the paint.
std::vector<std::string> Lines(const platform::RecordingCanvas& canvas) {
  std::vector<std::string> out;
  for (const CanvasOp* op : canvas.OpsOf(CanvasOp::Kind::Text)) out.push_back(op->text);
  return out;
}

class StimPageTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    StimSegment a;
    a.V = -0.08;
    a.T = 0.001;
    a.DV = -1e-9;  // rounding noise: shown as 0.00
    a.FT = 1.5;
    StimSegment b;
    b.V = 0.02;
    b.T = 0.0005;
    b.DT = 0.0001;
    b.type = 1;
    StimSegment c;
    c.V = 0;
    c.T = 0.01;
    // In mV this is 0.000001, which two decimals show as 0.00; together with a.DV it covers the
    // rounding from both sides of zero.
    c.DV = 1e-9;
    // Type 5 has no label, so its cell in the last row is nine blanks.
    c.type = 5;
    MakeSeries(2, 30, {a, b, c});
    Series& ser = doc.recording.GetSeries(0);
    ser.VHold = -0.07;
    ser.StimInterval = 2;
    ser.SampleTime = 0.002;
    ser.NumAveraged = 3;
    SelectEntry(1);
  }
};

TEST_F(StimPageTest, HeaderAndTable) {
  Place(800, 400);
  View().OnViewStimWave();
  platform::RecordingCanvas canvas = Paint();
  EXPECT_EQ(Lines(canvas), (std::vector<std::string>{
                               "Series 1  Data points (max) 30",
                               "2 pulses; nverage = 3; SampleTime = 2.00 ms",
                               "VHold = -70.00 mV; StimInterval= 2.00 s",
                               "         0        1        2        ",
                               "V        -80.00   20.00    0.00     ",
                               "Step V   0.00     0.00     0.00     ",
                               "Fact V   1.       1.       1.       ",
                               "T        1.00     0.50     10.00    ",
                               "Step T   0.00     0.10     0.00     ",
                               "Fact T   1.5      1.       1.       ",
                               std::string(9, ' ') + "step     ramp     " + std::string(9, ' '),
                           }));
  // Fixed pitch, one line per row with empty lines between the groups.
  const auto texts = canvas.OpsOf(CanvasOp::Kind::Text);
  EXPECT_EQ(texts[0]->font.face, "monospace");
  const int h = texts[0]->font.height;
  std::vector<int> rows;
  // A line's y is 5 + row * h, so the empty rows 3, 8 and 12 show up only as gaps in the expected
  // list.
  for (const CanvasOp* op : texts) rows.push_back((op->points[0].y - 5) / h);
  EXPECT_EQ(rows, (std::vector<int>{0, 1, 2, 4, 5, 6, 7, 9, 10, 11, 13}));
}

TEST_F(StimPageTest, AcquisitionTexts) {
  Place();
  View().OnViewStimWave();
  struct Case {
    int entries;
    double sampleTime, interval;
    const char* line2;
    const char* line3;
  };
  // The values stand on both sides of the unit changes: 0.001 s is already 1.00 ms and 1 s is 1.00
  // s, while 0.0001 s becomes 100.00 µs and 0.5 s becomes 500.00 ms.
  const std::vector<Case> cases = {
      {1, 0.0001, 0.5, "1 pulse; naverage 3; SampleTime = 100.00 µs", "VHold = -70.00 mV; StimInterval= 500.00 ms"},
      {2, 0.002, 2, "2 pulses; nverage = 3; SampleTime = 2.00 ms", "VHold = -70.00 mV; StimInterval= 2.00 s"},
      {0, 0.001, 1, "0 pulse; naverage 3; SampleTime = 1.00 ms", "VHold = -70.00 mV; StimInterval= 1.00 s"},
  };
  for (const Case& c : cases) {
    Series& ser = doc.recording.GetSeries(0);
    ser.entryCount = c.entries;
    ser.SampleTime = c.sampleTime;
    ser.StimInterval = c.interval;
    const auto lines = Lines(Paint());
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], c.line2);
    EXPECT_EQ(lines[2], c.line3);
  }
}

TEST_F(StimPageTest, NarrowPaneCutsTheValueRowsOnly) {
  // Characters of the table font are 6 pixels: 125 pixels hold 20 of them
  // after the label cell, two whole columns and the start of the third.
  Place(130, 300);
  View().OnViewStimWave();
  const auto lines = Lines(Paint());
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[3], "         0        1        2 ");
  // The index row is cut inside its third cell, at 9 + 20 = 29 characters, but a value that does
  // not fit is left out whole, so this row ends after 27.
  EXPECT_EQ(lines[4], "V        -80.00   20.00    ");
  EXPECT_EQ(lines[10], std::string(9, ' ') + "step     ramp     " + std::string(9, ' ')) << "the type row goes on";
}

TEST_F(StimPageTest, NothingWithoutSelectionOrSegments) {
  Place();
  View().OnViewStimWave();
  doc.entrySelected = 0;
  EXPECT_TRUE(Lines(Paint()).empty());
  SelectSeries(0);
  doc.recording.GetSeries(0).segments.clear();
  const auto lines = Lines(Paint());
  // Without segments the lines are still drawn, and the table rows checked here shrink to their
  // label cell.
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[3], "         ");
  EXPECT_EQ(lines[4], "V        ");
  EXPECT_EQ(lines[10], "         ");
}

}  // namespace
