#include <gtest/gtest.h>

#include "platform/scripted/ScriptedBackend.h"
#include "shell/frame/IndexDiag.h"
#include "platform/InputQuery.h"

namespace {

using platform::DialogAction;

class InputDialogsTest : public ::testing::Test {
 protected:
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard{ui};
};

TEST_F(InputDialogsTest, AskIntReadsTheLeadingNumber) {
  struct Case {
    const char* typed;
    int value;
  };
  for (const Case& c : std::vector<Case>{{"12abc", 12}, {"", 0}, {"  -7", -7}, {"x", 0}}) {
    ui.AnswerDialogOk({DialogAction::Text(IODiag::kValueId, c.typed)});
    int n = 5;
    EXPECT_EQ(InputQuery().AskInt(n, "How many?"), platform::IDOK);
    EXPECT_EQ(n, c.value) << c.typed;
  }
  const platform::ShownDialog& shown = ui.Dialogs().back();
  EXPECT_EQ(shown.resourceId, IODiag::kResourceId);
  EXPECT_EQ(shown.caption, "General Input");
  EXPECT_EQ(shown.finalStates.at(IODiag::kPromptId).text, "How many?");
  EXPECT_FALSE(shown.finalStates.at(IODiag::kPromptId).enabled);
}

TEST_F(InputDialogsTest, CancelKeepsTheValueAsShown) {
  double d = 0.1234567890123;
  ui.AnswerDialogCancel();
  EXPECT_EQ(InputQuery().AskDouble(d, "x"), platform::IDCANCEL);
  EXPECT_EQ(d, 0.123456789);

  std::string text = "keep me";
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
  EXPECT_FALSE(dialog.OnInitDialog());
  EXPECT_EQ(dialog.FocusedControl(), IODiag::kValueId);
}

TEST_F(InputDialogsTest, IndexDiagRefusesValuesOutsideItsBounds) {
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
    dialog.first = dialog.last = 2;
    const int result = dialog.DoModal();
    EXPECT_EQ(result == platform::IDOK, c.accepted) << c.first << ".." << c.last;
    if (c.accepted) {
      EXPECT_EQ(dialog.first, std::stoi(c.first));
      EXPECT_EQ(dialog.last, std::stoi(c.last));
    } else {
      ASSERT_EQ(ui.Messages().size(), 1u);
      EXPECT_EQ(ui.Messages()[0].text, "Please enter an integer between 1 and 10.");
    }
  }
}

}  // namespace
