// The text pages of the analysis pane, read off the recording canvas and
// the pane's result fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/MemMan.h"
#include "shell/VudViewFixture.h"

namespace {

using platform::CanvasOp;
using platform::ScriptedEdit;
using viewtest::ViewTest;

// The texts drawn at that x, top to bottom.
std::vector<std::string> TextsAt(const platform::RecordingCanvas& canvas, int x) {
  std::vector<std::string> out;
  for (const CanvasOp* op : canvas.OpsOf(CanvasOp::Kind::Text))
    if (op->points[0].x == x) out.push_back(op->text);
  return out;
}

StimSegment Segment(double v, double t, double dv) {
  StimSegment seg;
  seg.V = v;
  seg.T = t;
  seg.DV = dv;
  return seg;
}

TEST_F(ViewTest, SeriesOverviewVoltageLine) {
  MakeSeries(12, 21, {Segment(-0.07, 0.01, 0), Segment(-0.08, 0.02, 0.01)});
  mainFrame.live.RelevantSegment = 1;
  SelectSeries(0);
  Place();
  const auto texts = TextsAt(Paint(), 5);
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(texts[1], "Volt. from -80.  to  30. in steps of 10.");
  EXPECT_EQ(texts[2], "entry: 1, x : 0., mean : 0. A");
  // A relevant segment past the last one takes the last one; no segments, no line.
  mainFrame.live.RelevantSegment = 7;
  EXPECT_EQ(TextsAt(Paint(), 5)[1], "Volt. from -80.  to  30. in steps of 10.");
  doc.recording.GetSeries(0).segments.clear();
  EXPECT_EQ(TextsAt(Paint(), 5)[1], "entry: 1, x : 0., mean : 0. A");
}

TEST_F(ViewTest, SeriesOverviewHeadAndVisibleEntries) {
  MakeSeries(50);
  Series& ser = doc.recording.GetSeries(0);
  ser.channelCount = 3;
  ser.SampleTime = 5e-5;
  ser.SetMembraneCapacitance(2e-11f);  // kept as a float: 1.999999992e-11
  ser.SetComment("ramp");
  doc.recording.GetResults(1)[0] = -70;
  doc.recording.GetResults(1)[1] = 1.25e-10;
  SelectSeries(0);
  Place(800, 200);
  const auto texts = TextsAt(Paint(), 5);
  EXPECT_EQ(texts[0],
            "Series 1; 50 entries; 3 channel;  sample-t: 5.e-005;  gain: 1.e-012; Cm: 1.999999992e-011 F; ramp")
      << "the first entry has one channel: no plural";
  EXPECT_EQ(texts[2], "entry: 2, x : -70., mean : 1.25e-010 A");
  // Lines from y = 2h + 2 = 30 while y stays within the 200 pixels: 30, 44, .., 198.
  EXPECT_EQ(texts.size(), 1u + 13u) << "only the lines the pane can show";
}

TEST_F(ViewTest, EntryOverviewChannelsAndFitLines) {
  MakeSeries(3);
  Recording& rec = doc.recording;
  rec.GetEntry(1).AllocChannels(2);
  rec.GetEntry(1).SetChannelData(0, std::vector<std::int32_t>(21, 5));
  rec.GetEntry(0).time = 100;
  rec.GetEntry(1).time = 102.5;
  EntryResults& r = rec.GetResults(1);
  r[0] = -40;
  r[5] = -2e-9;
  r[9] = 0.0015;
  for (int j = 1; j <= 3; ++j) r[13 + j] = 0.001 * j;
  r[44] = -1e-10;
  r[45] = 2e-10;
  r[46] = 5e-10;
  r[47] = 7e-10;
  r[3] = 3e-10;
  mainFrame.live.NumberOfComponents = 3;
  SelectEntry(1);
  Place();

  auto texts = TextsAt(Paint(), 5);
  ASSERT_EQ(texts.size(), 2u) << "no fit curve: two lines";
  EXPECT_EQ(texts[0], "entry # 2; x= -40.; t= 2.5 s; 2 channels");
  EXPECT_EQ(texts[1].rfind("mean 0.  var 0.  cursor 0.  special 0.  integr. 0.  time (s) ", 0), 0u);

  rec.AllocFitCurve(1, 10);
  texts = TextsAt(Paint(), 5);
  const std::vector<std::string> fitLines(texts.begin() + 2, texts.end());
  EXPECT_EQ(fitLines, (std::vector<std::string>{
                          "IMax -2.e-009    TMax 1.5e-003",
                          "tau 1.e-003 coeff 2.e-010",
                          "tau 2.e-003 coeff 5.e-010    c2/c1 2.5",
                          "tau 3.e-003 coeff 7.e-010",
                          "steady state -1.e-010",
                          "initial value 3.e-010",
                      }));

  // A fit that did not converge says so under its numbers.
  rec.GetFitCurve(1).warning = "Not converged: stopped at the iteration limit (600)";
  texts = TextsAt(Paint(), 5);
  ASSERT_EQ(texts.size(), 2u + fitLines.size() + 1u);
  EXPECT_EQ(texts.back(), "Not converged: stopped at the iteration limit (600)");

  // A note longer than the pane is wide wraps within it, every word kept.
  Place(420, 600);
  const std::string note =
      "tau 1 and tau 2 are within 1 % of each other and their amplitudes cancel: the optimum here holds two equal "
      "time constants (a term t exp(-t/tau)); a fit of 1 component leaves 2.86 times this sum of squares; Baseline "
      "-4.28e-012 A: the mean between the red cursors. That range reached beyond the fit window and ends at its edge.";
  rec.GetFitCurve(1).warning = note;
  platform::RecordingCanvas narrow = Paint();
  texts = TextsAt(narrow, 5);
  // The notes are drawn after the page, in view and uncovered.
  const std::vector<std::string> noteLines(texts.begin() + 2 + static_cast<std::ptrdiff_t>(fitLines.size()), texts.end());
  ASSERT_GT(noteLines.size(), 1u);
  std::string joined;
  for (const std::string& line : noteLines) {
    EXPECT_LE(5 + narrow.GetTextExtent(line).cx, 420) << line;
    joined += (joined.empty() ? "" : " ") + line;
  }
  EXPECT_EQ(joined, note);
  rec.GetFitCurve(1).warning.clear();
  Place();

  // The lines are those of the fit that computed the results: the
  // components box set to 2 (or 5) after a fit of 3 cuts (or pads) nothing.
  for (const int box : {2, 5}) {
    mainFrame.live.NumberOfComponents = box;
    texts = TextsAt(Paint(), 5);
    EXPECT_EQ(std::vector<std::string>(texts.begin() + 2, texts.end()), fitLines) << box;
  }

  // A fit of 30 components, the most the slots hold, shows all 30.
  for (int j = 4; j <= 30; ++j) r[13 + j] = 0.001 * j;
  mainFrame.live.NumberOfComponents = 2;
  texts = TextsAt(Paint(), 5);
  auto isTau = [](const std::string& t) { return t.rfind("tau ", 0) == 0; };
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(), isTau), 30);
}

// The products and the step response have parameters of their own, shown
// whole whatever the components box says; a sum of exponentials shows as
// many as its fit computed, whatever the box says now.
TEST_F(ViewTest, EntryOverviewShowsTheParametersOfTheFitKind) {
  MakeSeries(1);
  EntryResults& r = doc.recording.GetResults(0);
  const double slots[][2] = {{3, 3e-10},  {5, -2e-9},  {9, 0.0015}, {11, 2e-11}, {14, 0.0025}, {15, 0.0005},
                             {44, 1e-10}, {45, -1.5}, {46, 4.25},   {47, 0.75},  {48, 0.02},   {106, 1.25e7},
                             {107, 5e8}};
  for (const auto& [slot, value] : slots) r[static_cast<int>(slot)] = value;
  doc.recording.AllocFitCurve(0, 10);
  SelectEntry(0);
  Place();
  r.parameterCount = 5;
  const struct {
    std::int16_t kind;
    int components;
    std::vector<std::string> lines;  // between the IMax and the initial-value lines
    bool initialValue = true;
  } cases[] = {
      {kFitCurveProduct, 1,
       {"amp (1 + d exp(-t/tauA)) (1 + e exp(-t/tauB))", "tauA 2.5e-003  d -1.5", "tauB 5.e-004  e 4.25",
        "amp 1.e-010"}},
      {kFitCurveProduct, 3,
       {"amp (1 + d exp(-t/tauA)) (1 + e exp(-t/tauB))", "tauA 2.5e-003  d -1.5", "tauB 5.e-004  e 4.25",
        "amp 1.e-010"}},
      {kFitCurveSpecialProduct, 1,
       {"A0 (1 - A1 exp(-t/A2))^2 (1 + A3 exp(-t/A4))", "A2 4.25  A1 -1.5", "A4 2.e-002  A3 0.75", "A0 1.e-010"}},
      {kFitCurveStepResponse, 3,
       {"tau 2.5e-003 coeff -1.5", "steady state 1.e-010", "Rs = 12.5 MOhm; Cm = 20 pF; Rm= 500 MOhm"}},
      {kFitCurveFitted, 2,
       {"tau 2.5e-003 coeff -1.5", "tau 5.e-004 coeff 4.25    c2/c1 -2.8333333", "steady state 1.e-010"}},
      {kFitCurveFitted, 1,
       {"tau 2.5e-003 coeff -1.5", "tau 5.e-004 coeff 4.25    c2/c1 -2.8333333", "steady state 1.e-010"}},
      // A filtered fit has no initial value: its curve begins at the baseline.
      {kFitCurveFiltered, 1,
       {"tau 2.5e-003 coeff -1.5", "tau 5.e-004 coeff 4.25    c2/c1 -2.8333333", "steady state 1.e-010"},
       false},
      // The parameters a fit of the array or a polynomial stored, four to a line.
      {kFitCurveParameters, 3, {"A[0] 1.e-010  A[1] -1.5  A[2] 4.25  A[3] 0.75", "A[4] 2.e-002"}},
      {kFitCurvePolynomial, 3,
       {"c[k] t^k summed, t in s from the middle of the curve", "c[0] 1.e-010  c[1] -1.5  c[2] 4.25  c[3] 0.75",
        "c[4] 2.e-002"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", " << c.components << " components");
    doc.recording.GetFitCurve(0).present = c.kind;
    mainFrame.live.NumberOfComponents = c.components;
    const auto texts = TextsAt(Paint(), 5);
    const std::size_t last = c.initialValue ? 1u : 0u;
    ASSERT_EQ(texts.size(), 2u + 1u + c.lines.size() + last);
    EXPECT_EQ(texts[2], "IMax -2.e-009    TMax 1.5e-003");
    EXPECT_EQ(std::vector<std::string>(texts.begin() + 3, texts.end() - static_cast<std::ptrdiff_t>(last)), c.lines);
    if (c.initialValue) EXPECT_EQ(texts.back(), "initial value 3.e-010");
  }
  // A curve no fit of the entry made shows none of the slots, which hold
  // an earlier fit's results.
  doc.recording.GetFitCurve(0).present = kFitCurveWithoutResults;
  doc.recording.GetFitCurve(0).start = 4;
  const auto texts = TextsAt(Paint(), 5);
  EXPECT_EQ(std::vector<std::string>(texts.begin() + 2, texts.end()),
            std::vector<std::string>{"fit curve: 10 points from sample 4"});
}

TEST_F(ViewTest, EntryOverviewCursorTimes) {
  MakeSeries(1, 101);
  doc.recording.GetSeries(0).SampleTime = 0.001;
  mainFrame.live.Cursor = {0.1, 0.2, 0.3, 0.5, 0.25};
  mainFrame.live.ActiveCursor = 1;
  SelectEntry(0);
  Place();
  const auto texts = TextsAt(Paint(), 5);
  EXPECT_EQ(texts[1], "mean 0.  var 0.  cursor 0.  special 0.  integr. 0.  time (s) 2.e-002; time span (s) 2.e-002");
}

TEST_F(ViewTest, FileOverviewWithTimes) {
  MakeSeries(2);
  doc.recording.GetEntry(0).time = 86400 + 3723;  // Jan 2 1990, 01:02:03
  doc.SetPathName("/data/cell.dat", false);
  doc.recording.header.SetHeaderText("simulated cell");
  mainFrame.live.ShowTime = 1;
  Place();
  platform::RecordingCanvas canvas = Paint();
  const auto texts = TextsAt(canvas, 5);
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0], "/data/cell.dat   VERSION : 18.0");
  EXPECT_EQ(texts[1], "simulated cell");
  EXPECT_EQ(texts[2], "Entries: 2.     Series: 1");
  EXPECT_EQ(texts[3], "s: ");
  // The series line is drawn in pieces at character positions (w = 7).
  std::vector<std::pair<int, std::string>> pieces;
  for (const CanvasOp* op : canvas.OpsOf(CanvasOp::Kind::Text))
    if (op->points[0].y == 47 && op->points[0].x > 5) pieces.emplace_back(op->points[0].x, op->text);
  const int x = 26, x2 = x + 7 + 84, x3 = x2 + 14, x4 = x3 + 98, x5 = x4 + 14, xt = x5 + 56;
  EXPECT_EQ(pieces, (std::vector<std::pair<int, std::string>>{{x, "1"},
                                                               {x + 7, " starts at #"},
                                                               {x2, "0"},
                                                               {x3, " has recs: "},
                                                               {x4, "2"},
                                                               {x5, " Time: "},
                                                               {xt, "90123."},
                                                               {xt + 49, " Jan 02 01:02:03 1990"}}));
}

TEST_F(ViewTest, ShowSomePointsAroundTheGreenCursors) {
  MakeSeries(1, 21);
  mainFrame.live.Cursor[2] = 0.1;  // sample 2
  mainFrame.live.Cursor[3] = 1.0;  // the last sample
  SelectEntry(0);
  Place();
  View().OnViewShowSomePoints();
  platform::RecordingCanvas canvas = Paint();
  const auto left = TextsAt(canvas, 5);
  const auto right = TextsAt(canvas, 200);
  ASSERT_EQ(left.size(), 11u);
  EXPECT_EQ(left.front(), "0   1000. pA");
  EXPECT_EQ(left.back(), "10   1010. pA");
  ASSERT_EQ(right.size(), 9u);
  EXPECT_EQ(right.front(), "12   1012. pA");
  EXPECT_EQ(right.back(), "20   1020. pA  <-------");
  EXPECT_EQ(std::count_if(right.begin(), right.end(), [](const std::string& t) { return t.find("<-") != t.npos; }), 1);

  // A voltage recording shows mV: the samples of 1e-12 V are 1e-9 mV.
  doc.recording.header.SetUnitText("V");
  EXPECT_EQ(TextsAt(Paint(), 5).front(), "0   1.e-006 mV");
  doc.recording.header.SetUnitText("A");

  doc.entrySelected = 0;
  EXPECT_EQ(Paint().Count(CanvasOp::Kind::Text), 0) << "nothing selected, nothing drawn";
}

TEST_F(ViewTest, ResultsTableColumns) {
  MakeSeries(2);
  for (int e = 0; e < 2; ++e) {
    EntryResults& r = doc.recording.GetResults(e);
    r[0] = -80 + 10 * e;
    r[1] = 1.5e-9;
    r[44] = 0.1;
    r[45] = 0.2;
    r[46] = 0.3;
    r[47] = 0.4;
    r.parameterCount = 3;
  }
  VudSettings& live = mainFrame.live;
  live.ShowMean = 1;
  live.ShowCoefficients = 1;
  live.NumberOfComponents = 2;
  SelectSeries(0);
  Place();
  View().OnViewAnalysisResultsTable();
  Paint();
  auto* edit = Control<ScriptedEdit>(CVudView::kResultsEditId);
  EXPECT_EQ(edit->GetText(), "-80.\t1.5e-009\t0.1\t0.2\t0.3\r\n-70.\t1.5e-009\t0.1\t0.2\t0.3\r\n");

  struct Case {
    int VudSettings::*column;
    int components;
    std::string line;
  };
  const std::vector<Case> cases = {
      {&VudSettings::ShowParamsArray, 2, "-80.\t0.1\t0.2\t0.3\r\n"},
      {&VudSettings::ShowCoefficients, 40, ""},  // checked by count below
      {&VudSettings::ShowAbsoluteTime, 2, "-80.\t0.\r\n"},
      {&VudSettings::ShowErev, 2, "-80.\t0.\r\n"},
  };
  live.ShowMean = 0;
  for (const Case& c : cases) {
    live.ShowCoefficients = 0;
    live.*c.column = 1;
    live.NumberOfComponents = c.components;
    std::string line;
    View().ResultsTableLine(0, line);
    if (c.components == 40) EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 31) << "30 components and coeff 0";
    else EXPECT_EQ(line, c.line);
    live.*c.column = 0;
  }

  // A root selection leaves the field as it was.
  doc.seriesSelected = 0;
  doc.rootSelected = 1;
  Paint();
  EXPECT_EQ(edit->GetText(), "-80.\t1.5e-009\t0.1\t0.2\t0.3\r\n-70.\t1.5e-009\t0.1\t0.2\t0.3\r\n");
}

TEST_F(ViewTest, NumbersPageUsesTheExportOfTheType) {
  MakeSeries(3);
  Place();
  View().OnViewNumbers();
  Paint();
  auto* edit = Control<ScriptedEdit>(CVudView::kNumbersEditId);
  EXPECT_EQ(edit->GetText(), " No series or entry selected");

  // Sample i of entry e is 1000 + i + 100 e at 1e-12 A, one every ms; the
  // time column is on.
  struct Case {
    int exportType;
    bool series;
    std::string firstRow;
  };
  const std::vector<Case> cases = {
      {0, true, "0. \t1.e-009 \t1.1e-009 \t1.2e-009 \r\n"},  // A and s
      {5, true, "0. \t1000. \t1100. \t1200. \r\n"},          // pA and ms
      {7, false, "0. \t1.1e-003 \r\n"},                       // µA and ms, entry 1 alone
      {12, true, "1000\t1100\t1200\r\n"},                     // raw samples, no time
      {4, false, "0. \t1.1e+015 \r\n"},                       // autocovariance, x 1e24
      {9, true, "0. \t1.e-009 \t1.1e-009 \t1.2e-009 \r\n"},  // a binary type shows A and s
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exportType);
    mainFrame.live.ExportType = c.exportType;
    if (c.series) SelectSeries(0);
    else SelectEntry(1);
    Paint();
    const std::string text = edit->GetText();
    EXPECT_EQ(text.substr(0, c.firstRow.size()), c.firstRow);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 21) << "one row per sample";
    EXPECT_EQ(View().textBuffer, text) << "the buffer is rewritten, not appended to";
  }
}

TEST_F(ViewTest, MemoryPageBars) {
  MemMan memory;  // a first block without allocations
  ASSERT_NE(memory.New(1000), nullptr);
  Place(400, 300);
  View().SetMemoryManager(&memory);
  View().OnViewMemory();
  platform::RecordingCanvas canvas = Paint();
  const auto bars = canvas.OpsOf(CanvasOp::Kind::Rectangle);
  ASSERT_EQ(bars.size(), 3u);
  // Rows of 150 pixels grow upwards from the bottom; the last block spans the width.
  EXPECT_EQ(bars[0]->brush.color, platform::RGB(0, 255, 0));
  EXPECT_EQ(bars[0]->rect, (platform::Rect{0, 300, 400, 165}));
  EXPECT_EQ(bars[1]->brush.color, platform::RGB(255, 0, 0));
  EXPECT_EQ(bars[1]->rect, (platform::Rect{0, 150, 0, 15}));
  EXPECT_EQ(bars[2]->brush.color, platform::RGB(0, 255, 0));
  EXPECT_EQ(bars[2]->rect, (platform::Rect{0, 150, 400, 15}));
  EXPECT_TRUE(canvas.HasText("2"));

  View().SetMemoryManager(nullptr);
  EXPECT_EQ(Paint().Count(CanvasOp::Kind::Rectangle), 0);
}

TEST(TimeStampText, CalendarOfEntryTimes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double seconds;
    const char* text;
  };
  const std::vector<Case> cases = {
      {0, " Jan 01 00:00:00 1990"},
      {86399.9, " Jan 01 23:59:59 1990"},
      {31 * 86400 + 3661, " Feb 01 01:01:01 1990"},
      {789 * 86400.0, " Feb 29 00:00:00 1992"},
      {-0.5, " Jan 01 00:00:00 1990"},
      {-1, " Dec 31 23:59:59 1989"},
      {1e12, " Sep 27 01:46:40 33678"},
      {nan, ""},
      {1e300, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TimeStampText(c.seconds), c.text) << c.seconds;
}

}  // namespace
