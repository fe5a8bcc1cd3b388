// The external X table dialog and Settings / Edit Params, as the user
// meets them: the dialogs answered by the script, Edit Params by its key.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "core/settings/SettingsHistory.h"
#include "shell/fitting/ParamsDiag.h"
#include "platform/Keys.h"
#include "platform/Profile.h"
#include "platform/scripted/ScriptedBackend.h"
#include "platform/scripted/ScriptedWindows.h"
#include "shell/frame/App.h"
#include "shell/fitting/DiagXTable.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"

namespace {

using platform::DialogAction;
using platform::IDCANCEL;
using platform::IDOK;

// Runs the X table dialog modally on a main frame, with a scripted backend standing in for the
// user. An answer has to be queued on ui before Run(), because DoModal() plays it out and returns
// only once the dialog has closed.
class DiagXTableTest : public ::testing::Test {
 protected:
  // The profile is reached through a global accessor, so it outlives the fixture. It is reset on
  // both sides of a test because gtest constructs frame before SetUp() runs; the reset in
  // TearDown() is what the next fixture's members meet.
  void SetUp() override { platform::CurrentProfile().FromText(""); }
  void TearDown() override { platform::CurrentProfile().FromText(""); }
  int Run() {
    DiagXTable dialog(frame);
    return dialog.DoModal();
  }
  // The editor text of a dialog that the script closed without edits.
  std::string EditorText() const { return ui.Dialogs().back().finalStates.at(DiagXTable::kEditor).text; }

  // Declaration order matters: guard refers to ui, and frame is built after guard, so the scripted
  // backend is in place before any window object exists. Destruction runs in reverse, so frame
  // goes first.
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard{ui};
  CMainFrame frame;
};

TEST_F(DiagXTableTest, ThreeValuesOpenAsThreeLinesAndComeBackUnchanged) {
  frame.xTable = {0.125, -2.5e-7, 1.0 / 3.0};
  ui.AnswerDialogOk();
  EXPECT_EQ(Run(), IDOK);
  ASSERT_EQ(ui.Dialogs().size(), 1u);
  EXPECT_EQ(ui.Dialogs()[0].resourceId, 229);
  EXPECT_EQ(ui.Dialogs()[0].caption, "X Table");
  // The lines are joined by CR LF with none after the last value. A trailing break would read back
  // as a fourth value of 0, as the first case of EditedLines shows.
  EXPECT_EQ(EditorText(), "0.125\r\n-2.5e-007\r\n0.3333333333");
  ASSERT_EQ(frame.xTable.size(), 3u);
  EXPECT_EQ(frame.xTable[0], 0.125);
  EXPECT_EQ(frame.xTable[1], -2.5e-7);
  EXPECT_EQ(frame.xTable[2], 0.3333333333) << "10 significant digits";
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
}

TEST_F(DiagXTableTest, EditedLines) {
  // In the third case a lone LF and a lone CR each end a line. "-4e2 mV" gives -400 with the
  // leading blanks and the unit ignored, and "abc" has no leading number, so it gives 0 and still
  // keeps its place in the table.
  const struct {
    const char* text;
    std::vector<double> table;
  } cases[] = {
      {"1\r\n2\r\n", {1.0, 2.0, 0.0}},   // a blank last line appends a 0
      {"1.5\r\n\r\n3", {1.5, 0.0, 3.0}},
      {"  -4e2 mV\nabc\r7", {-400.0, 0.0, 7.0}},  // the number a line begins with
  };
  for (const auto& c : cases) {
    // No case expects 9, so a table that OK failed to replace cannot pass.
    frame.xTable = {9.0};
    ui.AnswerDialogOk({DialogAction::Text(DiagXTable::kEditor, c.text)});
    EXPECT_EQ(Run(), IDOK);
    EXPECT_EQ(frame.xTable, c.table) << c.text;
  }
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
}

TEST_F(DiagXTableTest, CancelAndAnEmptyEditorKeepTheTable) {
  frame.xTable = {1.0, 2.0};
  ui.AnswerDialog({DialogAction::Text(DiagXTable::kEditor, "5\r\n6\r\n7"), DialogAction::Press(IDCANCEL)});
  EXPECT_EQ(Run(), IDCANCEL);
  EXPECT_EQ(frame.xTable, (std::vector<double>{1.0, 2.0}));
  EXPECT_TRUE(ui.Messages().empty());

  // An editor with no text at all is treated differently from a blank line: no 0 is stored, the
  // old table stays and a message appears, yet the dialog still closes with IDOK.
  ui.AnswerDialogOk({DialogAction::Text(DiagXTable::kEditor, "")});
  EXPECT_EQ(Run(), IDOK);
  EXPECT_EQ(frame.xTable, (std::vector<double>{1.0, 2.0}));
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, "empty");
  EXPECT_EQ(ui.Messages()[0].caption, "Alert");

  // An empty table opens as an empty editor.
  frame.xTable.clear();
  ui.AnswerDialogCancel();
  Run();
  EXPECT_EQ(EditorText(), "");
}

TEST(ParamsDiag, LayoutShowsThe32ElementsByTheirControlIds) {
  ParamsDiag dialog;
  EXPECT_EQ(dialog.ResourceId(), 150);
  EXPECT_EQ(dialog.Caption(), "Params Array");
  // In these samples the check box id is 1046 + element up to element 3 and 1047 + element from 4
  // on, so 1050 is skipped. The edit ids follow no such order, which is why they are looked up in
  // kValueIds.
  const struct {
    int element, edit, fit;
  } samples[] = {{0, 1002, 1046}, {3, 1030, 1049}, {4, 1001, 1051}, {5, 1013, 1052}, {12, 1003, 1059},
                 {17, 1018, 1064}, {27, 1036, 1074}, {31, 1035, 1078}};
  for (const auto& s : samples) {
    EXPECT_EQ(ParamsDiag::kValueIds[static_cast<std::size_t>(s.element)], s.edit);
    EXPECT_EQ(ParamsDiag::FitId(s.element), s.fit);
    const platform::ControlDesc* edit = dialog.FindControl(s.edit);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->kind, platform::ControlKind::Edit);
    EXPECT_EQ(edit->label, "A[" + std::to_string(s.element) + "]");
    ASSERT_NE(dialog.FindControl(s.fit), nullptr);
    EXPECT_EQ(dialog.FindControl(s.fit)->label, "Fit?");
  }
  // 32 edits and 32 check boxes make 64 ids. The set drops repeats, so a shared id would lower the
  // count.
  std::set<int> ids;
  for (const platform::ControlDesc& c : dialog.Controls())
    if (c.kind == platform::ControlKind::Edit || c.kind == platform::ControlKind::Check) ids.insert(c.id);
  EXPECT_EQ(ids.size(), 64u) << "no id is used twice";
}

// Settings / Edit Params on the sample recording.
class EditParamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::CurrentProfile().FromText("");
    if (!std::filesystem::exists(kSample)) GTEST_SKIP() << "the sample recording was not built: " << kSample;
    ASSERT_TRUE(app.InitInstance({kSample}));
    ASSERT_NE(app.GetActiveChildFrame(), nullptr);
    // All 128 elements are filled although the dialog shows 32. A[5] becomes 2.6 and A[31] becomes
    // 15.6. Every third flag is 7 rather than 1, so the tests can tell a flag that was rewritten
    // from one left alone.
    for (std::size_t i = 0; i < 128; ++i) {
      Live().A[i] = 0.5 * static_cast<double>(i) + 0.1;
      Live().AFit[i] = static_cast<int>(i % 3 == 0) * 7;
    }
    // The loop writes straight into live, so the filled state is pushed here to give a later undo
    // something to return to. The copy in before is taken from that same state.
    Frame().PushSettingsUndo();
    before = Live();
  }
  void TearDown() override { platform::CurrentProfile().FromText(""); }

  // The cast is to a reference, so a main window of another type throws std::bad_cast instead of
  // yielding null.
  platform::ScriptedMdiFrame& Window() { return dynamic_cast<platform::ScriptedMdiFrame&>(*app.GetMainWnd()); }
  CMainFrame& Frame() { return *app.GetMainFrame(); }
  VudSettings& Live() { return Frame().live; }
  bool PressE() { return Window().UserPressKey('E', 0); }

  static inline const std::string kSample = VUD_BINARY_DIR "/tools/make-sample/sample.dat";
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard{ui};
  CVudApp app;
  VudSettings before;
};

TEST_F(EditParamsTest, KeyEEditsOneParameterAndUndoBringsTheOldValuesBack) {
  const int undo = Frame().history.UndoIndex();
  // The callback runs while the dialog is open, so the first checks see the fields as they were
  // loaded, before the script edits element 5.
  ui.AnswerDialogWith([](platform::Dialog& dialog) {
    EXPECT_EQ(dialog.Caption(), "Params Array");
    EXPECT_EQ(dialog.GetDlgItemText(ParamsDiag::kValueIds[5]), "2.6");
    EXPECT_EQ(dialog.GetDlgItemText(ParamsDiag::kValueIds[31]), "15.6");
    EXPECT_TRUE(dialog.IsDlgButtonChecked(ParamsDiag::FitId(3))) << "a nonzero flag shows ticked";
    EXPECT_FALSE(dialog.IsDlgButtonChecked(ParamsDiag::FitId(5)));
    dialog.SetDlgItemText(ParamsDiag::kValueIds[5], "2.5");
    dialog.CheckDlgButton(ParamsDiag::FitId(5), true);
    dialog.Click(IDOK);
  });
  ASSERT_TRUE(PressE());
  ASSERT_EQ(ui.Dialogs().size(), 1u);
  EXPECT_EQ(ui.Dialogs()[0].result, IDOK);

  EXPECT_EQ(Live().A[5], 2.5);
  EXPECT_EQ(Live().AFit[5], 1);
  // The script never touches this box, yet OK turns its 7 into 1, since a check box carries only
  // ticked or not.
  EXPECT_EQ(Live().AFit[3], 1) << "a ticked box stores 1";
  EXPECT_EQ(Live().AFit[4], 0);
  for (std::size_t i = 0; i < 32; ++i)
    if (i != 5) EXPECT_EQ(Live().A[i], before.A[i]) << "untouched fields keep their exact value: A[" << i << "]";
  // Elements from 32 on have no controls, so OK must leave them alone: AFit[33] is still 7, where
  // AFit[3] became 1.
  for (std::size_t i = 32; i < 128; ++i) {
    EXPECT_EQ(Live().A[i], before.A[i]) << i;
    EXPECT_EQ(Live().AFit[i], before.AFit[i]) << i;
  }
  // One OK advances the history by one slot, and the modulo covers the wrap from the last slot to
  // 0.
  EXPECT_EQ(Frame().history.UndoIndex(), (undo + 1) % SettingsHistory::kUndoSlots);
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();

  ASSERT_TRUE(Window().TriggerCommand(settings_command::kUndo));
  // Undo restores the whole arrays, including the 7 in AFit[3] that OK had replaced.
  EXPECT_EQ(Live().A, before.A);
  EXPECT_EQ(Live().AFit, before.AFit);
}

TEST_F(EditParamsTest, TextThatIsNoNumberKeepsTheDialogOpenAndCancelChangesNothing) {
  const int undo = Frame().history.UndoIndex();
  // A[2] gets a valid number alongside the bad A[7]. The refused OK must store neither, so a
  // partial update would show up in the array comparisons below.
  ui.AnswerDialog({DialogAction::Text(ParamsDiag::kValueIds[7], "abc"), DialogAction::Check(ParamsDiag::FitId(7), true),
                   DialogAction::Text(ParamsDiag::kValueIds[2], "8"), DialogAction::Press(IDOK),
                   DialogAction::Press(IDCANCEL)});
  ASSERT_TRUE(Window().TriggerCommand(child_command::kEditParams));
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, "A[7]: Please enter a number.");
  EXPECT_EQ(ui.Dialogs()[0].result, IDCANCEL) << "OK was refused, so the dialog was still open for Cancel";
  EXPECT_EQ(Live().A, before.A);
  EXPECT_EQ(Live().AFit, before.AFit);
  // Neither the refused OK nor Cancel may use up an undo slot.
  EXPECT_EQ(Frame().history.UndoIndex(), undo);

  // Cancel straight away.
  ui.AnswerDialog({DialogAction::Text(ParamsDiag::kValueIds[0], "1"), DialogAction::Press(IDCANCEL)});
  ASSERT_TRUE(Window().TriggerCommand(child_command::kEditParams));
  EXPECT_EQ(Live().A, before.A);
  EXPECT_EQ(Frame().history.UndoIndex(), undo);
}

}  // namespace
