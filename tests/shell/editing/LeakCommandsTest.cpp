// The leak subtraction and SCN commands as the user gives them: menu ids
// and keys through the frame, dialogs, prompts and boxes answered by the
// script; what reaches the document, the trace clipboard and the settings.
#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/EditingFrameFixture.h"
#include "editing/EditingFixture.h"
#include "editing/LeakSubtraction.h"
#include "platform/scripted/ScriptedWindows.h"
#include "shell/frame/DiagCCC.h"
#include "shell/frame/FrameCommands.h"
#include "shell/editing/LeakCommands.h"
#include "shell/editing/LeakDialogs.h"

namespace {

using editing_fixture::Samples;
using editing_fixture::Uniform;
using platform::DialogAction;
using Trace = std::vector<std::int32_t>;
namespace lc = leak_command;
namespace sc = scn_command;

constexpr double kDt = 1e-4;

void SetProtocol(Recording& r, int s, const std::vector<double>& milliVolts, const std::vector<int>& lengths,
                 const std::vector<double>& increments = {}) {
  Series& ser = r.GetSeries(s);
  ser.SampleTime = kDt;
  ser.VHold = milliVolts[0] / 1000.0;
  ser.segments.clear();
  for (std::size_t k = 0; k < milliVolts.size(); ++k) {
    StimSegment segment;
    segment.V = milliVolts[k] / 1000.0;
    segment.DV = k < increments.size() ? increments[k] / 1000.0 : 0.0;
    segment.T = lengths[k] * kDt;
    ser.segments.push_back(segment);
  }
}

class LeakCommandsTest : public ::testing::Test, public EditingFrame {
 protected:
  void AnswerRange(int first, int last) {
    ui.AnswerDialogOk({DialogAction::Text(DiagCCC::kFirstId, std::to_string(first)),
                       DialogAction::Text(DiagCCC::kLastId, std::to_string(last))});
  }
  bool Key(int key, int modifiers = 0) {
    return dynamic_cast<platform::ScriptedMdiFrame&>(*frame).UserPressKey(key, modifiers);
  }
  std::string LastMessage() const { return ui.Messages().empty() ? "" : ui.Messages().back().text; }
  std::string LastCaption() const { return ui.Messages().empty() ? "" : ui.Messages().back().caption; }
};

TEST_F(LeakCommandsTest, EnabledWhereAnEngineExists) {
  Open(Uniform({2}, 10, [](int, int) { return 0; }));
  for (const auto list : {LeakCommands(), LinearLeakCommands(), FilteredExpCommands(), ScnCommands()})
    for (const FrameCommand& command : list) EXPECT_TRUE(frame->IsCommandEnabled(command.id)) << command.id;
  EXPECT_TRUE(frame->IsCommandEnabled(lc::kFilterExpAndSubtract));
  EXPECT_TRUE(frame->IsCommandEnabled(lc::kFitGaussiansSubtractBaseline));
}

// Series - Series through its dialog: the numbers go to the settings
// 0-based, the data series to the clipboard, the document is modified.
TEST_F(LeakCommandsTest, SeriesMinusSeriesBacksUpTheDataSeries) {
  Open(Uniform({2, 2}, 4, [](int e, int i) { return e < 2 ? 100 : i; }));
  Live().LeakOption = 0;
  ui.AnswerDialogOk({DialogAction::Text(SeriesLeak::kDataSeriesId, "1"),
                     DialogAction::Text(SeriesLeak::kLeakSeriesId, "2"),
                     DialogAction::Text(SeriesLeak::kMultiplierId, "3")});
  ASSERT_TRUE(Command(lc::kSeriesMinusSeries));
  EXPECT_EQ(Live().FirstSeries, 0);
  EXPECT_EQ(Live().LeakSeries, 1);
  EXPECT_EQ(Live().LeakFactor, 3.0);
  EXPECT_EQ(Samples(doc.recording.GetEntry(1)), (Trace{100, 97, 94, 91}));
  ASSERT_EQ(Clipboard().EntryCount(), 2);
  EXPECT_EQ(Samples(Clipboard().recording.GetEntry(1)), Trace(4, 100));
  EXPECT_TRUE(doc.IsModified());
}

// F4 with two entries in the clipboard: the "Attention" box, then the
// first entry times the multiplier from every entry of the series.
TEST_F(LeakCommandsTest, ScaledBufferTraceUsesTheFirstClipboardEntry) {
  Open(Uniform({2, 2}, 3, [](int e, int i) { return e < 2 ? 50 : (e == 2 ? i : 1000); }));
  mainFrame->CopySeriesToClipboard(1, doc.recording, false);
  Live().LeakOption = 0;
  Live().LeakFactor = 2.0;
  SelectSeries(0);
  ui.AnswerDialogOk();
  ASSERT_TRUE(Key(platform::VK_F4));
  ASSERT_GE(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, kBufferAttentionMessage);
  EXPECT_EQ(ui.Messages()[0].caption, "Attention");
  for (int e = 0; e < 2; ++e) EXPECT_EQ(Samples(doc.recording.GetEntry(e)), (Trace{50, 48, 46}));
  EXPECT_EQ(Clipboard().EntryCount(), 2);
  EXPECT_TRUE(doc.IsModified());
}

// First 3, last 1: exchanged and stored; the leak series 2 inside the
// range leaves two outputs, the reminder is set, the document unchanged.
TEST_F(LeakCommandsTest, AverageAndSubtractLeakExchangesFirstAndLast) {
  Open(Uniform({1, 2, 1}, 2, [](int e, int) { return 100 * (e + 1); }));
  const Recording before = doc.recording;
  ui.AnswerDialogOk({DialogAction::Text(DiagAverageAndSubtractLeak::kFirstSeriesId, "3"),
                     DialogAction::Text(DiagAverageAndSubtractLeak::kLastSeriesId, "1"),
                     DialogAction::Text(DiagAverageAndSubtractLeak::kLeakSeriesId, "2"),
                     DialogAction::Check(DiagAverageAndSubtractLeak::kSubtractLeakId, true)});
  ASSERT_TRUE(Key('M', platform::Accelerator::kShift));
  EXPECT_EQ(Live().FirstSeries, 1);
  EXPECT_EQ(Live().LastSeries, 3);
  ASSERT_EQ(Clipboard().EntryCount(), 2);
  // Leak mean 250: 100 - 250 and 400 - 250.
  EXPECT_EQ(Samples(Clipboard().recording.GetEntry(0)), (Trace{-150, -150}));
  EXPECT_EQ(Samples(Clipboard().recording.GetEntry(1)), (Trace{150, 150}));
  EXPECT_EQ(Clipboard().pasteReminder, 1);
  EXPECT_TRUE(doc.recording == before);
}

// Shift+0: -40 pA at -80 mV gives 0.5 pA/mV; segment 0 is samples 0..9;
// with A[0] = 2.9 the offset variant moves the boundaries 2 samples later.
TEST_F(LeakCommandsTest, OhmicLeakFromSegmentZero) {
  struct Case {
    int command;
    double a0;
    int boundary;
  };
  for (const Case& c : {Case{lc::kLeakSeg0Erev0, 0.0, 9}, Case{lc::kLeakSeg0Erev0Offset, 2.9, 11},
                        Case{lc::kLeakSeg0Erev0Offset, 3.0, 12}}) {
    SCOPED_TRACE(c.boundary);
    EditingFrame fresh;
    fresh.Open(Uniform({1}, 30, [](int, int) { return -40; }));
    SetProtocol(fresh.doc.recording, 0, {-80, 20}, {10, 10});
    fresh.Live().Cursor[0] = 0.0;
    fresh.Live().Cursor[1] = 1.0;
    fresh.Live().A[0] = c.a0;
    fresh.Live().Cursor[2] = 0.0;
    fresh.Live().Cursor[3] = 1.0;
    fresh.SelectEntry(0);
    ASSERT_TRUE(fresh.Command(c.command));
    const Trace x = Samples(fresh.doc.recording.GetEntry(0));
    for (int i = 0; i < 30; ++i)
      EXPECT_EQ(x[static_cast<std::size_t>(i)], i <= c.boundary ? 0 : (i <= c.boundary + 10 ? -50 : -40)) << i;
    EXPECT_EQ(fresh.Clipboard().EntryCount(), 1);
    // The selection's mean between the green cursors is taken again from
    // the corrected samples (it was -40 pA before).
    const int from = fresh.doc.PositionToIndex(0, 0, 0.0);
    const int to = fresh.doc.PositionToIndex(0, 0, 1.0);
    double mean = 0.0;
    for (int i = from; i <= to; ++i) mean += x[static_cast<std::size_t>(i)] / static_cast<double>(to - from + 1);
    EXPECT_NEAR(fresh.doc.recording.GetResults(0)[1], mean * 1e-12, 1e-21);
  }
}

// A series holding only an ohmic leak of 2 nS reversing at -10 mV (2 units
// of 1 pA per mV) becomes zero after From IV fitted to the first 4 sweeps.
TEST_F(LeakCommandsTest, LinearLeakFromIVRemovesAnOhmicLeak) {
  const std::vector<int> lengths = {100, 100, 101};
  Open(Uniform({5}, 301, [&](int e, int i) {
    const double v = i >= 100 && i < 200 ? -60.0 + 20.0 * e : -80.0;
    return static_cast<std::int32_t>(std::lround(2.0 * (v + 10.0)));
  }));
  SetProtocol(doc.recording, 0, {-80, -60, -80}, lengths, {0, 20, 0});
  Live().RelevantSegment = 1;
  Live().Cursor[2] = 120.5 / 300.0;
  Live().Cursor[3] = 180.5 / 300.0;
  SelectSeries(0);
  Live().LinearLeakEntries = 4;  // "First 4"
  ui.AnswerDialogOk();
  ASSERT_TRUE(Key('I', platform::Accelerator::kShift));
  EXPECT_EQ(Live().LinearLeakEntries, 4);
  for (int e = 0; e < 5; ++e)
    for (const std::int32_t v : Samples(doc.recording.GetEntry(e))) EXPECT_LE(std::abs(v), 2) << e;
  EXPECT_EQ(Clipboard().EntryCount(), 5);
  EXPECT_EQ(Live().RelevantSegment, 1);
}

// All chosen sweeps at one voltage: no line, nothing changed.
TEST_F(LeakCommandsTest, LinearLeakFromIVRefusesASingularFit) {
  Open(Uniform({4}, 30, [](int e, int) { return e; }));
  SetProtocol(doc.recording, 0, {-80, -60}, {10, 20});
  Live().RelevantSegment = 1;
  Live().LinearLeakEntries = 5;
  const Recording before = doc.recording;
  SelectSeries(0);
  ui.AnswerDialogOk();
  ASSERT_TRUE(Command(lc::kLinearLeakFromIV));
  EXPECT_NE(LastMessage().find("one voltage"), std::string::npos) << LastMessage();
  for (int e = 0; e < 4; ++e) EXPECT_EQ(Samples(doc.recording.GetEntry(e)), Samples(before.GetEntry(e)));
  EXPECT_EQ(Clipboard().EntryCount(), 0);
  EXPECT_FALSE(doc.IsModified());
}

// From IV takes its line from the first or last entries of the range: a
// range of one entry, or one that holds only the chosen leak entries, is
// refused with what to select; a leak entry at 0 mV and a line that would
// take the samples out of range are refused for what they are. Nothing
// changes in any case.
TEST_F(LeakCommandsTest, LinearLeakFromIVNamesWhyItRefuses) {
  const std::string onlyLeak =
      "Subtract linear leak - from IV takes the leak line from the first or last entries of the range, and this "
      "range holds no other entry to correct: select the series, or a range of entries that holds the leak steps "
      "and the entries to correct";
  struct Case {
    const char* what;
    bool series;  // else entry 0 alone
    int choice;
    double relevantMilliVolts;
    double secondIncrement;  // mV per entry of the relevant segment
    std::string message;     // the start of it
    int dialogs;
  };
  const Case cases[] = {
      {"one entry", false, 7, -60, 20, onlyLeak, 0},
      {"Last 4 of three entries", true, 3, -60, 20, onlyLeak, 1},
      {"the leak entry at 0 mV", true, 7, 0, 20, "The leak entry is at 0 mV in the relevant segment", 1},
      {"a line too steep for the samples", true, 6, -80, 0.01,
       "The leak line fitted to entries 1 to 2 (", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EditingFrame fresh;
    // 1 uA in entry 1 against 0 in entry 0, 0.01 mV apart, makes a line of
    // 1e8 pA/mV: 1e10 pA at the +20 mV segment.
    fresh.Open(Uniform({3}, 30, [](int e, int) { return e == 1 ? 1000000 : 0; }));
    SetProtocol(fresh.doc.recording, 0, {-80, c.relevantMilliVolts, 20}, {10, 10, 10}, {0, c.secondIncrement, 0});
    fresh.Live().RelevantSegment = 1;
    fresh.Live().LinearLeakEntries = c.choice;
    fresh.Live().Cursor[2] = 12.5 / 29.0;
    fresh.Live().Cursor[3] = 17.5 / 29.0;
    const Recording before = fresh.doc.recording;
    if (c.series) fresh.SelectSeries(0);
    else fresh.SelectEntry(0);
    fresh.ui.AnswerDialogOk();
    ASSERT_TRUE(fresh.Command(lc::kLinearLeakFromIV));
    ASSERT_EQ(fresh.ui.Messages().size(), 1u) << fresh.ui.MessageLog();
    EXPECT_EQ(fresh.ui.Messages()[0].text.rfind(c.message, 0), 0u) << fresh.ui.Messages()[0].text;
    EXPECT_EQ(fresh.ui.Messages()[0].caption, "Sorry");
    EXPECT_EQ(static_cast<int>(fresh.ui.Dialogs().size()), c.dialogs);
    for (int e = 0; e < 3; ++e) EXPECT_EQ(Samples(fresh.doc.recording.GetEntry(e)), Samples(before.GetEntry(e)));
    EXPECT_EQ(fresh.Clipboard().EntryCount(), 0);
    EXPECT_FALSE(fresh.doc.IsModified());
  }
}

TEST_F(LeakCommandsTest, FilteredExpAsksForTheFrequency) {
  Open(Uniform({1}, 50, [](int, int) { return 0; }));
  SetProtocol(doc.recording, 0, {-80, -40}, {20, 30});
  Live().RCFilterFrequency = 2000.0;
  Live().A[1] = 0.0;
  SelectEntry(0);
  AnswerRange(1, 1);
  ui.AnswerDialogCancel();
  ASSERT_TRUE(Command(lc::kSubtractFilteredExp));
  EXPECT_EQ(Live().RCFilterFrequency, 2000.0);
  AnswerRange(1, 1);
  Answer("-500");
  ASSERT_TRUE(Key('J', platform::Accelerator::kAlt));
  EXPECT_EQ(Live().RCFilterFrequency, 500.0);
  EXPECT_EQ(LastMessage(), "dvrev (A[1]) is too small");
  EXPECT_EQ(Clipboard().EntryCount(), 0);
  EXPECT_FALSE(doc.IsModified());
}

// The last sweep's recorded leak (a step of 30 mV) fitted and scaled to the
// others' steps of 10 and 20 mV; afterwards no entry has a leak trace, the
// first segments have mean 0 and the clipboard holds the series as it was.
TEST_F(LeakCommandsTest, FittedLeakTraceReplacesTheRecordedLeaks) {
  const auto ionic = [](int e, int i) { return i >= 60 && i < 120 ? -100 * (e + 1) : 0; };
  const auto leak = [](int e, int i) {
    if (i < 50 || i >= 150) return 0.0;
    return (e + 1) / 3.0 * (20.0 + 600.0 * std::exp(-(i - 50) / 8.0));
  };
  Recording r = Uniform({3}, 200, [&](int e, int i) { return ionic(e, i) + 7; });
  for (int e = 0; e < 3; ++e) {
    Trace l(200);
    for (int i = 0; i < 200; ++i) l[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(std::lround(leak(e, i)));
    r.GetEntry(e).SetChannelLeak(0, l);
    r.GetEntry(e).SetHasLeak(0, 1);
  }
  SetProtocol(r, 0, {-80, -70, -80}, {50, 100, 50}, {0, 10, 0});
  Open(r);
  const Recording before = doc.recording;
  Live().RelevantSegment = 0;
  SelectSeries(0);
  ASSERT_TRUE(Command(lc::kUseLastLeakTraceFitted));
  EXPECT_EQ(LastMessage(), "Relevant segment should be > 0");

  Live().RelevantSegment = 1;
  // An empty green span, then a first segment that holds no sample:
  // refused.
  Live().Cursor[2] = 0.6;
  Live().Cursor[3] = 0.5;
  ui.AnswerDialogOk();
  ASSERT_TRUE(Command(lc::kUseLastLeakTraceFitted));
  EXPECT_EQ(LastMessage(), "ERROR TO SHORT");
  doc.recording.GetSeries(0).segments[0].T = 0.0;
  Live().Cursor[2] = 50.5 / 199.0;
  Live().Cursor[3] = 149.5 / 199.0;
  ui.AnswerDialogOk();
  ASSERT_TRUE(Command(lc::kUseLastLeakTraceFitted));
  EXPECT_NE(LastMessage().find("shorter than one sample"), std::string::npos) << LastMessage();
  EXPECT_TRUE(doc.recording.GetEntry(0).HasLeak(0));
  EXPECT_EQ(Clipboard().EntryCount(), 0);
  doc.recording.GetSeries(0).segments[0].T = 50 * kDt;

  ui.AnswerDialogOk({DialogAction::Text(DiagUseSingleLeakTrace::kEntryId, "3"),
                     DialogAction::Text(DiagUseSingleLeakTrace::kExponentialsId, "1")});
  ASSERT_TRUE(Command(lc::kUseLastLeakTraceFitted));
  for (int e = 0; e < 3; ++e) {
    SCOPED_TRACE(e);
    const Entry& entry = doc.recording.GetEntry(e);
    EXPECT_FALSE(entry.HasLeak(0));
    const Trace x = Samples(entry);
    long long firstSegment = 0;
    for (int i = 0; i < 50; ++i) firstSegment += x[static_cast<std::size_t>(i)];
    EXPECT_LE(std::llabs(firstSegment), 50);
    for (int i = 0; i < 200; ++i) EXPECT_NEAR(x[static_cast<std::size_t>(i)], ionic(e, i), 3.0) << i;
  }
  ASSERT_EQ(Clipboard().EntryCount(), 3);
  for (int e = 0; e < 3; ++e) {
    EXPECT_EQ(Samples(Clipboard().recording.GetEntry(e)), Samples(before.GetEntry(e)));
    EXPECT_EQ(editing_fixture::Leak(Clipboard().recording.GetEntry(e)), editing_fixture::Leak(before.GetEntry(e)));
  }
  EXPECT_TRUE(doc.IsModified());
}

// A range command on a series of the wrong protocol: the box, the range
// copied into the clipboard, the reminder cleared, no sample changed.
TEST_F(LeakCommandsTest, ScnRangeCommandChecksTheSegmentCount) {
  Open(Uniform({2}, 10, [](int, int i) { return i; }));
  SetProtocol(doc.recording, 0, {-80, 0, -80, -70, -80}, {2, 2, 2, 2, 2});
  const Recording before = doc.recording;
  Clipboard().pasteReminder = 1;
  SelectSeries(0);
  AnswerRange(1, 2);
  ASSERT_TRUE(Command(sc::kSsi));
  EXPECT_EQ(mainFrame->commandTitle, "Leak subtract steady state inactivation");
  EXPECT_EQ(LastMessage(), "NSeg != 6");
  EXPECT_EQ(LastCaption(), "Alert");
  EXPECT_EQ(Clipboard().EntryCount(), 2);
  EXPECT_EQ(Clipboard().pasteReminder, 0);
  for (int e = 0; e < 2; ++e) EXPECT_EQ(Samples(doc.recording.GetEntry(e)), Samples(before.GetEntry(e)));
}

TEST_F(LeakCommandsTest, AccumulatedRecoveryFillsClipboardTextAndXTable) {
  const std::vector<int> lengths = {20, 20, 1000, 20, 2000, 20, 20, 20, 20};
  Open(Uniform({1}, 3140, [](int, int) { return 0; }));
  SetProtocol(doc.recording, 0, {-80, -80, -80, 0, -80, 0, -80, -70, -80}, lengths);
  SelectEntry(0);
  ASSERT_TRUE(Command(sc::kAccumulatedRecovery));
  EXPECT_EQ(ui.GetClipboardText().value_or(""), "0.1\t0.1\r\n0.2\t0.3");
  ASSERT_EQ(mainFrame->xTable.size(), 2u);
  EXPECT_NEAR(mainFrame->xTable[1], 0.3, 1e-12);
  EXPECT_EQ(Clipboard().EntryCount(), 2);
  EXPECT_EQ(Clipboard().pasteReminder, 1);
}

TEST_F(LeakCommandsTest, TenPulseOverlayNeedsTenSweepsAndMarksTheDocument) {
  Open(Uniform({9, 10}, 400, [](int, int i) { return i + 1; }));
  SelectSeries(0);
  ASSERT_TRUE(Command(sc::kTenPulseOverlayEnvelope));
  EXPECT_EQ(LastMessage(), "must have 10 pulses");
  EXPECT_EQ(LastCaption(), "Sorry");
  EXPECT_FALSE(doc.IsModified());
  SelectSeries(1);
  ASSERT_TRUE(Command(sc::kTenPulseOverlayEnvelope));
  EXPECT_EQ(Samples(doc.recording.GetEntry(9))[338], 1);
  EXPECT_TRUE(doc.IsModified());
}

// Onset slow inact over series 1..2: the series of the wrong protocol gets
// its box and the loop goes on.
TEST_F(LeakCommandsTest, OnsetSlowInactRunsOverASeriesRange) {
  const std::vector<int> lengths(11, 10);
  Open(Uniform({1, 1}, 110, [](int, int) { return 0; }));
  SetProtocol(doc.recording, 1, {-80, 0, -80, -70, -80, -80, -80, 0, -80, -70, -80}, lengths);
  ui.AnswerDialogOk();
  ASSERT_TRUE(Command(sc::kOnsetSlowInact));
  EXPECT_EQ(LastMessage(), "NSeg != 11");
  EXPECT_EQ(doc.recording.GetEntry(1).GetNumPoints(0), 30);
  EXPECT_EQ(doc.recording.GetEntry(0).GetNumPoints(0), 110);
  EXPECT_TRUE(doc.IsModified());
}

// Filter Exp and subtract with a stand-in fit that leaves 100 pA for a
// 20 mV reference step in A[]: answered No, every entry is fitted without
// start values and loses twice the model in its 40 mV step; a failed fit
// stops before anything changes.
TEST_F(LeakCommandsTest, FilterExpAndSubtractFitsEachEntryThenSubtracts) {
  Open(Uniform({2}, 60, [](int, int) { return 0; }));
  SetProtocol(doc.recording, 0, {-80, -40}, {20, 40});
  std::vector<int> fitted;
  const auto fit = [&](int entry, int* cursors, int, double hz, int fromArray) {
    EXPECT_NE(cursors, nullptr);
    EXPECT_EQ(hz, 1000.0);
    EXPECT_EQ(fromArray, 0);
    fitted.push_back(entry);
    Live().A[0] = 0.0;
    Live().A[1] = 0.02;
    Live().A[2] = 100e-12;
    return entry < 5;
  };
  Live().NumberOfComponents = 0;
  SelectSeries(0);
  AnswerRange(1, 2);
  Answer("1000");
  ui.AnswerMessage(platform::IDNO);
  splitt->OnFilterExpAndSubtract(fit);
  EXPECT_EQ(fitted, (std::vector<int>{0, 1}));
  for (int e = 0; e < 2; ++e) EXPECT_NEAR(Samples(doc.recording.GetEntry(e))[40], -200, 1) << e;
  EXPECT_EQ(Clipboard().EntryCount(), 2);
  EXPECT_EQ(Samples(Clipboard().recording.GetEntry(1)), Trace(60, 0));

  const Recording before = doc.recording;
  fitted.clear();
  SelectSeries(0);
  AnswerRange(1, 2);
  Answer("1000");
  ui.AnswerMessage(platform::IDYES);
  splitt->OnFilterExpAndSubtract([&](int, int*, int, double, int fromArray) {
    EXPECT_EQ(fromArray, 1);
    return false;
  });
  for (int e = 0; e < 2; ++e) EXPECT_EQ(Samples(doc.recording.GetEntry(e)), Samples(before.GetEntry(e)));
}

// Filter Exp and subtract through its menu item with the document's fit: a
// response of 100 + 2000 exp(-t / 3 ms) units to a 20 mV step is fitted and
// taken away again, leaving the trace within half a percent of zero.
TEST_F(LeakCommandsTest, FilterExpAndSubtractWithTheDocumentsFit) {
  Open(Uniform({1}, 300, [](int, int i) {
    return i < 50 ? 0 : static_cast<std::int32_t>(std::lround(100.0 + 2000.0 * std::exp(-(i - 50) / 30.0)));
  }));
  SetProtocol(doc.recording, 0, {-80, -60}, {50, 250});
  Live().NumberOfComponents = 1;
  Live().AllowKeyboardInput = 0;
  Live().Cursor = {10.5 / 299.0, 40.5 / 299.0, 50.5 / 299.0, 298.5 / 299.0, 52.5 / 299.0};
  SelectEntry(0);
  AnswerRange(1, 1);
  Answer("5000");
  ui.AnswerMessage(platform::IDNO);
  ASSERT_TRUE(Command(lc::kFilterExpAndSubtract));
  // The fit's question says which samples its sum of squares covers.
  ASSERT_EQ(ui.Messages().size(), 1u) << ui.MessageLog();
  EXPECT_EQ(ui.Messages()[0].text.substr(0, 171),
            "Use array for start values\n\nThe fit compares the filtered model with every sample from the left red "
            "cursor to the right green cursor (samples 10 to 298, 1 ms to 29.8 ms): ");
  EXPECT_EQ(mainFrame->commandTitle, "Leak subtraction: Filter expand subtract");
  EXPECT_EQ(Live().RCFilterFrequency, 5000.0);
  EXPECT_NEAR(Live().A[1], 0.02, 1e-12);
  const Trace x = Samples(doc.recording.GetEntry(0));
  for (int i = 0; i < 50; ++i) EXPECT_EQ(x[static_cast<std::size_t>(i)], 0) << i;
  for (int i = 53; i < 300; ++i) EXPECT_LE(std::abs(x[static_cast<std::size_t>(i)]), 10) << i;
  EXPECT_EQ(Clipboard().EntryCount(), 1);
  EXPECT_TRUE(doc.IsModified());
}

}  // namespace
