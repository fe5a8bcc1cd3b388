// The baseline commands of the Leak Subtraction menu as the user gives
// them: menu ids and keys through the frame, the range dialog, prompts and
// boxes answered by the script.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "shell/EditingFrameFixture.h"
#include "editing/EditingFixture.h"
#include "shell/frame/DiagCCC.h"
#include "shell/frame/FrameCommands.h"
#include "shell/frame/IndexDiag.h"
#include "shell/editing/LeakCommands.h"
#include "platform/scripted/ScriptedWindows.h"

namespace {

using editing_fixture::Samples;
using editing_fixture::Uniform;
using platform::DialogAction;
namespace lc = leak_command;

class BaselineCommandsTest : public ::testing::Test, public EditingFrame {
 protected:
  // The record-range dialog with 1-based entry numbers.
  void AnswerRange(int first, int last) {
    ui.AnswerDialogOk({DialogAction::Text(DiagCCC::kFirstId, std::to_string(first)),
                       DialogAction::Text(DiagCCC::kLastId, std::to_string(last))});
  }
  bool Key(int key, int modifiers = 0) {
    return dynamic_cast<platform::ScriptedMdiFrame&>(*frame).UserPressKey(key, modifiers);
  }
  std::string LastMessage() const { return ui.Messages().empty() ? "" : ui.Messages().back().text; }
};

TEST_F(BaselineCommandsTest, EveryCommandIsEnabled) {
  Open(Uniform({2}, 10, [](int, int) { return 0; }));
  for (const FrameCommand& command : BaselineCommands()) EXPECT_TRUE(frame->IsCommandEnabled(command.id)) << command.id;
  EXPECT_TRUE(frame->IsCommandEnabled(lc::kFitGaussiansSubtractBaseline));
}

// Ten samples summing to 127: a baseline of 12.7 sample units, of which
// the whole 12 is taken away (Ctrl+B through the accelerator table).
TEST_F(BaselineCommandsTest, SubtractBaselineTakesTheTruncatedMean) {
  Open(Uniform({3}, 10, [](int e, int i) { return e == 1 ? (i < 3 ? 12 : 13) : 100 * e + i; }));
  Live().Cursor[0] = 0.0;
  Live().Cursor[1] = 1.0;
  const Recording before = doc.recording;
  SelectSeries(0);
  AnswerRange(2, 3);
  ASSERT_TRUE(Key('B', platform::Accelerator::kControl));
  EXPECT_EQ(mainFrame->commandTitle, "Subtract baseline");
  EXPECT_EQ(Samples(doc.recording.GetEntry(0)), Samples(before.GetEntry(0)));
  std::vector<std::int32_t> expected1 = Samples(before.GetEntry(1));
  for (auto& v : expected1) v -= 12;
  EXPECT_EQ(Samples(doc.recording.GetEntry(1)), expected1);
  // 200..209: mean 204.5, lowered by 204.
  std::vector<std::int32_t> expected2 = Samples(before.GetEntry(2));
  for (auto& v : expected2) v -= 204;
  EXPECT_EQ(Samples(doc.recording.GetEntry(2)), expected2);
  ASSERT_EQ(Clipboard().EntryCount(), 2);
  EXPECT_EQ(Samples(Clipboard().recording.GetEntry(0)), Samples(before.GetEntry(1)));
  EXPECT_EQ(doc.recording.GetEntry(1).changed, 1);
  EXPECT_TRUE(doc.IsModified());
}

// What hC4 calls: the range is given, no dialog; a result beyond 32 bits
// refuses the whole change and the clipboard keeps what it had.
TEST_F(BaselineCommandsTest, SubtractBaselineRangeRefusesWhatDoesNotFit) {
  Open(Uniform({2}, 4, [](int e, int i) { return e == 0 ? 10 : (i == 0 ? -2147483000 : 2000000000); }));
  Live().Cursor[0] = 0.5;
  Live().Cursor[1] = 1.0;
  const Recording before = doc.recording;
  splitt->SubtractBaselineRange(0, 0, 1);
  EXPECT_TRUE(doc.recording == before);
  EXPECT_EQ(Clipboard().EntryCount(), 0);
  EXPECT_FALSE(doc.IsModified());
  EXPECT_NE(LastMessage().find("32-bit"), std::string::npos) << LastMessage();
  splitt->SubtractBaselineRange(0, 0, 0);
  EXPECT_EQ(Samples(doc.recording.GetEntry(0)), std::vector<std::int32_t>(4, 0));
  EXPECT_EQ(Clipboard().EntryCount(), 1);
  EXPECT_TRUE(doc.IsModified());
}

// The relevant segment lengthens by 10 ms (100 samples) a sweep: each
// sweep's baseline sits 100 samples later than the one before, and the
// red cursors follow it there and come back.
TEST_F(BaselineCommandsTest, EnvelopeBaselineFollowsTheGrowingSegment) {
  Open(Uniform({4}, 1001, [](int e, int i) { return i >= 100 * e && i < 100 * e + 100 ? 10 * (e + 1) : 1000; }));
  Series& ser = doc.recording.GetSeries(0);
  ser.segments[0].DT = 0.01;
  Live().RelevantSegment = 0;
  doc.firstVisibleSample = 0;
  doc.lastVisibleSample = 1000;
  Live().Cursor = {0.01, 0.06, 0.3, 0.4, 0.5};
  const Recording before = doc.recording;
  SelectSeries(0);
  AnswerRange(1, 4);
  ASSERT_TRUE(Command(lc::kSubtractBaselineEnvelope));
  for (int e = 0; e < 4; ++e) {
    std::vector<std::int32_t> expected = Samples(before.GetEntry(e));
    for (auto& v : expected) v -= 10 * (e + 1);
    EXPECT_EQ(Samples(doc.recording.GetEntry(e)), expected) << e;
  }
  EXPECT_EQ(Live().Cursor, (std::array<double, 5>{0.01, 0.06, 0.3, 0.4, 0.5}));
  EXPECT_EQ(Clipboard().EntryCount(), 4);
}

// b the third entry, 50 samples a sweep: its stretch 200..210 comes off the
// first entry at 100..110, the second at 150..160, the fourth at 250..260;
// its own stretch becomes 0.
TEST_F(BaselineCommandsTest, SubtractOneOfEnvelopeAlignsByTheIncrement) {
  Open(Uniform({4}, 400, [](int e, int i) { return e == 2 ? i : 1000; }));
  doc.recording.GetSeries(0).segments[0].DT = 0.005;
  Live().RelevantSegment = 0;
  doc.firstVisibleSample = 0;
  doc.lastVisibleSample = 399;
  SelectSeries(0);
  AnswerRange(1, 4);
  Answer("3");
  ui.AnswerDialogOk({DialogAction::Text(IndexDiag::kFirstId, "210"), DialogAction::Text(IndexDiag::kLastId, "200")});
  ASSERT_TRUE(Command(lc::kSubtractOneOfEnvelope));
  const int shifts[] = {-100, -50, 0, 50};
  for (int a : {0, 1, 3}) {
    const std::vector<std::int32_t> x = Samples(doc.recording.GetEntry(a));
    for (int j = 0; j < 400; ++j) {
      const int i = j - shifts[a];
      EXPECT_EQ(x[static_cast<std::size_t>(j)], i >= 200 && i <= 210 ? 1000 - i : 1000) << a << " " << j;
    }
  }
  const std::vector<std::int32_t> b = Samples(doc.recording.GetEntry(2));
  for (int i = 0; i < 400; ++i) EXPECT_EQ(b[static_cast<std::size_t>(i)], i >= 200 && i <= 210 ? 0 : i);
  EXPECT_EQ(Clipboard().EntryCount(), 4);

  SelectSeries(0);
  AnswerRange(1, 4);
  Answer("9");
  ASSERT_TRUE(Command(lc::kSubtractOneOfEnvelope));
  EXPECT_EQ(LastMessage(), "not from this series");
}

// The stored traces get back the level their recorded leak took away;
// entries without a leak trace stay as they were.
TEST_F(BaselineCommandsTest, AdjustIHoldAddsTheLeakLevel) {
  Recording r = Uniform({2}, 10, [](int, int i) { return i; });
  r.GetEntry(0).SetChannelLeak(0, std::vector<std::int32_t>(10, -37));
  r.GetEntry(0).SetHasLeak(0, 1);
  Open(r);
  Live().Cursor[0] = 0.0;
  Live().Cursor[1] = 1.0;
  Live().LeakSubtract = 1;
  SelectSeries(0);
  AnswerRange(1, 2);
  ASSERT_TRUE(Command(lc::kAdjustIHold));
  std::vector<std::int32_t> expected(10);
  for (int i = 0; i < 10; ++i) expected[static_cast<std::size_t>(i)] = i - 37;
  EXPECT_EQ(Samples(doc.recording.GetEntry(0)), expected);
  for (int i = 0; i < 10; ++i) expected[static_cast<std::size_t>(i)] = i;
  EXPECT_EQ(Samples(doc.recording.GetEntry(1)), expected);
  EXPECT_EQ(Clipboard().EntryCount(), 2);
  EXPECT_EQ(Live().LeakSubtract, 1);
}

}  // namespace
