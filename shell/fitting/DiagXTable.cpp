/*
 * Shows the main frame's X table as text and, on OK, hands the edited lines back to the frame,
 * which does both conversions; the dialog keeps no copy.
 */
#include "shell/fitting/DiagXTable.h"

#include <string>
#include <vector>

#include "shell/fitting/EditorLines.h"
#include "shell/frame/MainFrame.h"

DiagXTable::DiagXTable(CMainFrame& mainFrame) : Dialog(kResourceId, "X Table"), mainFrame_(mainFrame) {
  AddMultiLineEdit(kEditor, "", 20, 30);
}

bool DiagXTable::OnInitDialog() {
  SetDlgItemText(kEditor, mainFrame_.XTableToText());
  return true;
}

void DiagXTable::OnOK() {
  std::vector<std::string> lines;
  ReadEditorLines(*this, kEditor, lines);
  mainFrame_.SetXTableFromStrings(lines);
  EndDialog(platform::IDOK);
}
