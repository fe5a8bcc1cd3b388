// The "Gating Cell" menu through the recording window: the record range,
// dialogs 210 to 212 answered by the script, fit curves, results slots and
// the .gat files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "shell/VudViewFixture.h"
#include "shell/models/GatingDialogs.h"
#include "models/model/Model.h"
#include "shell/frame/FrameCommands.h"
#include "support/TempDir.h"

namespace {

using platform::DialogAction;
namespace gc = gating_controls;

// Menu command ids as numbers. The first test checks that the window handles all six, so a change
// to one of them shows up there.
constexpr int kFitGatingCell = 34187;
constexpr int kAddTraces = 34188;
constexpr int kFitIVAndTail = 34189;
constexpr int kFitMarkov = 34190;
constexpr int kSave = 34191;
constexpr int kLoad = 34192;

// Each test queues its dialog answers in ui first and then sends a command, which uses them up in
// order. The fit and add commands ask for the record range first and for the cell parameters
// second, so they need two answers; the joint IV and tail fit needs the range only. A missing or
// extra answer would shift the answers of the commands after it.
class GatingCommandsTest : public viewtest::ViewTest {
 protected:
  // Four entries of 101 samples; segments: hold -80 mV, pulse 20 mV (+10 mV
  // per entry), back to -80 mV.
  void SetUp() override {
    ViewTest::SetUp();
    std::vector<StimSegment> segments(3);
    segments[0].V = -0.08;
    segments[0].T = 0.01;
    segments[1].V = 0.02;
    segments[1].DV = 0.01;
    segments[1].T = 0.05;
    segments[2].V = -0.08;
    segments[2].T = 0.04;
    MakeSeries(4, 101, segments);
    doc.recording.GetSeries(0).SampleTime = 1e-5;
    // Cursors are fractions of the 100 intervals between the 101 samples, so 0.3, 0.8 and 0.2 in
    // the last three places stand for samples 30, 80 and 20.
    mainFrame.live.Cursor = {0.1, 0.9, 0.3, 0.8, 0.2};
    mainFrame.live.FirstRecord = 0;
    mainFrame.live.LastRecord = 3;
    // A zero-based index into the three segments: 1 is the pulse whose voltage steps from entry to
    // entry.
    mainFrame.live.RelevantSegment = 1;
    // Answers 0 at each poll, so the fits in these tests do not depend on a keyboard.
    mainFrame.gatingCell.pollKey = [] { return 0; };
    mainFrame.gatingCell.dataSet.leakSubtraction = 0;
    SelectSeries(0);
    Place();
  }
  // Keeps the order and drops the captions, so that one vector comparison also catches an
  // additional or a missing message.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& m : ui.Messages()) texts.push_back(m.text);
    return texts;
  }
  // The frame's own cell, not a copy: what one command stores in it is still there for the next
  // command of the same test.
  GatingCell& Cell() { return mainFrame.gatingCell; }
};

TEST_F(GatingCommandsTest, TakeParamsStoresWithoutFittingAndCancelStoresNothing) {
  for (int id : {kFitGatingCell, kAddTraces, kFitIVAndTail, kFitMarkov, kSave, kLoad})
    EXPECT_TRUE(splitt.HandlesCommand(id)) << id;
  ui.AnswerDialogOk();  // the range
  // AnswerDialog presses only the buttons it is given, so Cancel has to be listed; the new alpha0
  // is typed before it to show that typed text is dropped.
  ui.AnswerDialog({DialogAction::Text(gc::kAlpha0, "250"), DialogAction::Press(platform::IDCANCEL)});
  splitt.OnCommand(kFitGatingCell);
  EXPECT_EQ(Cell().alpha0, 100.0);
  ASSERT_EQ(ui.Dialogs().size(), 2u);
  EXPECT_EQ(ui.Dialogs()[0].caption, "Fit Gating Cell") << "the range dialog takes the command's title";
  EXPECT_EQ(ui.Dialogs()[1].caption, "Dialog");

  ui.AnswerDialogOk();
  // Both the tail and the direct IV control are set, because the test must leave exactly one of
  // the two on. Tail alone gives kind 1.
  ui.AnswerDialogOk({DialogAction::Text(gc::kAlpha0, "250"), DialogAction::Check(gc::kTail, true),
                     DialogAction::Check(gc::kDirectIV, false)});
  splitt.OnCommand(kFitGatingCell);
  EXPECT_EQ(Cell().alpha0, 250.0);
  EXPECT_EQ(Cell().dataSet.kind, 1);
  for (int e = 0; e < 4; ++e) EXPECT_EQ(doc.recording.GetFitCurve(e).present, 0);
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
}

TEST_F(GatingCommandsTest, FitNowWithoutFlagsSimulatesOnceAndStoresTheTraces) {
  // Switches off the qMax fit flag, so no parameter is free and Fit Now amounts to one simulation.
  Cell().fitQMax = 0;
  ui.AnswerDialogOk();
  ui.AnswerDialog({DialogAction::Press(gc::kFitNow)});
  splitt.OnCommand(kFitGatingCell);
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
  // Cursors: third at 30, fourth at 80, fifth at 20 of 0..100.
  const GatingDataSet& s = Cell().dataSet;
  // Segment voltages are in volts and the data set holds millivolts: -0.08 V becomes -80.
  EXPECT_EQ(s.vHold, -80.0);
  EXPECT_EQ(s.firstVTest, 20.0);
  EXPECT_NEAR(s.deltaV, 10.0, 1e-12);
  // The traces begin at the fifth cursor, sample 20, and the comparison begins at the third,
  // sample 30: 30 - 20 = 10.
  EXPECT_EQ(s.firstCompared, 10);
  // Both ends count: 80 - 20 + 1 = 61.
  EXPECT_EQ(s.pointCount, 61);
  EXPECT_EQ(s.traceCount, 4);
  for (int e = 0; e < 4; ++e) {
    const FitCurve& curve = doc.recording.GetFitCurve(e);
    ASSERT_EQ(curve.present, kFitCurveWithoutResults) << e;
    EXPECT_EQ(curve.start, 20);
    EXPECT_EQ(curve.Count(), 61);
  }
  EXPECT_NE(doc.recording.GetFitCurve(1).values[0], 0) << "the capacitive transient";
  // The parameters go to the results of the first entry in the range, at fixed slots: 44 for
  // alpha0, 48 for qMax and 51 for cm.
  const EntryResults& r = doc.recording.GetResults(0);
  EXPECT_EQ(r[44], Cell().alpha0);
  EXPECT_EQ(r[48], Cell().qMax);
  EXPECT_EQ(r[51], s.cm);
  EXPECT_TRUE(doc.IsModified());

  // "Get Params from Coeffs" takes them back in that order.
  doc.recording.GetResults(0)[44] = 123.0;
  // Slot 49 is rs. The slots now differ from the cell's own values, so the checks below can pass
  // only if the values really were read back.
  doc.recording.GetResults(0)[49] = 7.0;
  ui.AnswerDialogOk();
  // The OK after Get Params is needed, since a cancelled dialog stores nothing in the cell.
  ui.AnswerDialog({DialogAction::Press(gc::kGetParams), DialogAction::Press(platform::IDOK)});
  splitt.OnCommand(kFitGatingCell);
  EXPECT_EQ(Cell().alpha0, 123.0);
  EXPECT_EQ(Cell().dataSet.rs, 7.0);
}

TEST_F(GatingCommandsTest, BadRelevantSegments) {
  // The two values just outside what is accepted: 0 is the first segment, and 3 is one past the
  // last index of three segments.
  for (int segment : {0, 3}) {
    // Without this the second pass would still hold the message of the first, and the one-element
    // comparison would fail.
    ui.ClearRecords();
    mainFrame.live.RelevantSegment = segment;
    ui.AnswerDialogOk();
    ui.AnswerDialog({DialogAction::Press(gc::kFitNow)});
    splitt.OnCommand(kFitGatingCell);
    EXPECT_EQ(Texts(), std::vector<std::string>{segment == 0 ? "The relevant segment is <=0  - BAD"
                                                             : "The relevant segment is > NSeg -  BAD"});
    EXPECT_EQ(doc.recording.GetFitCurve(0).present, 0);
  }
}

TEST_F(GatingCommandsTest, AddTracesFitAndGatFiles) {
  // A third cursor before the fifth: firstCompared 0, traces from the third.
  mainFrame.live.Cursor = {0.1, 0.9, 0.2, 0.6, 0.4};
  ui.AnswerDialogOk();
  ui.AnswerDialogOk();  // kind 0: the IV set
  splitt.OnCommand(kAddTraces);
  ASSERT_EQ(ui.Dialogs().size(), 2u);
  EXPECT_EQ(ui.Dialogs()[1].caption, "Add traces to gating cell");
  const GatingDataSet& iv = Cell().ivSet;
  ASSERT_TRUE(iv.HasMatrices());
  EXPECT_EQ(iv.firstCompared, 0);
  EXPECT_EQ(iv.sampleOffset, 20);
  EXPECT_EQ(iv.pointCount, 41);
  EXPECT_EQ(iv.traceCount, 4);
  // Traces lie one after another, 41 points each, so index 41 + 3 is point 3 of the second trace.
  // With the offset of 20 that is sample 23 of the entry.
  EXPECT_DOUBLE_EQ(iv.data[static_cast<std::size_t>(41 + 3)], 1e-12 * (1000 + 23 + 100));
  EXPECT_EQ(iv.scale, 1e-12);

  ui.AnswerDialogOk();
  splitt.OnCommand(kFitIVAndTail);
  EXPECT_EQ(Texts(), std::vector<std::string>{"Not both IVand tail present  - no action"});

  ui.ClearRecords();
  Model empty;
  mainFrame.kineticModel = &empty;
  splitt.OnCommand(kFitMarkov);
  // The model is checked before a dialog opens, which is why no answer is queued for this command.
  EXPECT_EQ(Texts(), std::vector<std::string>{"Model is not ready: it has 0 states; it needs at least 2, joined by rates (draw them, or parse a model text)."});
  EXPECT_TRUE(ui.Dialogs().empty());

  // The second set is added beside the first. The joint fit below needs both, and the IV set must
  // survive this command.
  ui.AnswerDialogOk();
  ui.AnswerDialogOk({DialogAction::Check(gc::kTail, true), DialogAction::Check(gc::kDirectIV, false)});
  splitt.OnCommand(kAddTraces);
  ASSERT_TRUE(Cell().tailSet.HasMatrices());
  Cell().fitQMax = 0;
  ui.ClearRecords();
  ui.AnswerDialogOk();
  splitt.OnCommand(kFitIVAndTail);
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
  EXPECT_EQ(doc.recording.GetFitCurve(2).present, kFitCurveWithoutResults);
  EXPECT_EQ(doc.recording.GetFitCurve(2).start, 20);

  // Save, then load into a cell whose document lacks the entries.
  TempDir dir;
  const std::string path = dir.File("cell.gat");
  ui.AnswerFile(path);
  splitt.OnCommand(kSave);
  ASSERT_TRUE(std::filesystem::exists(path));
  // The last term depends on the data, 4 traces of 41 points: 2 * 16 * 4 * 41 = 5248 bytes, for a
  // file of 5783 in all. A change of the file layout has to be followed here.
  EXPECT_EQ(std::filesystem::file_size(path), 96u + 3 * 133 + 40 + 2 * 16 * 4 * 41);
  // Copied before the arrays are freed; afterwards the matrices can come only from the file.
  const std::vector<double> saved = Cell().ivSet.fit;
  Cell().ivSet.FreeArrays();
  for (int e = 0; e < 4; ++e) doc.recording.FreeFitCurve(e);
  // The traces end at sample 60, so 30 samples in the fourth entry cannot hold a fit curve. Entry
  // 0 is still long enough, yet it gets none either: one short entry stops the curves for the
  // whole range.
  doc.recording.GetEntry(3).SetChannelData(0, std::vector<std::int32_t>(30, 0));
  ui.AnswerFile(path);
  splitt.OnCommand(kLoad);
  ASSERT_TRUE(Cell().ivSet.HasMatrices());
  EXPECT_EQ(Cell().ivSet.fit, saved);
  EXPECT_EQ(doc.recording.GetFitCurve(0).present, 0) << "entry 4 is too short now: no fit curves";
  ASSERT_GE(ui.FileRequests().size(), 2u);
  EXPECT_EQ(ui.FileRequests()[1].filter, "Gat Files (*.gat) |*.gat| All Files (*.*) |*.*||");
  EXPECT_EQ(ui.FileRequests()[1].defaultExtension, "gat");
}

// The folder run.2 has a dot of its own. Cutting at the last dot of the whole path would turn the
// second name into /data/run.gat.
TEST_F(GatingCommandsTest, TheProposedNameTakesTheFileNamesExtensionOnly) {
  for (const auto& [document, proposed] : std::vector<std::pair<std::string, std::string>>{
           {"/data/run.2/cell.dat", "/data/run.2/cell.gat"}, {"/data/run.2/cell", "/data/run.2/cell.gat"}}) {
    doc.SetPathName(document, false);
    // No file is chosen, so nothing is written and only the proposed name is looked at.
    ui.AnswerFile(std::nullopt);
    splitt.OnCommand(kSave);
    EXPECT_EQ(ui.FileRequests().back().fileName, proposed);
  }
}

}  // namespace

namespace {

TEST_F(GatingCommandsTest, ATooShortGatFileSaysSoAndChangesNothing) {
  TempDir dir;
  const std::string path = dir.File("short.gat");
  // The temporary stream closes at the end of this statement, so all ten bytes are on disk before
  // the load.
  std::ofstream(path, std::ios::binary) << "0123456789";
  // Differs from the initial 100, so both a partial read and a reset to defaults would be noticed.
  Cell().alpha0 = 55.0;
  ui.AnswerFile(path);
  splitt.OnCommand(kLoad);
  EXPECT_EQ(Texts(), std::vector<std::string>{"could not load the gating parameters"});
  EXPECT_EQ(Cell().alpha0, 55.0);
}

}  // namespace
