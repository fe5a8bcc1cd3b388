/*
 * Cuts text into lines and number fields and builds tab-separated lines. FindLine knows the line
 * breaks for both TakeFirstLine, which eats the text, and NextLine, which moves a position through
 * it. Numbers are read with ParseNumber, so a field that is not a number gives 0 and not an error.
 * The append functions share a firstField flag that the caller sets to true before each new line.
 */
#include "core/util/TextLines.h"

#include "core/util/NumberText.h"

namespace {

// Length of the line starting at `from` and the index after its break.
void FindLine(const std::string& text, std::size_t from, std::size_t& lineEnd, std::size_t& next) {
  // LF, CR and CR LF each end one line. In "ab\r\ncd" the line ends at 2 and the next begins at 4;
  // without a break both are the text's size.
  std::size_t i = from;
  while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
  lineEnd = i;
  if (i < text.size() && text[i] == '\r') ++i;
  if (lineEnd < text.size() && text[lineEnd] == '\r' && i < text.size() && text[i] == '\n') ++i;
  else if (i == lineEnd && i < text.size() && text[i] == '\n') ++i;
  next = i;
}

}  // namespace

std::string Trim(const std::string& text) {
  std::size_t b = 0, e = text.size();
  while (b < e && IsBlankChar(text[b])) ++b;
  while (e > b && IsBlankChar(text[e - 1])) --e;
  return text.substr(b, e - b);
}

// False means the line was empty, not that the text is used up; the break is removed either way.
bool TakeFirstLine(std::string& text, std::string& line) {
  std::size_t end = 0, next = 0;
  FindLine(text, 0, end, next);
  line = text.substr(0, end);
  text.erase(0, next);
  return !line.empty();
}

// An empty line also gives false, so a caller must compare position with the text's size to tell
// it from the end.
bool NextLine(const std::string& text, std::string& line, std::size_t& position) {
  if (position >= text.size()) {
    line.clear();
    return false;
  }
  std::size_t end = 0, next = 0;
  FindLine(text, position, end, next);
  line = text.substr(position, end - position);
  position = next;
  return !line.empty();
}

// Leaves index on the first line with a non-blank character, or at lineCount when there is none.
bool SkipEmptyLines(int& index, int lineCount, const std::string* lines) {
  while (index < lineCount) {
    if (!Trim(lines[index]).empty()) return true;
    ++index;
  }
  return false;
}

bool SkipEmptyLinesInVector(int& index, const std::vector<std::string>& lines) {
  return SkipEmptyLines(index, static_cast<int>(lines.size()), lines.data());
}

bool NextNumberField(std::string_view text, std::size_t& position, double& value) {
  std::size_t b = position;
  while (b < text.size() && IsBlankChar(text[b])) ++b;
  if (b >= text.size()) {
    // Moving to the end lets TakeLeadingNumber erase leftover blanks.
    position = text.size();
    return false;
  }
  std::size_t e = b + 1;
  while (e < text.size() && !IsBlankChar(text[e])) ++e;
  value = ParseNumber(text.substr(b, e - b));
  position = e;
  return true;
}

bool TakeLeadingNumber(std::string& text, double& value) {
  std::size_t position = 0;
  const bool found = NextNumberField(text, position, value);
  text.erase(0, position);
  return found;
}

// Leading blanks are removed from the caller's text even when the result is false.
bool ParseTwoNumbers(std::string& text, double& x, double& y) {
  std::size_t b = 0;
  while (b < text.size() && IsBlankChar(text[b])) ++b;
  text.erase(0, b);
  if (text.size() <= 2) return false;
  // The first blank splits the text and must have a character after it: "1 2" splits at 1, while
  // "12 " is refused. ParseNumber skips further blanks before y and ignores what follows it.
  for (std::size_t i = 1; i + 2 <= text.size(); ++i) {
    if (IsBlankChar(text[i])) {
      x = ParseNumber(text.substr(0, i));
      y = ParseNumber(text.substr(i));
      return true;
    }
  }
  return false;
}

bool IsDigitString(const std::string& text) { return text.size() == 1 && text[0] >= '0' && text[0] <= '9'; }

bool IsNumberChar(const std::string& text) {
  return IsDigitString(text) || text == "." || text == "+" || text == "-" || text == "e" || text == "E";
}

void CharToString(std::string& text, char c) { text.assign(1, c); }

// Each number is followed by a blank, unlike in AppendTabbedInt; the tab goes before every field
// but the first.
void AppendTabbedDouble(bool& firstField, double value, std::string& line) {
  if (firstField) firstField = false;
  else line += '\t';
  line += SignificantText(value, 10);
  line += ' ';
}

void AppendTabbedInt(bool& firstField, int value, std::string& line) {
  if (firstField) firstField = false;
  else line += '\t';
  line += std::to_string(value);
}
