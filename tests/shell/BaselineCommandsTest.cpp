// The baseline commands of the Leak Subtraction menu as the user gives
// them: menu ids and keys through the frame, the range dialog, prompts and
// boxes answered by the script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EditingFrameFixture.h"
#include "editing/EditingFixture.h"
#include "shell/DiagCCC.h"
#include "shell/FrameCommands.h"
#include "shell/IndexDiag.h"
#include "shell/LeakCommands.h"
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

TEST_F(BaselineCommandsTest, EveryCommandIsEnabledButTheGaussianBaseline) {
  Open(Uniform({2}, 10, [](int, int) { return 0; }));
  for (const FrameCommand& command : BaselineCommands()) EXPECT_TRUE(frame->IsCommandEnabled(command.id)) << command.id;
  EXPECT_FALSE(frame->IsCommandEnabled(lc::kFitGaussiansSubtractBaseline));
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

}  // namespace
