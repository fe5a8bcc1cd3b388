/*
 * Runs the one-value prompts and the index range dialog with scripted answers in place of a user.
 * A test queues the answers before it opens the dialog, because the call returns only once the
 * dialog has ended. It then checks the result code, the caller's variable and the messages the
 * backend recorded. Records are cleared before a case that counts messages or dialogs, so that
 * earlier ones are not included.
 */
#include <gtest/gtest.h>

#include "platform/scripted/ScriptedBackend.h"
#include "shell/frame/IndexDiag.h"
#include "platform/InputQuery.h"

namespace {

using platform::DialogAction;

class InputDialogsTest : public ::testing::Test {
 protected:
  // The backend is declared before the guard that refers to it, so it is created first and
  // outlives the guard.
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard{ui};
};

// A number prompt takes only a whole number within its limits. Anything
// else is refused with a message that names the prompt, and the dialog stays
// open for the next try.
TEST_F(InputDialogsTest, NumberPromptsRefuseWhatIsNoNumberAndKeepTheDialogOpen) {
  struct Case {
    const char* typed;
    const char* message;  // nullptr: accepted
    int value;
  };
  // An integer prompt names its limits in the refusal even when the text is no number at all, so
  // "abc" and "99" get the same message. Blanks around a number are ignored: "  3 " gives 3.
  const std::vector<Case> ints = {
      {"12abc", "How many?: Please enter an integer between 1 and 4.", 0},
      {"", "How many?: Please enter an integer between 1 and 4.", 0},
      {"abc", "How many?: Please enter an integer between 1 and 4.", 0},
      {"99", "How many?: Please enter an integer between 1 and 4.", 0},
      {"0", "How many?: Please enter an integer between 1 and 4.", 0},
      {"  3 ", nullptr, 3},
  };
  for (const Case& c : ints) {
    ui.ClearRecords();
    ui.AnswerDialogOk({DialogAction::Text(IODiag::kValueId, c.typed)});
    // Starts at 2, which is within the limits but is not typed in any case, so both a kept and a
    // replaced value can be recognised.
    int n = 2;
    const int result = InputQuery().AskInt(n, "How many?", 1, 4);
    // After a refused OK the dialog is still open and the script has no further answer, so the
    // call ends as a cancel.
    EXPECT_EQ(result, c.message ? platform::IDCANCEL : platform::IDOK) << c.typed;
    EXPECT_EQ(n, c.message ? 2 : c.value) << "a refused answer leaves the value: " << c.typed;
    ASSERT_EQ(ui.Messages().size(), c.message ? 1u : 0u) << c.typed;
    if (c.message) EXPECT_EQ(ui.Messages()[0].text, c.message);
  }

  // 1e400 is too large for a double and is refused like text, as are infinity and nan. This prompt
  // has no limits to name in its message.
  const struct {
    const char* typed;
    const char* message;
  } reals[] = {
      {"abc", "scale factor: Please enter a number."},
      {"1.5x", "scale factor: Please enter a number."},
      {"1e400", "scale factor: Please enter a number."},
      {"-inf", "scale factor: Please enter a number."},
      {"nan", "scale factor: Please enter a number."},
      {"", "scale factor: Please enter a number."},
  };
  for (const auto& c : reals) {
    ui.ClearRecords();
    ui.AnswerDialogOk({DialogAction::Text(IODiag::kValueId, c.typed)});
    double d = 2.5;
    EXPECT_EQ(InputQuery().AskDouble(d, "scale factor"), platform::IDCANCEL) << c.typed;
    EXPECT_EQ(d, 2.5);
    ASSERT_EQ(ui.Messages().size(), 1u) << c.typed;
    EXPECT_EQ(ui.Messages()[0].text, c.message);
  }

  // A positive number: 0 and -1 are refused, then 0.25 is taken in the same dialog.
  ui.ClearRecords();
  ui.AnswerDialog({DialogAction::Text(IODiag::kValueId, "0"), DialogAction::Press(platform::IDOK),
                   DialogAction::Text(IODiag::kValueId, "-1"), DialogAction::Press(platform::IDOK),
                   DialogAction::Text(IODiag::kValueId, "0.25"), DialogAction::Press(platform::IDOK)});
  double width = 1.0;
  EXPECT_EQ(InputQuery().AskPositive(width, "bin width in ms"), platform::IDOK);
  EXPECT_EQ(width, 0.25);
  // One message for 0 and one for -1; the accepted 0.25 adds none.
  EXPECT_EQ(ui.Messages().size(), 2u);
  EXPECT_EQ(ui.Messages()[0].text, "bin width in ms: Please enter a number greater than 0.");
  EXPECT_EQ(ui.Dialogs().size(), 1u) << "one dialog, kept open";

  const platform::ShownDialog& shown = ui.Dialogs().back();
  EXPECT_EQ(shown.resourceId, IODiag::kResourceId);
  EXPECT_EQ(shown.caption, "General Input");
  EXPECT_EQ(shown.finalStates.at(IODiag::kPromptId).text, "bin width in ms");
  // The prompt is placed in a control of its own that is disabled, so the user can read it but not
  // edit it.
  EXPECT_FALSE(shown.finalStates.at(IODiag::kPromptId).enabled);

  // A text prompt takes anything.
  std::string name = "old";
  ui.AnswerDialogOk({DialogAction::Text(IODiag::kValueId, "abc")});
  EXPECT_EQ(InputQuery().AskString(name, "Name"), platform::IDOK);
  EXPECT_EQ(name, "abc");
}

TEST_F(InputDialogsTest, CancelKeepsTheValueAsShown) {
  double d = 0.1234567890123;
  ui.AnswerDialogCancel();
  EXPECT_EQ(InputQuery().AskDouble(d, "x"), platform::IDCANCEL);
  // Cancelling a real number still writes back the value as the dialog showed it, with nine
  // decimals here, so the caller's later digits are lost. Callers that need the exact value after
  // a cancel must keep their own copy.
  EXPECT_EQ(d, 0.123456789);

  std::string text = "keep me";
  // Types first and cancels afterwards, to show that a changed text is dropped and not only an
  // untouched one.
  ui.AnswerDialogWith([](platform::Dialog& dialog) {
    dialog.SetDlgItemText(IODiag::kValueId, "typed");
    dialog.Click(platform::IDCANCEL);
  });
  EXPECT_EQ(InputQuery().AskString(text, "Name"), platform::IDCANCEL);
  EXPECT_EQ(text, "keep me");

  long l = 40;
  ui.AnswerDialogOk({DialogAction::Text(IODiag::kValueId, "41")});
  EXPECT_EQ(InputQuery().AskLong(l, "n"), platform::IDOK);
  EXPECT_EQ(l, 41);
}

TEST_F(InputDialogsTest, ValueFieldHasTheFocus) {
  IODiag dialog;
  // By Windows convention, false from the init handler means that it has set the focus itself and
  // the system must not move it to the first control.
  EXPECT_FALSE(dialog.OnInitDialog());
  EXPECT_EQ(dialog.FocusedControl(), IODiag::kValueId);
}

TEST_F(InputDialogsTest, IndexDiagRefusesValuesOutsideItsBounds) {
  // The bounds are inclusive, so 1 to 10 and a range of a single index are both taken. Each
  // refused case has only one bad index, which leaves no doubt about the field the message must
  // name.
  struct Case {
    const char* first;
    const char* last;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"0", "5", false}, {"11", "5", false}, {"3", "0", false}, {"3", "11", false}, {"1", "10", true}, {"4", "4", true},
  };
  for (const Case& c : cases) {
    ui.ClearRecords();
    ui.AnswerDialogOk({DialogAction::Text(IndexDiag::kFirstId, c.first), DialogAction::Text(IndexDiag::kLastId, c.last)});
    IndexDiag dialog;
    dialog.minimum = 1;
    dialog.maximum = 10;
    // Both indexes start at 2, which no case types, so the accepted values must have come from the
    // dialog.
    dialog.first = dialog.last = 2;
    const int result = dialog.DoModal();
    EXPECT_EQ(result == platform::IDOK, c.accepted) << c.first << ".." << c.last;
    if (c.accepted) {
      EXPECT_EQ(dialog.first, std::stoi(c.first));
      EXPECT_EQ(dialog.last, std::stoi(c.last));
    } else {
      ASSERT_EQ(ui.Messages().size(), 1u);
      // Works out which label to expect: 11 and 5 blame "From index", while 3 and 0 have a good
      // first value and blame "to index".
      const bool firstBad = std::stoi(c.first) < 1 || std::stoi(c.first) > 10;
      EXPECT_EQ(ui.Messages()[0].text,
                std::string(firstBad ? "From index" : "to index") + ": Please enter an integer between 1 and 10.");
    }
  }
}

}  // namespace
