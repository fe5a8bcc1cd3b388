// The capacity corrections and analyses as the user gives them: menu ids
// through the frame, prompts, dialogs and boxes answered by the script.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "shell/EditingFrameFixture.h"
#include "core/util/BinaryFile.h"
#include "core/util/NumberText.h"
#include "editing/CapacitanceAnalysis.h"
#include "editing/MagicCapacity.h"
#include "editing/ProtocolFixture.h"
#include "editing/StepTemplateCorrection.h"
#include "formats/Dispatch.h"
#include "platform/MessageBoxes.h"
#include "platform/scripted/RecordingCanvas.h"
#include "shell/editing/CapacityCommands.h"
#include "shell/frame/DiagCCC.h"
#include "shell/editing/DiagCapacity.h"
#include "shell/frame/FrameCommands.h"
#include "shell/frame/IndexDiag.h"
#include "shell/view/VudView.h"
#include "support/TestData.h"

namespace {

using platform::DialogAction;
using protocol_fixture::Protocol;
using protocol_fixture::Samples;
using protocol_fixture::Seg;
namespace cc = capacity_command;

class CapacityCommandsTest : public ::testing::Test, public EditingFrame {
 protected:
  // The record-range dialog with 1-based entry numbers.
  void AnswerRange(int first, int last) {
    ui.AnswerDialogOk({DialogAction::Text(DiagCCC::kFirstId, std::to_string(first)),
                       DialogAction::Text(DiagCCC::kLastId, std::to_string(last))});
  }
  void AnswerIndexes(int from, int to) {
    ui.AnswerDialogOk({DialogAction::Text(IndexDiag::kFirstId, std::to_string(from)),
                       DialogAction::Text(IndexDiag::kLastId, std::to_string(to))});
  }
  // Cursor c on sample `index` of traces of `points` samples (zoom off).
  void PutCursor(int c, int index, int points) {
    Live().Cursor[static_cast<std::size_t>(c)] = (index + 0.5) / (points - 1);
  }
  // The shared recording of a model cell (10 MOhm, 33 pF, 500 MOhm; the
  // step at sample 156), its first entry selected, the cursors on samples
  // red0, red1, green0, green1 and blue: the traces' point count, 0 when it
  // cannot be read.
  int OpenModelCell(const int (&cursors)[5]) {
    const std::string path = TestDataPath("abf2/model_vc_step.abf");
    BinaryFile file;
    Recording r;
    if (!file.Open(path, BinaryFile::Mode::Read) || !ReadRecordingFile(file, path, VudSettings(), r).ok) return 0;
    Open(std::move(r));
    SelectEntry(0);
    const int points = doc.recording.GetEntry(0).GetNumPoints(0);
    for (int c = 0; c < 5; ++c) PutCursor(c, cursors[c], points);
    return points;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& m : ui.Messages()) texts.push_back("[" + m.caption + "] " + m.text);
    return texts;
  }
};

TEST_F(CapacityCommandsTest, EveryCommandIsEnabled) {
  Open(Protocol({{-0.08, 0.001}}, 1e-4, 2, 10, [](int, int) { return 0; }));
  for (const FrameCommand& command : CapacityCommands())
    EXPECT_TRUE(frame->IsCommandEnabled(command.id)) << command.id;
}

// --- step templates ---

// Levels in binary fractions of a volt, so that step ratios are exact.
constexpr double kHold = -0.125;

// Step into segment 1 of +1/16 V, out of it -1/32 V: F = 2.
Recording TwoEntries() {
  return Protocol({{kHold, 0.001}, {-0.0625, 0.001}, {-0.09375, 0.001}}, 1e-4, 2, 30,
                  [](int e, int i) { return e == 0 ? 3 * i : 5 * i + 1; }, kHold);
}

TEST_F(CapacityCommandsTest, CapacityCorrectionWithTheMeanAsksThenCorrectsBothEntries) {
  Open(TwoEntries());
  const Recording before = doc.recording;
  SelectSeries(0);
  Live().RelevantSegment = 1;
  PutCursor(4, 12, 30);
  Clipboard().pasteReminder = 1;
  AnswerRange(1, 2);
  AnswerIndexes(8, 5);
  ui.AnswerMessage(platform::IDYES);
  ui.ClearRecords();
  Command(cc::kCapacityCorrection);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"[Please confirm] Use the mean for capacity correction?",
                                               "[factor used for capacity correction] 2"}));
  Recording expected = before;
  CorrectWithStepTemplate(expected, 0, 1, 0, 0, CapacityCorrectionRatio(expected.GetSeries(0), 1), true,
                          {5, 8, 8, 12, 4}, {});
  for (int e = 0; e < 2; ++e) EXPECT_EQ(Samples(doc.recording, e), Samples(expected, e));
  EXPECT_EQ(Samples(doc.recording, 0)[5] - Samples(before, 0)[5], 73) << "the mean template, same for both";
  EXPECT_EQ(Samples(doc.recording, 1)[5] - Samples(before, 1)[5], 73);
  ASSERT_EQ(Clipboard().EntryCount(), 2);
  EXPECT_EQ(Samples(Clipboard().recording, 1), Samples(before, 1));
  EXPECT_EQ(Clipboard().pasteReminder, 0);
  EXPECT_TRUE(doc.IsModified());
}

TEST_F(CapacityCommandsTest, CapacityCorrectionOfOneEntryAsksNoQuestion) {
  Open(TwoEntries());
  SelectEntry(1);
  Live().RelevantSegment = 1;
  Live().Cursor[4] = 0.0;  // not beyond the stretch: the template runs to the end
  AnswerRange(2, 2);
  AnswerIndexes(5, 8);
  ui.ClearRecords();
  Command(cc::kCapacityCorrection);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"[factor used for capacity correction] 2"}));
  EXPECT_EQ(Samples(doc.recording, 1)[5], 26 + 2 * 46);

  doc.recording.GetSeries(0).segments[2].V = -0.0625;
  AnswerRange(2, 2);
  AnswerIndexes(5, 8);
  ui.ClearRecords();
  const Recording before = doc.recording;
  Command(cc::kCapacityCorrection);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"[Sorry] no step"}));
  EXPECT_TRUE(doc.recording == before);
}

TEST_F(CapacityCommandsTest, SeparatedSegmentsChecksTheSegmentsAndUsesTheRedCursors) {
  Open(TwoEntries());
  SelectSeries(0);
  const Recording before = doc.recording;
  struct Case {
    const char* data;
    const char* leak;
    const char* message;
  };
  for (const Case& c : {Case{"-1", "0", "[Sorry] Data segment <0"}, Case{"3", "0", "[Sorry] Data segment too large"},
                        Case{"1", "-2", "[Sorry] leak segment <0"}, Case{"1", "3", "[Sorry] Leak segment too large"},
                        Case{"1", "1", "[Sorry] Data segment = Leak segment"}}) {
    AnswerRange(1, 2);
    Answer(c.data);
    if (std::string(c.data) == "1") Answer(c.leak);
    ui.ClearRecords();
    Command(cc::kSeparatedSegmentsCorrection);
    EXPECT_EQ(Texts(), (std::vector<std::string>{c.message})) << c.data << " " << c.leak;
  }
  EXPECT_TRUE(doc.recording == before);
  EXPECT_EQ(Clipboard().EntryCount(), 0);

  // Data segment 1 (+1/16 V), leak segment 2 (-1/32 V): F = 2; the template
  // is samples 9..11 (red cursors 9, 12), the stretch 5..8 as given.
  AnswerRange(1, 1);
  Answer("1");
  Answer("2");
  AnswerIndexes(5, 8);
  AnswerIndexes(12, 9);
  ui.ClearRecords();
  Command(cc::kSeparatedSegmentsCorrection);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"[factor used for capacity correction] 2"}));
  const std::vector<int> templ{9, 10, 11, 9};
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(Samples(doc.recording, 0)[5 + k], 3 * (5 + k) + 2 * 3 * templ[k]) << k;
  EXPECT_EQ(Samples(doc.recording, 1), Samples(before, 1));
  EXPECT_TRUE(doc.IsModified());
}

// --- magic capacity correction ---

// Segments of 30 samples; steps of +1/32 V into segment 1 and -1/16 V
// into the last: F = 0.5.
Recording ThreeSegments(int entries) {
  return Protocol({{kHold, 0.003}, {-0.09375, 0.003}, {-0.15625, 0.003}}, 1e-4, entries, 90,
                  [](int e, int i) { return i >= 60 && i < 65 ? 200 * (e + 1) : (i < 30 ? 0 : 5); }, kHold);
}

TEST_F(CapacityCommandsTest, MagicCapacityBacksUpAndCorrects) {
  Open(ThreeSegments(2));
  SelectSeries(0);
  const Recording before = doc.recording;
  AnswerRange(1, 2);
  Command(cc::kMagicCapacity);
  Recording expected = before;
  ASSERT_EQ(MagicCapacityCorrection(expected, 0, 1, 0, 0, {}), "");
  for (int e = 0; e < 2; ++e) EXPECT_EQ(Samples(doc.recording, e), Samples(expected, e));
  EXPECT_NE(Samples(doc.recording, 0), Samples(before, 0));
  EXPECT_EQ(Clipboard().EntryCount(), 2);
  EXPECT_TRUE(doc.IsModified());
}

// A protocol whose only step is the first: the template would be its
// transient, with nothing before it to correct. Said, nothing changed, no
// copy kept.
TEST_F(CapacityCommandsTest, MagicCapacityWithoutAStepToCorrectSaysSo) {
  Open(Protocol({{-0.08, 0.003}, {-0.06, 0.003}, {-0.06, 0.003}}, 1e-4, 1, 90, [](int, int i) { return i; }));
  SelectEntry(0);
  const Recording before = doc.recording;
  AnswerRange(1, 1);
  ui.ClearRecords();
  Command(cc::kMagicCapacity);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"[Sorry] " + std::string(kOnlyFirstStepMessage)}));
  EXPECT_TRUE(doc.recording == before);
  EXPECT_EQ(Clipboard().EntryCount(), 0);
}

TEST_F(CapacityCommandsTest, MagicCapacityForAllSeriesAsksAndKeepsNoCopy) {
  // A second series of one segment: its message, and the loop goes on.
  const Recording one = ThreeSegments(2);
  Recording two;
  two.AllocTables(3, 2);
  two.GetSeries(0) = one.GetSeries(0);
  two.GetSeries(1) = Protocol({{-0.08, 0.003}}, 1e-4, 1, 90, [](int, int) { return 0; }).GetSeries(0);
  two.GetSeries(1).firstEntry = 2;
  for (int e = 0; e < 3; ++e) two.GetEntry(e) = one.GetEntry(e < 2 ? e : 0);
  Open(two);
  const Recording before = doc.recording;
  ui.AnswerMessage(platform::IDNO);
  Command(cc::kMagicCapacityAllSeries);
  EXPECT_TRUE(doc.recording == before);
  ui.AnswerMessage(platform::IDYES);
  ui.ClearRecords();
  Command(cc::kMagicCapacityAllSeries);
  EXPECT_EQ(Texts(), (std::vector<std::string>{
                         "[Please confirm] Really magic capacity subtraction all series? Cannot be undone!",
                         "[Sorry] Less then 2 segments"}));
  EXPECT_NE(Samples(doc.recording, 1), Samples(before, 1));
  EXPECT_EQ(Samples(doc.recording, 2), Samples(before, 2));
  EXPECT_EQ(Clipboard().EntryCount(), 0);
  EXPECT_TRUE(doc.IsModified());
}

TEST_F(CapacityCommandsTest, SpecifiedSegmentIsRememberedAndCheckedAgainstTheProtocol) {
  Open(ThreeSegments(1));
  SelectEntry(0);
  const Recording before = doc.recording;
  AnswerRange(1, 1);
  Answer("3");
  ui.ClearRecords();
  Command(cc::kMagicCapacitySegment);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"[Alert] segment too large"}));
  EXPECT_EQ(Live().MagicCapacitySegment, 3);
  AnswerRange(1, 1);
  Answer("0");
  Command(cc::kMagicCapacitySegment);
  EXPECT_TRUE(doc.recording == before);
  AnswerRange(1, 1);
  Answer("2");
  Command(cc::kMagicCapacitySegment);
  EXPECT_EQ(Live().MagicCapacitySegment, 2);
  for (int i = 60; i < 90; ++i) EXPECT_EQ(Samples(doc.recording, 0)[static_cast<std::size_t>(i)], 0) << i;
  EXPECT_EQ(Clipboard().EntryCount(), 1);
}

TEST_F(CapacityCommandsTest, SingleTraceAsksForTheTemplateEntry) {
  Open(ThreeSegments(2));
  SelectSeries(0);
  AnswerRange(1, 2);
  Answer("2");
  Command(cc::kMagicCapacitySingleTrace);
  // Entry 2's transient (400 over a baseline of 0) times 0.5, for both.
  EXPECT_EQ(Samples(doc.recording, 0)[30], 5 + 200);
  EXPECT_EQ(Samples(doc.recording, 1)[30], 5 + 200);
}

// --- single step and train ---

TEST_F(CapacityCommandsTest, SingleStepRemembersTheLeakSeries) {
  Open(ThreeSegments(2));
  SelectSeries(0);
  AnswerRange(1, 2);
  Answer("4");
  ui.ClearRecords();
  Command(cc::kSingleStepSubtraction);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"[Sorry] Leak series > NSeries"}));
  EXPECT_EQ(mainFrame->singleStepLeakSeries, 4);
}

TEST_F(CapacityCommandsTest, TrainShowsTheRepeatUnit) {
  const std::vector<Seg> unit{{kHold, 0.001}, {-0.03125, 0.001}, {-0.15625, 0.001}};
  std::vector<Seg> six = unit;
  six.insert(six.end(), unit.begin(), unit.end());
  Open(Protocol(six, 1e-4, 1, 60, [](int, int i) { return (i % 30) >= 20 ? 1000 : 0; }, kHold));
  SelectEntry(0);
  AnswerRange(1, 1);
  Answer("0");
  Answer("2");
  ui.ClearRecords();
  Command(cc::kTrainSubtraction);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"[NSegsInRepeatUnit] 3"}));
  EXPECT_EQ(Samples(doc.recording, 0)[0], 250);
  EXPECT_EQ(Samples(doc.recording, 0)[30], 250);
  EXPECT_EQ(Clipboard().EntryCount(), 1);
}

// --- Rs / Cm from the step response ---

// Rs 10 MOhm in series with Rm 500 MOhm parallel to Cm 20 pF (tau 196 us,
// about 20 samples at 10 us), a step of +10 mV at sample 2000 (the first
// sample of segment 1), noise of 1 pA SD, in samples of 0.01 pA.
constexpr double kRs = 10e6, kRm = 500e6, kCm = 20e-12, kDt = 10e-6, kScale = 1e-14;
constexpr int kStep = 2000, kPoints = 7000;

double StepCell(int i) {
  const double hold = -0.08, v = -0.07;
  if (i < kStep) return hold / (kRs + kRm) / kScale;
  const double tau = kRs * kRm * kCm / (kRs + kRm);
  const double steady = v / (kRs + kRm);
  const double jump = (v - hold) / kRs - (v - hold) / (kRs + kRm);
  return (steady + jump * std::exp(-(i - kStep) * kDt / tau)) / kScale;
}

// `entries` entries of the step cell with the same noise.
Recording NoisyStepCell(int entries) {
  std::mt19937 rng(4);
  std::normal_distribution<double> noise(0.0, 1e-12 / kScale);
  std::vector<double> cell(kPoints);
  for (int i = 0; i < kPoints; ++i) cell[static_cast<std::size_t>(i)] = StepCell(i) + noise(rng);
  return Protocol({{-0.08, 0.02}, {-0.07, 0.05}}, kDt, entries, kPoints,
                  [&](int, int i) { return cell[static_cast<std::size_t>(i)]; }, -0.08, kScale);
}

TEST_F(CapacityCommandsTest, RsCmFromTheStepResponseByBothMethods) {
  Open(NoisyStepCell(1));
  SelectEntry(0);
  PutCursor(4, kStep, kPoints);         // integration and back-extrapolation
  PutCursor(2, kStep + 2, kPoints);     // the fit
  PutCursor(3, kStep + 150, kPoints);
  PutCursor(0, kStep + 3000, kPoints);  // the steady state
  PutCursor(1, kStep + 4900, kPoints);
  for (int method : {0, 1}) {
    SCOPED_TRACE(method);
    AnswerRange(1, 1);
    ui.AnswerDialogOk({DialogAction::Check(DiagGetRsCm::kTauAndIntegralId, method == 0),
                       DialogAction::Check(DiagGetRsCm::kInitialValueAndIntegralId, method == 1)});
    ui.ClearRecords();
    doc.SetModifiedFlag(false);
    Command(cc::kRsCmFromStep);
    EXPECT_EQ(Live().RsCmMethod, method);
    const EntryResults& r = doc.recording.GetResults(0);
    EXPECT_NEAR(r[kSeriesResistanceSlot] / kRs, 1.0, 0.005);
    EXPECT_NEAR(r[kCapacitanceSlot] / kCm, 1.0, 0.005);
    EXPECT_NEAR(r[kMembraneResistanceSlot] / kRm, 1.0, 0.005);
    ASSERT_FALSE(ui.Messages().empty());
    const auto& box = ui.Messages().back();
    EXPECT_EQ(box.caption, "Step capacity analysis");
    EXPECT_EQ(box.text.rfind("Rs = ", 0), 0u) << box.text;
    EXPECT_NE(box.text.find(" MOhm; Cm = "), std::string::npos);
    EXPECT_NE(box.text.find(" pF; Rm= "), std::string::npos);
    EXPECT_TRUE(doc.IsModified());
    // The pane shows the one exponential the result came from, whatever
    // the components box says, and the result under it.
    Live().NumberOfComponents = 3;
    ui.Screen().Attach(*splitt->GetMainView(), {800, 600});
    splitt->GetMainView()->OnViewGeneral();
    platform::RecordingCanvas canvas(800, 600);
    splitt->GetMainView()->OnPaint(canvas);
    std::vector<std::string> lines;
    for (const platform::CanvasOp* op : canvas.OpsOf(platform::CanvasOp::Kind::Text))
      if (op->points[0].x == 5) lines.push_back(op->text);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& t) { return t.rfind("tau ", 0) == 0; }),
              1);
    EXPECT_NE(std::find(lines.begin(), lines.end(), box.text), lines.end()) << box.text;
  }
  // The right green cursor in segment 0: the message after the range, before
  // the method is asked; nothing stored.
  doc.recording.GetResults(0)[kCapacitanceSlot] = 1.0;
  PutCursor(3, 100, kPoints);
  PutCursor(2, 50, kPoints);
  AnswerRange(1, 1);
  ui.ClearRecords();
  Command(cc::kRsCmFromStep);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"[Sorry] segment of green cursors is first segment "}));
  ASSERT_EQ(ui.Dialogs().size(), 1u) << "only the range was asked";
  EXPECT_EQ(ui.Dialogs()[0].caption, "Rs / Cm");
  EXPECT_EQ(doc.recording.GetResults(0)[kCapacitanceSlot], 1.0);
}

// The red cursors in the transient (samples 2010 to 2020) instead of on the
// steady state: the charge above their mean comes out negative, and so do
// Rs (-4.8 MOhm) and Cm. The box and the pane say which figure is not
// possible and what it came from, with the cursors; over a range, one
// message names the entries. Figures of a cell (the red cursors on the
// steady state) say nothing of it.
TEST_F(CapacityCommandsTest, RsCmSaysWhichFigureIsNotPossible) {
  Open(NoisyStepCell(2));
  SelectEntry(0);
  PutCursor(4, kStep, kPoints);
  PutCursor(2, kStep + 2, kPoints);
  PutCursor(3, kStep + 150, kPoints);
  PutCursor(0, kStep + 10, kPoints);
  PutCursor(1, kStep + 20, kPoints);
  const std::string impossible = " not possible: a cell's Rs, Cm and Rm are positive. The tau and integral method";
  const std::string sources =
      "from the fit between the green cursors (samples 2002 to 2150); dI = ";
  AnswerRange(1, 1);
  ui.AnswerDialogOk({DialogAction::Check(DiagGetRsCm::kTauAndIntegralId, true),
                     DialogAction::Check(DiagGetRsCm::kInitialValueAndIntegralId, false)});
  ui.ClearRecords();
  Command(cc::kRsCmFromStep);
  const EntryResults& r = doc.recording.GetResults(0);
  EXPECT_LT(r[kSeriesResistanceSlot], 0.0);
  ASSERT_EQ(ui.Messages().size(), 1u) << ui.MessageLog();
  const std::string& box = ui.Messages()[0].text;
  const std::string circuit = StepCircuitText(r[kSeriesResistanceSlot], r[kCapacitanceSlot], r[kMembraneResistanceSlot]);
  EXPECT_EQ(box.rfind(circuit + "\nRs = " + ShortNumberText(r[kSeriesResistanceSlot] / 1e6, 6) + " MOhm and Cm = ", 0),
            0u)
      << box;
  for (const std::string& part : {impossible, sources, std::string("the mean between the red cursors (samples 2010 to 2020)")})
    EXPECT_NE(box.find(part), std::string::npos) << part << "\n" << box;
  // The pane shows the same note above the figures.
  const std::string& warning = doc.recording.GetFitCurve(0).warning;
  EXPECT_EQ(warning, box.substr(circuit.size() + 1));

  // A range of two: one message after the results.
  AnswerRange(1, 2);
  ui.AnswerDialogOk({});
  ui.ClearRecords();
  Command(cc::kRsCmFromStep);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"[Step capacity analysis] Rs, Cm or Rm is not possible (not a positive "
                                               "number) in entries 1, 2: the note above the results of each in the "
                                               "analysis pane says what it came from."}));
  for (int e = 0; e < 2; ++e)
    EXPECT_NE(doc.recording.GetFitCurve(e).warning.find(impossible), std::string::npos) << e;

  // The red cursors on the steady state: a cell, and nothing more said.
  PutCursor(0, kStep + 3000, kPoints);
  PutCursor(1, kStep + 4900, kPoints);
  AnswerRange(1, 2);
  ui.AnswerDialogOk({});
  ui.ClearRecords();
  Command(cc::kRsCmFromStep);
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
  for (int e = 0; e < 2; ++e) {
    EXPECT_GT(doc.recording.GetResults(e)[kSeriesResistanceSlot], 0.0) << e;
    EXPECT_EQ(doc.recording.GetFitCurve(e).warning, "") << e;
  }
}

// The cell of Rs 8 MOhm, Cm 25 pF, Rm 800 MOhm (tau 198 us) stepped from
// -80 to -70 mV at 40 ms, without noise and without a filter, in samples of
// 0.01 pA. With the blue cursor on the segment's first sample, both methods
// find the truth within 0.5 % where the step falls on a sample (20 us, 1/30
// ms). At 15 us it falls 5 us before one; unfiltered, the current jumps at
// the step, and the line from the level before the step to the first
// sample counts half of those 5 us of the transient: the charge, and so
// Rs and Cm of method 0 and Cm of method 1, come out 1.3 % off.
TEST_F(CapacityCommandsTest, RsCmOfAnRcCellWithTheCursorsOnTheSegmentStart) {
  struct Interval {
    long long num, den;
    double tolerance;
  };
  const Interval intervals[] = {{3, 200000, 0.015}, {1, 50000, 0.005}, {1, 30000, 0.005}};
  for (const auto& [num, den, tolerance] : intervals) {
    protocol_fixture::RcCell cell;
    cell.num = num;
    cell.den = den;
    Open(cell.Record(1e-14));
    SelectEntry(0);
    const int points = cell.Points();
    int start = 0, end = 0;
    ASSERT_TRUE(doc.recording.GetSegmentRange(4, 0, &start, &end));
    ASSERT_EQ(start, cell.FirstSampleOf(4));
    const auto samples = [&](double seconds) { return start + static_cast<int>(seconds / cell.Dt()); };
    PutCursor(4, start, points);
    PutCursor(2, start + 1, points);
    PutCursor(3, samples(0.0025), points);
    PutCursor(0, samples(0.006), points);
    PutCursor(1, samples(0.0095), points);
    for (int method : {0, 1}) {
      SCOPED_TRACE(testing::Message() << num << "/" << den << " s, method " << method);
      AnswerRange(1, 1);
      ui.AnswerDialogOk({DialogAction::Check(DiagGetRsCm::kTauAndIntegralId, method == 0),
                         DialogAction::Check(DiagGetRsCm::kInitialValueAndIntegralId, method == 1)});
      ui.ClearRecords();
      Command(cc::kRsCmFromStep);
      const EntryResults& r = doc.recording.GetResults(0);
      EXPECT_NEAR(r[kSeriesResistanceSlot] / cell.Rs, 1.0, tolerance);
      EXPECT_NEAR(r[kCapacitanceSlot] / cell.Cm, 1.0, tolerance);
      EXPECT_NEAR(r[kMembraneResistanceSlot] / cell.Rm, 1.0, 0.005);
      ASSERT_FALSE(ui.Messages().empty());
      EXPECT_EQ(ui.Messages().back().caption, "Step capacity analysis") << ui.Messages().back().text;
    }
  }
}

// The cell of a model cell, Rs 10 MOhm in series with Rm 500 MOhm parallel
// to Cm 33 pF (tau 323.5 us), stepped from -80 to -70 mV at 20.05 ms, as an
// amplifier records it: through a 4-pole Bessel low-pass filter with its
// -3 dB corner at 1/(5 dt), sampled every dt, in samples of 0.01 pA. At
// 15 us, 1/30 ms and 70 us the step falls a third, a half and four sevenths
// of a sample before the first sample of segment 1.
//
// The filtered current is the filter's exact response to the cell's, worked
// out from the filter's poles: those of scipy.signal.bessel(4, 1,
// analog=True, norm='mag'), for a corner of 1 rad/s. Worked the same way in
// numpy, it agrees with scipy.signal.lsim of that filter on a 0.1 us grid
// to 5e-4 of the transient's peak.
struct FilteredCell {
  static constexpr double kRs = 10e6, kCm = 33e-12, kRm = 500e6, kHold = -0.08, kLevel = -0.07;
  static constexpr double kStepTime = 0.02005, kStepLength = 0.03;
  double dt = 15e-6;

  static double Tau() { return kRs * kRm * kCm / (kRs + kRm); }
  int Points() const { return static_cast<int>(std::ceil((kStepTime + kStepLength) / dt)); }

  // The clamp current (A) at time t (s).
  double Current(double t) const {
    using C = std::complex<double>;
    static constexpr C kPoles[] = {{-0.9952087643502722, 1.257105739454665},
                                   {-1.370067830551443, 0.4102497174937517},
                                   {-1.370067830551443, -0.4102497174937517},
                                   {-0.9952087643502722, -1.257105739454665}};
    const double held = kHold / (kRs + kRm);
    const double x = t - kStepTime;
    if (x <= 0.0) return held;
    const double corner = 2.0 * std::numbers::pi / (5.0 * dt);
    C p[4], gain = 1.0;
    for (int i = 0; i < 4; ++i) {
      p[i] = kPoles[i] * corner;
      gain *= -p[i];
    }
    // H(s) = gain / prod(s - p) = sum r / (s - p): a step gives
    // 1 + sum r / p e^(p x), and exp(-a x) gives
    // H(-a) exp(-a x) + sum r / (p + a) e^(p x).
    const double a = 1.0 / Tau();
    C step = 1.0, decay = 0.0, atMinusA = gain;
    for (int i = 0; i < 4; ++i) {
      C r = gain;
      for (int j = 0; j < 4; ++j)
        if (j != i) r /= p[i] - p[j];
      step += r / p[i] * std::exp(p[i] * x);
      decay += r / (p[i] + a) * std::exp(p[i] * x);
      atMinusA /= -a - p[i];
    }
    decay += atMinusA * std::exp(-a * x);
    const double dV = kLevel - kHold;
    return held + dV / (kRs + kRm) * step.real() + (dV / kRs - dV / (kRs + kRm)) * decay.real();
  }

  Recording Record() const {
    return Protocol({{kHold, kStepTime}, {kLevel, kStepLength}}, dt, 1, Points(),
                    [this](int, int i) { return std::round(Current(i * dt) / 1e-14); }, kHold, 1e-14);
  }
};

// The blue cursor on the step's first sample or two samples later, the fit
// from the fourth sample on, where the filter has let the transient through
// (its peak is the second or third): the samples' own charge gives the cell
// back, the same wherever the blue cursor lies. Worked out with numpy from
// the same filtered samples, method 0 finds Rs within 0.7 %, Cm within
// 0.9 % and Rm within 0.03 %. Method 1's Cm comes out 0.5 %, 1.1 % and
// 2.1 % low: its initial value, the fit extrapolated back to the step,
// stands above the true one by the filter's delay (1.7 samples), and the
// samples' charge lacks the steady-state step for that delay.
TEST_F(CapacityCommandsTest, RsCmOfAFilteredCellWithTheStepBetweenSamples) {
  for (const double dt : {15e-6, 1.0 / 30000, 70e-6}) {
    FilteredCell cell;
    cell.dt = dt;
    Open(cell.Record());
    SelectEntry(0);
    const int points = cell.Points();
    int first = 0, end = 0;
    ASSERT_TRUE(doc.recording.GetSegmentRange(1, 0, &first, &end));
    ASSERT_GT(first * dt, FilteredCell::kStepTime + 0.2 * dt) << "the step lies between two samples";
    const auto after = [&](double seconds) { return first + static_cast<int>(seconds / dt); };
    PutCursor(2, first + 4, points);
    PutCursor(3, after(0.0025), points);
    PutCursor(0, after(0.015), points);
    PutCursor(1, after(0.028), points);
    for (const int blue : {first, first + 2}) {
      PutCursor(4, blue, points);
      for (int method : {0, 1}) {
        SCOPED_TRACE(testing::Message() << dt * 1e6 << " us, blue cursor " << blue - first
                                        << " samples after the step, method " << method);
        AnswerRange(1, 1);
        ui.AnswerDialogOk({DialogAction::Check(DiagGetRsCm::kTauAndIntegralId, method == 0),
                           DialogAction::Check(DiagGetRsCm::kInitialValueAndIntegralId, method == 1)});
        Command(cc::kRsCmFromStep);
        const EntryResults& r = doc.recording.GetResults(0);
        if (method == 0) {
          EXPECT_NEAR(r[kSeriesResistanceSlot] / FilteredCell::kRs, 1.0, 0.015);
          EXPECT_NEAR(r[kCapacitanceSlot] / FilteredCell::kCm, 1.0, 0.015);
          EXPECT_NEAR(r[kMembraneResistanceSlot] / FilteredCell::kRm, 1.0, 0.001);
        } else {
          EXPECT_NEAR(r[kCapacitanceSlot] / FilteredCell::kCm, 1.0, 0.025);
        }
      }
    }
  }
}

// The recorded model cell: the charge is the samples' from the step on, so
// Cm does not follow the blue cursor as it moves after the step.
TEST_F(CapacityCommandsTest, RsCmOfARecordedModelCellKeepsCmAsTheBlueCursorMoves) {
  VUD_REQUIRE_TESTDATA("abf2/model_vc_step.abf");
  const int points = OpenModelCell({2000, 4000, 163, 800, 156});
  ASSERT_GT(points, 0);
  std::vector<double> cm;
  for (int blue : {156, 157, 158}) {
    PutCursor(4, blue, points);
    AnswerRange(1, 1);
    ui.AnswerDialogOk({DialogAction::Check(DiagGetRsCm::kTauAndIntegralId, true),
                       DialogAction::Check(DiagGetRsCm::kInitialValueAndIntegralId, false)});
    Command(cc::kRsCmFromStep);
    cm.push_back(doc.recording.GetResults(0)[kCapacitanceSlot]);
  }
  for (double c : cm) {
    EXPECT_NEAR(c / cm[0], 1.0, 0.03);
    EXPECT_NEAR(c / 33e-12, 1.0, 0.05) << "the model cell's part";
  }
}

// The recorded model cell's filtered current rises until sample 162, six
// after the step (-752 pA, against -715 and -723 pA beside it): a fit from
// the rising edge gives Rs 2.6 times too high.
// Either method says so beside its results, for one entry in its box and
// for several in one note; a fit from after the peak says nothing more.
TEST_F(CapacityCommandsTest, RsCmSaysWhenTheFitStartsBeforeTheTransientsPeak) {
  VUD_REQUIRE_TESTDATA("abf2/model_vc_step.abf");
  const int points = OpenModelCell({3000, 4100, 157, 300, 156});
  ASSERT_GT(points, 0);
  const std::string note =
      "The fit starts before the transient's peak (sample 162): Rs and Cm are not reliable; move the left green "
      "cursor past it.";
  for (const int green : {157, 162}) {
    PutCursor(2, green, points);
    for (const int method : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "green " << green << ", method " << method);
      AnswerRange(1, 1);
      ui.AnswerDialogOk({DialogAction::Check(DiagGetRsCm::kTauAndIntegralId, method == 0),
                         DialogAction::Check(DiagGetRsCm::kInitialValueAndIntegralId, method == 1)});
      ui.ClearRecords();
      Command(cc::kRsCmFromStep);
      ASSERT_EQ(ui.Messages().size(), 1u) << ui.MessageLog();
      const std::string& text = ui.Messages()[0].text;
      EXPECT_EQ(text.size() > note.size() && text.compare(text.size() - note.size(), note.size(), note) == 0,
                green == 157)
          << text;
      if (green == 162 && method == 0) {
        const EntryResults& results = doc.recording.GetResults(0);
        EXPECT_NEAR(results[kSeriesResistanceSlot] / 1e6, 11.3, 0.1);
        EXPECT_NEAR(results[kCapacitanceSlot] / 1e-12, 33.3, 0.1);
      }
    }
  }
  // Several entries: one note after the results, naming them.
  PutCursor(2, 157, points);
  AnswerRange(1, 2);
  ui.AnswerDialogOk({});
  ui.ClearRecords();
  Command(cc::kRsCmFromStep);
  EXPECT_EQ(Texts(), (std::vector<std::string>{
                         "[Step capacity analysis] The fit starts before the transient's peak in entries 1, 2: Rs and "
                         "Cm are not reliable; move the left green cursor past it."}));
}

// Cursors on a stretch where the current does not respond to the step, or
// responds against it: the command says so, naming the cursors, before it
// asks for the method, and stores nothing.
TEST_F(CapacityCommandsTest, RsCmRefusesWithoutAStepResponseBetweenTheCursors) {
  protocol_fixture::RcCell cell;
  const int points = cell.Points();
  struct Case {
    const char* what;
    double noiseSd;  // A
    int sign;        // -1: the current recorded with the wrong sign
    bool onStep;     // the blue cursor on the step's first sample, else 5 ms later
    const char* text;
  };
  const Case cases[] = {
      {"a flat stretch with noise", 1e-12, 1, false,
       "No step between the cursors: from the blue cursor on, the current differs from its mean between the red "
       "cursors by "},
      // Segment 4 steps down by 10 mV; its first sample, 5 us after the
      // step, carries 10 mV (1/8 - 1/808) uS exp(-5 / 198.02) = 1207 pA.
      {"a transient against the step", 0.0, -1, true,
       "No step between the cursors: from the first sample of the step on, the current lies 1207 pA above its mean "
       "between the red cursors, but the voltage steps down by 10 mV."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    Recording r = cell.Record(1e-14);
    for (std::int32_t& x : r.GetEntry(0).ChannelSamples(0))
      x = c.sign * x + static_cast<std::int32_t>(std::round(noise(rng) * c.noiseSd / 1e-14));
    Open(r);
    SelectEntry(0);
    const int start = static_cast<int>(cell.FirstSampleOf(4));
    const int blue = c.onStep ? start : start + 333;
    PutCursor(4, blue, points);
    PutCursor(2, blue + 1, points);
    PutCursor(3, blue + 100, points);
    PutCursor(0, start + 400, points);
    PutCursor(1, start + 600, points);
    doc.recording.GetResults(0)[kCapacitanceSlot] = 1.0;
    AnswerRange(1, 1);
    ui.ClearRecords();
    Command(cc::kRsCmFromStep);
    ASSERT_EQ(ui.Messages().size(), 1u);
    EXPECT_EQ(ui.Messages()[0].caption, "Sorry");
    EXPECT_NE(ui.Messages()[0].text.find(c.text), std::string::npos) << ui.Messages()[0].text;
    EXPECT_EQ(ui.Dialogs().size(), 1u) << "only the range was asked";
    EXPECT_EQ(doc.recording.GetResults(0)[kCapacitanceSlot], 1.0);
  }
}

// A protocol of one segment has no step: said before any question.
TEST_F(CapacityCommandsTest, RsCmWithoutAStepSaysSoBeforeAsking) {
  Open(Protocol({{-0.08, 0.07}}, kDt, 1, kPoints, [](int, int) { return 0.0; }, -0.08, kScale));
  SelectEntry(0);
  ui.ClearRecords();
  Command(cc::kRsCmFromStep);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"[Sorry] Less then 2 segments"}));
  EXPECT_TRUE(ui.Dialogs().empty());
}

// --- tree pane analyses ---

TEST_F(CapacityCommandsTest, CapacitanceTakesTheDialogsSettings) {
  Recording r = Protocol({{-0.06, 0.01}, {-0.06, 0.03, -0.01}}, 1e-5, 2, 4000,
                         [](int e, int i) { return 1000 * std::sin(i * 0.0628318530718) - 300 - 10 * e; });
  r.GetSeries(0).segments[1].FT = 1000.0;
  r.GetSeries(0).segments[1].FV = 10.0;
  Open(r);
  SelectSeries(0);
  Live().RelevantSegment = 3;
  ui.ClearRecords();
  Command(cc::kCapacitance);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"[Sorry] Rel seg too large"}));
  Live().RelevantSegment = 1;
  ui.AnswerDialogOk({DialogAction::Text(DiagCapacityAnalysis::kSkipCyclesId, "1"),
                     DialogAction::Check(DiagCapacityAnalysis::kCompensationId, true),
                     DialogAction::Text(DiagCapacityAnalysis::kCompCmId, "12")});
  Command(cc::kCapacitance);
  EXPECT_EQ(Live().CyclesToSkip, 1);
  EXPECT_EQ(Live().RsCmCompensation, 1);
  Recording expected = r;
  AnalyzeSineCapacitance(expected, 0, 1, 0, 0, {1, 1, 0.0, true, Live().CapacityRs, 12.0}, nullptr);
  for (int e = 0; e < 2; ++e)
    for (int slot : {11, 44, 45, 46, 47, 48, 49, 106, 107})
      EXPECT_DOUBLE_EQ(doc.recording.GetResults(e)[slot], expected.GetResults(e)[slot]) << e << " " << slot;
  EXPECT_TRUE(doc.IsModified());

  doc.recording.GetSeries(0).segments[1].T = 0.0015;
  ui.AnswerDialogOk();
  ui.ClearRecords();
  Command(cc::kCapacitance);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"[Alert] " + std::string(kNoPointsToAnalyzeMessage),
                                               "[Alert] " + std::string(kNoPointsToAnalyzeMessage)}));
  EXPECT_DOUBLE_EQ(doc.recording.GetResults(0)[11], expected.GetResults(0)[11]) << "kept";
}

// Entries whose current gives no Ra, Cm and Rm (a flat trace) are left out
// and said once; only finite numbers are stored, and only entries stored
// count: a series of nothing but flat traces leaves the document unchanged.
TEST_F(CapacityCommandsTest, CapacitanceLeavesOutFlatTracesAndSaysSoOnce) {
  const std::string leftOut = "[Alert] Entries left out: ";
  const std::string why =
      ". Their current gives no finite Ra, Cm and Rm at the sine's frequency (no response to the sine, or no DC "
      "current); their results are as they were.";
  auto samples = [](bool flat) {
    std::vector<std::int32_t> x(4000);
    for (int i = 0; i < 4000; ++i)
      x[static_cast<std::size_t>(i)] =
          flat ? -300 : static_cast<std::int32_t>(1000 * std::sin(i * 0.0628318530718) - 300);
    return x;
  };
  Recording r = Protocol({{-0.06, 0.01}, {-0.06, 0.03}}, 1e-5, 4, 4000, [](int, int) { return 0.0; });
  r.GetSeries(0).segments[1].FT = 1000.0;
  r.GetSeries(0).segments[1].FV = 10.0;
  Open(r);
  SelectSeries(0);
  Live().RelevantSegment = 1;
  struct Case {
    std::array<bool, 4> flat;  // per entry
    const char* message;       // after "Entries left out: "
  } cases[] = {{{false, true, true, false}, "2 of 4"}, {{true, true, true, true}, "4 of 4"},
               {{false, false, false, false}, nullptr}};
  for (const Case& c : cases) {
    for (int e = 0; e < 4; ++e) {
      doc.recording.GetEntry(e).SetChannelData(0, samples(c.flat[static_cast<std::size_t>(e)]));
      doc.recording.GetResults(e)[kCapacitanceSlot] = 42.0;
    }
    doc.SetModifiedFlag(false);
    ui.AnswerDialogOk();
    ui.ClearRecords();
    Command(cc::kCapacitance);
    EXPECT_EQ(Texts(), c.message ? std::vector<std::string>{leftOut + c.message + why} : std::vector<std::string>{});
    bool stored = false;
    for (int e = 0; e < 4; ++e) {
      const EntryResults& res = doc.recording.GetResults(e);
      for (int slot : {11, 44, 45, 46, 47, 48, 49, 106, 107}) EXPECT_TRUE(std::isfinite(res[slot])) << e << " " << slot;
      EXPECT_EQ(res[kCapacitanceSlot] == 42.0, c.flat[static_cast<std::size_t>(e)]) << e;
      stored = stored || !c.flat[static_cast<std::size_t>(e)];
    }
    EXPECT_EQ(doc.IsModified(), stored);
  }
  // A mean current on the other side of 0 from the DC level (+300 units at
  // -60 mV) gives a negative conductance: stored as it came out, and said.
  std::vector<std::int32_t> reversed = samples(false);
  for (auto& v : reversed) v += 600;
  doc.recording.GetEntry(2).SetChannelData(0, reversed);
  ui.AnswerDialogOk();
  ui.ClearRecords();
  Command(cc::kCapacitance);
  const std::vector<std::string> texts = Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].rfind("[Alert] Ra, Cm or Rm is not possible (not a positive number) in entry 3, from the sine "
                           "of segment 1; each is stored as it came out (entry 3: Ra = ",
                           0),
            0u)
      << texts[0];
  EXPECT_LT(doc.recording.GetResults(2)[kMembraneResistanceSlot], 0.0);
}

TEST_F(CapacityCommandsTest, OneEntryShowsItsCapacitance) {
  std::vector<Seg> segs(8, Seg{-0.08, 0.003});
  segs[1].V = -0.06;
  segs[2].V = -0.02;
  Open(Protocol(segs, 1e-4, 2, 240, [](int, int i) { return i >= 70 && i < 80 ? 100 : 0; }));
  SelectEntry(0);
  ui.AnswerMessage(platform::IDYES);
  ui.ClearRecords();
  Command(cc::kBiphasicAnalysis);
  ASSERT_EQ(ui.Messages().size(), 2u);
  EXPECT_EQ(ui.Messages()[1].caption, "MeanCap in pF");
  EXPECT_EQ(ui.Messages()[1].text, ShortNumberText(doc.recording.GetResults(0)[11] * 1e12, 6));
  EXPECT_NEAR(doc.recording.GetResults(0)[11], 1000 * 1e-12 * 1e-4 * 3000 / 40 * 0.25, 1e-22);
  EXPECT_TRUE(doc.IsModified());

  ui.AnswerMessage(platform::IDNO);
  ui.ClearRecords();
  doc.recording.GetResults(0)[11] = 0.0;
  Command(cc::kBiphasicAnalysis);
  EXPECT_EQ(doc.recording.GetResults(0)[11], 0.0);

  SelectEntry(1);
  ui.ClearRecords();
  Command(cc::kPulsePairAnalysis);
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].caption, "MeanCap in nF");
}

TEST_F(CapacityCommandsTest, SeveralEntriesAreFittedAcrossTheSeries) {
  // Three entries; the biphasic middle thirds of entry e hold 100 (e + 1).
  std::vector<Seg> segs(8, Seg{-0.08, 0.003});
  segs[1].V = -0.06;
  segs[2].V = -0.02;
  Open(Protocol(segs, 1e-4, 3, 240, [](int e, int i) { return i >= 70 && i < 80 ? 100 * (e + 1) : 0; }));
  SelectSeries(0);
  Live().SeriesFitQuantity = 0;
  Live().RelevantSegment = -1;  // over the entry numbers: no segment steps
  ui.AnswerMessage(platform::IDYES);
  ui.ClearRecords();
  Command(cc::kBiphasicAnalysis);
  EXPECT_EQ(ui.Messages().size(), 1u) << "the question only: no capacitance box for a series";
  EXPECT_EQ(Live().SeriesFitQuantity, 13) << "the series fit of \"Capacitance\"";
  EXPECT_EQ(Live().FirstRecord, 0);
  EXPECT_EQ(Live().LastRecord, 2);
  EXPECT_EQ(splitt->GetMainView()->GetPage(), CVudView::kSeriesFit);
  const SeriesFitRecord& fit = doc.recording.GetSeries(0).seriesFit;
  ASSERT_EQ(fit.pointCount, 3);
  for (int e = 0; e < 3; ++e) {
    EXPECT_NEAR(doc.recording.GetResults(e)[11], (e + 1) * 1000 * 1e-12 * 1e-4 * 3000 / 40 * 0.25, 1e-22) << e;
    EXPECT_DOUBLE_EQ(fit.y[static_cast<std::size_t>(e)], doc.recording.GetResults(e)[11]) << e;
  }
}

// --- relative area of the slow component ---

TEST_F(CapacityCommandsTest, SlowComponentCurveStartsAtTheBlueCursorLeftOfGreen) {
  Open(Protocol({{-0.08, 0.02}}, 1e-4, 1, 200, [](int, int i) { return i < 20 ? 0 : -1000 * std::exp(-(i - 20) / 30.0); }));
  SelectEntry(0);
  Live().AFit.fill(0);
  Live().A = {};
  Live().A[0] = -1e-9;
  Live().A[1] = 1.0;
  Live().A[2] = 10.0;
  Live().A[3] = 0.6;
  Live().A[4] = 0.3;
  Live().A[5] = 0.3;
  Live().A[6] = 0.9;
  for (const int blue : {10, 40}) {
    SCOPED_TRACE(blue);
    PutCursor(2, 20, 200);
    PutCursor(3, 150, 200);
    PutCursor(4, blue, 200);
    AnswerRange(1, 1);
    ui.AnswerDialogOk({DialogAction::Text(DiagAreaSlowComponent::kMaxIterId, "50")});
    Command(cc::kRelativeAreaSlowComponent);
    const FitCurve& curve = doc.recording.GetFitCurve(0);
    ASSERT_TRUE(curve.present);
    EXPECT_EQ(curve.start, std::min(blue, 20));
    EXPECT_EQ(curve.Count(), 150 - std::min(blue, 20) + 1);
    const EntryResults& r = doc.recording.GetResults(0);
    EXPECT_NEAR(r[51], 3.0 / 3.6, 1e-12) << "Ar of the fixed parameters";
    EXPECT_DOUBLE_EQ(r[44], -1e-9);
    EXPECT_DOUBLE_EQ(r[45], 1.0) << "tau fast back in ms";
    // The model at the curve's start, from the parameters: A[0] (1 - a act)^m.
    EXPECT_NEAR(r[3], -1e-9 * std::pow(1.0 - 0.9, Live().SlowComponentExponent), 1e-24);
    EXPECT_EQ(curve.present, kFitCurveParameters);
    EXPECT_EQ(r.parameterCount, 8);
    EXPECT_EQ(Live().MaxIter, 50);
  }
  // Green cursors the wrong way round hold no points: the message, no fit.
  doc.recording.GetResults(0)[51] = 7.0;
  PutCursor(2, 150, 200);
  PutCursor(3, 20, 200);
  PutCursor(4, 160, 200);
  AnswerRange(1, 1);
  ui.AnswerDialogOk();
  ui.ClearRecords();
  Command(cc::kRelativeAreaSlowComponent);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"[Sorry] There are no points to fit between the green cursors."}));
  EXPECT_EQ(doc.recording.GetResults(0)[51], 7.0);
}

}  // namespace
