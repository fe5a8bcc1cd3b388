// The further fit commands and the derived traces as the user gives them:
// the selection in the tree, the range dialog, the filtered fit's dialog,
// the questions and the messages, on one small generated recording.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/fitting/DiagFitFiltered.h"
#include "noise/NoiseTraces.h"
#include "platform/Frames.h"
#include "platform/InputQuery.h"
#include "platform/Profile.h"
#include "platform/System.h"
#include "platform/WindowFactory.h"
#include "platform/scripted/RecordingCanvas.h"
#include "platform/scripted/ScriptedBackend.h"
#include "shell/frame/FrameCommands.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/tree/Tree.h"
#include "shell/fitting/UserFitCommands.h"
#include "shell/document/VudDoc.h"
#include "support/TempDir.h"

using platform::DialogAction;
using platform::TreeItem;
namespace fit = user_fit_command;
namespace derived = derived_trace_command;

namespace {

class Owner : public platform::Window {};

constexpr double kInterval = 1e-4;
constexpr double kScale = 1e-12;
constexpr int kPutTausAndCoeffs = 32935;
constexpr int kCopyVariance = 34047;

struct SeriesSpec {
  std::vector<std::vector<std::int32_t>> entries;
  std::vector<StimSegment> segments;
};

StimSegment Segment(double mV, double ms, double dmV = 0) {
  StimSegment s;
  s.V = mV / 1000;
  s.T = ms / 1000;
  s.DV = dmV / 1000;
  return s;
}

std::vector<std::int32_t> Trace(int n, const std::function<double(int)>& f) {
  std::vector<std::int32_t> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(std::trunc(f(i)));
  return v;
}

Recording Build(const std::vector<SeriesSpec>& specs) {
  Recording r;
  int total = 0;
  for (const auto& s : specs) total += static_cast<int>(s.entries.size());
  r.AllocTables(total, static_cast<int>(specs.size()));
  int e = 0;
  for (std::size_t s = 0; s < specs.size(); ++s) {
    Series& ser = r.GetSeries(static_cast<int>(s));
    ser.firstEntry = e;
    ser.entryCount = static_cast<int>(specs[s].entries.size());
    ser.SampleTime = kInterval;
    ser.Gain = kScale;
    ser.VHold = -0.08;
    ser.segments = specs[s].segments;
    for (const auto& samples : specs[s].entries) {
      Entry& entry = r.GetEntry(e++);
      entry.SetChannelData(0, samples);
      entry.SetChannelScale(0, kScale);
    }
  }
  return r;
}

// Series 0: entries 0..2, exponentials of 300 samples after a step from
// -80 mV to -60, -40, -20 mV at 5 ms. Series 1: entry 3, -1 nA at -80 mV
// then 0.25 nA at +20 mV. Series 2: entries 4..6, 1, 2 and 4 at sample 3.
// Series 3: entry 7, 0 10 30 60 in two one-sample segments. Series 4:
// entry 8, 300 samples of 10 with one segment.
Recording TheRecording() {
  auto exponential = [](double a) { return Trace(300, [a](int i) { return 100 + a * std::exp(-i / 30.0); }); };
  std::vector<std::int32_t> staircase(200, -1000);
  std::fill(staircase.begin() + 100, staircase.end(), 250);
  auto constant = [](std::int32_t at3) {
    std::vector<std::int32_t> v(10, 5);
    v[3] = at3;
    return v;
  };
  return Build({
      {{exponential(3000), exponential(2000), exponential(1000)}, {Segment(-80, 5), Segment(-60, 25, 20)}},
      {{staircase}, {Segment(-80, 10), Segment(20, 10)}},
      {{constant(1), constant(2), constant(4)}, {Segment(-80, 1)}},
      {{{0, 10, 30, 60}}, {Segment(-80, 0.1), Segment(0, 0.1)}},
      {{std::vector<std::int32_t>(300, 10)}, {Segment(-80, 30)}},
  });
}

class UserFitCommandsTest : public ::testing::Test {
 protected:
  UserFitCommandsTest() {
    platform::CurrentProfile().FromText("");
    platform::StopFlag() = 0;
    mainFrame = std::make_unique<CMainFrame>();
    doc.recording = TheRecording();
    doc.SetPathName(dir.File("cell.dat"), false);
    frame = platform::Current().Windows().CreateMdiFrame(owner);
    splitt = std::make_unique<Splitt>(doc, *mainFrame);
    frame->CreateChild(*splitt, "Vud1");
    tree = splitt->GetTreeView();
    platform::RecordingCanvas canvas;
    tree->OnPaint(canvas);
    control = ui.Screen().Find<platform::ScriptedTree>(*tree, tree_command::kTreeControl);
    live().AllowKeyboardInput = 0;
    live().ShowStopButton = 1;
    ui.ClearRecords();
  }

  VudSettings& live() { return mainFrame->live; }
  TreeItem Find(TreeItem item, int code) const {
    for (; item != 0; item = control->GetNextSiblingItem(item)) {
      if (control->GetItemData(item) == code) return item;
      if (TreeItem found = Find(control->GetChildItem(item), code)) return found;
    }
    return 0;
  }
  // Series i: -i, entry k: k + 1.
  void Select(int code) {
    control->SelectItem(Find(control->GetRootItem(), code));
    tree->OnSelectionChanged(false, true);
    ui.ClearRecords();
  }
  void SelectNothing() {
    control->SelectItem(0);
    doc.entrySelected = doc.seriesSelected = 0;
  }
  bool Run(int id) { return splitt->OnCommand(id); }
  EntryResults& Slots(int e) { return doc.recording.GetResults(e); }
  std::vector<std::int32_t> Samples(const Recording& r, int e) {
    auto s = r.GetEntry(e).ChannelSamples(0);
    return {s.begin(), s.end()};
  }
  // Cursor positions of the given indices in a series of `points` samples.
  void Cursors(int points, std::array<int, 5> c) {
    live().OffsetXLeft = live().OffsetXRight = 0;
    for (std::size_t i = 0; i < 5; ++i) live().Cursor[i] = (c[i] + 0.5) / (points - 1);
  }
  const Recording& Clip() { return mainFrame->traceClipboard.recording; }

  TempDir dir;
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard{ui};
  std::unique_ptr<CMainFrame> mainFrame;
  CVudDoc doc;
  Owner owner;
  std::unique_ptr<platform::MdiFrame> frame;
  std::unique_ptr<Splitt> splitt;
  Tree* tree = nullptr;
  platform::ScriptedTree* control = nullptr;
};

}  // namespace

TEST_F(UserFitCommandsTest, EveryCommandIsListedAndEnabled) {
  for (int id : {fit::kFitExpsCgDescent, fit::kFitPolynomial, fit::kFitWithUserFunction, fit::kFitFilteredUserDefined,
                 fit::kErev, fit::kFilteredExp, fit::kFitRcFilteredCommonExps, derived::kCalculateMean,
                 derived::kDifferentiate, derived::kSimpleDifferentiate, derived::kIntegrate,
                 derived::kSubtractPolyAndIntegrate}) {
    EXPECT_NE(FindFrameCommand(id), nullptr) << id;
    EXPECT_TRUE(splitt->HandlesCommand(id)) << id;
  }
}

// A function with a syntax error is refused before any entry is touched;
// a good one fits the range, with the STOP button shown.
TEST_F(UserFitCommandsTest, FitTraceWithUserFunction) {
  Cursors(300, {0, 10, 0, 299, 0});
  Select(-0);
  live().UserFunction = "A[0]*EXP(-X/A[1]";
  ui.AnswerDialogOk();
  ASSERT_TRUE(Run(fit::kFitWithUserFunction));
  ASSERT_EQ(ui.Dialogs().size(), 1u);
  EXPECT_EQ(ui.Dialogs()[0].caption, "Fit trace with user-function");
  EXPECT_EQ(ui.MessageLog(), "[Sorry] Function not valid\n");
  EXPECT_TRUE(ui.Messages()[0].owned);
  EXPECT_FALSE(doc.recording.GetFitCurve(0).present);

  live().UserFunction = "A[0]*EXP(-X/A[1])+A[2]";
  live().A[0] = 2e-9;
  live().A[1] = 2e-3;
  // The simplex's steps are relative: a start value of 0 would stay 0.
  live().A[2] = 50 * kScale;
  live().AFit.fill(0);
  live().AFit[0] = live().AFit[1] = live().AFit[2] = 1;
  live().MaxIter = 1500;
  Select(-0);
  ui.AnswerDialogOk();
  ASSERT_TRUE(Run(fit::kFitWithUserFunction));
  EXPECT_EQ(ui.StopWindowShows(), 1);
  for (int e = 0; e < 3; ++e) EXPECT_TRUE(doc.recording.GetFitCurve(e).present) << e;
  // The array holds the last entry's fit; each entry its own.
  EXPECT_NEAR(Slots(0)[44], 3000 * kScale, 10 * kScale);
  EXPECT_NEAR(Slots(2)[44], 1000 * kScale, 10 * kScale);
  EXPECT_NEAR(live().A[1], 30 * kInterval, 0.01 * 30 * kInterval);
  EXPECT_EQ(mainFrame->GetUserFunctionCount(), 1);
  EXPECT_TRUE(doc.IsModified());
}

// "Rs, Cm, Rm": the dialog computes Delta V, the parameter array and its
// flags are as they were afterwards, the fitted values are in the dialog's
// fields; no STOP button.
TEST_F(UserFitCommandsTest, FilteredFitWithRsCmRmKeepsTheParameterArray) {
  Cursors(300, {0, 10, 60, 299, 50});
  live().RelevantSegment = 1;
  for (int i = 0; i < 128; ++i) {
    live().A[static_cast<std::size_t>(i)] = i * 0.5;
    live().AFit[static_cast<std::size_t>(i)] = i % 3 == 0;
  }
  const auto a = live().A;
  const auto flags = live().AFit;
  live().FitTimeZero = 0;
  live().MaxIter = 50;
  Select(1);
  ui.AnswerDialog({DialogAction::Check(DiagFitFiltered::kFirstFunction + 1, true), DialogAction::Press(platform::IDOK)});
  ASSERT_TRUE(Run(fit::kFitFilteredUserDefined));
  ASSERT_EQ(ui.Dialogs().size(), 1u);
  EXPECT_EQ(ui.Dialogs()[0].caption, "Fit Filtered with user defined function");
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
  EXPECT_EQ(live().FilteredFitFunction, 1);
  EXPECT_DOUBLE_EQ(live().FilteredFitDeltaV, 20.0);
  EXPECT_EQ(live().A, a);
  EXPECT_EQ(live().AFit, flags);
  EXPECT_TRUE(doc.recording.GetFitCurve(0).present);
  // The fitted Rs is the one reported in the entry's slots.
  EXPECT_EQ(live().FilteredFitRs, Slots(0)[44]);
  EXPECT_EQ(Slots(0)[47], -80.0);
  EXPECT_EQ(Slots(0)[48], -60.0);
  EXPECT_EQ(ui.StopWindowShows(), 0);

  // Relevant segment 0: the segment before is the segment itself.
  live().RelevantSegment = 0;
  ui.AnswerDialogCancel();
  ASSERT_TRUE(Run(fit::kFitFilteredUserDefined));
  EXPECT_EQ(live().FilteredFitDeltaV, 0.0);
}

TEST_F(UserFitCommandsTest, FilteredFitRefusals) {
  Cursors(300, {0, 10, 60, 299, 50});
  Select(1);
  struct Case {
    int choice;
    std::string function;
    const char* message;
  };
  const Case cases[] = {{0, "A[0]*(", "[Alert] Function not valid\n"}, {7, "A[0]", "[Alert] Invalid selection\n"}};
  for (const Case& c : cases) {
    live().FilteredFitFunction = c.choice;
    live().UserFunction = c.function;
    ui.ClearRecords();
    ui.AnswerDialogOk();
    ASSERT_TRUE(Run(fit::kFitFilteredUserDefined));
    EXPECT_EQ(ui.MessageLog(), c.message);
    EXPECT_FALSE(doc.recording.GetFitCurve(0).present);
  }
  // A series: the question first; No ends the command.
  Select(-0);
  ui.AnswerMessage(platform::IDNO);
  ASSERT_TRUE(Run(fit::kFitFilteredUserDefined));
  EXPECT_EQ(ui.MessageLog(), "[Please confirm] Fit all entries of the series with filtered exp?\n");
  EXPECT_TRUE(ui.Dialogs().empty());
}

// Filtered Exp: Cancel at "frequency" ends the command; then the frequency's
// magnitude is kept and the array question decides the start values.
TEST_F(UserFitCommandsTest, FilteredExp) {
  Cursors(300, {20, 20, 20, 299, 20});
  Select(1);
  live().NumberOfComponents = 1;
  ui.AnswerDialogCancel();
  ASSERT_TRUE(Run(fit::kFilteredExp));
  EXPECT_FALSE(doc.recording.GetFitCurve(0).present);
  ui.AnswerDialogOk({DialogAction::Text(IODiag::kValueId, "-5000")});
  ui.AnswerMessage(platform::IDNO);
  ASSERT_TRUE(Run(fit::kFilteredExp));
  EXPECT_EQ(live().RCFilterFrequency, 5000.0);
  ASSERT_EQ(ui.Messages().size(), 1u) << ui.MessageLog();
  EXPECT_TRUE(doc.recording.GetFitCurve(0).present);
  EXPECT_NEAR(Slots(0)[14], 30 * kInterval, 0.05 * 30 * kInterval);

  // The question says which samples the sum of squares covers, as the fit
  // takes them: from the left red cursor (the left green one where it lies
  // earlier) to the right green one; and which cursors give the baseline
  // and the range of starts.
  const std::string after =
      ": up to the start of the response the model is the baseline, the mean between the red cursors, and from "
      "there on the sum of exponentials. The response starts at the left green cursor (Yes: at the start the array "
      "holds), sought as far either way as the blue cursor lies from the left green one.";
  const struct {
    std::array<int, 5> cursors;
    std::string text;
  } cases[] = {
      {{20, 20, 20, 299, 20},
       "Use array for start values\n\nThe fit compares the filtered model with every sample from the left red "
       "cursor to the right green cursor (samples 20 to 299, 2 ms to 29.9 ms)" + after},
      {{5, 15, 40, 250, 42},
       "Use array for start values\n\nThe fit compares the filtered model with every sample from the left red "
       "cursor to the right green cursor (samples 5 to 250, 0.5 ms to 25 ms)" + after},
      {{30, 45, 12, 250, 12},
       "Use array for start values\n\nThe fit compares the filtered model with every sample from the left green "
       "cursor (it lies before the left red one) to the right green cursor (samples 12 to 250, 1.2 ms to 25 ms)" +
           after},
  };
  for (const auto& c : cases) {
    Cursors(300, c.cursors);
    Select(1);
    ui.AnswerDialogOk({DialogAction::Text(IODiag::kValueId, "5000")});
    ui.AnswerMessage(platform::IDNO);
    ASSERT_TRUE(Run(fit::kFilteredExp));
    ASSERT_EQ(ui.Messages().size(), 1u) << ui.MessageLog();
    EXPECT_EQ(ui.Messages()[0].text, c.text);
    EXPECT_EQ(ui.Messages()[0].caption, "Please confirm");
    // The fit's curve covers those samples.
    EXPECT_EQ(doc.recording.GetFitCurve(0).start, std::min(c.cursors[0], c.cursors[2]));
    EXPECT_EQ(doc.recording.GetFitCurve(0).Count(), c.cursors[3] - std::min(c.cursors[0], c.cursors[2]) + 1);
  }
}

// -80 mV with -1 nA and +20 mV with +0.25 nA: Erev 0 mV in slot 105; the
// two refusals of the command and of an entry.
TEST_F(UserFitCommandsTest, Erev) {
  Slots(3)[105] = 99;
  Select(4);
  ui.AnswerDialogOk();
  ASSERT_TRUE(Run(fit::kErev));
  EXPECT_EQ(ui.Dialogs()[0].caption, "Erev");
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
  EXPECT_NEAR(Slots(3)[105], 0.0, 1e-9);

  Select(9);  // series 4: one segment
  ui.AnswerDialogOk();
  ASSERT_TRUE(Run(fit::kErev));
  EXPECT_EQ(ui.MessageLog(), "[Sorry] Less then 2 segments\n");

  Select(8);  // series 3: two one-sample segments
  Slots(7)[105] = 99;
  ui.AnswerDialogOk();
  ASSERT_TRUE(Run(fit::kErev));
  EXPECT_EQ(ui.MessageLog(), "[Sorry] found a trace with too few points\n");
  EXPECT_EQ(Slots(7)[105], 0.0);
}

// 1, 2, 4 give 7 / 3 truncated; the .lst file beside the recording can
// restrict the records, and a short one is reported and ignored.
TEST_F(UserFitCommandsTest, CalculateMean) {
  Select(-2);
  ui.AnswerDialogOk();
  ASSERT_TRUE(Run(derived::kCalculateMean));
  EXPECT_EQ(ui.Dialogs()[0].caption, "Calculate mean");
  ASSERT_EQ(Clip().GetEntryCount(), 1);
  EXPECT_EQ(Samples(Clip(), 0)[3], 2);
  EXPECT_EQ(mainFrame->traceClipboard.pasteReminder, 1);

  // A list marking entry 5 only, for all nine entries.
  auto writeList = [&](const std::vector<std::int32_t>& flags) {
    std::string bytes;
    for (std::int32_t v : flags)
      for (int b = 0; b < 4; ++b) bytes += static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * b)) & 0xff);
    dir.Write("cell.lst", bytes);
  };
  writeList({0, 0, 0, 0, 0, 1, 0, 0, 0});
  ui.ClearRecords();
  ui.AnswerDialogOk();
  ui.AnswerMessage(platform::IDYES);
  ASSERT_TRUE(Run(derived::kCalculateMean));
  EXPECT_EQ(ui.MessageLog(),
            "[Please confirm] Calculate only from selected records? (else take all)\n"
            "[Sorry] Less than 2 records selected\n");

  writeList({0, 0, 0, 0, 1});
  mainFrame->traceClipboard.recording = Build({{{{7}}, {}}});
  ui.ClearRecords();
  ui.AnswerDialogOk();
  ui.AnswerMessage(platform::IDYES);
  ASSERT_TRUE(Run(derived::kCalculateMean));
  EXPECT_EQ(ui.MessageLog(),
            "[Please confirm] Calculate only from selected records? (else take all)\n"
            "[Will not take old selection] Error reading old selection file\n");
  EXPECT_EQ(Samples(Clip(), 0)[3], 2) << "the mean of the whole range";
}

// 0, 10, 30, 60 become 40960, 81920, 122880, 0 with the scale per second
// and gain; Simple Differentiate takes the whole series, unscaled.
TEST_F(UserFitCommandsTest, Differentiate) {
  Select(8);
  ASSERT_TRUE(Run(derived::kDifferentiate));
  EXPECT_EQ(Samples(Clip(), 0), (std::vector<std::int32_t>{40960, 81920, 122880, 0}));
  EXPECT_DOUBLE_EQ(Clip().GetSeriesScale(0, 0), kScale / kInterval / 4096);
  EXPECT_EQ(Samples(doc.recording, 7)[1], 10);
  EXPECT_EQ(doc.recording.GetEntry(7).changed, 0);

  Select(6);  // entry 5 of series 2
  ASSERT_TRUE(Run(derived::kSimpleDifferentiate));
  ASSERT_EQ(Clip().GetEntryCount(), 3);
  EXPECT_EQ(Samples(Clip(), 2)[2], 4 - 5);
  EXPECT_EQ(Samples(Clip(), 2)[9], 0);
  EXPECT_DOUBLE_EQ(Clip().GetSeriesScale(0, 0), kScale);
  EXPECT_EQ(doc.recording.GetEntry(4).changed, 1);
}

// Differences beyond 32 bits: Simple Differentiate has no scale to coarsen,
// so it refuses, naming the series and the largest difference, and leaves
// the document and the clipboard as they were.
TEST_F(UserFitCommandsTest, SimpleDifferentiateRefusesDifferencesBeyond32Bits) {
  doc.recording.GetEntry(4).SetChannelData(0, {INT32_MAX, INT32_MIN, 0, 0, 0, 0, 0, 0, 0, 0});
  Select(8);
  ASSERT_TRUE(Run(derived::kDifferentiate));
  const std::vector<std::int32_t> before = Samples(Clip(), 0);
  Select(6);
  ASSERT_TRUE(Run(derived::kSimpleDifferentiate));
  EXPECT_EQ(ui.MessageLog(),
            "[Sorry] Simple Differentiate: series 3 has differences of up to 4294967295 units, which a 32-bit sample "
            "cannot hold; nothing was changed. Differentiate stores them on a coarser scale.\n");
  EXPECT_EQ(Samples(Clip(), 0), before);
  EXPECT_EQ(doc.recording.GetEntry(4).changed, 0);
  EXPECT_EQ(Samples(doc.recording, 4)[0], INT32_MAX);
}

// A constant 10 between the green cursors 100 and 199 at 10 kHz with scale
// 1e-12: 100 * 10 * 1e-4 * 1e-12.
TEST_F(UserFitCommandsTest, Integrate) {
  SelectNothing();
  ASSERT_TRUE(Run(derived::kIntegrate));
  EXPECT_EQ(ui.MessageLog(), "[Sorry] No entry or series selected\n");
  Cursors(300, {0, 10, 100, 199, 0});
  Select(9);
  ASSERT_TRUE(Run(derived::kIntegrate));
  EXPECT_NEAR(Slots(8)[4], 1e-13, 1e-25);
}

// A sloped baseline fitted between the red cursors is removed; the
// integral of what is left, and the clipboard holds the traces as they were.
TEST_F(UserFitCommandsTest, SubtractPolyAndIntegrate) {
  doc.recording.GetEntry(8).SetChannelData(0, Trace(300, [](int i) { return 500 + 2 * i + (i >= 150 ? 100 : 0); }));
  live().NumberOfComponents = 2;
  // The blue cursor at the end: the baseline's curve spans the whole trace.
  Cursors(300, {0, 140, 150, 299, 299});
  Select(9);
  ASSERT_TRUE(Run(derived::kSubtractPolyAndIntegrate));
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
  const auto after = Samples(doc.recording, 8);
  for (int i = 0; i < 140; i += 13) EXPECT_NEAR(after[static_cast<std::size_t>(i)], 0, 1) << i;
  for (int i = 150; i < 300; i += 13) EXPECT_NEAR(after[static_cast<std::size_t>(i)], 100, 1) << i;
  // The curve is truncated, so a sample may keep 1 of its baseline.
  long long left = 0;
  for (int i = 150; i < 300; ++i) left += after[static_cast<std::size_t>(i)];
  EXPECT_NEAR(left, 150 * 100, 150);
  EXPECT_NEAR(Slots(8)[4], left * kInterval * kScale, 1e-25);
  EXPECT_EQ(Samples(Clip(), 0)[0], 500);
  EXPECT_EQ(live().Cursor[2], (150 + 0.5) / 299) << "the green cursors are back";
}

TEST_F(UserFitCommandsTest, PolynomialFitsAWholeSeriesUnasked) {
  SelectNothing();
  ASSERT_TRUE(Run(fit::kFitPolynomial));
  EXPECT_EQ(ui.MessageLog(), "[Sorry] No entry or series selected\n");
  Cursors(300, {0, 10, 20, 280, 20});
  live().NumberOfComponents = 3;
  Select(-0);
  ASSERT_TRUE(Run(fit::kFitPolynomial));
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
  for (int e = 0; e < 3; ++e) EXPECT_EQ(Slots(e)[47], 261) << e;
}

// With three components: A[0..2] the time constants, A[3] the constant,
// A[4..6] the amplitudes.
TEST_F(UserFitCommandsTest, PutTausAndCoeffsWithThreeComponents) {
  for (int i = 0; i < 125; ++i) Slots(1)[i] = 1000 + i;
  live().NumberOfComponents = 3;
  live().A.fill(-1);
  Select(2);
  ASSERT_TRUE(Run(kPutTausAndCoeffs));
  const double expected[] = {1014, 1015, 1016, 1044, 1045, 1046, 1047, -1};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(live().A[static_cast<std::size_t>(i)], expected[i]) << i;
}

// A variance of 0 everywhere has no scale: a message, and the clipboard as
// it was.
TEST_F(UserFitCommandsTest, CopyVarianceOfZeroKeepsTheClipboard) {
  Series& ser = doc.recording.GetSeries(4);
  ser.noiseParams[2] = 20;
  doc.recording.AllocNoiseArrays(4);
  mainFrame->traceClipboard.recording = Build({{{{7}}, {}}});
  Select(-4);
  ASSERT_TRUE(Run(kCopyVariance));
  EXPECT_EQ(ui.MessageLog(), "[Sorry] The variance is 0 everywhere: there is no variance trace to copy.\n");
  EXPECT_EQ(Samples(Clip(), 0), (std::vector<std::int32_t>{7}));
  EXPECT_EQ(mainFrame->traceClipboard.pasteReminder, 0);
}
