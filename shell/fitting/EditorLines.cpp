/*
 * Splits the text of an edit control into lines and joins lines back into text.
 */
#include "shell/fitting/EditorLines.h"

#include <algorithm>

#include "platform/MessageBoxes.h"
#include "platform/Dialog.h"

std::vector<std::string> SplitEditorText(const std::string& text) {
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = start;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    // Pushed before the end test, so "a\n" gives "a" and an empty line. Only the stored piece is
    // cut; the scan goes on from the real line end, so the excess is dropped and does not become a
    // new line.
    lines.push_back(text.substr(start, std::min(end - start, kMaxEditorLineLength)));
    if (end >= text.size()) break;
    // CR LF counts as one break: in "a\r\nb" the next line starts at 3, not 2.
    start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
  return lines;
}

std::string JoinEditorLines(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += lines[i];
  }
  return text;
}

void ReadEditorLines(platform::Dialog& dialog, int controlId, std::vector<std::string>& lines) {
  lines = SplitEditorText(dialog.GetDlgItemText(controlId));
  if (lines.empty()) AlertBox("empty");
}
