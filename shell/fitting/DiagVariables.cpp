/*
 * Shows a table of user variables as text and parses the text back into it. Test and OnOK both
 * parse into a scratch table first, so the real one changes only when the dialog closes with OK. A
 * null table gives an empty editor, and OK then stores nothing.
 */
#include "shell/fitting/DiagVariables.h"

#include "platform/MessageBoxes.h"
#include "shell/fitting/EditorLines.h"
#include "core/expression/UserVariables.h"

namespace {

constexpr const char* kApplicationTitle = "Vud";

}  // namespace

DiagVariables::DiagVariables(UserVariables* table) : Dialog(kResourceId, "Variables"), variables(table) {
  AddMultiLineEdit(kEditor, "", 20, 70);
  AddButton(kTestButton, "Test");
}

bool DiagVariables::OnInitDialog() {
  std::string text;
  if (variables) variables->ToText(text);
  SetDlgItemText(kEditor, text);
  return true;
}

void DiagVariables::OnCommand(int id) {
  if (id == kTestButton) Test();
}

void DiagVariables::Test() {
  std::vector<std::string> lines;
  ReadEditorLines(*this, kEditor, lines);
  UserVariables trial;
  int badLine = 0;
  std::string error;
  if (trial.LoadFromLines(lines, badLine, error)) {
    platform::Current().MessageBox("OK", kApplicationTitle, platform::Buttons::OK, platform::Icon::None, true);
    return;
  }
  // The bad line is a zero-based index, so 2 marks the third line. The check covers an index that
  // matches no line, as with an empty editor.
  if (badLine >= 0 && static_cast<std::size_t>(badLine) < lines.size())
    lines[static_cast<std::size_t>(badLine)].insert(0, kBadLineMark);
  SetDlgItemText(kEditor, JoinEditorLines(lines));
  AlertBox(error);
}

void DiagVariables::OnOK() {
  std::vector<std::string> lines;
  ReadEditorLines(*this, kEditor, lines);
  UserVariables trial;
  // Yes goes back to the editor with the table untouched; No accepts the text despite its errors.
  if (!trial.LoadFromLines(lines) &&
      AskYesNo("There are errors in the equations. Do you want to continue to edit?", "Please confirm") ==
          platform::IDYES)
    return;
  // Loaded even with errors: the table keeps the variables up to the bad line.
  if (variables) variables->LoadFromLines(lines);
  EndDialog(platform::IDOK);
}
