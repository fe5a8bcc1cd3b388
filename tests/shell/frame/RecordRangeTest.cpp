// The record range of the range commands when the tree's highlighted item
// has not been activated (Return or a right click): the command takes the
// highlighted series or entry, as the user means it.
#include <gtest/gtest.h>

#include "shell/ChildFrameFixture.h"
#include "shell/frame/DiagCCC.h"

namespace {

constexpr int kFitGatingCell = 34187;

class RecordRangeTest : public frametest::ChildFrameTest {
 protected:
  RecordRangeTest() : ChildFrameTest({3, 2}) {}
  // Moves the tree's highlight without activating the item.
  void Highlight(int code) {
    doc.entrySelected = 0;
    doc.seriesSelected = 0;
    control->SelectItem(Item(code));
    ui.ClearRecords();
  }
};

TEST_F(RecordRangeTest, AHighlightedSeriesIsTheRangeOfFitGatingCell) {
  Highlight(-1);  // series 2: entries 4 and 5
  ui.AnswerDialogCancel();
  ASSERT_TRUE(Run(kFitGatingCell));
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
  ASSERT_EQ(ui.Dialogs().size(), 1u);
  EXPECT_EQ(ui.Dialogs()[0].caption, "Fit Gating Cell");
  EXPECT_EQ(ui.Dialogs()[0].finalStates.at(DiagCCC::kFirstId).text, "4");
  EXPECT_EQ(ui.Dialogs()[0].finalStates.at(DiagCCC::kLastId).text, "5");
  EXPECT_EQ(doc.seriesSelected, 1);
  EXPECT_EQ(doc.selectedIndex, 1);

  // The root is no range: the command says so and asks nothing.
  Highlight(Tree::kRootCode);
  ASSERT_TRUE(Run(kFitGatingCell));
  EXPECT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages().at(0).text, "no entry or series selected");
  EXPECT_TRUE(ui.Dialogs().empty());
}

}  // namespace
