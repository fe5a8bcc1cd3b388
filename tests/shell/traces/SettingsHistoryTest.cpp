/*
 * Drives the settings undo ring, its redo and the quick slots on a live VudSettings record whose
 * DisplayGain serves as the number of the state. A push moves the index on by one of the twenty
 * slots and stores the live record there; undo and redo step the index back or on and copy that
 * slot into the live record. The hooks append a letter to a log for each request, so the order of
 * refresh and redraw can be compared as a string.
 */
#include "core/settings/SettingsHistory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/scripted/ScriptedBackend.h"
#include "shell/traces/SettingsButton.h"

using platform::ScopedBackend;
using platform::ScriptedBackend;

namespace {

// The live record marks its state in DisplayGain; the hooks log what the
// main frame was asked to do.
VudSettings StartState() {
  VudSettings s;
  s.DisplayGain = 0;
  return s;
}

// The history works on live and calls hooks that reach childActive and log through this, so it is
// declared last: what it uses is constructed before it and destroyed after it.
class SettingsHistoryTest : public ::testing::Test {
 protected:
  SettingsHistory::Hooks Hooks() {
    SettingsHistory::Hooks hooks;
    hooks.hasActiveChild = [this] { return childActive; };
    hooks.refreshAfterSettingsChange = [this](bool redraw) { log += redraw ? "R" : "r"; };
    hooks.redrawActiveChild = [this] { log += "D"; };
    return hooks;
  }
  void Push(double state) {
    live.DisplayGain = state;
    history.PushSettingsUndo();
  }

  ScriptedBackend ui;
  ScopedBackend guard{ui};
  VudSettings live = StartState();
  bool childActive = true;
  std::string log;
  SettingsHistory history{live, Hooks()};
};

}  // namespace

// ResetSlots fills the slots with the live record and starts at index 0, so a single undo wraps
// round to slot 19 and still finds 42 there.
TEST_F(SettingsHistoryTest, UndoAfterStartGivesTheLoadedRecord) {
  live.DisplayGain = 42;
  history.ResetSlots();
  live.DisplayGain = 7;  // changed without a push
  history.Undo();
  EXPECT_EQ(live.DisplayGain, 42);
  EXPECT_EQ(history.UndoIndex(), 19);
  EXPECT_EQ(log, "rD");
}

TEST_F(SettingsHistoryTest, TwentyOnePushesThenTwentyUndoSteps) {
  // The first push goes to slot 1, so state 20 lies in slot 0 and state 21 lands on slot 1 again.
  // Undo then reads slots 0, 19, 18 and so on down to 2, and its twentieth step is back at slot 1.
  for (int state = 1; state <= 21; ++state) Push(state);
  EXPECT_EQ(log, std::string(21, 'R'));
  std::vector<double> seen;
  for (int i = 0; i < 20; ++i) {
    history.Undo();
    seen.push_back(live.DisplayGain);
  }
  // State 1 was overwritten by state 21; walking back wraps to the newest.
  std::vector<double> expected;
  for (int state = 20; state >= 2; --state) expected.push_back(state);
  expected.push_back(21);
  EXPECT_EQ(seen, expected);
}

TEST_F(SettingsHistoryTest, RedoAfterAPushCopiesTheNextSlot) {
  for (int state = 1; state <= 5; ++state) Push(state);  // slots 1..5
  history.Undo();
  history.Undo();  // index 3, state 3
  Push(30);        // overwrites slot 4
  EXPECT_EQ(history.UndoIndex(), 4);
  history.Redo();
  EXPECT_EQ(live.DisplayGain, 5) << "slot 5 still holds the undone state";
  history.Redo();
  EXPECT_EQ(live.DisplayGain, 0) << "slot 6 holds the state from the start, 19 pushes back";
}

TEST_F(SettingsHistoryTest, UndoNeedsAChildWindowRedoDoesNot) {
  Push(1);
  Push(2);
  childActive = false;
  log.clear();
  // The command counts as handled although nothing happens. The index stays at 2, so the redo
  // below reads slot 3, which still holds the starting 0; had the undo stepped back, redo would
  // give 2.
  EXPECT_TRUE(history.OnCommand(settings_command::kUndo));
  EXPECT_EQ(live.DisplayGain, 2);
  EXPECT_EQ(log, "");
  EXPECT_TRUE(history.OnCommand(settings_command::kRedo));
  EXPECT_EQ(live.DisplayGain, 0);
  EXPECT_EQ(log, "rD");
  EXPECT_FALSE(history.OnCommand(1234));
}

TEST_F(SettingsHistoryTest, QuickSlotsThroughTheButtons) {
  SettingsButton button(&history, 3);
  button.SetWindowRect({100, 200, 160, 220});
  live.DisplayGain = 9;
  // The answer is queued before the click, because the menu opens and takes it while OnRButtonDown
  // runs.
  ui.AnswerMenu(settings_command::kQuickSlotSave);
  button.OnRButtonDown(5, 6);

  ASSERT_EQ(ui.Menus().size(), 1u);
  const platform::Menu& shown = ui.Menus()[0];
  EXPECT_EQ(shown.resourceId, 146);
  ASSERT_EQ(shown.items.size(), 2u);
  EXPECT_EQ(shown.items[0].text, "&Load");
  EXPECT_EQ(shown.items[0].id, 32843);
  EXPECT_EQ(shown.items[1].text, "&Save");
  EXPECT_EQ(shown.items[1].id, 32844);
  EXPECT_EQ(history.QuickSlot(3).DisplayGain, 9);
  EXPECT_EQ(history.QuickSlot(2).DisplayGain, 0);

  live.DisplayGain = 1;
  const int index = history.UndoIndex();
  log.clear();
  ui.AnswerMenu(settings_command::kQuickSlotLoad);
  button.OnRButtonDown(5, 6);
  EXPECT_EQ(live.DisplayGain, 9);
  EXPECT_EQ(history.UndoIndex(), index) << "loading a quick slot pushes nothing";
  EXPECT_EQ(log, "D");

  ui.AnswerMenu(0);  // dismissed
  button.OnRButtonDown(5, 6);
  EXPECT_EQ(live.DisplayGain, 9);
  history.LoadQuickSlot(5);  // no such slot
  EXPECT_EQ(live.DisplayGain, 9);
}

TEST_F(SettingsHistoryTest, SlotsOwnTheirVariables) {
  // Variable i is x*i, so with x = 2 the last of the 500 gives 2 x 499 = 998.
  for (int i = 0; i < UserVariables::kMaxVariables; ++i) ASSERT_TRUE(live.Variables.Add("x*" + std::to_string(i)));
  for (int i = 0; i < SettingsHistory::kUndoSlots; ++i) history.PushSettingsUndo();
  history.SaveQuickSlot(0);
  live.Variables.Clear();  // frees the live record's trees

  const double a[1] = {0};
  for (int i = 0; i < SettingsHistory::kUndoSlots; ++i) {
    VudSettings slot = history.UndoSlot(i);
    ASSERT_EQ(slot.Variables.GetCount(), 500);
    ASSERT_TRUE(slot.Variables.EvaluateAllInPlace(2.0, a));
    EXPECT_EQ(slot.Variables.Values()[499], 998.0);
  }
  EXPECT_NE(history.UndoSlot(0).Variables.Entry(0).Tree(), history.UndoSlot(1).Variables.Entry(0).Tree());
  history.LoadQuickSlot(0);
  EXPECT_EQ(live.Variables.GetCount(), 500);
}
