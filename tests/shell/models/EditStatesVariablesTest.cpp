// The model window's Variables, Functions, Edit and Initial Probabilities
// commands, the model text window and the parameter dialogs, driven with
// scripted answers.
#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "shell/models/ModelWindowDialogs.h"
#include "platform/scripted/ScriptedWindows.h"

namespace {

using editortest::EditorTest;
using platform::DialogAction;
namespace cmd = model_window_command;

// Each test queues its dialog, message and menu answers first, then sends a command to the view,
// which uses them up in the order its prompts appear. The results are read back from the model,
// from the view's remembered index or voltage, and from the recorded dialogs and messages. Queue
// order therefore has to match prompt order: an index answer goes before the text answer that
// follows it. The text window tests build on the same helpers, while the parameter dialog tests
// need only the base fixture and do their checks inside the dialog callback.
class VariablesTest : public EditorTest {
 protected:
  // Answers the next index prompt with `answer` and keeps what it proposed.
  void AnswerIndex(const std::string& answer, std::string* proposed = nullptr) {
    // The callback runs only when the prompt opens, so a string passed as `proposed` must outlive
    // the command that follows. The proposal is read before the answer overwrites the field.
    ui.AnswerDialogWith([answer, proposed](platform::Dialog& d) {
      if (proposed) *proposed = d.GetDlgItemText(IODiag::kValueId);
      d.SetDlgItemText(IODiag::kValueId, answer);
      d.Click(platform::IDOK);
    });
  }
  std::vector<std::string> Variables() const {
    std::vector<std::string> texts(static_cast<std::size_t>(model.NVariables()));
    for (int i = 0; i < model.NVariables(); ++i) model.GetVariable(i, texts[static_cast<std::size_t>(i)]);
    return texts;
  }
};

TEST_F(VariablesTest, EditAsksForAnIndexInRange) {
  model.AddVariable("x");
  model.AddVariable("x*2");
  std::string proposed;
  // With two variables the valid indices are 0 and 1. Answering 7 ends the command after the index
  // prompt, so no text prompt follows and the remembered index stays 0.
  AnswerIndex("7", &proposed);
  view.OnCommand(cmd::kEditVariable);
  EXPECT_EQ(proposed, "0");
  EXPECT_EQ(ui.Dialogs().size(), 1u) << "an index outside: nothing more";
  EXPECT_EQ(view.lastVariable, 0);

  AnswerIndex("1");
  AnswerTexts({"x*3"});
  view.OnCommand(cmd::kEditVariable);
  EXPECT_EQ(Prompts().back(), "wariable w[1]");
  EXPECT_EQ(ui.Dialogs().back().finalStates.at(IODiag::kValueId).text, "x*3");
  EXPECT_EQ(Variables(), (std::vector<std::string>{"x", "x*3"}));
  EXPECT_EQ(view.lastVariable, 1);

  // A negative index is turned away like one that is too large, and the index remembered from the
  // last successful edit survives.
  AnswerIndex("-1");
  view.OnCommand(cmd::kEditVariable);
  EXPECT_EQ(view.lastVariable, 1);
  // Shows that no prompt opened without an answer queued for it, so the rejected indices did not
  // lead to a further dialog.
  EXPECT_EQ(ui.UnscriptedCount(), 0);
}

TEST_F(VariablesTest, RemovingAVariableMakesItTheNextProposal) {
  for (const char* v : {"x", "x+1", "x+2", "x+3", "x+4"}) model.AddVariable(v);
  AnswerIndex("3");
  ui.AnswerMessage(platform::IDYES);
  view.OnCommand(cmd::kRemoveVariable);
  EXPECT_EQ(Variables(), (std::vector<std::string>{"x", "x+1", "x+2", "x+4"}));
  EXPECT_EQ(Messages(), std::vector<std::string>{"Are you sure to delete variable?"});
  std::string proposed;
  // Index 9 is out of range on purpose: the edit command is used here only to read its proposal
  // and must change nothing. Removing index 3 of five leaves indices 0 to 3, so 3 is still valid
  // and is proposed again.
  AnswerIndex("9", &proposed);
  view.OnCommand(cmd::kEditVariable);
  EXPECT_EQ(proposed, "3");
  // With fewer left, the proposal is the last index.
  AnswerIndex("3");
  ui.AnswerMessage(platform::IDYES);
  view.OnCommand(cmd::kRemoveVariable);
  // Removing index 3 of four leaves 0 to 2, so the remembered 3 is lowered to 2.
  AnswerIndex("9", &proposed);
  view.OnCommand(cmd::kEditVariable);
  EXPECT_EQ(proposed, "2");
}

TEST_F(VariablesTest, AVariableInUseStays) {
  model.AddVariable("x");
  // This text refers to w[0], which is what blocks the removal of variable 0 below even though the
  // question is answered with yes.
  model.AddVariable("w[0]*2");
  AnswerIndex("0");
  ui.AnswerMessage(platform::IDYES);
  view.OnCommand(cmd::kRemoveVariable);
  EXPECT_EQ(model.NVariables(), 2);
  EXPECT_EQ(Messages().back(), "Cannot remove. Variable is probably used!!");
  EXPECT_EQ(ui.Messages().back().caption, "Sorry");
}

TEST_F(VariablesTest, AddInsertAndRemoveLast) {
  AnswerTexts({"x"});
  view.OnCommand(cmd::kAddVariable);
  // Insertion asks twice, first for the position and then for the text, so the index answer is
  // queued first. Inserting before 0 pushes the existing "x" to w[1].
  AnswerIndex("0");
  AnswerTexts({"x-1"});
  view.OnCommand(cmd::kInsertVariable);
  EXPECT_EQ(Variables(), (std::vector<std::string>{"x-1", "x"}));
  EXPECT_EQ(Prompts(), (std::vector<std::string>{"new variable w[0]", "insert variable before", "new variable w[0]"}));
  // Answering no must leave both variables in place; the same command with yes then drops only the
  // last one, "x".
  ui.AnswerMessage(platform::IDNO);
  view.OnCommand(cmd::kRemoveLastVariable);
  EXPECT_EQ(model.NVariables(), 2);
  ui.AnswerMessage(platform::IDYES);
  view.OnCommand(cmd::kRemoveLastVariable);
  EXPECT_EQ(Variables(), std::vector<std::string>{"x-1"});
  // A text that does not parse is refused.
  ui.ClearRecords();
  AnswerTexts({"x+("});
  view.OnCommand(cmd::kAddVariable);
  EXPECT_EQ(model.NVariables(), 1);
  EXPECT_EQ(Messages().back(), "Failed");
}

TEST_F(VariablesTest, ShowValueEvaluatesAtTheVoltage) {
  AddState(0.2, 0.5);
  AddState(0.8, 0.5);
  model.SetRate(0, 1, "1", 0, 1);
  model.SetRate(1, 0, "1", 0, 1);
  model.AddVariable("x*2");
  // The variable is x*2 and x is the voltage, so -35 gives -70, shown as the text of a message
  // box.
  ui.AnswerDialogOk({DialogAction::Text(DiagShowVariable::kIndexId, "0"),
                     DialogAction::Text(DiagShowVariable::kVoltageId, "-35")});
  view.OnCommand(cmd::kShowVariable);
  ASSERT_EQ(ui.Dialogs()[0].caption, "Variable to show");
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, "-70");
  EXPECT_EQ(ui.Messages()[0].caption, "value");
  EXPECT_EQ(view.lastVoltage, -35.0);

  // A negative index only keeps the voltage; an index beyond is an error.
  ui.AnswerDialogOk({DialogAction::Text(DiagShowVariable::kIndexId, "-1"),
                     DialogAction::Text(DiagShowVariable::kVoltageId, "12")});
  view.OnCommand(cmd::kShowVariable);
  // The count is still 1 from the first evaluation, so index -1 produced no message, yet the
  // voltage of 12 was stored.
  EXPECT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(view.lastVoltage, 12.0);
  EXPECT_EQ(view.lastVariable, 0);
  // Only index 0 exists, so 4 is beyond the end. The voltage field is left as the dialog filled
  // it.
  ui.AnswerDialogOk({DialogAction::Text(DiagShowVariable::kIndexId, "4")});
  view.OnCommand(cmd::kShowVariable);
  EXPECT_EQ(Messages().back(), "Error");
}

TEST_F(VariablesTest, FunctionsAndTheGatingCurrentFunction) {
  // Two texts are queued at once because each of the two add commands takes one.
  AnswerTexts({"x^2", "x+1"});
  view.OnCommand(cmd::kAddFunction);
  view.OnCommand(cmd::kAddFunction);
  AnswerIndex("1");
  AnswerTexts({"x+2"});
  view.OnCommand(cmd::kEditFunction);
  std::string text;
  model.GetFunction(1, text);
  EXPECT_EQ(text, "x+2");
  EXPECT_EQ(view.lastFunction, 1);
  AnswerTexts({"AUTO"});
  view.OnCommand(cmd::kSpecialCurrentFunction);
  // The index prompt "function to edit" is listed too, since it uses the same dialog resource as
  // the text prompts.
  EXPECT_EQ(Prompts(), (std::vector<std::string>{"new function func[0]", "new function func[1]", "function to edit",
                                                 "function f[1]", "transporter/gating current function "}));
  ui.AnswerMessage(platform::IDYES);
  view.OnCommand(cmd::kRemoveLastFunction);
  EXPECT_EQ(model.NFunctions(), 1);
  EXPECT_NE(Paint().HasText("FUNC[0]= x^2"), false);
}

// ---------------------------------------------------------------- text window

class TextWindowTest : public VariablesTest {
 protected:
  // The edit control exists even while hidden, so tests can ask for it before the window is
  // opened. The pointer is dereferenced without a check, so a missing control would break the test
  // here.
  platform::ScriptedEdit& Edit() { return *ui.Screen().Find<platform::ScriptedEdit>(view, 9999); }
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    for (int i = 0; i < Edit().GetLineCount(); ++i) lines.push_back(Edit().GetLine(i));
    return lines;
  }
  // The text window's own menu (198), as the user's right click on it.
  void Choose(int id) {
    // The menu answer must be queued before the click, because the menu opens and is answered
    // during the click.
    ui.AnswerMenu(id);
    Edit().UserRightClick({10, 10});
  }
};

TEST_F(TextWindowTest, TheModelAsTextOverTheWholeView) {
  model.AddFunction("x^2");
  EXPECT_FALSE(Edit().IsVisible());
  view.OnCommand(cmd::kEditModelText);
  EXPECT_TRUE(Edit().IsVisible());
  EXPECT_EQ(Edit().GetRect(), (platform::Rect{0, 0, editortest::kWidth, editortest::kHeight}));
  std::string expected;
  // Every line ends with \r\n, the last one included, so the expected text has a trailing line
  // break.
  for (const std::string& line : model.ToText()) expected += line + "\r\n";
  EXPECT_EQ(Edit().GetText(), expected);
  EXPECT_FALSE(view.ChannelCurrentBox()->IsVisible());
  EXPECT_FALSE(view.GatingCurrentBox()->IsVisible());

  // Opening it again keeps what was typed.
  Edit().SetSel(0, 0);
  Edit().UserType("' typed\r\n");
  view.OnCommand(cmd::kEditModelText);
  EXPECT_EQ(Edit().GetLine(0), "' typed");

  // Close AND DISCARD: hidden again, the model as it was.
  Choose(32893);
  EXPECT_FALSE(Edit().IsVisible());
  EXPECT_TRUE(view.ChannelCurrentBox()->IsVisible());
  EXPECT_EQ(model.NFunctions(), 1);
}

TEST_F(TextWindowTest, ABadLineIsMarkedAndTheModelStays) {
  model.AddFunction("x^2");
  model.AddFunction("x+1");
  AddState(0.2, 0.5);
  const std::vector<std::string> before = model.ToText();
  view.OnCommand(cmd::kEditModelText);
  // The offsets below count from this exact line, so the test stops here if the layout of the
  // model text differs.
  ASSERT_EQ(Edit().GetLine(3), "FUNC[1]=x+1");
  const int start = Edit().LineIndex(3);
  // In "FUNC[1]=x+1" the final 1 is character 10, so the range 10 to 11 covers just that digit.
  Edit().SetSel(start + 10, start + 11);
  Edit().ReplaceSel("(");  // FUNC[1]=x+( does not parse
  const std::vector<std::string> typed = Lines();

  Choose(32892);  // Parse
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].caption, "Parse result");
  EXPECT_EQ(model.ToText(), before);
  std::vector<std::string> marked = typed;
  marked[3] = ">>>>>>>>>FUNC[1]=x+(";
  EXPECT_EQ(Lines(), marked);
  int selStart = 0, selEnd = 0;
  // The nine marker characters are inserted at the start of the bad line and left selected, from
  // start to start + 9. Text above the line is untouched, so the start offset taken before parsing
  // still holds.
  Edit().GetSel(selStart, selEnd);
  EXPECT_EQ(selStart, start);
  EXPECT_EQ(selEnd, start + 9);
  EXPECT_TRUE(Edit().IsVisible());
  // One undo takes out the marker but keeps the user's faulty edit, so the typing is not lost.
  Choose(32888);  // Undo
  EXPECT_EQ(Lines(), typed);
}

// States made and edited through the editor's prompts: a label that the
// model text cannot carry is refused with the label named (a new state
// asks for its label again), and the text window's text of the model
// parses back into the same model.
TEST_F(TextWindowTest, LabelsTypedInTheEditorReadBackFromTheText) {
  Paint();
  // The first two labels are refused and asked for again; the third is accepted, and the remaining
  // answers are current, sigma and initial probability function.
  AnswerTexts({"a;b", "", "closed #1 = x", "0", "0.1", "1"});
  view.OnLButtonDblClk(200, 300, 0);
  Paint();
  // This label has outer spaces and contains the section word "RATES:", so it checks that neither
  // is trimmed or taken for structure when the text is parsed back.
  AnswerTexts({" open: RATES: ", "-2", "0.2", "0"});
  view.OnLButtonDblClk(600, 300, 0);
  ASSERT_EQ(model.NStates(), 2);
  EXPECT_EQ(Prompts(), (std::vector<std::string>{"label", "label", "label", "current (pA)", "sigma (pA)",
                                                 "Initial probability function", "label", "current (pA)",
                                                 "sigma (pA)", "Initial probability function"}));
  Paint();
  // Double-clicking the same point again edits the existing state. Here a refused label or current
  // is not asked for again: the old value stays and the next field follows. So only sigma changes,
  // to 0.3, and the cancel answers the fourth prompt.
  AnswerTexts({"", "5 'closed; slow", "0.3"});
  ui.AnswerDialogCancel();
  view.OnLButtonDblClk(200, 300, 0);
  EXPECT_EQ(Messages(),
            (std::vector<std::string>{
                "Creation of state failed: the state label \"a;b\" holds \";\", which separates a state's fields in "
                "the model text",
                "Creation of state failed: the state label \"\" is empty; a label needs at least one character",
                "failed changing label: the state label \"\" is empty; a label needs at least one character",
                "failed changing current"}));
  ModelState s;
  model.GetState(0, s);
  EXPECT_EQ(s.label, "closed #1 = x");
  EXPECT_EQ(s.current.Text(), "0");
  EXPECT_EQ(s.sigma.Text(), "0.3");
  model.GetState(1, s);
  EXPECT_EQ(s.label, " open: RATES: ");
  model.SetRate(0, 1, "10", 0, 1);
  model.SetRate(1, 0, "20", 0, 1);

  // Taken before the window opens, so that the model after parsing can be compared with the model
  // that produced the text.
  const std::vector<std::string> text = model.ToText();
  ui.ClearRecords();
  view.OnCommand(cmd::kEditModelText);
  Choose(32892);  // Parse
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, "Successfully parsed and copied into model");
  EXPECT_EQ(model.ToText(), text);
  EXPECT_TRUE(model.IsReady());
}

TEST_F(TextWindowTest, AGoodTextReplacesTheModel) {
  AddState(0.2, 0.5);
  view.OnCommand(cmd::kEditModelText);
  // The range 0 to -1 selects the whole text, so typing replaces the generated model text instead
  // of adding to it.
  Edit().SetSel(0, -1);
  Edit().UserType(
      "STATES:\r\n#0;closed; i=0; sigma =0; initprob =1; x = 0.2; y = 0.5\r\n"
      "#1;open; i=-1; sigma =0; initprob =0; x = 0.8; y = 0.5\r\nRATES:\r\nFROM 0 TO 1:10\r\nFROM 1 TO 0:20\r\n");
  Choose(32892);
  ASSERT_EQ(ui.Messages().size(), 1u) << ui.MessageLog();
  EXPECT_EQ(ui.Messages()[0].text, "Successfully parsed and copied into model");
  EXPECT_EQ(ui.Messages()[0].caption, "Parse result");
  EXPECT_EQ(model.NStates(), 2);
  EXPECT_TRUE(model.IsReady());
  EXPECT_TRUE(Edit().IsVisible()) << "the window stays open";

  // The same current typed in amperes: refused at its line, which is marked.
  ui.ClearRecords();
  const int start = Edit().LineIndex(2);
  const std::string line = Edit().GetLine(2);
  Edit().SetSel(start + 11, start + 13);  // "-1" after "#1;open; i="
  Edit().ReplaceSel("-1e-12");
  Choose(32892);
  ASSERT_EQ(ui.Messages().size(), 1u) << ui.MessageLog();
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test; the rest of the message is left open.
  EXPECT_EQ(ui.Messages()[0].text.rfind("The current of state 1 (open) is -1e-012 pA", 0), 0u) << ui.Messages()[0].text;
  // `line` was read before the edit. Its first 13 characters end with the old "-1", so substr(13)
  // is the unchanged remainder after the current.
  EXPECT_EQ(Edit().GetLine(2), ">>>>>>>>>#1;open; i=-1e-12" + line.substr(13));
  ModelState open;
  model.GetState(1, open);
  EXPECT_EQ(open.current.Text(), "-1") << "the model as it was";
}

// ---------------------------------------------------------------- dialogs

TEST_F(EditorTest, PastingFillsTheWholeParameterArray) {
  std::string clip;
  // Line i holds i + 0.5. The 40 lines reach past index 35, the last one checked in the dialog,
  // and the model must receive them all: A[39] becomes 39.5 while A[40] stays 0.
  for (int i = 0; i < 40; ++i) clip += std::to_string(i) + ".5\r\n";
  ui.SetClipboardText(clip);
  ui.AnswerDialogWith([](platform::Dialog& d) {
    d.Click(ADiag::kPasteButton);
    EXPECT_EQ(d.GetDlgItemText(ADiag::ValueId(35)), "35.5");
    d.Click(platform::IDOK);
  });
  view.OnCommand(cmd::kEditArray);
  ASSERT_EQ(ui.Dialogs()[0].resourceId, ADiag::kResourceId);
  EXPECT_EQ(ui.Dialogs()[0].caption, "Dialog");
  for (int i = 0; i < 40; ++i) EXPECT_EQ(model.A[static_cast<std::size_t>(i)], i + 0.5) << i;
  EXPECT_EQ(model.A[40], 0.0);
}

TEST_F(EditorTest, PastingTakesEveryLineAndStopsAtABlankOne) {
  // Nonzero starting values tell an overwritten entry from a skipped one: A[3] drops from 4 to 0
  // because of the line "x", while A[5] keeps its 9 because reading stopped at the blank line.
  model.A[2] = 3.0;
  model.A[3] = 4.0;
  model.A[5] = 9.0;
  model.fitFlags[1] = 1;
  ui.SetClipboardText("1.5\r\n2.5 pA\r\n7\r\nx\r\n5.5\r\n\r\n6.5\r\n");
  ui.AnswerDialogWith([](platform::Dialog& d) {
    // The box is cleared before pasting. Pasting ticks it again from the stored flag, so OK writes
    // back 1.
    d.CheckDlgButton(ADiag::FitId(1), false);
    d.Click(ADiag::kPasteButton);
    EXPECT_TRUE(d.IsDlgButtonChecked(ADiag::FitId(1))) << "pasting refills the boxes from the stored flags";
    d.Click(platform::IDOK);
  });
  view.OnCommand(cmd::kEditArray);
  EXPECT_EQ(model.A[0], 1.5);
  EXPECT_EQ(model.A[1], 2.5);
  EXPECT_EQ(model.A[2], 7.0) << "a one-character number";
  EXPECT_EQ(model.A[3], 0.0) << "a line without a number reads as 0";
  EXPECT_EQ(model.A[4], 5.5);
  EXPECT_EQ(model.A[5], 9.0) << "below the blank line";
  EXPECT_EQ(model.fitFlags[1], 1);
}

TEST_F(EditorTest, NothingToPasteAndCopyOfTheStoredValues) {
  model.A[0] = 0.125;
  model.A[1] = -3e-12;
  ui.SetClipboardText(" \t\r\n");
  ui.AnswerDialogWith([](platform::Dialog& d) {
    d.Click(ADiag::kPasteButton);
    // The typed 99 must not show up in the copied text, which starts with the stored 0.125:
    // copying reads the model, not the fields.
    d.SetDlgItemText(ADiag::ValueId(0), "99");
    d.Click(ADiag::kCopyButton);
    d.Click(platform::IDCANCEL);
  });
  view.OnCommand(cmd::kEditArray);
  EXPECT_EQ(Messages(), std::vector<std::string>{"NData = 0"});
  EXPECT_EQ(ui.Messages()[0].caption, "Alert");
  const std::string copied = *ui.GetClipboardText();
  // The first three lines take 8, 11 and 5 characters, 24 in all, counting the space and the \r\n
  // on each.
  EXPECT_EQ(copied.substr(0, 24), "0.125 \r\n-3.e-012 \r\n0. \r\n");
  EXPECT_EQ(std::count(copied.begin(), copied.end(), '\n'), 36);
  EXPECT_EQ(model.A[0], 0.125) << "cancelled";
}

TEST_F(EditorTest, InitialProbabilitiesLieBetweenZeroAndOne) {
  model.initialProbabilityValues[3] = 0.25;
  ui.AnswerDialogWith([](platform::Dialog& d) {
    EXPECT_EQ(d.GetDlgItemText(DiagInitProb::ValueId(3)), "0.25");
    d.SetDlgItemText(DiagInitProb::ValueId(3), "1.2");
    d.Click(platform::IDOK);
    // A refused OK leaves the dialog open, so the same callback can correct the value and confirm
    // again.
    EXPECT_FALSE(d.Ended()) << "refused";
    d.SetDlgItemText(DiagInitProb::ValueId(3), "0.75");
    d.CheckDlgButton(DiagInitProb::FitId(23), true);
    d.Click(platform::IDOK);
  });
  view.OnCommand(cmd::kEditInitialProbabilities);
  ASSERT_EQ(ui.Dialogs()[0].caption, "Initial probabilities");
  EXPECT_EQ(Messages(), std::vector<std::string>{"state 3: Please enter a number between 0 and 1."});
  EXPECT_EQ(model.initialProbabilityValues[3], 0.75) << "a model without states takes any sum";
  EXPECT_EQ(model.initialProbabilityFlags[23], 1);
  EXPECT_EQ(model.initialProbabilityValues[24], 0.01) << "beyond the dialog: the default";
}

// The probabilities of the model's states must sum to 1: two states at 1
// are refused, naming the states and the sum, and the dialog stays open.
TEST_F(EditorTest, InitialProbabilitiesOfTheStatesSumToOne) {
  AddState(0.2, 0.5, "C");
  AddState(0.8, 0.5, "O");
  ui.AnswerDialogWith([](platform::Dialog& d) {
    d.SetDlgItemText(DiagInitProb::ValueId(0), "1");
    d.SetDlgItemText(DiagInitProb::ValueId(1), "1");
    d.Click(platform::IDOK);
    EXPECT_FALSE(d.Ended()) << "refused";
    // The sum is now 1 + 1e-10, off by less than the tolerance of 1e-9. The values are stored as
    // typed, not rescaled to an exact sum.
    d.SetDlgItemText(DiagInitProb::ValueId(1), "1e-10");
    d.Click(platform::IDOK);
    EXPECT_TRUE(d.Ended()) << "within 1e-9 of 1";
  });
  view.OnCommand(cmd::kEditInitialProbabilities);
  EXPECT_EQ(Messages(), std::vector<std::string>{
                            "The initial probabilities of states 0 to 1 must sum to 1; they sum to 2 (1 + 1)."});
  EXPECT_EQ(model.initialProbabilityValues[0], 1.0);
  EXPECT_EQ(model.initialProbabilityValues[1], 1e-10);

  ui.ClearRecords();
  // This script presses OK once. The sum 0.5 + 0.25 is refused, and the dialog ends without
  // storing either value.
  ui.AnswerDialogOk({platform::DialogAction::Text(DiagInitProb::ValueId(0), "0.5"),
                     platform::DialogAction::Text(DiagInitProb::ValueId(1), "0.25")});
  view.OnCommand(cmd::kEditInitialProbabilities);
  EXPECT_EQ(Messages(), std::vector<std::string>{
                            "The initial probabilities of states 0 to 1 must sum to 1; they sum to 0.75 (0.5 + 0.25)."});
  EXPECT_EQ(model.initialProbabilityValues[0], 1.0) << "cancelled: unchanged";
}

}  // namespace
