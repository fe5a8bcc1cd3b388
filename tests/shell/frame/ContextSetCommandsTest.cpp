// Context sets, the segment-mean export and the series-fit point exports,
// run by menu id (or, for the two that wait for the series fit, by their
// method with a stand-in fit) in a recording window of the scripted window
// system.
#include <gtest/gtest.h>

#include <filesystem>

#include "shell/ChildFrameFixture.h"
#include "core/util/NumberText.h"
#include "platform/Clipboard.h"
#include "shell/formats/DiagSelectSegsForAverage.h"

namespace {

using frametest::DialogAction;
using Dialog = DiagSelectSegsForAverage;

constexpr int kSaveContextSet = 32928;
constexpr int kLoadContextSet = 32929;
constexpr int kExportSegmentMeans = 33244;

// Series 0 (entries 0..2), 1 (3..11) and 2 (12..14).
class ContextSetCommandsTest : public frametest::ChildFrameTest {
 protected:
  ContextSetCommandsTest() : ChildFrameTest({3, 9, 3}) {}

  std::string Clipboard() {
    std::string text;
    GetClipboardText(text);
    return text;
  }
  int UndoIndex() const { return mainFrame->history.UndoIndex(); }

  // Series 0 as a two-step protocol of 257-sample entries (1 ms per
  // sample): segment 0 at -80 mV over samples 0..64, segment 1 at -100 mV
  // (+10 mV per entry) over 64..128. Entry e holds 1000 (e + 1) units in the
  // middle of segment 0 (samples 6..57), -500 (e + 1) in the middle of
  // segment 1 (70..121) and 50000 everywhere else, at 1e-12 A per unit.
  void MakeSteps() {
    Series& s = doc.recording.GetSeries(0);
    s.SampleTime = 1e-3;
    StimSegment a, b;
    a.V = -0.08;
    a.T = 0.064;
    b.V = -0.1;
    b.DV = 0.01;
    b.T = 0.064;
    s.segments = {a, b};
    for (int e = 0; e < 3; ++e) {
      std::vector<std::int32_t> samples(257, 50000);
      for (int i = 6; i <= 57; ++i) samples[static_cast<std::size_t>(i)] = 1000 * (e + 1);
      for (int i = 70; i <= 121; ++i) samples[static_cast<std::size_t>(i)] = -500 * (e + 1);
      Entry& entry = doc.recording.GetEntry(e);
      entry.SetChannelData(0, samples);
      entry.SetChannelHasLeak(0, 0);
    }
  }
  // The segment dialog answered: which of segments 0 and 1, from and to (%).
  void AnswerSegments(bool s0, bool s1, const std::string& from, const std::string& to,
                      std::vector<DialogAction> more = {}) {
    more.push_back(DialogAction::Check(Dialog::SegmentId(0), s0));
    more.push_back(DialogAction::Check(Dialog::SegmentId(1), s1));
    more.push_back(DialogAction::Text(Dialog::kFromId, from));
    more.push_back(DialogAction::Text(Dialog::kToId, to));
    ui.AnswerDialogOk(more);
  }
};

// --- context sets ---

TEST_F(ContextSetCommandsTest, ContextSetNames) {
  struct Case {
    const char* path;
    int code;
    const char* name;
  };
  const Case cases[] = {
      {"/x/cell.dat", 12, "/x/cell-e12.set"},       // entry index 11
      {"/x/cell.dat", -2, "/x/cell-s3.set"},        // series index 2
      {"/x/a.b/cell", 12, "/x/a.b/cell-e12.set"},   // a dot in a folder stays
      {"/x/cell", -2, "/x/cell-s3.set"},            // no dot at all
      {"/x/cell.dat", Tree::kRootCode, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    doc.SetPathName(c.path, false);
    Select(c.code);
    EXPECT_EQ(splitt->ContextSetFileName(), c.name);
  }
  doc.SetPathName("/x/cell.dat", false);
  control->SelectItem(0);
  EXPECT_EQ(splitt->ContextSetFileName(), "/x/cell-e1.set") << "nothing selected: entry 1";
}

TEST_F(ContextSetCommandsTest, SaveThenLoadGivesTheSameSettings) {
  Select(-1);
  Live().A[3] = 7.25;
  Live().FilterCutoff = 1234.0;
  Live().UserFunction = "A[0]*x";
  const std::string path = dir.File("chosen.set");
  const int undo = UndoIndex();
  ui.AnswerFile(path);
  ASSERT_TRUE(Run(kSaveContextSet));
  ASSERT_EQ(ui.FileRequests().size(), 1u);
  EXPECT_EQ(ui.FileRequests()[0].fileName, dir.File("cell-s2.set"));
  EXPECT_FALSE(ui.FileRequests()[0].open);
  EXPECT_TRUE(ui.FileRequests()[0].overwritePrompt);
  EXPECT_EQ(UndoIndex(), undo) << "saving pushes nothing";
  ASSERT_TRUE(std::filesystem::exists(path));

  const VudSettings saved = Live();
  Live().A[3] = 0.0;
  Live().FilterCutoff = 1.0;
  Live().UserFunction = "1";
  ui.ClearRecords();
  ui.AnswerFile(std::nullopt);
  ASSERT_TRUE(Run(kLoadContextSet));
  EXPECT_EQ(Live().A[3], 0.0) << "a cancelled load leaves the settings";
  EXPECT_EQ(UndoIndex(), undo);

  ui.ClearRecords();
  ui.AnswerFile(path);
  ASSERT_TRUE(Run(kLoadContextSet));
  ASSERT_EQ(ui.FileRequests().size(), 1u);
  EXPECT_TRUE(ui.FileRequests()[0].open);
  EXPECT_TRUE(ui.FileRequests()[0].fileMustExist);
  EXPECT_EQ(ui.FileRequests()[0].filter, "Set Files (*.set) |*.set| All Files (*.*) |*.*||");
  EXPECT_EQ(ui.FileRequests()[0].fileName, dir.File("cell-s2.set"));
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
  EXPECT_EQ(Live().A, saved.A);
  EXPECT_EQ(Live().FilterCutoff, saved.FilterCutoff);
  EXPECT_EQ(Live().UserFunction, saved.UserFunction);
  EXPECT_EQ(Live().Cursor, saved.Cursor);
  EXPECT_EQ(UndoIndex(), undo + 1) << "one undo step";
  EXPECT_EQ(mainFrame->history.UndoSlot(UndoIndex()).A[3], 7.25);
}

TEST_F(ContextSetCommandsTest, AShortFileIsRefusedAndChangesNothing) {
  Select(1);
  const std::string path = dir.Write("short.set", "too short");
  Live().A[0] = 5.0;
  const int undo = UndoIndex();
  ui.AnswerFile(path);
  ASSERT_TRUE(Run(kLoadContextSet));
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_NE(ui.Messages()[0].text.find("too short"), std::string::npos);
  EXPECT_EQ(Live().A[0], 5.0);
  EXPECT_EQ(UndoIndex(), undo);
}

// --- segment means ---

TEST_F(ContextSetCommandsTest, SegmentMeansOfTheMiddlePart) {
  MakeSteps();
  Select(0);
  const int undo = UndoIndex();
  const auto cursors = Live().Cursor;
  AnswerSegments(true, true, "10", "90");
  ASSERT_TRUE(Run(kExportSegmentMeans));
  ASSERT_EQ(ui.Dialogs().size(), 1u);
  const auto& states = ui.Dialogs()[0].finalStates;
  EXPECT_EQ(ui.Dialogs()[0].caption, "Select Segments");
  EXPECT_TRUE(states.at(Dialog::SegmentId(1)).enabled);
  EXPECT_FALSE(states.at(Dialog::SegmentId(2)).enabled) << "the series has two segments";
  EXPECT_FALSE(states.at(Dialog::SegmentId(23)).enabled);
  // x (segment 0's voltage), then the levels of the middle 80 % of each segment.
  EXPECT_EQ(Clipboard(),
            "-80.\t1.e-009\t-5.e-010\t\r\n"
            "-80.\t2.e-009\t-1.e-009\t\r\n"
            "-80.\t3.e-009\t-1.5e-009\t\r\n");
  EXPECT_EQ(Live().Cursor, cursors) << "the green cursors are where they were";
  EXPECT_EQ(UndoIndex(), undo) << "the placements on the segments leave the undo ring alone";

  // The whole segment takes in the samples around the levels.
  AnswerSegments(true, false, "0", "100");
  ASSERT_TRUE(Run(kExportSegmentMeans));
  EXPECT_EQ(Clipboard().substr(0, Clipboard().find("\r\n")),
            "-80.\t" + SignificantText((52 * 1000.0 + 13 * 50000.0) / 65 * 1e-12, 8) + "\t");
}

TEST_F(ContextSetCommandsTest, SegmentMeanPercentages) {
  MakeSteps();
  Select(1);
  struct Case {
    const char *from, *to;
    double wantFrom, wantTo;
  };
  for (const Case& c : {Case{"95", "90", 90.0 - 0.01, 90.0}, Case{"-5", "120", 0.0, 100.0}}) {
    SCOPED_TRACE(c.from);
    AnswerSegments(true, false, c.from, c.to);
    ASSERT_TRUE(Run(kExportSegmentMeans));
    EXPECT_DOUBLE_EQ(Live().MeanFromPercent, c.wantFrom);
    EXPECT_DOUBLE_EQ(Live().MeanToPercent, c.wantTo);
  }
  // No segment chosen: nothing is copied.
  CopyTextToClipboard("kept");
  AnswerSegments(false, false, "10", "90");
  ASSERT_TRUE(Run(kExportSegmentMeans));
  EXPECT_EQ(Clipboard(), "kept");
  // Cancel keeps the settings.
  ui.AnswerDialogCancel();
  Live().MeanFromPercent = 33.0;
  ASSERT_TRUE(Run(kExportSegmentMeans));
  EXPECT_EQ(Live().MeanFromPercent, 33.0);
}

TEST_F(ContextSetCommandsTest, SegmentMeansCorrectedForTheSeriesResistance) {
  MakeSteps();
  // Entry 0's segment 1 at -100 mV carries 1e-9 A.
  std::vector<std::int32_t> samples(257, 1000);
  doc.recording.GetEntry(0).SetChannelData(0, samples);
  Select(1);
  const double corrected = 1e-9 * (-100.0) / (-101.0);  // Vm = -100 mV - 1e-9 A x 1e6 ohm = -101 mV
  struct Case {
    bool useFitted;
    double fitted;
    std::string resistance;
    double expected;
  };
  const Case cases[] = {
      {false, 0.0, "1e6", corrected},
      {true, 1e6, "5e8", corrected},     // a fitted Rs takes the place of the typed one
      {true, 0.0, "1e6", corrected},     // none fitted: the typed one
      {false, 1e6, "0", 1e-9},           // no resistance, no correction
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resistance);
    doc.recording.GetResults(0)[106] = c.fitted;
    AnswerSegments(false, true, "0", "100",
                   {DialogAction::Check(Dialog::kCorrectForRsId, true), DialogAction::Check(Dialog::kUseFittedRsId, c.useFitted),
                    DialogAction::Text(Dialog::kSeriesResistanceId, c.resistance),
                    DialogAction::Text(Dialog::kReversalPotentialId, "0")});
    ASSERT_TRUE(Run(kExportSegmentMeans));
    EXPECT_EQ(Clipboard(), "-80.\t" + SignificantText(c.expected, 8) + "\t\r\n");
  }
}

// --- series-fit points ---

class SeriesFitPointsTest : public ContextSetCommandsTest {
 protected:
  SeriesFitPointsTest() {
    SeriesFitRecord& fit = doc.recording.GetSeries(0).seriesFit;
    fit.pointCount = 3;
    fit.x = {0.05, 0.1, 0.2};
    fit.y = {1.0, 2.0, 3.0};
    fit.includeFlags = {1, 0, 0};
    calls.fit = [this](bool refit) {
      // What the record looked like at each fit.
      fits.push_back({refit, doc.recording.GetSeries(0).seriesFit.includeFlags});
    };
    calls.evaluate = [](double x) { return 10 * x; };
  }
  struct Fit {
    bool refit;
    std::vector<std::int32_t> flags;
    bool operator==(const Fit&) const = default;
  };
  std::vector<Fit> fits;
  Splitt::SeriesFitCalls calls;
};

TEST_F(SeriesFitPointsTest, Mc3RefitsThePointsUpToPointOne) {
  Select(0);
  ui.AnswerDialogOk();  // the range
  splitt->ExportMaskedSeriesFit(calls);
  EXPECT_EQ(ui.Dialogs().at(0).caption, "mC3");
  EXPECT_EQ(fits, (std::vector<Fit>{{false, {1, 0, 0}}, {true, {0, 0, 1}}}));
  EXPECT_EQ(Clipboard(), "5.e-002\t1.\t5.e-002\t0.5\r\n0.1\t2.\t0.1\t1.\r\n0.2\t3.\t0.2\t2.");
}

TEST_F(SeriesFitPointsTest, LinFitKeepsThePointsLeftOutBefore) {
  Select(0);
  ui.AnswerDialogOk();
  splitt->ExportLinFit(calls);
  EXPECT_EQ(ui.Dialogs().at(0).caption, "Lin Fit pH");
  EXPECT_EQ(fits, (std::vector<Fit>{{false, {1, 0, 0}}, {true, {1, 0, 1}}}));
  EXPECT_EQ(Clipboard().substr(0, 7), "5.e-002");

  doc.recording.GetSeries(0).seriesFit.pointCount = 0;
  fits.clear();
  CopyTextToClipboard("kept");
  ui.AnswerDialogOk();
  splitt->ExportLinFit(calls);
  EXPECT_EQ(fits.size(), 1u) << "no points: no refit";
  EXPECT_EQ(Clipboard(), "kept");
}

TEST_F(SeriesFitPointsTest, TheirMenuItemsRunTheSeriesFitOfTheAnalysisPane) {
  for (int id : {33249, 33256}) EXPECT_TRUE(splitt->HandlesCommand(id)) << id;
  // Entry numbers 1..3 as x, the initial values 0.5, 0.75, 1 as y, a straight line.
  VudSettings& live = mainFrame->live;
  live.RelevantSegment = -1;
  live.SeriesFitFunction = 0;
  live.PolyComponents = 2;
  Select(0);
  for (int e = 0; e < 3; ++e) doc.recording.GetResults(e)[3] = 0.25 * e + 0.5;  // initial values
  live.SeriesFitQuantity = 1;
  ui.AnswerDialogOk({DialogAction::Text(1009, "1"), DialogAction::Text(1010, "3")});
  splitt->OnCommand(33249);
  // Every point lies above x = 0.1: all left out, so the refit has no
  // line; it says so, and the line of the first fit is not passed off as
  // the fit of these points.
  const std::string text = Clipboard();
  EXPECT_EQ(text.substr(0, text.find("\r\n")), "1.\t0.5\t1.\t0.");
  ASSERT_FALSE(ui.Messages().empty());
  EXPECT_EQ(ui.Messages().back().text, "The polynomial was not fitted: 0 points cannot determine 2 coefficients.");
  EXPECT_EQ(doc.recording.GetSeries(0).seriesFit.includeFlags, (std::vector<std::int32_t>{1, 1, 1}));
}

}  // namespace
