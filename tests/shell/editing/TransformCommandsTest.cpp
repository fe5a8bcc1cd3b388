// The trace transforms, leak-trace, P/n and baseline-point commands as the
// user gives them: menu ids through the frame, prompts, dialogs and boxes
// answered by the script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/EditingFrameFixture.h"
#include "core/numerics/GaussianFilter.h"
#include "core/numerics/MkFilter.h"
#include "editing/EditingFixture.h"
#include "editing/TraceArithmetic.h"
#include "platform/MessageBoxes.h"
#include "shell/editing/DiagAdd2Traces.h"
#include "shell/editing/DiagBessel.h"
#include "shell/frame/DiagCCC.h"
#include "shell/frame/FrameCommands.h"
#include "shell/editing/TransformCommands.h"
#include "support/TempDir.h"

namespace {

using editing_fixture::Leak;
using editing_fixture::Samples;
using editing_fixture::Uniform;
using platform::DialogAction;
namespace tc = transform_command;
namespace ltc = leak_trace_command;

// Deterministic, noise-like samples: entry e lies within 200 units of 1000 e, so a mix-up of
// entries shows at once. For example Wiggle(0, 0) = -200, Wiggle(0, 1) = 300 - 200 = 100 and
// Wiggle(1, 0) = 1000 + 31 - 200 = 831.
std::int32_t Wiggle(int e, int i) { return 1000 * e + ((i * 7919 + e * 31) % 401) - 200; }

// The expected result of the Gaussian filter, with fc as a fraction of the sampling rate. The
// vector is taken by value and filtered in place, so the caller's samples stay as they were.
std::vector<std::int32_t> Gauss(std::vector<std::int32_t> v, double fc) {
  GaussianFilterInt(false, fc, v.data(), v.data(), static_cast<int>(v.size()), nullptr, 1000, nullptr, false);
  return v;
}

// Joins the test fixture with the scripted editing frame. A test opens a recording, selects a tree
// item, queues the answers to the coming prompts and then sends the command; an answer queued
// after Command would come too late. Results are read from the document, the clipboard, the live
// settings and the logged messages and dialogs.
class TransformCommandsTest : public ::testing::Test, public EditingFrame {
 protected:
  // The record-range dialog with 1-based entry numbers.
  void AnswerRange(int first, int last) {
    // This only queues the answer, so it has to be repeated before each command that asks for a
    // range, including one that is going to be refused.
    ui.AnswerDialogOk({DialogAction::Text(DiagCCC::kFirstId, std::to_string(first)),
                       DialogAction::Text(DiagCCC::kLastId, std::to_string(last))});
  }
  // Gives an empty string when no box was shown, so that a missing message fails the comparison
  // instead of reading the back of an empty list.
  std::string LastMessage() const { return ui.Messages().empty() ? "" : ui.Messages().back().text; }
};

// Besides the enabled state, this ties one command id to the menu resource: the id must be found
// in the document menu and carry the expected text.
TEST_F(TransformCommandsTest, EveryCommandIsEnabled) {
  Open(Uniform({2}, 10, Wiggle));
  for (FrameCommandList list : {TransformCommands(), LeakTraceCommands()})
    for (const FrameCommand& command : list) EXPECT_TRUE(frame->IsCommandEnabled(command.id)) << command.id;
  const platform::Menu menu = resources::LoadMenu(resources::kDocumentMenu, [](int) { return true; });
  const platform::MenuItem* item = menu.Find(tc::kAddTenMsStretches);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->text, "Add 10 ms stretches");
}

// The filter works on the document in place and leaves the unfiltered entries of the selected
// series on the clipboard: ten of them, without the single entry of series 1. Each filtered entry
// is flagged as changed.
TEST_F(TransformCommandsTest, FilterKeepsTheUnfilteredSeriesForPasting) {
  Open(Uniform({10, 1}, 200, Wiggle));
  SelectSeries(0);
  const Recording before = doc.recording;
  Command(tc::kFilter);
  EXPECT_TRUE(doc.recording == before) << "cut-off 0 switches the filters off";

  Live().FilterCutoff = 100.0;  // fc = 0.01 at 10 kHz
  Live().FilterKind = 3;        // Butterworth runs as the symmetric Gaussian
  // Set to 1 beforehand so that the 0 expected below proves that the command cleared it.
  Clipboard().pasteReminder = 1;
  Command(tc::kFilter);
  ASSERT_EQ(Clipboard().EntryCount(), 10);
  for (int e = 0; e < 10; ++e) {
    SCOPED_TRACE(e);
    EXPECT_EQ(Samples(Clipboard().recording.GetEntry(e)), Samples(before.GetEntry(e)));
    EXPECT_EQ(Samples(doc.recording.GetEntry(e)), Gauss(Samples(before.GetEntry(e)), 0.01));
    EXPECT_EQ(doc.recording.GetEntry(e).changed, 1);
  }
  EXPECT_EQ(Clipboard().pasteReminder, 0);
  EXPECT_TRUE(doc.IsModified());
  EXPECT_EQ(child->ActivePane(), tree);
}

// With a cut-off of 0 each of the five filter commands must show exactly one message and leave the
// samples, the clipboard and the modified flag alone.
TEST_F(TransformCommandsTest, EveryFilterSaysSoWhenTheCutoffIsZero) {
  Open(Uniform({2, 1}, 64, Wiggle));
  SelectSeries(0);
  const Recording before = doc.recording;
  Live().FilterCutoff = 0.0;  // the settings' default
  for (int id : {tc::kFilter, tc::kFilterWholeFile, tc::kFilterDft, tc::kFilterAfterSubtractFit, tc::kFilterBessel}) {
    SCOPED_TRACE(id);
    ui.ClearRecords();
    // Only the Bessel command opens a dialog first; it is confirmed without edits, so the cut-off
    // of 0 stays in force.
    if (id == tc::kFilterBessel) ui.AnswerDialogOk({});
    Command(id);
    EXPECT_EQ(ui.Messages().size(), 1u);
    EXPECT_NE(LastMessage().find("cut-off is 0 Hz"), std::string::npos) << LastMessage();
    EXPECT_TRUE(doc.recording == before);
    EXPECT_EQ(Clipboard().EntryCount(), 0);
    EXPECT_FALSE(doc.IsModified());
  }
}

// The cut-off in Hz becomes a fraction of the sampling rate series by series: 100 Hz x 1e-4 s =
// 0.01 for series 0 and 100 Hz x 5e-4 s = 0.05 for series 1, whose only entry is entry 2. A single
// fraction for the whole file would filter one of them wrongly.
TEST_F(TransformCommandsTest, FilterWholeFileAsksThenUsesEachInterval) {
  Open(Uniform({2, 1}, 300, Wiggle));
  doc.recording.GetSeries(1).SampleTime = 5e-4;
  const Recording before = doc.recording;
  Live().FilterCutoff = 100.0;
  ui.AnswerMessage(platform::IDNO);
  Command(tc::kFilterWholeFile);
  EXPECT_EQ(ui.MessageLog(), "[Please confirm] Really filter whole file? Cannot be undone!!\n");
  EXPECT_TRUE(doc.recording == before);
  EXPECT_FALSE(doc.IsModified());

  ui.AnswerMessage(platform::IDYES);
  Command(tc::kFilterWholeFile);
  EXPECT_EQ(Samples(doc.recording.GetEntry(0)), Gauss(Samples(before.GetEntry(0)), 0.01));
  EXPECT_EQ(Samples(doc.recording.GetEntry(2)), Gauss(Samples(before.GetEntry(2)), 0.05));
  // No copy of the old samples is kept here, unlike the filter of a selection, which matches the
  // warning in the question.
  EXPECT_EQ(Clipboard().EntryCount(), 0);
  EXPECT_TRUE(doc.IsModified());
}

// At twice the sampling rate there is nothing to remove, so the clipboard and the document hold
// the same samples. Unlike the plain filter command, these two set the paste reminder.
TEST_F(TransformCommandsTest, FilterDftAboveTheSamplingRateCopiesUnchanged) {
  Open(Uniform({1}, 64, Wiggle));
  const Recording before = doc.recording;
  SelectEntry(0);
  Live().FilterCutoff = 20000.0;  // fc = 2
  Command(tc::kFilterDft);
  EXPECT_EQ(Samples(Clipboard().recording.GetEntry(0)), Samples(before.GetEntry(0)));
  EXPECT_EQ(Clipboard().pasteReminder, 1);
  EXPECT_EQ(Samples(doc.recording.GetEntry(0)), Samples(before.GetEntry(0)));

  // Reset so that the second command has to set the reminder itself; otherwise the 1 left by the
  // first would satisfy the check.
  Clipboard().pasteReminder = 0;
  Command(tc::kFilterAfterSubtractFit);
  EXPECT_EQ(Clipboard().pasteReminder, 1);
  EXPECT_EQ(Samples(doc.recording.GetEntry(0)), Samples(before.GetEntry(0)));
}

// Three runs of the same dialog: cancelled, refused for its order, and accepted. The first two
// must leave both the recording and the stored settings as they were, which is why the settings
// are copied before the first run.
TEST_F(TransformCommandsTest, FilterBesselTakesOrdersUpToTenAndCancelChangesNothing) {
  Open(Uniform({1}, 500, Wiggle));
  SelectEntry(0);
  const Recording before = doc.recording;
  const VudSettings settings = Live();
  ui.AnswerDialogCancel();
  Command(tc::kFilterBessel);
  EXPECT_TRUE(doc.recording == before);
  EXPECT_EQ(Live().FilterCutoff, settings.FilterCutoff);
  EXPECT_EQ(Live().FilterOrder, settings.FilterOrder);
  ASSERT_EQ(ui.Dialogs().size(), 1u);
  EXPECT_EQ(ui.Dialogs()[0].resourceId, DiagBessel::kResourceId);

  // The order field takes what the general settings take: 1 to 10.
  ui.AnswerDialog({DialogAction::Text(DiagBessel::kOrderId, "15"), DialogAction::Press(platform::IDOK),
                   DialogAction::Press(platform::IDCANCEL)});
  // The refused OK leaves the dialog open, so the script needs the second press, Cancel, to close
  // it. Exactly one message must have been shown.
  Command(tc::kFilterBessel);
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, "Order: Please enter an integer between 1 and 10.");
  EXPECT_EQ(Live().FilterOrder, settings.FilterOrder);
  EXPECT_TRUE(doc.recording == before);

  // 500 Hz at 1e-4 s per sample is a corner of 0.05, the value handed to the reference filter
  // below. Order 10 is the upper limit and must still be accepted.
  ui.AnswerDialogOk({DialogAction::Text(DiagBessel::kFrequencyId, "500"), DialogAction::Text(DiagBessel::kOrderId, "10")});
  Command(tc::kFilterBessel);
  EXPECT_EQ(Live().FilterCutoff, 500.0);
  EXPECT_EQ(Live().FilterOrder, 10);
  std::vector<std::int32_t> expected = Samples(before.GetEntry(0));
  const MkFilter<std::int32_t> tenth(mkfilter::kBessel, mkfilter::kLowPass, 10, 0.05, 0.0, -0.1);
  ASSERT_TRUE(tenth.Apply(expected.data(), expected.data(), static_cast<int>(expected.size())));
  EXPECT_EQ(Samples(doc.recording.GetEntry(0)), expected);
  EXPECT_EQ(Samples(Clipboard().recording.GetEntry(0)), Samples(before.GetEntry(0)));
  EXPECT_TRUE(doc.IsModified());
}

// A corner the filter cannot run at is refused before anything changes:
// nothing filtered, nothing copied to the clipboard, nothing marked.
TEST_F(TransformCommandsTest, FilterBesselRefusesACornerItCannotRunAt) {
  // The two cases fall outside the usable range on opposite sides: 0.0005 Hz x 1e-4 s = 5e-8 lies
  // below the stability limit for order 10, and 6000 Hz x 1e-4 s = 0.6 lies above half the
  // sampling rate. As neither may change anything, one copy of the recording serves for both.
  Open(Uniform({1}, 500, Wiggle));
  SelectEntry(0);
  const Recording before = doc.recording;
  const struct {
    const char* cutoff;
    const char* message;
  } cases[] = {
      {"0.0005",  // 5e-8 of the sampling rate
       "A recursive filter of order 10 at a corner of 5e-08 of the sampling rate cannot run stably: the corner must "
       "be at least about 2.5e-06 of the sampling rate"},
      {"6000", "mkfilter: corner frequencies must lie between 0 and 0.5 of the sampling rate"},
  };
  for (const auto& c : cases) {
    ui.ClearRecords();
    ui.AnswerDialogOk({DialogAction::Text(DiagBessel::kFrequencyId, c.cutoff),
                       DialogAction::Text(DiagBessel::kOrderId, "10")});
    Command(tc::kFilterBessel);
    ASSERT_EQ(ui.Messages().size(), 1u) << c.cutoff;
    EXPECT_EQ(ui.Messages()[0].text, c.message);
    EXPECT_EQ(ui.Messages()[0].caption, "Sorry");
    EXPECT_TRUE(doc.recording == before) << c.cutoff;
    EXPECT_EQ(Clipboard().EntryCount(), 0);
    EXPECT_FALSE(doc.IsModified());
  }
}

// The sample interval belongs to the series, so undersampling has to treat all entries of a series
// alike. Entry 0 is alone in its series and may be selected directly: 1000 samples by 3 give 333,
// the incomplete last group is dropped, and the interval grows from 1e-4 to 3e-4 s.
TEST_F(TransformCommandsTest, UndersampleTheSeriesNotOneOfItsEntries) {
  Open(Uniform({1, 3}, 1000, [](int, int i) { return i; }));
  SelectEntry(0);
  Answer("3");
  Command(tc::kUndersample);
  EXPECT_EQ(doc.recording.GetEntry(0).GetChannelNumPoints(0), 333);
  EXPECT_DOUBLE_EQ(doc.recording.GetSeries(0).SampleTime, 3e-4);
  EXPECT_EQ(Clipboard().recording.GetEntry(0).GetChannelNumPoints(0), 1000);
  EXPECT_EQ(Live().UndersampleFactor, 3);
  EXPECT_TRUE(doc.IsModified());

  // One entry of three: refused before the factor is asked.
  ui.ClearRecords();
  // Entry 2 shares series 1 with entries 1 and 3. Shortening it alone would leave the three with
  // one common interval that no longer fits them all.
  SelectEntry(2);
  Recording before = doc.recording;
  Command(tc::kUndersampleAverage);
  EXPECT_TRUE(ui.Dialogs().empty());
  EXPECT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages().back().caption, "Sorry");
  EXPECT_TRUE(doc.recording == before);

  SelectSeries(1);
  before = doc.recording;
  Answer("1");  // a factor of 1 does nothing
  Command(tc::kUndersampleAverage);
  EXPECT_TRUE(doc.recording == before);

  // The whole file: asked, then every series, marked modified.
  doc.SetModifiedFlag(false);
  ui.AnswerMessage(platform::IDYES);
  Answer("2");
  Command(tc::kUndersampleWholeFile);
  // Entry 0 was already cut to 333 samples, so the factor 2 gives 166 with one sample left over;
  // entry 3 still had its 1000, because the refused command and the factor of 1 left series 1
  // untouched.
  EXPECT_EQ(doc.recording.GetEntry(0).GetChannelNumPoints(0), 166);
  EXPECT_EQ(doc.recording.GetEntry(3).GetChannelNumPoints(0), 500);
  EXPECT_DOUBLE_EQ(doc.recording.GetSeries(1).SampleTime, 2e-4);
  EXPECT_TRUE(doc.IsModified());
}

// With Yes the entries change places as well: entry 0 receives the old entry 2, whose samples 20
// to 24 now run backwards, and the tree text moves along, so that the last entry is labelled E0.
TEST_F(TransformCommandsTest, ReverseTimeAndTheOrderOfEntries) {
  Open(Uniform({3}, 5, [](int e, int i) { return 10 * e + i; }));
  Select(Tree::kRootCode);
  Command(tc::kReverseTime);
  EXPECT_EQ(LastMessage(), "No entry or series selected");

  SelectSeries(0);
  ui.AnswerMessage(platform::IDYES);
  Command(tc::kReverseTime);
  EXPECT_EQ(ui.Messages().back().text, "Invert also order of entries?");
  EXPECT_EQ(Samples(doc.recording.GetEntry(0)), (std::vector<std::int32_t>{24, 23, 22, 21, 20}));
  EXPECT_EQ(doc.recording.GetEntry(2).itemText.text, "E0");
  EXPECT_TRUE(doc.IsModified());

  // With No only time is reversed. The entries keep the places given by the first run, so entry 0
  // still holds the old entry 2, now running forwards again.
  ui.AnswerMessage(platform::IDNO);
  Command(tc::kReverseTime);
  EXPECT_EQ(Samples(doc.recording.GetEntry(0)), (std::vector<std::int32_t>{20, 21, 22, 23, 24}));
}

// The addend is given in amperes and converted by the entry's scale: 1e-12 A at 1e-13 A per unit
// is 10 units, so a sample of 5 becomes 5 x 2 + 10 = 20. The answers are queued in the order
// range, factor, addend.
TEST_F(TransformCommandsTest, ScaleTraceAsksAndRefusesWhatDoesNotFit) {
  Open(Uniform({2}, 4, [](int, int) { return 5; }, 1e-13));
  SelectSeries(0);
  AnswerRange(1, 2);
  Answer("2");
  Answer("1e-12");
  Command(tc::kScaleTrace);
  EXPECT_EQ(Samples(doc.recording.GetEntry(1))[0], 20);
  EXPECT_EQ(Live().ScaleFactor, 2.0);
  EXPECT_EQ(Live().ScaleAdd, 1e-12);
  EXPECT_EQ(Samples(Clipboard().recording.GetEntry(0))[0], 5);
  EXPECT_TRUE(doc.IsModified());

  // 100 x 1e9 = 1e11 does not fit a 32-bit sample, whose limit is about 2.1e9. The command has to
  // find this out before it writes a sample or replaces the clipboard, because the copy of the
  // previous change would otherwise be lost.
  doc.recording.GetEntry(0).ChannelSamples(0)[0] = 100;
  const Recording before = doc.recording;
  const Recording clipBefore = Clipboard().recording;
  AnswerRange(1, 2);
  Answer("1e9");
  Answer("0");
  Command(tc::kScaleTrace);
  EXPECT_EQ(LastMessage(), kSampleRangeMessage);
  EXPECT_TRUE(doc.recording == before);
  EXPECT_TRUE(Clipboard().recording == clipBefore) << "no backup of a refused change";

  // Cleared because the first scaling already marked the document; the whole-file command must
  // mark it again. It works without a range, so only the factor and the addend are queued.
  doc.SetModifiedFlag(false);
  Answer("-1");
  Answer("0");
  Command(tc::kScaleWholeFile);
  EXPECT_EQ(Samples(doc.recording.GetEntry(0))[0], -100);
  EXPECT_TRUE(doc.IsModified());
}

// Both series end up at the coarser scale of 2 pA per unit. Entry 0 keeps its current while its
// numbers change: 100 units of 1 pA become 50 units of 2 pA. Answering No must leave the samples
// alone.
TEST_F(TransformCommandsTest, EqualizeGainAsksAndMarksTheDocument) {
  Open(Uniform({1, 1}, 4, [](int, int) { return 100; }));
  doc.recording.SetSeriesScale(1, 2e-12, 0);
  ui.AnswerMessage(platform::IDNO);
  Command(tc::kEqualizeGain);
  EXPECT_EQ(Samples(doc.recording.GetEntry(0))[0], 100);
  ui.AnswerMessage(platform::IDYES);
  Command(tc::kEqualizeGain);
  EXPECT_EQ(ui.Messages().back().text, "This operation may change all data! Do you want to proceed?");
  EXPECT_EQ(Samples(doc.recording.GetEntry(0))[0], 50);
  EXPECT_EQ(doc.recording.GetEntry(0).GetScale(0), 2e-12);
  EXPECT_TRUE(doc.IsModified());
}

// Each entry is multiplied by the reference mean over its own mean: -300 / -100 = 3 for entry 0
// and -300 / -200 = 1.5 for entry 1, so both arrive at -300.
TEST_F(TransformCommandsTest, ScaleTailsToTheReferenceEntry) {
  Open(Uniform({3}, 10, [](int e, int) { return -100 * (e + 1); }));
  SelectSeries(0);
  AnswerRange(1, 3);
  Answer("3");  // scale to entry 3 (mean -300 pA)
  Command(tc::kScaleTails);
  EXPECT_EQ(Samples(doc.recording.GetEntry(0))[5], -300);
  EXPECT_EQ(Samples(doc.recording.GetEntry(1))[5], -300);

  // An entry with mean 0 would need a division by zero. The command refuses the whole range and
  // names the entry by its 1-based number, so index 1 appears as entry 2.
  for (std::int32_t& s : doc.recording.GetEntry(1).ChannelSamples(0)) s = 0;
  const Recording before = doc.recording;
  AnswerRange(1, 3);
  Answer("1");
  Command(tc::kScaleTails);
  EXPECT_NE(LastMessage().find("entry 2 is 0"), std::string::npos) << LastMessage();
  EXPECT_TRUE(doc.recording == before);
}

// The traces differ in length. Over the 800 samples they share the sum is 10 + 2 x 3 = 16; from
// sample 800 on trace 2 has ended and trace 1 keeps its 10. Only trace 1 is changed, so only trace
// 1 is copied to the clipboard.
TEST_F(TransformCommandsTest, AddTwoTracesThroughItsDialog) {
  Recording r = Uniform({2}, 0, [](int, int) { return 0; });
  r.GetEntry(0).SetChannelData(0, std::vector<std::int32_t>(1000, 10));
  r.GetEntry(1).SetChannelData(0, std::vector<std::int32_t>(800, 3));
  Open(r);
  SelectSeries(0);
  ui.AnswerDialogOk({DialogAction::Check(DiagAdd2Traces::kAutoScaleId, false),
                     DialogAction::Check(DiagAdd2Traces::kUseMultiplierId, true),
                     DialogAction::Text(DiagAdd2Traces::kMultiplierId, "2")});
  Command(tc::kAdd2Traces);
  ASSERT_EQ(ui.Dialogs().size(), 1u);
  EXPECT_EQ(ui.Dialogs()[0].caption, "Add 2 traces");
  EXPECT_EQ(ui.Dialogs()[0].finalStates.at(DiagAdd2Traces::kTrace1Id).text, "1");
  EXPECT_EQ(ui.Dialogs()[0].finalStates.at(DiagAdd2Traces::kTrace2Id).text, "2");
  EXPECT_EQ(Samples(doc.recording.GetEntry(0))[799], 16);
  EXPECT_EQ(Samples(doc.recording.GetEntry(0))[800], 10);
  EXPECT_EQ(Live().UseAddMultiplier, 1);
  EXPECT_EQ(Clipboard().EntryCount(), 1) << "trace 1 alone";
  EXPECT_TRUE(doc.IsModified());

  // Trace numbers outside 1..2 keep the dialog open with the range message.
  ui.ClearRecords();
  // The series has two entries, so 3 is just outside the range and must be refused without
  // touching the recording.
  ui.AnswerDialogOk({DialogAction::Text(DiagAdd2Traces::kTrace2Id, "3")});
  const Recording before = doc.recording;
  Command(tc::kAdd2Traces);
  EXPECT_TRUE(doc.recording == before);
  ASSERT_FALSE(ui.Messages().empty());
  EXPECT_EQ(ui.Messages()[0].text, "trace 2: Please enter an integer between 1 and 2.");
}

// The stretch length in samples is shown before the range is processed: 10 ms / 1e-4 s = 100.
TEST_F(TransformCommandsTest, TenMsStretchesShowTheStretchFirst) {
  Open(Uniform({2}, 1000, [](int, int i) { return 3 * i; }));
  SelectSeries(0);
  AnswerRange(1, 2);
  Command(tc::kAddTenMsStretches);
  ASSERT_FALSE(ui.Messages().empty());
  EXPECT_EQ(ui.Messages()[0].caption, "dN10");
  EXPECT_EQ(ui.Messages()[0].text, "100");
  EXPECT_EQ(ui.Messages().size(), 1u);
  EXPECT_TRUE(doc.IsModified());
  EXPECT_EQ(Clipboard().EntryCount(), 2);

  ui.ClearRecords();
  // At 4450 Hz a stretch would be 44.5 samples. The length and its distance of 0.5 from a whole
  // number are shown first, then the refusal, and the samples stay unchanged.
  doc.recording.GetSeries(0).SampleTime = 1.0 / 4450;
  const Recording before = doc.recording;
  AnswerRange(1, 2);
  Command(tc::kAddTenMsStretches);
  EXPECT_EQ(ui.MessageLog(), "[dN10] 44.5\n[diff] 0.5\n[Sorry] 10 ms not integer number of samples\n");
  EXPECT_TRUE(doc.recording == before);
}

// The traces are aligned at their ends. The shorter one, of 100 samples, is extended to 150 with
// 50 zeros in front, so sample 49 is 0 and sample 50 is the first original value. A range of one
// entry is refused.
TEST_F(TransformCommandsTest, OverlayEnvelopeNeedsTwoTraces) {
  Recording r = Uniform({2}, 0, [](int, int) { return 0; });
  r.GetEntry(0).SetChannelData(0, std::vector<std::int32_t>(100, 1));
  r.GetEntry(1).SetChannelData(0, std::vector<std::int32_t>(150, 2));
  Open(r);
  SelectSeries(0);
  AnswerRange(1, 1);
  Command(tc::kOverlayEnvelope);
  EXPECT_EQ(LastMessage(), "Less than 2 traces");
  AnswerRange(1, 2);
  Command(tc::kOverlayEnvelope);
  EXPECT_EQ(doc.recording.GetEntry(0).GetChannelNumPoints(0), 150);
  EXPECT_EQ(Samples(doc.recording.GetEntry(0))[49], 0);
  EXPECT_EQ(Samples(doc.recording.GetEntry(0))[50], 1);
  EXPECT_TRUE(doc.IsModified());
}

// The steps build on one another, so each expected vector starts from the previous result. Entry 1
// carries a fit of 10 and 20 at samples 3 and 4, placed before the recording is opened.
TEST_F(TransformCommandsTest, ArithmeticOfTheRange) {
  Recording r = Uniform({2}, 5, [](int, int i) { return i - 2; });
  r.AllocFitCurve(1, 2);
  r.GetFitCurve(1).start = 3;
  r.GetFitCurve(1).values = {10, 20};
  Open(r);
  SelectSeries(0);
  AnswerRange(1, 2);
  Command(tc::kZeroPositiveCurrents);
  EXPECT_EQ(Samples(doc.recording.GetEntry(0)), (std::vector<std::int32_t>{-2, -1, 0, 0, 0}));
  AnswerRange(2, 2);
  // What is subtracted is the fit less its first value: 10 - 10 = 0 at sample 3 and 20 - 10 = 10
  // at sample 4. The plain subtraction that follows takes off the full 10 and 20, giving -10 and
  // -30.
  Command(tc::kSubtractFitMinusI0);
  EXPECT_EQ(Samples(doc.recording.GetEntry(1)), (std::vector<std::int32_t>{-2, -1, 0, 0, -10}));
  AnswerRange(2, 2);
  Command(tc::kSubtractFit);
  EXPECT_EQ(Samples(doc.recording.GetEntry(1)), (std::vector<std::int32_t>{-2, -1, 0, -10, -30}));
  // The results of the selection were computed when it was taken.
  doc.recording.GetResults(0)[1] = 1.0;
  doc.recording.GetResults(0)[3] = 3.0;
  doc.recording.GetResults(1)[1] = 0.0;
  // The results are overwritten by hand, so entry 0 has the factor 3 / 1 = 3 while entry 1 has a
  // divisor of 0. The refusal must cover the whole range: had entry 0 been scaled already, the run
  // on it alone would give -18 instead of -6.
  AnswerRange(1, 2);
  Command(tc::kMultiplyI0OverMean);
  EXPECT_NE(LastMessage().find("is 0"), std::string::npos) << "entry 2's mean";
  AnswerRange(1, 1);
  Command(tc::kMultiplyI0OverMean);
  EXPECT_EQ(Samples(doc.recording.GetEntry(0)), (std::vector<std::int32_t>{-6, -3, 0, 0, 0}));
  EXPECT_TRUE(doc.IsModified());

  // Add White Noise: the default SD of 0.2 pA at 1 pA per unit changes nothing
  // (trunc(0.2 z) is 0 for |z| < 5); 100 pA does.
  AnswerRange(1, 2);
  Command(tc::kAddWhiteNoise);
  EXPECT_EQ(Samples(doc.recording.GetEntry(0)), (std::vector<std::int32_t>{-6, -3, 0, 0, 0}));
  Live().SDGaussianNoise = 100.0;
  AnswerRange(1, 1);
  Command(tc::kAddWhiteNoise);
  EXPECT_NE(Samples(doc.recording.GetEntry(0)), (std::vector<std::int32_t>{-6, -3, 0, 0, 0}));
}

// Entry 0 has a leak trace and entry 1 has none. Swapping needs one in every selected entry, so
// the series is refused while entry 0 alone is accepted, and a second swap restores the recording
// exactly.
TEST_F(TransformCommandsTest, LeakTracesThroughTheEditMenu) {
  Recording r = Uniform({2}, 4, [](int e, int i) { return 10 * e + i; });
  r.GetEntry(0).SetChannelLeak(0, {1, 2, 3, 4});
  Open(r);
  SelectSeries(0);
  Command(ltc::kSwapDataLeak);
  EXPECT_EQ(LastMessage(), "Not all entries have a leak current");
  SelectEntry(0);
  const Recording before = doc.recording;
  Command(ltc::kSwapDataLeak);
  EXPECT_EQ(Samples(doc.recording.GetEntry(0)), (std::vector<std::int32_t>{1, 2, 3, 4}));
  EXPECT_TRUE(doc.IsModified());
  Command(ltc::kSwapDataLeak);
  EXPECT_TRUE(doc.recording == before);

  Command(ltc::kExtractLeakAsTraces);
  EXPECT_EQ(Samples(Clipboard().recording.GetEntry(0)), (std::vector<std::int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(Clipboard().pasteReminder, 1);

  doc.SetModifiedFlag(false);
  SelectSeries(0);
  // Discarding the leak adds it back to the data before removing it: 0 1 2 3 plus 1 2 3 4 gives 1
  // 3 5 7. Entry 1 without a leak is no obstacle here, and both entries are copied to the
  // clipboard first.
  Command(ltc::kDiscardLeak);
  EXPECT_EQ(Samples(doc.recording.GetEntry(0)), (std::vector<std::int32_t>{1, 3, 5, 7}));
  EXPECT_FALSE(doc.recording.GetEntry(0).HasLeak(0));
  EXPECT_EQ(Clipboard().EntryCount(), 2);
  EXPECT_EQ(Clipboard().pasteReminder, 0);
  EXPECT_TRUE(doc.IsModified());

  // The second half of each trace is added to its first half, here 10 + 12 = 22 and 11 + 13 = 24
  // for entry 1, and the shortened traces go to the clipboard.
  Command(ltc::kAddSecondHalf);
  EXPECT_EQ(Samples(Clipboard().recording.GetEntry(1)), (std::vector<std::int32_t>{22, 24}));
  Command(ltc::kCopyDataWithoutLeak);
  EXPECT_EQ(Clipboard().EntryCount(), 2);
}

// Entry e has samples of 100 e and a leak of 8 e. With four flanking entries out of four, each
// leak becomes the mean (0 + 8 + 16 + 24) / 4 = 12; an entry's own leak is added back before the
// mean is subtracted, so entry 3 ends at 300 + 24 - 12 = 312.
TEST_F(TransformCommandsTest, PnFlankingAndSelectedRecords) {
  TempDir dir;
  Recording r = Uniform({4}, 3, [](int e, int) { return 100 * e; });
  for (int e = 0; e < 4; ++e) r.GetEntry(e).SetChannelLeak(0, {8 * e, 8 * e, 8 * e});
  Open(r);
  SelectSeries(0);
  AnswerRange(1, 4);
  Answer("1");
  Command(ltc::kSubtractPnFlanking);
  EXPECT_EQ(LastMessage(), "Number <= 1");
  EXPECT_EQ(Live().FlankingEntries, 2) << "not stored";
  AnswerRange(1, 4);
  Answer("4");
  Command(ltc::kSubtractPnFlanking);
  EXPECT_EQ(Live().FlankingEntries, 4);
  for (int e = 0; e < 4; ++e) EXPECT_EQ(Leak(doc.recording.GetEntry(e))[0], 12) << "every entry the same mean";
  EXPECT_EQ(Samples(doc.recording.GetEntry(3))[0], 300 + 24 - 12);
  EXPECT_TRUE(doc.IsModified());

  // Without a file name there is no list.
  AnswerRange(1, 4);
  Command(ltc::kSubtractSelectedRecords);
  EXPECT_EQ(LastMessage(), "List file does not exist");

  // The list is looked up beside the document under the same name with the extension lst, so the
  // document needs a path before the command can find it.
  doc.SetPathName(dir.File("cell3.dat"), false);
  dir.Write("cell3.lst", std::string(8, '\0'));  // two of four flags
  AnswerRange(1, 4);
  const Recording before = doc.recording;
  Command(ltc::kSubtractSelectedRecords);
  EXPECT_EQ(LastMessage(), "Error reading old selection file");
  EXPECT_TRUE(doc.recording == before);

  // The explicit length of 16 is needed because the text starts with a zero byte, where a plain C
  // string would end. The second of the four flags is set, so entry 1 is the selected record: it
  // is subtracted from itself, giving 0, and from entry 0, giving -12 - 96 = -108.
  dir.Write("cell3.lst", std::string("\0\0\0\0\1\0\0\0\0\0\0\0\0\0\0\0", 16));
  AnswerRange(1, 4);
  Command(ltc::kSubtractSelectedRecords);
  EXPECT_EQ(Samples(doc.recording.GetEntry(1)), (std::vector<std::int32_t>{0, 0, 0}));
  EXPECT_EQ(Samples(doc.recording.GetEntry(0))[0], Samples(before.GetEntry(0))[0] - Samples(before.GetEntry(1))[0]);
}

// Finding peaks needs a selected entry or series and refuses the root, whereas the baseline
// calculation at the end accepts it.
TEST_F(TransformCommandsTest, PeaksAndBaselinePoints) {
  Open(Uniform({1, 3}, 8, [](int, int i) { return std::vector<std::int32_t>{0, 5, 1, 7, 7, 2, 0, 0}[static_cast<std::size_t>(i)]; }));
  Select(Tree::kRootCode);
  Command(tc::kGetPeaks);
  EXPECT_EQ(LastMessage(), "No entry and no series selected");

  SelectSeries(1);
  // The dialog numbers count through the whole file, not within the series: 2 to 3 means entries 1
  // and 2, so entry 3 gets no points.
  AnswerRange(2, 3);
  Command(tc::kGetPeaks);
  EXPECT_EQ(doc.recording.GetEntry(1).baselinePoints.Count(), 2);
  EXPECT_EQ(doc.recording.GetEntry(3).baselinePoints.Count(), 0);
  EXPECT_TRUE(doc.IsModified());
  AnswerRange(2, 4);
  Command(tc::kNumberOfBaselinePoints);
  // One line per entry of the range, counted from 0, with a tab before the number of points and no
  // line break after the last.
  EXPECT_EQ(ui.GetClipboardText().value_or(""), "0\t2\r\n1\t2\r\n2\t0");

  // STOP before the first entry is searched: nothing is added, and the
  // command says where it stopped.
  Live().ShowStopButton = 1;
  ui.PressStopAtPoll(1);
  AnswerRange(2, 3);
  Command(tc::kGetPeaks);
  EXPECT_EQ(LastMessage(), "Get Peaks was stopped at entry 2: the entries before it have their new points, it and "
                           "the later ones have none");
  EXPECT_EQ(doc.recording.GetEntry(1).baselinePoints.Count(), 2);
  Live().ShowStopButton = 0;

  // The baseline is stored as the entry's fit curve and covers all eight samples, also those
  // outside the points. Entry 3 has no points and so gets no fit.
  Command(ltc::kCalculateBaseline);
  EXPECT_EQ(doc.recording.GetFitCurve(1).values, (std::vector<std::int32_t>{7, 7, 7, 7, 7, 7, 7, 7}));
  EXPECT_FALSE(doc.recording.GetFitCurve(3).present);

  ui.AnswerMessage(platform::IDNO);
  Command(ltc::kDeleteAllBaselinePoints);
  EXPECT_EQ(doc.recording.GetEntry(1).baselinePoints.Count(), 2);
  ui.AnswerMessage(platform::IDYES);
  Command(ltc::kDeleteAllBaselinePoints);
  EXPECT_EQ(ui.Messages().back().text, "Really delete all baseline points?");
  EXPECT_EQ(doc.recording.GetEntry(1).baselinePoints.Count(), 0);

  // The root stands for entry 0.
  doc.recording.GetEntry(0).baselinePoints.AddPoint(2, -4);
  doc.recording.GetEntry(0).baselineMarker = Entry::kHasBaselinePoints;
  Select(Tree::kRootCode);
  Command(ltc::kCalculateBaseline);
  // A single point gives a constant baseline, so its value of -4 is expected at every sample.
  EXPECT_EQ(doc.recording.GetFitCurve(0).values, std::vector<std::int32_t>(8, -4));
}

}  // namespace
