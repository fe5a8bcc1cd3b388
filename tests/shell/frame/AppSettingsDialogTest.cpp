// The general settings dialog (DiagSet) and the main frame's command that
// runs it.
#include "shell/frame/DiagSet.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "platform/Profile.h"
#include "platform/scripted/ScriptedBackend.h"
#include "shell/frame/MainFrame.h"

namespace {

using platform::DialogAction;

// Tests queue their scripted answers in `ui` before a dialog runs and read its messages and final
// control states afterwards, so an answer queued after `DoModal` would come too late.
class DiagSetTest : public ::testing::Test {
 protected:
  // Starts each test from an empty profile, so that nothing an earlier test in the same process
  // left there carries over.
  void SetUp() override { platform::CurrentProfile().FromText(""); }
  platform::ScriptedBackend ui;
  // Must stay declared after `ui`: members are destroyed in reverse order, so the guard goes while
  // the backend it refers to still exists.
  platform::ScopedBackend guard{ui};
};

TEST_F(DiagSetTest, ValidatesOnOk) {
  // In a refused row the last edit is the one at fault, which is why the trace below names it.
  // Accepted rows leave `focus` and `message` as 0 and "", and neither is read.
  struct Case {
    std::vector<std::pair<int, const char*>> edits;
    bool accepted;
    int focus;  // the field selected after a refusal
    const char* message;
  } cases[] = {
      {{{1014, "0.8"}}, false, 1014, "Offset X (left): Please enter a number between 0 and 0.7."},
      {{{1014, "0.7"}}, true, 0, ""},
      // The right offset is bounded by the left one just read.
      {{{1014, "0.5"}, {1010, "0.75"}}, false, 1010, "Offset X (right): Please enter a number between 0 and 0.5."},
      {{{1014, "0.5"}, {1010, "0.5"}}, true, 0, ""},
      {{{1002, "13"}}, false, 1002, "Number of components: Please enter an integer between 1 and 12."},
      {{{1002, "12"}}, true, 0, ""},
      {{{1002, "3abc"}}, false, 1002, "Number of components: Please enter an integer."},
      {{{1001, "-3"}}, false, 1001, "Relevant segment: Please enter an integer between -2 and 1000."},
      {{{1229, "11"}}, false, 1229, "Order: Please enter an integer between 1 and 10."},
      {{{1230, "100001"}}, false, 1230, "Max no. of coeffs: Please enter an integer between 1 and 100000."},
      // Values that no setting may hold.
      {{{1044, "-50"}}, false, 1044, "Line Frequency (Hz): Please enter a number between 0.001 and 1000000."},
      {{{1044, "60"}}, true, 0, ""},
      {{{1000, "-5"}}, false, 1000, "Display Gain: Please enter a number between 1e-015 and 1e+015."},
      {{{1032, "-4e226"}}, false, 1032, "SD Gaussian Noise/ pA: Please enter a number between 0 and 1e+015."},
      {{{1015, "abc"}}, false, 1015, "Offset Y: Please enter a number."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.edits.back().first) + " = " + c.edits.back().second);
    // Without this, the messages of earlier refused rows would break both the empty check and the
    // count of one.
    ui.ClearRecords();
    DiagSet dialog;
    // Rows that don't edit field 1010 run with this right offset: a left offset of 0.7 must be
    // accepted while the right one stays at 0.3.
    dialog.settings.OffsetXRight = 0.3;
    std::vector<DialogAction> actions;
    for (const auto& [id, text] : c.edits) actions.push_back(DialogAction::Text(id, text));
    ui.AnswerDialogOk(actions);
    const int result = dialog.DoModal();
    EXPECT_EQ(result, c.accepted ? platform::IDOK : platform::IDCANCEL);
    if (c.accepted) {
      EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
    } else {
      // An ASSERT because the next line indexes the message; when it fails, the remaining rows are
      // not run.
      ASSERT_EQ(ui.Messages().size(), 1u);
      EXPECT_EQ(ui.Messages()[0].text, c.message);
      EXPECT_EQ(dialog.FocusedControl(), c.focus) << "the offending field is selected";
    }
  }
}

// Each row sets the kind, optionally clicks one button, presses OK and reads the kind back. Kind 7
// therefore comes back as 0: an unknown kind does not survive OK.
TEST_F(DiagSetTest, FilterKindFollowsItsButtons) {
  struct Case {
    int kind;
    int shown;     // the button checked when the dialog opens
    int clicked;   // 0: none
    int expected;  // FilterKind after OK
  } cases[] = {
      {2, DiagSet::kBesselId, 0, 2},  // a disabled button still shows and keeps the kind
      {3, DiagSet::kButterworthId, 0, 3},
      {1, DiagSet::kGaussianCausalId, 0, 1},
      {7, DiagSet::kGaussianId, 0, 0},  // unknown kinds show Gaussian
      {2, DiagSet::kBesselId, DiagSet::kGaussianCausalId, 1},  // the user's click wins across the groups
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ui.ClearRecords();
    DiagSet dialog;
    dialog.settings.FilterKind = c.kind;
    std::vector<DialogAction> actions;
    if (c.clicked) actions.push_back(DialogAction::Check(c.clicked, true));
    ui.AnswerDialogOk(actions);
    ASSERT_EQ(dialog.DoModal(), platform::IDOK);
    EXPECT_EQ(dialog.settings.FilterKind, c.expected);
    const auto& states = ui.Dialogs().back().finalStates;
    // The buttons span more than one group, so exclusivity is checked by adding up all four
    // states: a button left on in another group would give 2.
    int checked = 0;
    for (int id : {DiagSet::kGaussianId, DiagSet::kGaussianCausalId, DiagSet::kBesselId, DiagSet::kButterworthId})
      checked += states.at(id).checked;
    EXPECT_EQ(checked, 1);
    // The array is in `FilterKind` order, 0 to 3, and is indexed by the expected kind, since the
    // initial 7 would be out of range. For kind 2 with a click on the causal button, index 1 picks
    // `kGaussianCausalId`.
    const int expectedButton = std::array{DiagSet::kGaussianId, DiagSet::kGaussianCausalId, DiagSet::kBesselId,
                                          DiagSet::kButterworthId}[static_cast<std::size_t>(c.expected)];
    EXPECT_TRUE(states.at(expectedButton).checked);
    // The final states above are those after OK, so a second dialog is only initialised, never
    // run, to see which button is checked on opening.
    if (!c.clicked) {
      DiagSet shown;
      shown.settings.FilterKind = c.kind;
      shown.OnInitDialog();
      EXPECT_TRUE(shown.IsDlgButtonChecked(c.shown));
    }
  }
  // Checked on a dialog that has only been constructed: the disabled state does not depend on
  // `OnInitDialog`.
  DiagSet layout;
  for (int id : {DiagSet::kBesselId, DiagSet::kButterworthId, 1003, 1039, 1190, 1191, 1192})
    EXPECT_TRUE(layout.FindControl(id)->disabled) << id;
  EXPECT_FALSE(layout.FindControl(DiagSet::kGaussianId)->disabled);
}

TEST_F(DiagSetTest, ControlsSharedByTwoFields) {
  DiagSet dialog;
  dialog.settings.NumberEntriesPerSeries = 0;
  dialog.settings.NumberEntriesPerSeries2 = 1;
  dialog.settings.DwellLogScale = 0;
  // Boxes 1186 and 1050 disagree, and the setting starts at 0, so a final 1 can only come from
  // 1050. Likewise only the first entries field starts at 0 and shows the change made by box 1026.
  ui.AnswerDialogOk({DialogAction::Check(1026, true), DialogAction::Check(1186, false),
                     DialogAction::Check(1050, true)});
  ASSERT_EQ(dialog.DoModal(), platform::IDOK);
  EXPECT_EQ(dialog.settings.NumberEntriesPerSeries, 1) << "one box sets both";
  EXPECT_EQ(dialog.settings.NumberEntriesPerSeries2, 1);
  EXPECT_EQ(dialog.settings.DwellLogScale, 1) << "the later box decides";
}

TEST_F(DiagSetTest, TheCommandCopiesBackOnlyOnOk) {
  CMainFrame mainFrame;
  mainFrame.live.DisplayGain = 2.0;
  const int undo = mainFrame.history.UndoIndex();
  // A value is typed before Cancel so that there is a change to discard: the gain must stay 2 and
  // the undo index must not move.
  ui.AnswerDialog({DialogAction::Text(1000, "5"), DialogAction::Press(platform::IDCANCEL)});
  EXPECT_FALSE(RunGeneralSettings(mainFrame));
  EXPECT_EQ(mainFrame.live.DisplayGain, 2.0);
  EXPECT_EQ(mainFrame.history.UndoIndex(), undo);

  ui.AnswerDialogOk({DialogAction::Text(1000, "5"), DialogAction::Text(1017, "2000")});
  EXPECT_TRUE(RunGeneralSettings(mainFrame));
  EXPECT_EQ(mainFrame.live.DisplayGain, 5.0);
  EXPECT_EQ(mainFrame.live.FilterCutoff, 2000.0);
  // Two settings changed but the index moves by one step. It wraps at 20, so a start at 19 would
  // lead to 0.
  EXPECT_EQ(mainFrame.history.UndoIndex(), (undo + 1) % 20);
  EXPECT_EQ(ui.Dialogs().back().caption, "General Settings");
  EXPECT_EQ(ui.Dialogs().back().resourceId, DiagSet::kResourceId);
}

}  // namespace
