// The model window's Variables, Functions, Edit and Initial Probabilities
// commands, and the model text window.
#include <algorithm>

#include "shell/models/EditStates.h"
#include "shell/models/ModelWindowDialogs.h"
#include "models/model/Model.h"
#include "platform/Backend.h"
#include "platform/InputQuery.h"
#include "platform/MessageBoxes.h"
#include "platform/WaitCursor.h"

namespace {

bool Confirmed(const std::string& question) { return AskYesNo(question, "Please confirm") == platform::IDYES; }

// A line of the text window is read up to this many characters.
constexpr std::size_t kMaxLine = 9999;
constexpr const char* kBadLineMark = ">>>>>>>>>";

// Asks for a new expression; false on Cancel.
bool AskText(std::string& text, const std::string& prompt) {
  InputQuery query;
  return query.AskString(text, prompt) == platform::IDOK;
}

}  // namespace

// Offers the last index used, brought into range: with last = 7 and count = 5 it offers 4. A typed
// number out of range returns false without a message, just like Cancel, and with count = 0 no
// answer is accepted. last itself is not changed; callers store the index when they accept it.
bool EditStates::AskIndex(int& last, int count, const std::string& prompt, int& index) {
  index = last;
  if (index >= count) index = count - 1;
  if (index < 0) index = 0;
  InputQuery query;
  if (query.AskInt(index, prompt) != platform::IDOK) return false;
  return index >= 0 && index < count;
}

// ---------------------------------------------------------------- variables

void EditStates::OnAddVariable() {
  std::string text;
  // The count is also the index the new variable will get, since it goes at the end.
  if (!AskText(text, "new variable w[" + std::to_string(model_.NVariables()) + "]")) return;
  if (!model_.AddVariable(text)) Sorry("Failed");
  Repaint();
}

void EditStates::OnEditVariable() {
  const int n = model_.NVariables();
  int i = 0;
  if (n == 0 || !AskIndex(lastVariable, n, "variable to edit", i)) return;
  // Remembered before the text is asked for, so the next command offers this variable even after
  // Cancel.
  lastVariable = i;
  std::string text;
  if (!model_.GetVariable(i, text)) {
    Sorry("failed");
    // After a failed read the prompt still comes, with an empty text instead of a stale one.
    text.clear();
  }
  if (!AskText(text, "wariable w[" + std::to_string(i) + "]")) return;
  if (!model_.ChangeVariable(i, text)) Sorry("Failed");
  Repaint();
}

void EditStates::OnRemoveLastVariable() {
  if (model_.NVariables() == 0 || !Confirmed("Are you sure to remove last variable?")) return;
  model_.RemoveLastVariable();
  Repaint();
}

void EditStates::OnRemoveVariable() {
  const int n = model_.NVariables();
  int i = 0;
  if (n == 0 || !AskIndex(lastVariable, n, "variable to remove", i)) return;
  if (!Confirmed("Are you sure to delete variable?")) return;
  // After a removal this index may lie past the end; AskIndex brings it back into range next time.
  lastVariable = i;
  if (model_.RemoveVariable(i)) Repaint();
  else Sorry("Cannot remove. Variable is probably used!!");
}

// The index must name an existing variable to insert before, so a variable for the end goes
// through OnAddVariable. The same holds for an empty list, where AskIndex accepts nothing.
void EditStates::OnInsertVariable() {
  int i = 0;
  if (!AskIndex(lastVariable, model_.NVariables(), "insert variable before", i)) return;
  lastVariable = i;
  std::string text;
  if (!AskText(text, "new variable w[" + std::to_string(i) + "]")) return;
  if (!model_.InsertVariable(text, i)) Sorry("Failed");
  Repaint();
}

// Keeps its own lastVoltage, apart from the voltage of the slider and the diagram. The voltage is
// remembered on OK even when the index is negative and nothing is shown.
void EditStates::OnShowVariableValue() {
  DiagShowVariable dialog;
  dialog.index = lastVariable;
  dialog.voltage = lastVoltage;
  if (dialog.DoModal() != platform::IDOK) return;
  lastVoltage = dialog.voltage;
  if (dialog.index < 0) return;
  lastVariable = dialog.index;
  if (!model_.IsReady()) {
    Sorry("Model not ready");
    return;
  }
  // The voltage has to be set before the value is read, since the value is wanted at that voltage.
  // Only negative indices are caught above; for others a false from GetVariableValue leads to the
  // error message.
  model_.SetVoltage(dialog.voltage, true);
  double value = 0.0;
  if (model_.GetVariableValue(dialog.index, value)) MessageBoxDouble(value, "value");
  else Sorry("Error");
}

// ---------------------------------------------------------------- functions

void EditStates::OnAddFunction() {
  std::string text;
  if (!AskText(text, "new function func[" + std::to_string(model_.NFunctions()) + "]")) return;
  if (!model_.AddFunction(text)) Sorry("Failed");
  Repaint();
}

void EditStates::OnRemoveLastFunction() {
  if (model_.NFunctions() == 0 || !Confirmed("Are you sure to remove last function?")) return;
  model_.RemoveLastFunction();
  Repaint();
}

// Works like OnEditVariable, but with lastFunction, so each list remembers its own index.
void EditStates::OnEditFunction() {
  const int n = model_.NFunctions();
  int i = 0;
  if (n == 0 || !AskIndex(lastFunction, n, "function to edit", i)) return;
  lastFunction = i;
  std::string text;
  if (!model_.GetFunction(i, text)) {
    Sorry("failed");
    text.clear();
  }
  if (!AskText(text, "function f[" + std::to_string(i) + "]")) return;
  if (!model_.ChangeFunction(i, text)) Sorry("Failed");
  Repaint();
}

void EditStates::OnSpecialCurrentFunction() {
  std::string text;
  model_.GetGatingCurrentFunction(text);
  if (!AskText(text, "transporter/gating current function ")) return;
  if (!model_.SetGatingCurrentFunction(text)) Sorry("Failed");
  Repaint();
}

// ---------------------------------------------------------------- dialogs

void EditStates::OnEditParameters() {
  // The dialog works on copies of the values and flags, and only OK writes both back, so Cancel
  // leaves the model as it was.
  ADiag dialog;
  dialog.values = model_.A;
  dialog.fitFlags = model_.fitFlags;
  if (dialog.DoModal() != platform::IDOK) return;
  model_.A = dialog.values;
  model_.fitFlags = dialog.fitFlags;
}

void EditStates::OnEditInitialProbabilities() {
  DiagInitProb dialog;
  dialog.probabilities = model_.initialProbabilityValues;
  dialog.fitFlags = model_.initialProbabilityFlags;
  // The dialog is given the number of states along with the copies; as with the parameters, only
  // OK changes the model.
  dialog.states = model_.NStates();
  if (dialog.DoModal() != platform::IDOK) return;
  model_.initialProbabilityValues = dialog.probabilities;
  model_.initialProbabilityFlags = dialog.fitFlags;
}

// ---------------------------------------------------------------- text window

void EditStates::ShowCheckBoxes(bool visible) {
  // The boxes are hidden while the text window covers the view. They may not have been created
  // yet, hence the tests.
  if (channelBox_) channelBox_->Show(visible);
  if (gatingBox_) gatingBox_->Show(visible);
}

// The text is made afresh from the model at each opening. If the window is already visible nothing
// happens, so text being typed is not overwritten. MarkKept has to follow SetText, so that it
// applies to the new text.
void EditStates::ShowTextWindow() {
  if (!textWindow_ || textWindow_->IsVisible()) return;
  std::string text;
  for (const std::string& line : model_.ToText()) text += line + "\r\n";
  textWindow_->Control().SetText(text);
  ShowCheckBoxes(false);
  textWindow_->ShowFullSize();
  textWindow_->MarkKept();
  textWindow_->Control().SetFocus();
}

// Hides the window without parsing, so text not yet parsed does not reach the model, and the next
// opening replaces it with the model's own text.
void EditStates::CloseTextWindow() {
  if (!textWindow_ || !textWindow_->IsVisible()) return;
  textWindow_->Hide();
  ShowCheckBoxes(true);
}

// Reads the window line by line and gives the lines to the model. On success the window stays open
// and its text is marked as kept; on failure the message is shown and the bad line marked.
void EditStates::ParseTextWindow() {
  platform::WaitCursor wait;
  if (!textWindow_ || !textWindow_->IsVisible()) return;
  platform::EditControl& edit = textWindow_->Control();
  const int n = edit.GetLineCount();
  if (n == 0) {
    AlertBox("empty");
    return;
  }
  std::vector<std::string> lines;
  for (int i = 0; i < n; ++i) lines.push_back(edit.GetLine(i).substr(0, kMaxLine));
  int badLine = -1;
  std::string message;
  if (model_.ParseText(lines, badLine, message)) {
    textWindow_->MarkKept();
    Repaint();
    MessageBoxText("Successfully parsed and copied into model", "Parse result");
    // Typing goes on in the text, not in the diagram behind it.
    edit.SetFocus();
    return;
  }
  MessageBoxText(message, "Parse result");
  // A fault that belongs to no line of the window ends with the message alone.
  if (badLine < 0 || badLine >= n) return;
  // The bad line marked in place, undoably, with the marker selected.
  const std::string line = edit.GetLine(badLine);
  const int start = edit.LineIndex(badLine);
  // A line of 12 characters starting at 40 is selected from 40 to 52 and replaced by marker plus
  // line. The line was read again in full, so text beyond kMaxLine is not lost by the replacement.
  edit.SetSel(start, start + static_cast<int>(line.size()));
  edit.ReplaceSel(kBadLineMark + line);
  // With only the marker selected, one keystroke removes it and leaves the line ready to correct.
  edit.SetSel(start, start + static_cast<int>(std::char_traits<char>::length(kBadLineMark)));
  ShowCheckBoxes(false);
  textWindow_->ShowFullSize();
  edit.SetFocus();
}
