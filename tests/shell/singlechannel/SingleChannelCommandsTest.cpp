// The amplitude-histogram, fit, level and idealisation commands as the
// user gives them: menu ids on a generated recording, the dialogs and
// questions answered by the script, the pages drawn on a recording canvas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <set>
#include <sstream>

#include "shell/VudViewFixture.h"
#include "core/util/NumberText.h"
#include "platform/FrameSupport.h"
#include "platform/InputQuery.h"
#include "platform/System.h"
#include "platform/scripted/ScriptedWindows.h"
#include "shell/frame/DiagCCC.h"
#include "fitting/AmpHistoGaussModel.h"
#include "singlechannel/AmpHistogram.h"
#include "shell/singlechannel/SingleChannelDialogs.h"
#include "support/TempDir.h"
#include "formats/abf/AbfTestFile.h"
#include "singlechannel/SingleChannelFixture.h"

namespace {

using platform::CanvasOp;
using platform::DialogAction;

constexpr int kConstruct = 34079, kFit = 34080, kIdealize = 34081, kBeta = 34090, kDiscard = 34116,
              kSubtractLevel = 34153, kExport = 32965, kCopyBeta = 32971;

class SingleChannelCommandsTest : public viewtest::ViewTest {
 protected:
  // Two entries of 400 samples at 0.01 pA per unit: dwells of 20 samples
  // at 0 pA (60 %) and at -4 pA (40 %), with 0.3 pA of noise.
  void SetUp() override {
    ViewTest::SetUp();
    MakeSeries(2, kPoints);
    doc.recording.SetSeriesScale(0, kScale, 0);
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0.0, 30.0);
    for (int e = 0; e < 2; ++e) {
      std::vector<std::int32_t> s(kPoints);
      for (int i = 0; i < kPoints; ++i) s[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(Open(i) ? -400 + noise(rng) : noise(rng));
      doc.recording.GetEntry(e).SetChannelData(0, s);
    }
    SelectSeries(0);
    Place();
    Live().AmpHistoBinWidth = 0.1;
  }
  static constexpr int kPoints = 400;
  static constexpr double kScale = 1e-14;
  static bool Open(int i) { return (i / 20) % 5 >= 3; }
  VudSettings& Live() { return mainFrame.live; }
  AmpHistoRecord& Histogram() { return doc.recording.GetSeries(0).ampHisto; }
  bool Run(int id) { return splitt.OnCommand(id); }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& m : ui.Messages()) texts.push_back("[" + m.caption + "] " + m.text);
    return texts;
  }
  void Construct() {
    ui.AnswerDialogOk();
    Run(kConstruct);
  }
  // N Gauss = n, `fits` times (the first fit after a change only places the start).
  void Fit(int n, int fits = 2) {
    for (int k = 0; k < fits; ++k) {
      ui.AnswerDialogOk({DialogAction::Text(AmpHistoDiag::kComponentsId, std::to_string(n))});
      Run(kFit);
    }
  }
  std::vector<std::int32_t> Samples(int e) {
    const auto s = doc.recording.GetEntry(e).ChannelSamples(0);
    return {s.begin(), s.end()};
  }
};

TEST_F(SingleChannelCommandsTest, ConstructionDrawsPageThree) {
  Construct();
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
  const int bins = Histogram().binCount;
  ASSERT_EQ(bins, static_cast<int>((Histogram().value2 - Histogram().value1) / 0.1 * (1 + 1e-12) + 1));
  ASSERT_GT(bins, 50);
  EXPECT_EQ(Live().ViewType, CVudView::kAmplitudeHistogram);
  const auto canvas = Paint();
  bool header = false;
  for (const std::string& t : canvas.Texts())
    if (t.rfind("Series 1; entries from 1 to 2", 0) == 0) {
      header = true;
      EXPECT_EQ(t, "Series 1; entries from 1 to 2 ;       Bin width = 100. fA");
    }
  EXPECT_TRUE(header);
  ASSERT_GE(canvas.Count(CanvasOp::Kind::Polyline), 1);
  EXPECT_EQ(canvas.OpsOf(CanvasOp::Kind::Polyline)[0]->points.size(), static_cast<std::size_t>(bins));
}

// A patch of three channels of -1.2 pA at 0.005 pA per unit, the scale as a
// 32-bit gain field keeps it (0.00499999991 pA), bins of 0.1 pA over the
// data's range: the bins are 20 samples wide, their edges lie on samples,
// and every sample on an edge counts in the bin above it, at every edge.
// The counts are those of the integer rule (sample - lowest) / 20, and the
// page's largest count is theirs.
TEST_F(SingleChannelCommandsTest, BinsFollowOneRuleFromTheIntegerSamples) {
  const double scale = static_cast<float>(5e-15);
  ASSERT_NE(scale, 5e-15);
  std::mt19937 rng(5);
  std::normal_distribution<double> noise(0.0, 30.0);  // 0.15 pA
  std::vector<std::int32_t> patch(20000);
  for (std::size_t i = 0; i < patch.size(); ++i)
    patch[i] = static_cast<std::int32_t>(std::lround(-240.0 * static_cast<double>((i / 50) % 4) + noise(rng)));
  for (int e = 0; e < 2; ++e) {
    doc.recording.GetEntry(e).SetChannelData(0, patch);
    doc.recording.GetEntry(e).SetChannelScale(0, scale);
  }
  doc.recording.SetSeriesScale(0, scale, 0);
  Construct();
  ASSERT_TRUE(ui.Messages().empty()) << ui.MessageLog();
  const AmpHistoRecord& r = Histogram();
  const std::int32_t lowest = *std::min_element(patch.begin(), patch.end());
  const std::int32_t highest = *std::max_element(patch.begin(), patch.end());
  ASSERT_EQ(r.binCount, (highest - lowest) / 20 + 1);
  std::vector<std::int32_t> expected(static_cast<std::size_t>(r.binCount), 0);
  for (std::int32_t v : patch) expected[static_cast<std::size_t>((v - lowest) / 20)] += 2;
  EXPECT_EQ(r.binCounts, expected);
  for (int k : {0, 1, r.binCount / 2, r.binCount - 1})
    EXPECT_EQ(r.binValues[static_cast<std::size_t>(k)], (lowest + 20.0 * k) * scale * 1e12) << "edge " << k;
  const std::string largest = std::to_string(*std::max_element(expected.begin(), expected.end()));
  const std::vector<std::string> texts = Paint().Texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), largest), texts.end()) << "the page's largest count";
}

// The same rule on the grid our ABF library stores a file on: it hands the
// samples over as 32-bit floats (code x gain, 0.005 pA a code here, each
// rounded to 24 bits) and keeps integers whose largest magnitude is
// 535,000,000, so that a code is some 4e5 units and lies up to some 30 units
// off its place on an even grid, and 0.05 pA is no whole number of units;
// the built-in reader keeps the codes themselves, exact. Opened through
// File Open by either reader, a four-channel patch of 40000 codes at 10,
// 20 and 50 codes a bin, and at 2.4, 3.7, 7.4 and 2.46 codes, counts as
// the codes themselves do: a sample in bin floor((code - lowest) / width),
// one whose code lies on an edge in the bin above it, at every edge. The
// counts are those of the exact fraction num / den of a width in codes;
// numpy's floor gives the number of bins, the sum of the samples' bin
// indices and how many codes lie on inner edges
// (tests/data/singlechannel/exact_bins_reference.py).
TEST_F(SingleChannelCommandsTest, BinsFollowTheFilesCodesFromEitherReader) {
  ASSERT_EQ(Live().UseAbfLibrary, 1) << "the default reader";
  const std::vector<std::int32_t> codes = singlechannel_test::FourChannelPatch(40000);
  AbfTestFile file(1);
  file.Units(0, "pA");
  // 10 V over 32768 codes at 0.06103515625 V/pA: 0.005 pA a code.
  file.SetAt(abf::kInstrumentScaleFactor, 0, 0.06103515625f);
  file.SamplesPerEpisode(10000);
  for (const std::int32_t c : codes) file.samples.push_back(static_cast<std::int16_t>(c));
  TempDir dir;
  const std::string path = dir.Write("patch.abf", file.Bytes());
  const std::int32_t lowest = *std::min_element(codes.begin(), codes.end());
  struct Width {
    long long num, den;  // codes a bin
    int bins;
    long long indexSum, onInnerEdges;
  } widths[] = {
      {10, 1, 115, 2996491, 3944},  {20, 1, 58, 1488314, 1952},    {50, 1, 23, 583229, 763},
      {12, 5, 477, 12542328, 3316}, {37, 10, 310, 8128097, 1094},  {37, 5, 155, 4054307, 1094},
      {123, 50, 466, 12234597, 331},
  };
  for (const int library : {1, 0}) {
    Live().UseAbfLibrary = library;
    ASSERT_TRUE(doc.OnOpenDocument(path)) << ui.MessageLog();
    ASSERT_EQ(doc.recording.GetEntryCount(), 4);
    SelectSeries(0);
    for (const Width& w : widths) {
      SCOPED_TRACE(::testing::Message() << (library ? "our library, " : "built-in reader, ") << w.num << "/" << w.den
                                        << " codes a bin");
      ui.ClearRecords();
      Live().AmpHistoBinWidth = static_cast<double>(w.num) / static_cast<double>(w.den) * 0.005;
      Construct();
      ASSERT_TRUE(ui.Messages().empty()) << ui.MessageLog();
      const AmpHistoRecord& r = Histogram();
      ASSERT_EQ(r.binCount, w.bins);
      std::vector<std::int32_t> expected(static_cast<std::size_t>(w.bins), 0);
      long long onInnerEdges = 0, indexSum = 0;
      for (const std::int32_t c : codes) {
        const long long above = c - lowest;
        onInnerEdges += above > 0 && above * w.den % w.num == 0;
        ++expected[static_cast<std::size_t>(above * w.den / w.num)];
      }
      EXPECT_EQ(onInnerEdges, w.onInnerEdges);
      for (int i = 0; i < w.bins; ++i) indexSum += static_cast<long long>(i) * r.binCounts[static_cast<std::size_t>(i)];
      EXPECT_EQ(indexSum, w.indexSum);
      EXPECT_EQ(r.binCounts, expected);
    }
  }
}

TEST_F(SingleChannelCommandsTest, ConstructionMessages) {
  Live().AmpHistoBinWidth = 50.0;
  Construct();
  EXPECT_EQ(Texts(), std::vector<std::string>{"[Sorry] Nata=1"});
  EXPECT_EQ(Histogram().binCount, 0);
  const auto canvas = Paint();
  EXPECT_EQ(canvas.Count(CanvasOp::Kind::Polyline), 0) << "an empty page";
  ui.ClearRecords();
  doc.seriesSelected = doc.entrySelected = 0;
  doc.rootSelected = 1;
  Run(kConstruct);
  doc.rootSelected = 0;
  Run(kConstruct);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"[Sorry] No entry and no series selected", "[Sorry] nothing selected"}));
}

// The same record at a negative scale: every sample is counted, and a
// range between the data's values says that it counted none.
TEST_F(SingleChannelCommandsTest, NegativeScaleCountsEverySampleOrSaysItCountedNone) {
  doc.recording.SetSeriesScale(0, -kScale, 0);
  for (int e = 0; e < 2; ++e) doc.recording.GetEntry(e).SetChannelScale(0, -kScale);
  Construct();
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
  const std::vector<std::int32_t>& counts = Histogram().binCounts;
  EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), 0), 2 * kPoints);
  EXPECT_GT(Histogram().value2, 3.5) << "the openings are positive currents now";

  // Halfway between the levels (2 pA is sample -200, more than 6 noise SD
  // from both) no sample lies.
  ui.AnswerDialogOk({DialogAction::Check(AmpHistoConstructDiag::kAutoScaleId, false),
                     DialogAction::Text(AmpHistoConstructDiag::kMinCurrentId, "2.0001"),
                     DialogAction::Text(AmpHistoConstructDiag::kMaxCurrentId, "2.0009"),
                     DialogAction::Text(AmpHistoConstructDiag::kBinWidthId, "0.0001")});
  Run(kConstruct);
  EXPECT_EQ(Texts(), std::vector<std::string>{"[Sorry] No sample lies in the range of the histogram"});
}

TEST_F(SingleChannelCommandsTest, FirstFitPlacesThenFits) {
  Construct();
  Fit(2, 1);
  const AmpHistoRecord& r = Histogram();
  EXPECT_EQ(r.fitFlag1, 1);
  EXPECT_EQ(r.value3, 2);
  // The automatic start: the first largest count and range / 10.
  const double start0 = r.fitParameters[0], start1 = r.fitParameters[3];
  EXPECT_LT(start0, start1);
  EXPECT_EQ(Live().GaussStartMode, 1) << "later fits go on from the result";
  const std::string placed = "Start values placed: Fit again to fit from them";
  const std::vector<std::string> first = Paint().Texts();
  EXPECT_NE(std::find(first.begin(), first.end(), placed), first.end());
  Fit(2, 1);
  // The fit from them converges: nothing under the heading now.
  const std::vector<std::string> second = Paint().Texts();
  EXPECT_EQ(std::find(second.begin(), second.end(), placed), second.end());
  for (const std::string& t : second) EXPECT_EQ(t.rfind("Not converged", 0), std::string::npos) << t;
  EXPECT_NEAR(r.fitParameters[0], -4.0, 0.5);
  EXPECT_NEAR(r.fitParameters[3], 0.0, 0.5);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Live().SeriesFitValues[static_cast<std::size_t>(i)], r.fitParameters[static_cast<std::size_t>(i)]);
  // The areas follow the components from A[3n + 1] on; A[3n] is left alone.
  EXPECT_EQ(Live().A[6], 0.0);
  const double ws0 = r.fitParameters[1] * r.fitParameters[2], ws1 = r.fitParameters[4] * r.fitParameters[5];
  EXPECT_NEAR(Live().A[7], 100 * ws0 / (ws0 + ws1), 1e-9);
  EXPECT_NEAR(Live().A[8], 100 * ws1 / (ws0 + ws1), 1e-9);
  EXPECT_DOUBLE_EQ(Live().A[9], r.fitParameters[3] - r.fitParameters[0]);
  const auto canvas = Paint();
  int green = 0;
  for (const CanvasOp* op : canvas.OpsOf(CanvasOp::Kind::LineTo)) green += op->pen.color == platform::RGB(0, 255, 0);
  EXPECT_EQ(green, 4) << "mean line and width bar of each component";
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
}

// Page 3 lists every Gaussian, each value after its label, in the results
// box, which ends inside the pane and scrolls when the list is longer than
// the pane is high: five components are all there.
TEST_F(SingleChannelCommandsTest, EveryGaussianIsListedInTheResultsBox) {
  Construct();
  Fit(5);
  const auto canvas = Paint();
  const auto* box = dynamic_cast<const platform::ScriptedEdit*>(View().FitText());
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(box->IsVisible());
  const platform::Rect area = box->GetRect();
  EXPECT_LE(area.bottom, canvas.GetSize().cy);
  EXPECT_LE(area.right, canvas.GetSize().cx);
  const std::vector<std::string> lines = platform::SplitLines(box->GetText());
  const double* c = Histogram().fitParameters.data();
  std::vector<std::string> expected;
  for (int k = 0; k < 5; ++k) {
    expected.push_back("mean " + SignificantText(c[3 * k], 5));
    expected.push_back("sigma " + SignificantText(c[3 * k + 1], 5));
    expected.push_back("W " + SignificantText(c[3 * k + 2], 5));
    expected.push_back("area " + (GaussComponentNote(Histogram(), k).empty() ? SignificantText(ComponentArea(Histogram(), 5, k), 5)
                                                                             : GaussComponentNote(Histogram(), k)));
    if (k > 0) expected.push_back("diff prev. " + SignificantText(c[3 * k] - c[3 * (k - 1)], 5));
    expected.push_back("");
  }
  expected.push_back("");  // after the last line's end
  EXPECT_EQ(lines, expected);
  for (const CanvasOp* op : canvas.OpsOf(CanvasOp::Kind::Text)) EXPECT_NE(op->text, "mean ") << "no label apart from its value";
}

TEST_F(SingleChannelCommandsTest, FitRefusals) {
  Run(kFit);
  Live().AmpHistoBinWidth = 1.5;  // about 5 bins: too few for 4 components
  Construct();
  Fit(4, 1);
  Live().NumberOfComponents = 13;  // as a settings file may carry
  View().RunAmpHistoAnalysis(false, 0, false, true, false, false);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"[Sorry] You have to construct first the amplitude histogram!",
                                               "[Sorry] The histogram has fewer than 2 bins per gaussian",
                                               "[Sorry] Too many gaussians"}));
  EXPECT_EQ(Histogram().fitFlag1, 0);
}

TEST_F(SingleChannelCommandsTest, SubtractLevelKeepsAnUndoCopy) {
  Construct();
  Fit(2);
  const auto before0 = Samples(0), before1 = Samples(1);
  const double mean = Histogram().fitParameters[0];
  ui.AnswerDialogOk({DialogAction::Check(DiagCCC::kUseAllId, true)});
  ui.AnswerDialogOk({DialogAction::Text(IODiag::kValueId, "0")});
  Run(kSubtractLevel);
  const int shift = static_cast<int>(-mean * 1e-12 / kScale);
  for (int i = 0; i < kPoints; ++i) EXPECT_EQ(Samples(1)[static_cast<std::size_t>(i)], before1[static_cast<std::size_t>(i)] + shift);
  const Recording& undo = mainFrame.traceClipboard.recording;
  ASSERT_EQ(undo.GetEntryCount(), 2);
  const auto copy = undo.GetEntry(0).ChannelSamples(0);
  EXPECT_EQ(std::vector<std::int32_t>(copy.begin(), copy.end()), before0);
  EXPECT_EQ(mainFrame.traceClipboard.pasteReminder, 0);
  // Level 2 of two components is refused without a word.
  const auto shifted = Samples(0);
  ui.AnswerDialogOk({DialogAction::Check(DiagCCC::kUseAllId, true)});
  ui.AnswerDialogOk({DialogAction::Text(IODiag::kValueId, "2")});
  Run(kSubtractLevel);
  EXPECT_EQ(Samples(0), shifted);
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
}

TEST_F(SingleChannelCommandsTest, SubtractGaussianBaselineMovesTheLevelNearestZero) {
  Live().NumberOfComponents = 2;
  Live().AmpHistoGreenOnly = 0;
  Histogram().componentCount = 2;  // no restart: the fits iterate
  Live().GaussStartMode = 0;
  View().SubtractGaussianBaseline(0, 0, 1);
  const AmpHistoRecord& r = Histogram();
  EXPECT_EQ(r.firstRecord, 1) << "entry by entry";
  const double baseline = std::fabs(r.fitParameters[0]) < std::fabs(r.fitParameters[3]) ? r.fitParameters[0] : r.fitParameters[3];
  EXPECT_NEAR(baseline, 0.0, 0.5);
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
}

TEST_F(SingleChannelCommandsTest, IdealizeMessagesAndCurves) {
  Run(kIdealize);
  Construct();
  Run(kIdealize);
  Fit(2);
  ui.AnswerDialogOk({DialogAction::Text(DiagIdealize::kMinPointsId, "0")});
  Run(kIdealize);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"[Sorry] you have first to construct and fit the amplitude histogram",
                                               "[Sorry] you have first to  fit the amplitude histogram",
                                               "[Sorry] min points must be > 0; will be set to 1"}));
  EXPECT_EQ(Live().MinEventTime, 1);
  // A level is its mean in sample units, cut toward zero.
  const int open = static_cast<int>(Histogram().fitParameters[0] * 1e-12 / kScale);
  const int closed = static_cast<int>(Histogram().fitParameters[3] * 1e-12 / kScale);
  const FitCurve& c = doc.recording.GetFitCurve(1);
  ASSERT_EQ(c.Count(), kPoints);
  for (int i = 0; i < kPoints; ++i) EXPECT_EQ(c.values[static_cast<std::size_t>(i)], Open(i) ? open : closed) << i;
}

// At the default bin width (5 fA, half the samples' 10 fA steps, so every
// other bin is empty) the fit from the automatic start still gives two
// levels with areas in 0..100 % that add up to 100 %, near the record's
// 40 % of openings; the page shows them and no note.
TEST_F(SingleChannelCommandsTest, AreasOfADefaultBinWidthFitLieInZeroToHundred) {
  Live().AmpHistoBinWidth = 0.005;
  Construct();
  Fit(2);
  const AmpHistoRecord& r = Histogram();
  double sum = 0.0;
  for (int k = 0; k < 2; ++k) {
    const double area = ComponentArea(r, 2, k);
    EXPECT_GE(area, 0.0);
    EXPECT_LE(area, 100.0);
    EXPECT_GE(r.fitParameters[static_cast<std::size_t>(3 * k + 1)], 0.0);
    EXPECT_GE(r.fitParameters[static_cast<std::size_t>(3 * k + 2)], 0.0);
    sum += area;
  }
  EXPECT_NEAR(sum, 100.0, 1e-9);
  EXPECT_NEAR(ComponentArea(r, 2, 0), 40.0, 2.0);
  EXPECT_NEAR(r.fitParameters[0], -4.0, 0.05);
  EXPECT_NEAR(r.fitParameters[3], 0.0, 0.05);
  Paint();
  const std::string values = View().FitText()->GetText();
  EXPECT_EQ(values.find("no weight"), std::string::npos) << values;
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
}

// A fitted Gaussian that is no level (here one outside the data) is named
// on the page, and Idealize asks before it uses the levels.
TEST_F(SingleChannelCommandsTest, IdealizeAsksBeforeItUsesAComponentThatIsNoLevel) {
  Construct();
  Fit(2);
  AmpHistoRecord& r = Histogram();
  r.fitParameters[3] = Histogram().value2 + 1.0;  // beyond the largest current
  Paint();
  EXPECT_NE(View().FitText()->GetText().find("outside the data"), std::string::npos);
  const std::string question =
      "[Please confirm] Not every fitted gaussian is a level:\r\ncomponent 1: outside the data\r\nIdealize with these "
      "levels anyway?";
  ui.AnswerMessage(platform::IDNO);
  Run(kIdealize);
  EXPECT_EQ(Texts(), std::vector<std::string>{question});
  EXPECT_FALSE(doc.recording.GetFitCurve(0).present) << "nothing idealised";
  ui.ClearRecords();
  ui.AnswerMessage(platform::IDYES);
  ui.AnswerDialogOk();
  Run(kIdealize);
  EXPECT_EQ(Texts(), std::vector<std::string>{question});
  EXPECT_TRUE(doc.recording.GetFitCurve(0).present);
}

TEST_F(SingleChannelCommandsTest, DiscardBaselineMessagesAndCopies) {
  Run(kDiscard);
  doc.recording.GetFitCurve(0) = FitCurve{1, 0, std::vector<std::int32_t>(kPoints, 3)};
  doc.recording.GetFitCurve(1) = FitCurve{1, 0, std::vector<std::int32_t>(kPoints, 3)};
  Run(kDiscard);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"[Sorry] at least one sweep has no idealized trace",
                                               "[Alert] Only baseline present"}));
  ui.ClearRecords();
  doc.recording.GetFitCurve(1).values[10] = -4;
  ui.AnswerDialogOk({DialogAction::Text(IODiag::kValueId, "0")});
  Run(kDiscard);
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
  const Recording& copies = mainFrame.traceClipboard.recording;
  ASSERT_EQ(copies.GetEntryCount(), 2);
  EXPECT_EQ(copies.GetEntry(1).GetNumPoints(0), 1);
  EXPECT_EQ(copies.GetEntry(1).ChannelSamples(0)[0], Samples(1)[10]);
  EXPECT_EQ(mainFrame.traceClipboard.pasteReminder, 1);
}

TEST_F(SingleChannelCommandsTest, BetaFitAndPageNine) {
  Construct();
  Live().A = {};
  Live().A[0] = 1.0, Live().A[1] = 1.0, Live().A[2] = 10.0, Live().A[3] = 0.5;
  Live().AFit.fill(0);
  Run(kBeta);
  EXPECT_EQ(Texts(), std::vector<std::string>{
                         "[Sorry] i open (a[4]) and i closed (a[5]) are equal: the beta distribution needs two "
                         "different levels"});
  Live().A[4] = -4.0;
  Live().A[5] = 0.0;
  ui.ClearRecords();
  Run(kBeta);
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
  EXPECT_EQ(Live().ViewType, CVudView::kBetaFit);
  EXPECT_EQ(Histogram().fitValues[4], -4.0);
  auto curveOf = [this] {
    const auto canvas = Paint();
    const auto lines = canvas.OpsOf(CanvasOp::Kind::Polyline);
    return lines.empty() ? std::vector<platform::Point>{} : lines.back()->points;
  };
  const auto linear = curveOf();
  Live().AmpHistoLogScale = 1;
  EXPECT_EQ(curveOf(), linear) << "the curve stays on the linear scale";
  Live().A = {};
  Run(kCopyBeta);
  EXPECT_EQ(Live().A[4], -4.0);
}

TEST_F(SingleChannelCommandsTest, PageWithoutCountsDrawsFinitePoints) {
  Construct();
  std::fill(Histogram().binCounts.begin(), Histogram().binCounts.end(), 0);
  for (int log : {0, 1}) {
    Live().AmpHistoLogScale = log;
    const auto canvas = Paint();
    for (const CanvasOp* op : canvas.OpsOf(CanvasOp::Kind::Polyline))
      for (const auto& p : op->points) EXPECT_LT(std::abs(p.y), 100000) << log;
  }
  std::fill(Histogram().binCounts.begin(), Histogram().binCounts.end(), 1);
  const auto canvas = Paint();
  for (const CanvasOp* op : canvas.OpsOf(CanvasOp::Kind::Polyline))
    for (const auto& p : op->points) EXPECT_LT(std::abs(p.y), 100000);
}

TEST_F(SingleChannelCommandsTest, ExportWritesTheHisFile) {
  TempDir dir;
  doc.SetPathName(dir.File("cell.dat"), false);
  Construct();
  Fit(2);
  const std::string path = dir.File("cell-e1.his");
  ui.AnswerFile(path);
  Run(kExport);
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), Histogram().binCount);
  EXPECT_EQ(std::count(s.begin(), s.end(), '\r'), Histogram().binCount);
}

}  // namespace

namespace {

constexpr int kFitAndSubtract = 34154, kTreatTrace = 34145, kBurst = 34146, kRough = 34115;

TEST_F(SingleChannelCommandsTest, FitAndSubtractLevelFitsEachEntry) {
  ui.AnswerDialogCancel();  // a construction abandoned before any histogram
  Run(kConstruct);
  ui.AnswerDialogOk({DialogAction::Check(DiagCCC::kUseAllId, true)});
  Run(kFitAndSubtract);
  EXPECT_EQ(Texts(), std::vector<std::string>{"[Sorry] you have first to fit the amplitude histogram"});
  Construct();
  Fit(2);
  ui.ClearRecords();
  const auto before = Samples(1);
  ui.AnswerDialogOk({DialogAction::Check(DiagCCC::kUseAllId, true)});
  ui.AnswerDialogOk({DialogAction::Text(IODiag::kValueId, "1")});
  Run(kFitAndSubtract);
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
  EXPECT_EQ(Histogram().firstRecord, 1) << "the last entry's own histogram";
  const int shift = static_cast<int>(-Histogram().fitParameters[3] * 1e-12 / kScale);
  EXPECT_EQ(Samples(1)[0], before[0] + shift);
}

TEST_F(SingleChannelCommandsTest, TreatTraceAsHistogram) {
  Run(kTreatTrace);
  SelectEntry(1);
  ui.AnswerDialogOk();
  Run(kTreatTrace);
  EXPECT_EQ(Texts(), std::vector<std::string>{"[Sorry] A single entry has to be selected"});
  const AmpHistoRecord& r = Histogram();
  ASSERT_EQ(r.binCount, kPoints);
  const auto s = Samples(1);
  const int base = *std::min_element(s.begin(), s.end());
  EXPECT_EQ(r.binCounts[7], s[7] - base);
  EXPECT_EQ(r.firstRecord, 1);
  EXPECT_EQ(Live().ViewType, CVudView::kAmplitudeHistogram);
}

TEST_F(SingleChannelCommandsTest, BurstAndRoughIdealization) {
  Construct();
  Fit(2);
  Live().FirstRecord = 0;
  Live().LastRecord = 1;
  Live().SeriesOfRange = 0;
  ui.AnswerDialogOk();
  ui.AnswerDialogCancel();  // the burst times
  Run(kBurst);
  EXPECT_FALSE(doc.recording.GetFitCurve(0).present) << "Cancel in the second dialog";
  EXPECT_EQ(ui.Dialogs().back().caption, "Burst analysis");
  ui.AnswerDialogOk();
  ui.AnswerDialogOk({DialogAction::Text(DiagBurstTimes::kAllEventsId, "3")});
  Run(kBurst);
  EXPECT_EQ(Live().MinLevelTime[7], 3) << "every level at least the time for all events";
  ASSERT_TRUE(doc.recording.GetFitCurve(1).present);
  EXPECT_EQ(doc.recording.GetFitCurve(1).Count(), kPoints);

  ui.AnswerDialogOk({DialogAction::Text(DiagRoughIdealize::kJumpId, "2")});
  Run(kRough);
  const FitCurve& c = doc.recording.GetFitCurve(0);
  ASSERT_EQ(c.Count(), kPoints);
  EXPECT_LT(c.values[70], -300) << "an open dwell's mean";
  EXPECT_GT(c.values[10], -100);
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
}

}  // namespace

namespace {

TEST_F(SingleChannelCommandsTest, FitGaussiansAndSubtractBaselineFromTheMenu) {
  Live().NumberOfComponents = 2;
  Histogram().componentCount = 2;
  const auto before = Samples(1);
  ui.AnswerDialogOk({DialogAction::Check(DiagCCC::kUseAllId, true)});
  Run(34168);  // "&Leak Subtraction/Fit Gaussians - and subtract baseline"
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
  const Recording& undo = mainFrame.traceClipboard.recording;
  ASSERT_EQ(undo.GetEntryCount(), 2);
  const auto copy = undo.GetEntry(1).ChannelSamples(0);
  EXPECT_EQ(std::vector<std::int32_t>(copy.begin(), copy.end()), before) << "the undo copy";
  const double baseline = Histogram().fitParameters[3] * 1e-12 / kScale;
  for (int i : {0, 100, 399})
    EXPECT_EQ(Samples(1)[static_cast<std::size_t>(i)], static_cast<std::int32_t>(before[static_cast<std::size_t>(i)] - baseline));
  EXPECT_TRUE(doc.IsModified());
}

}  // namespace

namespace {

// The sum of squares of the record's Gaussians against its counts.
double GaussObjective(const AmpHistoRecord& r, int n) {
  const std::vector<double> centres = BinCentres(r);
  const AmpHistoGaussModel model(r.binCount, n, centres.data(), r.binCounts.data(), false);
  return model.Objective(r.fitParameters.data(), false);
}

// A Gaussian fit of a histogram of many bins answers STOP: pressed halfway
// through (by the polls of the same fit run to its end), the fit ends
// within the next two passes of the window's events, keeps its best point
// (no worse than its start) and says it was stopped, on the page too. Its
// progress named STOP and s while it ran; with the STOP button and the
// keyboard off it names nothing.
TEST_F(SingleChannelCommandsTest, GaussFitAnswersStopAndSaysHowToStopIt) {
  Live().AmpHistoBinWidth = 0.005;
  Construct();
  Fit(3, 1);
  const AmpHistoRecord& r = Histogram();
  const auto placed = r.fitParameters;
  Live().ShowStopButton = 1;
  int polls = 0;
  for (const bool stop : {false, true}) {
    Histogram().fitParameters = placed;
    ui.ClearRecords();
    const int before = ui.Polls();
    if (stop) ui.PressStopAtPoll(polls / 2);
    Fit(3, 1);
    if (!stop) {
      polls = ui.Polls() - before;
      ASSERT_GT(polls, 20) << "a fit long enough to stop halfway";
      continue;
    }
    EXPECT_LE(ui.Polls() - before, polls / 2 + 2) << "ended at the stop";
    AmpHistoRecord start = r;
    start.fitParameters = placed;
    EXPECT_LE(GaussObjective(r, 3), GaussObjective(start, 3)) << "the best point so far";
    const std::vector<std::string> page = Paint().Texts();
    EXPECT_NE(std::find(page.begin(), page.end(), "Not converged: stopped by the user"), page.end());
  }
  bool named = false;
  for (const auto& t : ui.MainWindowTexts()) named = named || t.text.ends_with("(STOP or s ends the fit)");
  EXPECT_TRUE(named);

  Live().ShowStopButton = 0;
  Live().AllowKeyboardInput = 0;
  ui.ClearRecords();
  Fit(3, 1);
  ASSERT_FALSE(ui.MainWindowTexts().empty());
  for (const auto& t : ui.MainWindowTexts()) EXPECT_EQ(t.text.find("ends the fit"), std::string::npos) << t.text;
  const std::vector<std::string> page = Paint().Texts();
  EXPECT_EQ(std::find(page.begin(), page.end(), "Not converged: stopped by the user"), page.end());
}

// Keys the fit polls pressed before it began (i opens the start values, s
// stops it) and a STOP left pressed by an earlier command, with keyboard
// input allowed and the STOP window up: the equidistant fit opens no box and
// runs to its end. An s pressed while it runs stops it
// (GaussFitAnswersStopAndSaysHowToStopIt).
TEST_F(SingleChannelCommandsTest, KeysAndStopFromBeforeTheFitEndNothing) {
  Construct();
  Fit(2, 1);
  Live().AllowKeyboardInput = 1;
  Live().ShowStopButton = 1;
  ui.ClearRecords();
  ui.PressKey(platform::KeyCodeOfChar('i'));
  ui.PressKey(platform::KeyCodeOfChar('s'));
  platform::StopFlag() = 1;
  ui.AnswerDialogOk({DialogAction::Text(AmpHistoDiag::kComponentsId, "2"),
                     DialogAction::Check(AmpHistoDiag::kEquidistantId, true)});
  Run(kFit);
  ASSERT_EQ(ui.Dialogs().size(), 1u) << "the fit's own dialog only, no box of start values";
  EXPECT_EQ(Histogram().equidistant, 1);
  const std::vector<std::string> page = Paint().Texts();
  EXPECT_EQ(std::find(page.begin(), page.end(), "Not converged: stopped by the user"), page.end());
}

}  // namespace
