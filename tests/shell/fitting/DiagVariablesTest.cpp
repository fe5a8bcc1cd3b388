/*
 * Drives the modal variables dialog through a scripted UI backend and checks what reaches the
 * variable table, the editor and the message boxes. Each test queues the user's answers first,
 * then runs the dialog, which consumes them, and finally reads the backend's records and the
 * table's text form. The last test checks the line splitting and joining on their own, without a
 * dialog.
 */
#include "shell/fitting/DiagVariables.h"

#include <gtest/gtest.h>

#include "shell/fitting/EditorLines.h"
#include "core/expression/UserVariables.h"
#include "platform/scripted/ScriptedBackend.h"

using platform::DialogAction;
using platform::IDCANCEL;
using platform::IDNO;
using platform::IDOK;
using platform::IDYES;
using platform::ScopedBackend;
using platform::ScriptedBackend;

namespace {

class DiagVariablesTest : public ::testing::Test {
 protected:
  // The body runs after the members are built, so the backend is already installed when this
  // two-variable start table is loaded.
  DiagVariablesTest() { table.LoadFromLines({"w[0]=x", "w[1]=A[1]"}); }

  // Each call builds a new dialog on the same table, so changes accepted in one run are the
  // starting point of the next. Queue the answers before calling.
  int Run() {
    DiagVariables dialog;
    dialog.variables = &table;
    return dialog.DoModal();
  }
  // Reads the most recent dialog only, so at least one must have run.
  std::string EditorTextAtEnd() const { return ui.Dialogs().back().finalStates.at(DiagVariables::kEditor).text; }
  std::string TableText() const {
    std::string text;
    table.ToText(text);
    return text;
  }

  // Declared before the guard, which refers to it and must be destroyed first.
  ScriptedBackend ui;
  ScopedBackend guard{ui};
  UserVariables table;
};

}  // namespace

TEST_F(DiagVariablesTest, OpensWithTheTextFormAndCancelChangesNothing) {
  ui.AnswerDialog({DialogAction::Text(DiagVariables::kEditor, "w[0]=1"), DialogAction::Press(IDCANCEL)});
  EXPECT_EQ(Run(), IDCANCEL);
  ASSERT_EQ(ui.Dialogs().size(), 1u);
  EXPECT_EQ(ui.Dialogs()[0].resourceId, 220);
  EXPECT_EQ(ui.Dialogs()[0].caption, "Variables");
  EXPECT_EQ(TableText(), "w[0]=x\r\nw[1]=A[1]");

  // Cancelled without typing, so the editor's final text is what the dialog opened with.
  ui.AnswerDialog({DialogAction::Press(IDCANCEL)});
  Run();
  EXPECT_EQ(EditorTextAtEnd(), "w[0]=x\r\nw[1]=A[1]");
  EXPECT_TRUE(ui.Messages().empty());
}

TEST_F(DiagVariablesTest, TestReportsOkAndLeavesTheTableAlone) {
  // The blank line in the middle and the trailing line break must not count as errors.
  ui.AnswerDialog({DialogAction::Text(DiagVariables::kEditor, "w[0]=x\r\n\r\nw[1]=x^2\r\n"),
                   DialogAction::Press(DiagVariables::kTestButton), DialogAction::Press(IDCANCEL)});
  Run();
  ASSERT_EQ(ui.Messages().size(), 1u) << ui.MessageLog();
  EXPECT_EQ(ui.Messages()[0].text, "OK");
  EXPECT_EQ(ui.Messages()[0].caption, "Vud");
  EXPECT_TRUE(ui.Messages()[0].owned);
  EXPECT_EQ(TableText(), "w[0]=x\r\nw[1]=A[1]");
}

TEST_F(DiagVariablesTest, TestMarksOnlyTheBadLine) {
  // Only the first bad line gets the marker: in the second case w[2] follows a bad w[1] and stays
  // unmarked. Marking also rewrites lone \n or \r breaks as \r\n, and a trailing break survives.
  const struct {
    const char* text;
    const char* marked;
    const char* error;
  } cases[] = {
      {"w[0]=x\r\n\r\nw[1]=x\r\nw[2]=SIN(\r\nw[3]=1", "w[0]=x\r\n\r\nw[1]=x\r\n>>>>> w[2]=SIN(\r\nw[3]=1",
       "Could not parse"},
      {"w[1]=x\nw[2]=x", ">>>>> w[1]=x\r\nw[2]=x", "bad index invariable: expected: 0"},
      {"w[0]=x\rw[1]xyz\r\n", "w[0]=x\r\n>>>>> w[1]xyz\r\n", "Could not find '='"},
  };
  for (const auto& c : cases) {
    // Drops the previous case's records, so that exactly one message can be expected below.
    ui.ClearRecords();
    ui.AnswerDialog({DialogAction::Text(DiagVariables::kEditor, c.text),
                     DialogAction::Press(DiagVariables::kTestButton), DialogAction::Press(IDCANCEL)});
    Run();
    EXPECT_EQ(EditorTextAtEnd(), c.marked) << c.text;
    ASSERT_EQ(ui.Messages().size(), 1u) << ui.MessageLog();
    EXPECT_EQ(ui.Messages()[0].text, c.error);
    EXPECT_EQ(ui.Messages()[0].caption, "Alert");
    EXPECT_EQ(TableText(), "w[0]=x\r\nw[1]=A[1]") << "Test never touches the edited table";
  }
}

TEST_F(DiagVariablesTest, OkLoadsTheEditedText) {
  ui.AnswerDialogOk({DialogAction::Text(DiagVariables::kEditor, "w[0] = A[0]*x\r\nw[1]=w[0]^2")});
  EXPECT_EQ(Run(), IDOK);
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
  // The space before '=' is dropped, the one after it stays in the expression.
  EXPECT_EQ(TableText(), "w[0]= A[0]*x\r\nw[1]=w[0]^2");
}

TEST_F(DiagVariablesTest, OkWithErrorsAsksWhetherToGoOnEditing) {
  // Yes: the dialog stays open with its text; the user then cancels.
  ui.AnswerMessage(IDYES);
  ui.AnswerDialog({DialogAction::Text(DiagVariables::kEditor, "w[0]=3\r\nw[2]=x"), DialogAction::Press(IDOK),
                   DialogAction::Press(IDCANCEL)});
  EXPECT_EQ(Run(), IDCANCEL);
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, "There are errors in the equations. Do you want to continue to edit?");
  EXPECT_EQ(ui.Messages()[0].caption, "Please confirm");
  EXPECT_EQ(ui.Messages()[0].buttons, platform::Buttons::YesNo);
  EXPECT_EQ(ui.Messages()[0].icon, platform::Icon::Question);
  EXPECT_EQ(EditorTextAtEnd(), "w[0]=3\r\nw[2]=x");
  // The valid first line, w[0]=3, has not reached the table either.
  EXPECT_EQ(TableText(), "w[0]=x\r\nw[1]=A[1]");

  // No: the table keeps the variables up to the bad line.
  ui.AnswerMessage(IDNO);
  ui.AnswerDialogOk({DialogAction::Text(DiagVariables::kEditor, "w[0]=3\r\nw[2]=x")});
  EXPECT_EQ(Run(), IDOK);
  // The old w[1] is gone too: loading replaces the table and does not merge into it.
  EXPECT_EQ(TableText(), "w[0]=3");
}

TEST_F(DiagVariablesTest, TooManyLinesLeaveTheTableAsItWas) {
  std::string text;
  // The <= makes one line too many: indexes 0 to 500 are 501 variables against a limit of 500.
  for (int i = 0; i <= UserVariables::kMaxVariables; ++i) text += "w[" + std::to_string(i) + "]=x\r\n";
  ui.AnswerMessage(IDNO);
  ui.AnswerDialog({DialogAction::Text(DiagVariables::kEditor, text), DialogAction::Press(DiagVariables::kTestButton),
                   DialogAction::Press(IDOK)});
  EXPECT_EQ(Run(), IDOK);
  // One message comes from the Test button and one from OK.
  ASSERT_EQ(ui.Messages().size(), 2u) << ui.MessageLog();
  EXPECT_EQ(ui.Messages()[0].text, "Too many variables: at most 500 are allowed");
  // Unlike a bad line, too many lines keep nothing of the new text, even after No.
  EXPECT_EQ(TableText(), "w[0]=x\r\nw[1]=A[1]");
}

TEST_F(DiagVariablesTest, EmptyEditor) {
  ui.AnswerDialogOk({DialogAction::Text(DiagVariables::kEditor, "")});
  EXPECT_EQ(Run(), IDOK);
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, "empty");
  // OK on an empty editor clears the table after the notice.
  EXPECT_EQ(table.GetCount(), 0);
}

TEST(EditorLines, SplitAndJoin) {
  // A \r\n pair is one break, and a final break yields a last empty line, so two breaks alone give
  // three empty lines. Empty text gives no lines at all.
  const struct {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\nb\rc\r\n", {"a", "b", "c", ""}},
      {"\r\n\r\n", {"", "", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitEditorText(c.text), c.lines) << c.text;
  EXPECT_EQ(JoinEditorLines({"a", "", "b"}), "a\r\n\r\nb");
  // An overlong line is cut to the limit.
  EXPECT_EQ(SplitEditorText(std::string(12000, 'x'))[0].size(), kMaxEditorLineLength);
}
