// The single-channel commands of the menus as the user runs them: dwell
// times and their fit and exports, level editing, the binomial fit and the
// running open probability, dialogs and prompts answered by the script.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "shell/ChildFrameFixture.h"
#include "core/util/NumberText.h"
#include "platform/Clipboard.h"
#include "shell/singlechannel/DiagBionomFit.h"
#include "shell/editing/EditingCommands.h"
#include "shell/frame/DiagCCC.h"
#include "shell/singlechannel/DiagDwellTimes.h"
#include "shell/singlechannel/DiagLevels.h"
#include "shell/traces/Traces.h"
#include "shell/view/VudView.h"
#include "singlechannel/DwellTimeFit.h"
#include "singlechannel/DwellTimes.h"

namespace {

using frametest::ChildFrameTest;
using platform::DialogAction;
using Values = std::vector<std::int32_t>;

constexpr int kConstruct = 34082, kFit = 34083, kExportHisto = 32946, kExportList = 33047, kChangeLevels = 34147,
              kUniteLevels = 34148, kRemoveEvents = 34149, kExtract = 34150, kBinomial = 34084, kRunningPopen = 34122;

// Twenty samples: the runs given, on a baseline of 0.
Values Trace(std::initializer_list<std::array<int, 3>> runs) {
  Values v(20, 0);
  for (const auto& r : runs)
    for (int i = r[0]; i < r[1]; ++i) v[static_cast<std::size_t>(i)] = r[2];
  return v;
}

// The texts of a page in the order drawn, one blank apart: a text broken
// into lines reads as one.
std::string Joined(const platform::RecordingCanvas& page) {
  std::string all;
  for (const std::string& text : page.Texts()) all += (all.empty() ? "" : " ") + text;
  return all;
}

class DwellCommandsTest : public ChildFrameTest {
 protected:
  DwellCommandsTest() : ChildFrameTest({3}) {}
  void Idealise(int e, const Values& v) {
    FitCurve& c = doc.recording.GetFitCurve(e);
    c.present = 1;
    c.start = 0;
    c.values = v;
  }
  void IdealiseAll() {
    Idealise(0, Trace({{5, 8, -5}}));
    Idealise(1, Trace({{0, 2, -5}, {10, 19, -5}}));
    Idealise(2, Trace({{3, 4, -5}}));
  }
  // The dwell times of entries 0..2, built as the command builds them.
  void Construct() {
    std::string message;
    ASSERT_TRUE(ConstructDwellTimes(doc.recording, 0, 2, 1, 0.1, 0, message));
    Live().FirstRecord = 0;
    Live().LastRecord = 2;
  }
  void AnswerWholeSeries() { ui.AnswerDialogOk({DialogAction::Check(DiagCCC::kUseAllId, true)}); }
  DwellTimeRecord& Record() { return doc.recording.GetSeries(0).dwellTimes; }
  const Values& Curve(int e) { return doc.recording.GetFitCurve(e).values; }
  platform::RecordingCanvas PageSeven() {
    splitt->GetMainView()->OnViewDwellTimeHistos();
    ui.Screen().Attach(*splitt->GetMainView(), {800, 600});
    platform::RecordingCanvas page(800, 600);
    splitt->GetMainView()->OnPaint(page);
    return page;
  }
};

TEST_F(DwellCommandsTest, ConstructShowsProbabilitiesAndPageSeven) {
  IdealiseAll();
  Select(0);
  AnswerWholeSeries();
  ui.AnswerDialogOk({Value("0.05")});  // below one sample interval (0.1 ms)
  ASSERT_TRUE(Run(kConstruct));
  ASSERT_EQ(Record().levelCount, 2);
  EXPECT_EQ(Record().levels[1], -5);
  ASSERT_EQ(ui.Messages().size(), 2u) << ui.MessageLog();
  EXPECT_EQ(ui.Messages()[0].text,
            "bin width smaller than sample time; will use a default bin width of 5 sample intervals");
  EXPECT_EQ(ui.Messages()[0].caption, "Sorry");
  EXPECT_DOUBLE_EQ(Live().DwellHistoBinWidth, 0.5);
  // 60 samples: level 0 holds 45 of them, level 1 15.
  EXPECT_EQ(ui.Messages()[1].caption, "Probabilities");
  EXPECT_EQ(ui.Messages()[1].text, "Probabilities: (are also copied into clipboard)\r\n0\t0.75\r\n1\t0.25");
  std::string clipboard;
  GetClipboardText(clipboard);
  EXPECT_EQ(clipboard, "0\t0.75\r\n1\t0.25");
  EXPECT_EQ(Live().ViewType, 7);
  EXPECT_TRUE(doc.IsModified());

  // Eleven levels: the old record stays.
  Values eleven(20, 0);
  for (int i = 0; i < 11; ++i) eleven[static_cast<std::size_t>(i)] = i;
  Idealise(2, eleven);
  AnswerWholeSeries();
  ui.AnswerDialogOk({Value("0.5")});
  ui.ClearRecords();
  Run(kConstruct);
  ASSERT_FALSE(ui.Messages().empty());
  EXPECT_EQ(ui.Messages()[0].text, "Too many levels");
  EXPECT_EQ(Record().levelCount, 2);
}

// Page 7 counts the dwells the histograms, the list and the fits use: not
// the two cut by the ends of the range (both of level 0 here, which starts
// and ends the range closed).
TEST_F(DwellCommandsTest, PageSevenCountsTheDwellsOfKnownLength) {
  IdealiseAll();
  Construct();
  Select(0);
  const DwellTimeRecord& r = Record();
  ASSERT_EQ(r.levelCount, 2);
  const std::size_t all0 = r.dwells[0].size(), all1 = r.dwells[1].size();
  ASSERT_EQ(r.CompleteDwells(0).size(), all0 - 2) << "the two cut dwells are closed";
  ASSERT_EQ(r.CompleteDwells(1).size(), all1);
  const std::string page = Joined(PageSeven());
  EXPECT_NE(page.find("; " + std::to_string(all0 - 2) + " entries,"), std::string::npos) << page;
  EXPECT_EQ(page.find("; " + std::to_string(all0) + " entries,"), std::string::npos) << page;
  EXPECT_NE(page.find("; " + std::to_string(all1) + " entries,"), std::string::npos) << page;
}

TEST_F(DwellCommandsTest, FitOfOneLevelAndItsRefusal) {
  IdealiseAll();
  Construct();
  Select(0);
  ui.AnswerDialogOk({Value("0")});
  ui.AnswerDialogOk({DialogAction::Check(DiagDwellTimes::TauFitId(0), true)});
  ASSERT_TRUE(Run(kFit));
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
  EXPECT_EQ(Record().fitted[0], 1);
  EXPECT_EQ(Record().expCount[0], 1);
  EXPECT_NE(Record().taus[0][0], 100.0) << "moved from the start value of 10 ms";
  EXPECT_GT(Record().taus[0][0], 0.0);

  Live().MinDwellTime = 5.0;  // 50 samples, the entries hold 20
  ui.AnswerDialogOk({Value("0")});
  ui.AnswerDialogOk();
  Run(kFit);
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, "MaxDwell<=MinDwell");
  EXPECT_EQ(ui.Messages()[0].caption, "Sorry");

  Live().MinDwellTime = 0.1;
  ui.ClearRecords();
  ui.AnswerDialogOk({Value("0")});
  ui.AnswerDialogOk({DialogAction::Text(DiagDwellTimes::kExpCountId, "0")});
  Run(kFit);
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, "NEXP <= 0");
  EXPECT_EQ(ui.Messages()[0].caption, "Alert");
}

// The dialog as it opens, every "Fit" box unticked: nothing to fit. The
// fit says so and the level stays unfitted, with no curve on page 7.
TEST_F(DwellCommandsTest, AFitWithNothingFreeSaysSo) {
  IdealiseAll();
  Construct();
  Select(0);
  ASSERT_TRUE(BuildDwellTimeHistograms(Record(), 0.1, 0.001).built);
  ui.AnswerDialogOk({Value("0")});
  ui.AnswerDialogOk();
  Run(kFit);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Nothing to fit: no parameter is free. Tick \"Fit\" beside a time "
                                               "constant (or an amplitude) in the dialog."}));
  EXPECT_EQ(ui.Messages()[0].caption, "Alert");
  EXPECT_EQ(Record().fitted[0], 0);
  const platform::RecordingCanvas page = PageSeven();
  for (const std::string& text : page.Texts()) EXPECT_EQ(text.find("tau["), std::string::npos) << text;
}

// The first and the last dwell of the range, cut by its ends, are no dwell
// times: the fit takes the others, and page 7 says how many it left out.
TEST_F(DwellCommandsTest, TheFitLeavesOutTheDwellsCutByTheEnds) {
  IdealiseAll();
  Construct();
  Select(0);
  // Level 0 (0 pA): the range begins with 5 samples of it and ends with 16.
  ASSERT_EQ(Record().dwells[0].front(), 5);
  ASSERT_EQ(Record().dwells[0].back(), 16);
  ASSERT_TRUE(BuildDwellTimeHistograms(Record(), 0.1, 0.001).built);
  ui.AnswerDialogOk({Value("0")});
  ui.AnswerDialogOk({DialogAction::Check(DiagDwellTimes::TauFitId(0), true)});
  Run(kFit);
  ASSERT_EQ(Record().fitted[0], 1);
  // The same fit of the inner dwells alone.
  const std::vector<std::int32_t> inner(Record().dwells[0].begin() + 1, Record().dwells[0].end() - 1);
  DwellTimeFitParams p;
  p.fitTau[0] = 1;
  ASSERT_EQ(DwellTimeFit(p, 1e-4, static_cast<int>(inner.size()), inner.data(), 1, 20, Live().MaxIter, Live().StepSize)
                .refusal,
            "");
  EXPECT_NEAR(Record().taus[0][0], p.taus[0] / 1000.0 / 1e-4, 1e-6 * Record().taus[0][0]);
  EXPECT_NE(Joined(PageSeven()).find("2 dwells cut by the ends of the range not fitted"), std::string::npos);
}

// Four exponentials with the default fixed amplitudes of 1 leave the last
// one at -2: no likelihood. The alert says so and the level stays as it
// was, unfitted, so that neither page 7 nor the file shows the start
// values as a fit.
TEST_F(DwellCommandsTest, ARefusedFitLeavesTheLevelUnfitted) {
  IdealiseAll();
  Construct();
  Select(0);
  ASSERT_TRUE(BuildDwellTimeHistograms(Record(), 0.1, 0.001).built);
  const DwellTimeRecord before = Record();
  ui.AnswerDialogOk({Value("1")});
  ui.AnswerDialogOk({DialogAction::Text(DiagDwellTimes::kExpCountId, "4"),
                     DialogAction::Check(DiagDwellTimes::TauFitId(0), true)});
  Run(kFit);
  ASSERT_EQ(Texts().size(), 1u);
  EXPECT_EQ(Texts()[0],
            "The start values give the dwell times no likelihood: every tau must be > 0 and the fixed amplitudes "
            "must not sum to more than 1");
  EXPECT_EQ(ui.Messages()[0].caption, "Alert");
  EXPECT_EQ(Record().fitted[1], 0);
  EXPECT_EQ(Record().expCount[1], before.expCount[1]);
  EXPECT_EQ(Record().taus[1], before.taus[1]);
  EXPECT_FALSE(doc.IsModified());
  const platform::RecordingCanvas page = PageSeven();
  EXPECT_TRUE(page.HasText("level 1: "));
  for (const std::string& text : page.Texts()) EXPECT_EQ(text.find("tau["), std::string::npos) << text;
}

// Dwells longer than the shortest entry of the range lie beyond what the
// likelihood is normalised over: the fit leaves them out and page 7 says
// how many.
TEST_F(DwellCommandsTest, PageSaysHowManyDwellsTheFitLeftOut) {
  IdealiseAll();
  Construct();
  Select(0);
  // Entries of 20 samples: 24 and 31 cannot be normalised for.
  Record().dwells[1] = {1, 3, 2, 24, 5, 1, 31, 2, 4};
  Record().dwellCount[1] = 9;
  ASSERT_TRUE(BuildDwellTimeHistograms(Record(), 0.1, 0.001).built);
  ui.AnswerDialogOk({Value("1")});
  ui.AnswerDialogOk({DialogAction::Check(DiagDwellTimes::TauFitId(0), true)});
  Run(kFit);
  EXPECT_EQ(Texts(), std::vector<std::string>{});
  ASSERT_EQ(Record().fitted[1], 1);
  // The maximum-likelihood tau of the seven other dwells for a geometric
  // law truncated to 1..20 samples (scipy's bounded minimize_scalar on that
  // likelihood); with the two long ones it would be 13.43 samples.
  EXPECT_NEAR(Record().taus[1][0], 2.031636, 1e-4);
  const platform::RecordingCanvas page = PageSeven();
  EXPECT_NE(Joined(page).find("2 of 9 dwells longer than 20 samples (2. ms, the shortest entry) left out"),
            std::string::npos)
      << ::testing::PrintToString(page.Texts());
}

// The boxes of page 7 (an axis-aligned closed outline of five points each).
std::vector<platform::Rect> Boxes(const platform::RecordingCanvas& page) {
  std::vector<platform::Rect> boxes;
  for (const platform::CanvasOp* op : page.OpsOf(platform::CanvasOp::Kind::Polyline)) {
    const auto& p = op->points;
    if (p.size() == 5 && p[0] == p[4] && p[0].x == p[1].x && p[1].y == p[2].y && p[2].x == p[3].x)
      boxes.push_back({std::min(p[0].x, p[2].x), std::min(p[0].y, p[2].y), std::max(p[0].x, p[2].x),
                       std::max(p[0].y, p[2].y)});
  }
  return boxes;
}

bool InAny(const std::vector<platform::Rect>& boxes, platform::Point p) {
  return std::any_of(boxes.begin(), boxes.end(), [p](const platform::Rect& r) {
    return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
  });
}

// 20000 dwells of level 0 at the quantiles of an exponential of 20 samples:
// the distribution's tail (1/20000 at its end) and the fitted curve run
// below the smallest value the log scale shows (1e-4), and a fit with a
// negative amplitude runs below 0 on the linear scale. Every point and
// every piece of curve is drawn inside its level's box all the same.
TEST_F(DwellCommandsTest, PageSevenDrawsItsPlotsInsideTheirBoxes) {
  IdealiseAll();
  Construct();
  Select(0);
  constexpr int kDwells = 20000;
  std::vector<std::int32_t>& dwells = Record().dwells[0];
  dwells.resize(kDwells);
  for (int k = 0; k < kDwells; ++k)
    dwells[static_cast<std::size_t>(k)] = 1 + static_cast<std::int32_t>(-20.0 * std::log((k + 0.5) / kDwells));
  Record().dwellCount[0] = kDwells;
  ASSERT_TRUE(BuildDwellTimeHistograms(Record(), 0.2, 1e-4).built);
  ASSERT_LT(Record().survivor[0].back(), 1e-4);
  // The linear curve crosses 0 at 6.1 samples, in the fourth bin.
  const struct {
    int logScale;
    std::array<double, 2> taus, amplitudes;
    int curvePoints;
  } cases[] = {
      {1, {20.0, 1.0}, {1.0, 0.0}, 80},
      {0, {5.0, 50.0}, {1.5, -0.5}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logScale);
    Live().DwellLogScale = c.logScale;
    for (int level = 0; level < 2; ++level) {
      const auto l = static_cast<std::size_t>(level);
      Record().fitted[l] = 1;
      Record().expCount[l] = c.amplitudes[1] != 0.0 ? 2 : 1;
      for (std::size_t k = 0; k < 2; ++k) {
        Record().taus[l][k] = c.taus[k];
        Record().amplitudes[l][k] = c.amplitudes[k];
      }
    }
    const platform::RecordingCanvas page = PageSeven();
    const std::vector<platform::Rect> boxes = Boxes(page);
    ASSERT_EQ(boxes.size(), 2u);
    int markers = 0, linePoints = 0;
    for (const platform::CanvasOp* op : page.OpsOf(platform::CanvasOp::Kind::Ellipse)) {
      const platform::Point centre{(op->rect.left + op->rect.right) / 2, (op->rect.top + op->rect.bottom) / 2};
      EXPECT_TRUE(InAny(boxes, centre)) << centre.x << ", " << centre.y;
      ++markers;
    }
    for (const platform::CanvasOp* op : page.OpsOf(platform::CanvasOp::Kind::Polyline))
      for (const platform::Point& p : op->points) {
        EXPECT_TRUE(InAny(boxes, p)) << p.x << ", " << p.y;
        ++linePoints;
      }
    EXPECT_GT(markers, 50) << "the distribution is drawn as far as it is in sight";
    EXPECT_GE(linePoints - 2 * 5, c.curvePoints) << "and level 0's curve beside the two boxes";
  }
}

// Printed, page 7's columns are narrower than on the screen: a text too
// wide for its column goes on in the next line, so that no text runs into
// another, and the texts say what they said in one line.
TEST_F(DwellCommandsTest, PrintedPageSevenTextsKeepToTheirColumns) {
  Idealise(0, Trace({{5, 8, -5}, {12, 14, -9}}));
  Idealise(1, Trace({{0, 2, -5}, {10, 19, -9}}));
  Idealise(2, Trace({{3, 4, -5}}));
  Construct();
  Select(0);
  // Dwells longer than the entries: the fit adds its longest note.
  Record().dwells[1] = {1, 3, 2, 24, 5, 1, 31, 2, 4};
  Record().dwellCount[1] = 9;
  ASSERT_TRUE(BuildDwellTimeHistograms(Record(), 0.1, 0.001).built);
  ASSERT_EQ(Record().levelCount, 3);
  ui.AnswerDialogOk({Value("1")});
  ui.AnswerDialogOk({DialogAction::Text(DiagDwellTimes::kExpCountId, "2"),
                     DialogAction::Check(DiagDwellTimes::TauFitId(0), true)});
  Run(kFit);
  ASSERT_EQ(Record().fitted[1], 1);
  splitt->GetMainView()->OnViewDwellTimeHistos();
  platform::RecordingCanvas paper(720, 1000);
  splitt->GetMainView()->OnPrint(paper, 0);

  struct Box {
    std::string text;
    platform::Rect r;
  };
  std::vector<Box> texts;
  for (const platform::CanvasOp* op : paper.OpsOf(platform::CanvasOp::Kind::Text)) {
    platform::RecordingCanvas measure;
    measure.SelectFont(op->font);
    const platform::Size size = measure.GetTextExtent(op->text);
    const platform::Point at = op->points[0];
    texts.push_back({op->text, {at.x, at.y, at.x + size.cx, at.y + size.cy}});
  }
  for (const Box& t : texts) {
    EXPECT_LE(t.r.right, 720) << t.text;
    EXPECT_LE(t.r.bottom, 1000) << t.text;
  }
  for (std::size_t a = 0; a < texts.size(); ++a)
    for (std::size_t b = a + 1; b < texts.size(); ++b) {
      const platform::Rect& p = texts[a].r;
      const platform::Rect& q = texts[b].r;
      EXPECT_FALSE(p.left < q.right && q.left < p.right && p.top < q.bottom && q.top < p.bottom)
          << "'" << texts[a].text << "' and '" << texts[b].text << "'";
    }
  // Level 1's column (from 720 / 3 + 20), read line by line from the top.
  std::string column;
  std::vector<const Box*> level1;
  for (const Box& t : texts)
    if (t.r.left == 260 && t.r.top < 300) level1.push_back(&t);
  std::sort(level1.begin(), level1.end(), [](const Box* x, const Box* y) { return x->r.top < y->r.top; });
  for (const Box* t : level1) column += (column.empty() ? "" : " ") + t->text;
  EXPECT_EQ(column.rfind("level 1: -5. pA; ", 0), 0u) << column;
  EXPECT_NE(column.find("2 of 9 dwells longer than 20 samples (2. ms, the shortest entry) left out"), std::string::npos)
      << column;
}

TEST_F(DwellCommandsTest, ExportsGoBeforeTheExtensionOfTheFileName) {
  IdealiseAll();
  Construct();
  ASSERT_TRUE(BuildDwellTimeHistograms(Record(), 0.1, 0.001).built);
  std::filesystem::create_directories(dir.File("a.b"));
  doc.SetPathName(dir.File("a.b/cell"), false);
  Select(0);
  const std::string histo = dir.File("a.b/h.txt");
  ui.AnswerFile(histo);
  Run(kExportHisto);
  ASSERT_EQ(ui.FileRequests().size(), 1u);
  EXPECT_EQ(ui.FileRequests()[0].fileName, dir.File("a.b/cell-DWELL"));
  EXPECT_EQ(TempDir::Read(histo), DwellHistogramText(Record()));

  doc.SetPathName(dir.File("cell.dat"), false);
  ui.AnswerFile(std::nullopt);
  Run(kExportList);
  EXPECT_EQ(ui.FileRequests()[1].fileName, dir.File("cell-LIST.txt")) << "the list is a text file";
  doc.recording.GetSeries(0).dwellTimes = {};
  for (int id : {kExportList, kExportHisto, kFit}) Run(id);
  ASSERT_EQ(ui.Messages().size(), 3u);
  for (const auto& message : ui.Messages()) EXPECT_EQ(message.text, "Please construct first 'dwell-time histogram'");
  EXPECT_EQ(ui.FileRequests().size(), 2u) << "no file asked for without dwell times";
}

TEST_F(DwellCommandsTest, ChangeAndUniteLevels) {
  IdealiseAll();
  Construct();
  Select(0);
  ui.AnswerDialogOk();  // Unite with no box checked
  Run(kUniteLevels);
  EXPECT_EQ(Curve(0), Trace({{5, 8, -5}}));
  ui.AnswerDialogOk({DialogAction::Text(DiagLevelRows::LevelId(0), "-5e-12"),
                     DialogAction::Text(DiagLevelRows::LevelId(1), "0")});
  Run(kChangeLevels);
  EXPECT_EQ(Curve(0), Trace({{0, 5, -5}, {8, 20, -5}}));
  EXPECT_EQ(Record().levels[0], -5);
  EXPECT_EQ(Record().levels[1], 0);
  ui.AnswerDialogWith([](platform::Dialog& d) {
    d.CheckDlgButton(DiagLevelRows::CheckId(0), true);
    d.CheckRadioButton(DiagLevelRows::RadioId(0), DiagLevelRows::RadioId(13), DiagLevelRows::RadioId(1));
    d.Click(platform::IDOK);
  });
  Run(kUniteLevels);
  EXPECT_EQ(Curve(0), Values(20, 0));
}

TEST_F(DwellCommandsTest, ChangeLevelsKeepsTheLevelsLeftAsShown) {
  // -123457 shows as -1.2346e-007 (5 digits): OK on it unchanged must not
  // round the level; only the row the user edits changes.
  for (int e = 0; e < 3; ++e) Idealise(e, Trace({{5, 8, -123457}}));
  Construct();
  Select(0);
  ASSERT_EQ(Record().levels[1], -123457);
  ui.AnswerDialogOk({DialogAction::Text(DiagLevelRows::LevelId(0), "1e-12")});
  Run(kChangeLevels);
  Values expected(20, 1);
  for (int i = 5; i < 8; ++i) expected[static_cast<std::size_t>(i)] = -123457;
  EXPECT_EQ(Curve(0), expected);
  EXPECT_EQ(Record().levels[0], 1);
  EXPECT_EQ(Record().levels[1], -123457);
}

TEST_F(DwellCommandsTest, RemoveEventsAndExtractOneLevel) {
  Idealise(0, {0, -2, -4, -2, -4, -2, 0});
  Idealise(1, {0, -2, -4, -2, -2, 0});
  Construct();
  Select(0);
  ui.AnswerDialogOk();  // the baseline is the first level, 0
  ui.AnswerMessage(platform::IDYES);
  Run(kRemoveEvents);
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, "Level to assign -4.e-012");
  EXPECT_EQ(ui.Messages()[0].caption, "Please confirm");
  EXPECT_EQ(Curve(0), (Values{0, -2, -4, -4, -4, -4, 0}));
  EXPECT_EQ(Curve(1), (Values{0, -2, -4, -4, -2, 0}));

  ui.ClearRecords();
  AnswerWholeSeries();
  ui.AnswerDialogOk({Value("3")});  // levels 0 .. 2 only
  Run(kExtract);
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].caption, "Sorry");
  EXPECT_EQ(mainFrame->traceClipboard.EntryCount(), 0);
  AnswerWholeSeries();
  ui.AnswerDialogOk({Value("2")});
  ui.AnswerDialogOk({Value("3")});
  Run(kExtract);
  ASSERT_EQ(mainFrame->traceClipboard.EntryCount(), 3);
  EXPECT_EQ(mainFrame->traceClipboard.recording.GetEntry(0).GetNumPoints(0), 4) << "samples 2..5";
  EXPECT_EQ(mainFrame->traceClipboard.recording.GetEntry(1).GetNumPoints(0), 1);
  EXPECT_EQ(mainFrame->traceClipboard.pasteReminder, 1);
}

TEST_F(DwellCommandsTest, BinomialFitFromTheDataBox) {
  Select(0);
  Live().BinomN = 2;
  Live().FitBinomN = 0;
  ui.AnswerDialogOk({DialogAction::Text(DiagBionomFit::kDataId, "0 25 0\r\n1 50 0\r\n2 25 0\r\n")});
  ASSERT_TRUE(Run(kBinomial));
  const BinomialRecord& r = doc.recording.GetSeries(0).binomialFit;
  ASSERT_EQ(r.count, 3);
  EXPECT_NEAR(r.p, 0.5, 1e-4);
  EXPECT_NEAR(Live().BinomP1, r.p, 1e-12);
  EXPECT_EQ(Live().ViewType, 11);
  // A repeated x keeps the dialog open; the script then cancels it.
  ui.AnswerDialog({DialogAction::Text(DiagBionomFit::kDataId, "3 1 0\r\n3 2 0\r\n"), DialogAction::Press(platform::IDOK)});
  Run(kBinomial);
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, "Two identical x-values found: 3");
  EXPECT_EQ(r.count, 3);
  // Five pairs on one line: the line is named and the dialog stays open.
  ui.ClearRecords();
  ui.AnswerDialog({DialogAction::Text(DiagBionomFit::kDataId, "0 31.5 1 42.4 2 21.1 3 4.6 4 0.4"),
                   DialogAction::Press(platform::IDOK)});
  Run(kBinomial);
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text.rfind("Line 1 cannot be read: \"0 31.5 1 42.4 2 21.1 3 4.6 4 0.4\".", 0), 0u)
      << ui.Messages()[0].text;
  EXPECT_EQ(r.count, 3);
}

// Five levels typed in, N started at 2: with N free the fit reaches its
// optimum (at the bound N = 4 for these areas, scipy's least_squares:
// p = 0.25030874, tests/data/singlechannel/four_channel_reference.py);
// with N held at 2 it says which constraint the start breaks, and the page
// shows that instead of a sum of squares of 1e300.
TEST_F(DwellCommandsTest, BinomialFitFromABadStart) {
  Select(0);
  const std::string levels = "0 31.49\r\n1 42.49\r\n2 21.03\r\n3 4.594\r\n4 0.3933\r\n";
  for (const int fitN : {1, 0}) {
    SCOPED_TRACE(fitN);
    ui.ClearRecords();
    // The dialog opens with the record's last values: N and p are typed.
    ui.AnswerDialogOk({DialogAction::Text(DiagBionomFit::kDataId, levels), DialogAction::Text(DiagBionomFit::kNId, "2"),
                       DialogAction::Check(DiagBionomFit::kFitNId, fitN != 0),
                       DialogAction::Text(DiagBionomFit::kPId, "0.5")});
    ASSERT_TRUE(Run(kBinomial));
    const BinomialRecord& r = doc.recording.GetSeries(0).binomialFit;
    ui.Screen().Attach(*splitt->GetMainView(), {800, 600});
    platform::RecordingCanvas page(800, 600);
    splitt->GetMainView()->OnPaint(page);
    EXPECT_NE(Joined(page).find("N is fitted as a real number"), std::string::npos);
    const std::string box = splitt->GetMainView()->FitText()->GetText();
    // Each value stands beside its name in the box; the page draws no
    // names of its own that could stand beside another row.
    for (const std::string& text : page.Texts()) EXPECT_TRUE(text != "N" && text != "p" && text != "SD") << text;
    if (fitN) {
      EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
      EXPECT_NEAR(r.nChannels, 4.0, 1e-4);
      EXPECT_NEAR(r.p, 0.25030874, 1e-5);
      EXPECT_NEAR(r.sumOfSquares, 0.1228142, 1e-5);
      EXPECT_EQ(box, "Independent binomial\r\nN = " + SignificantText(r.nChannels, 5) + "\r\np = " +
                         SignificantText(r.p, 5) + "\r\n\r\nsum of squares\r\n" + SignificantText(r.sumOfSquares, 5));
      continue;
    }
    EXPECT_EQ(box.find("sum of squares"), std::string::npos) << "no sum of squares where a constraint is broken";
    const std::string broken = "N (2.) is below the largest number of open channels in the data (4)";
    ASSERT_EQ(ui.Messages().size(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, "The fixed parameters break a constraint: " + broken + ". Change it or let it be fitted.");
    EXPECT_EQ(ui.Messages()[0].caption, "Sorry");
    EXPECT_NE(box.find(broken), std::string::npos) << box;
    EXPECT_EQ(box.find("1e+300"), std::string::npos) << box;
  }
}

// The areas that Copy Data From Amplitude Histogram takes come with a word
// when the histogram's fit did not converge, or when it was not fitted.
TEST_F(DwellCommandsTest, CopyFromAHistogramWhoseFitDidNotConverge) {
  Select(0);
  AmpHistoRecord& h = doc.recording.GetSeries(0).ampHisto;
  h.valid = 1;
  h.componentCount = 2;
  const double components[] = {-2, 0.5, 10, 0, 0.5, 30};
  std::copy(std::begin(components), std::end(components), h.fitParameters.begin());
  CVudView& view = *splitt->GetMainView();
  struct Case {
    int fitted;
    std::string end, message;
  } cases[] = {
      {1, "", ""},
      {1, "Not converged: stopped at the iteration limit (1000)",
       "The Gaussian fit of the amplitude histogram: Not converged: stopped at the iteration limit (1000). Its areas "
       "need not be the levels' shares."},
      {0, "", "The amplitude histogram has not been fitted since it was built: the areas are those of the Gaussians it "
              "had before."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.end);
    h.fitFlag1 = c.fitted;
    view.gaussFitEnd = {0, c.end};
    ui.ClearRecords();
    ui.AnswerDialog({DialogAction::Press(DiagBionomFit::kCopyFromHistogramId), DialogAction::Press(platform::IDCANCEL)});
    Run(kBinomial);
    std::vector<std::string> expected;
    if (!c.message.empty()) expected = {c.message, c.message};  // at the start and on the button
    EXPECT_EQ(Texts(), expected);
    doc.recording.GetSeries(0).binomialFit.Reset();
  }
}

TEST_F(DwellCommandsTest, RunningOpenProbabilityIntoTheClipboard) {
  doc.recording.GetEntry(0).SetChannelData(0, Values(20, 3));  // 3 pA
  Select(1);
  ui.AnswerDialogOk({Value("1")});
  ui.AnswerDialogOk({Value("2")});
  ui.AnswerDialogCancel();  // "number of channels"
  Run(kRunningPopen);
  EXPECT_EQ(mainFrame->traceClipboard.EntryCount(), 0);
  // A window shorter than one sample interval (0.1 ms) is refused like a time of 0.
  for (const char* answer : {"1", "2", "1", "0.05"}) ui.AnswerDialogOk({Value(answer)});
  Run(kRunningPopen);
  EXPECT_EQ(mainFrame->traceClipboard.EntryCount(), 0);
  EXPECT_TRUE(ui.Messages().empty());
  for (const char* answer : {"1", "2", "1", "0.5"}) ui.AnswerDialogOk({Value(answer)});
  Run(kRunningPopen);
  ASSERT_EQ(mainFrame->traceClipboard.EntryCount(), 1);
  const Entry& copy = mainFrame->traceClipboard.recording.GetEntry(0);
  // The ends average the part of the window the trace holds, as the middle does.
  EXPECT_EQ(copy.GetData(0)[0], 4000);
  EXPECT_EQ(copy.GetData(0)[10], 4000);
  EXPECT_EQ(copy.GetData(0)[19], 4000);
  EXPECT_DOUBLE_EQ(copy.GetScale(0), 0.00025);
  // Every box says what its number is.
  std::vector<std::string> boxes;
  for (const auto& m : ui.Messages()) boxes.push_back("[" + m.caption + "] " + m.text);
  EXPECT_EQ(boxes, (std::vector<std::string>{
                       "[NAVG] NAVG = 5: samples in the averaging window of 0.5 ms",
                       "[NP] NP = 20: samples of entry 1",
                       "[N1] N1 = 3: samples in the window at the start of entry 1",
                       "[N2] N2 = 19: the sample of entry 1 from which the window shrinks toward its end",
                   }));
  // The copies hold a probability, no current: pasted as a series of its
  // own they keep that, and the scale bar reads a plain number.
  const Recording& clip = mainFrame->traceClipboard.recording;
  EXPECT_EQ(clip.UnitOfSeries(0), "1");
  EXPECT_EQ(clip.GetSeries(0).itemText.text, "Po, running average over 0.5 ms");
  Select(0);
  Run(editing_command::kPasteAfter);
  const int pasted = doc.recording.GetSeriesCount() - 1;
  ASSERT_EQ(pasted, 1);
  EXPECT_EQ(doc.recording.UnitOfSeries(pasted), "1");
  EXPECT_EQ(doc.recording.UnitOfSeries(0), "A");
  EXPECT_DOUBLE_EQ(doc.recording.GetSeriesScale(pasted, 0), 0.00025);
}

// A recording kept in 32-bit samples (1e-5 pA per unit, as a reader leaves
// 16-bit data): the probabilities are stored as large as the current of all
// channels open (a probability of 1 is 2 pA, 200000 units), so that at the
// display gain of the current they are no flat line, and the scale bar
// reads a plain ratio.
TEST_F(DwellCommandsTest, RunningOpenProbabilityIsDrawnAsLargeAsTheCurrent) {
  Values current(20, 100000);  // 1 pA, the baseline, then 3 pA
  std::fill(current.begin() + 10, current.end(), 300000);
  doc.recording.GetEntry(0).SetChannelData(0, current);
  for (int e = 0; e < 3; ++e) doc.recording.GetEntry(e).SetChannelScale(0, 1e-17);
  Select(1);
  for (const char* answer : {"1", "2", "1", "0.5"}) ui.AnswerDialogOk({Value(answer)});
  Run(kRunningPopen);
  ASSERT_EQ(mainFrame->traceClipboard.EntryCount(), 1);
  const Entry& copy = mainFrame->traceClipboard.recording.GetEntry(0);
  EXPECT_EQ(copy.GetData(0)[0], 0);
  EXPECT_EQ(copy.GetData(0)[19], 200000) << "(3 - 1) / 2 = 1: all channels open";
  EXPECT_DOUBLE_EQ(copy.GetScale(0), 1.0 / 200000);
  Select(0);
  Run(editing_command::kPasteAfter);
  ASSERT_EQ(doc.recording.GetSeriesCount(), 2);
  const int pasted = doc.recording.GetSeries(1).firstEntry;
  doc.entrySelected = 1;
  doc.seriesSelected = 0;
  doc.selectedIndex = pasted;
  Live().DisplayGain = 0.1;  // 650000 units over the pane: the current's 300000 fill half of it
  Live().OffsetY = 0.0;
  Traces& traces = *splitt->GetLowerView();
  ui.Screen().Attach(traces, {800, 400});
  platform::RecordingCanvas screen(800, 400);
  traces.SetRecompute();
  traces.OnPaint(screen);
  // The pane draws into its cached picture.
  const platform::RecordingCanvas& pane =
      dynamic_cast<const platform::RecordingBitmap&>(*traces.CacheBitmap()).Recorder();
  int top = 400, bottom = 0;
  for (const platform::CanvasOp* line : pane.OpsOf(platform::CanvasOp::Kind::Polyline))
    for (const platform::Point& p : line->points) {
      top = std::min(top, p.y);
      bottom = std::max(bottom, p.y);
    }
  EXPECT_GE(bottom - top, 400 * 200000 / 650000 - 2) << "a probability of 1 stands as high as 2 pA of current";
  const std::vector<std::string> texts = pane.Texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "0.5"), texts.end()) << "a plain ratio on the scale bar";
}

// The negative log-likelihood of level 1's complete dwells (entries of 20
// samples at 0.1 ms) under two components of taus t0, t1 (ms) and shares
// a0, 1 - a0.
double DwellNegLogLikelihood(const DwellTimeRecord& r, double t0, double t1, double a0) {
  DwellTimeFitParams p;
  p.expCount = 2;
  p.taus[0] = t0;
  p.taus[1] = t1;
  p.amplitudes[0] = a0;
  p.amplitudes[1] = 1 - a0;
  p.minDwell = 1;
  p.maxDwell = 20;
  p.sampleInterval = 1e-4;
  const std::vector<std::int32_t> dwells = r.CompleteDwells(1);
  p.SetDwells(dwells.data(), static_cast<int>(dwells.size()));
  return p.NegLogLikelihood();
}

// A fit of 200000 dwells answers STOP: pressed halfway through (by the
// polls of the same fit run to its end), it ends at the next pass of the
// window's events, keeps its best point (no less likely than its start)
// and page 7 says it was stopped. Its progress named STOP and s.
TEST_F(DwellCommandsTest, FitOfManyDwellsAnswersStopAndSaysHowToStopIt) {
  IdealiseAll();
  Construct();
  Select(0);
  std::mt19937 rng(3);
  std::geometric_distribution<int> fast(1.0 / 2.0), slow(1.0 / 8.0);
  std::bernoulli_distribution which(0.6);
  Record().dwells[1].clear();
  while (Record().dwells[1].size() < 200000) {
    const int d = 1 + (which(rng) ? fast(rng) : slow(rng));
    if (d <= 20) Record().dwells[1].push_back(d);
  }
  Record().dwellCount[1] = static_cast<int>(Record().dwells[1].size());
  ASSERT_TRUE(BuildDwellTimeHistograms(Record(), 0.1, 0.001).built);
  Live().ShowStopButton = 1;
  int polls = 0;
  for (const bool stop : {false, true}) {
    ui.ClearRecords();
    ui.AnswerDialogOk({Value("1")});
    ui.AnswerDialogOk({DialogAction::Text(DiagDwellTimes::kExpCountId, "2"),
                       DialogAction::Text(DiagDwellTimes::TauId(0), "0.1"),
                       DialogAction::Check(DiagDwellTimes::TauFitId(0), true),
                       DialogAction::Text(DiagDwellTimes::TauId(1), "2"),
                       DialogAction::Check(DiagDwellTimes::TauFitId(1), true),
                       DialogAction::Text(DiagDwellTimes::AmplitudeId(0), "0.5"),
                       DialogAction::Check(DiagDwellTimes::AmplitudeFitId(0), true)});
    const int before = ui.Polls();
    if (stop) ui.PressStopAtPoll(polls / 2);
    Run(kFit);
    ASSERT_EQ(Record().fitted[1], 1);
    if (!stop) {
      polls = ui.Polls() - before;
      ASSERT_GT(polls, 10) << "a fit long enough to stop halfway";
      EXPECT_EQ(Joined(PageSeven()).find("stopped by the user"), std::string::npos);
      continue;
    }
    EXPECT_LE(ui.Polls() - before, polls / 2 + 1) << "ended at the stop";
    const double interval = 1e-4 * 1000;  // ms per sample
    EXPECT_LE(DwellNegLogLikelihood(Record(), Record().taus[1][0] * interval, Record().taus[1][1] * interval,
                                    Record().amplitudes[1][0]),
              DwellNegLogLikelihood(Record(), 0.1, 2, 0.5))
        << "the best point so far";
    EXPECT_NE(Joined(PageSeven()).find("Not converged: stopped by the user"), std::string::npos);
    bool named = false;
    for (const auto& t : ui.MainWindowTexts()) named = named || t.text.ends_with("(STOP or s ends the fit)");
    EXPECT_TRUE(named);
  }
}

}  // namespace
