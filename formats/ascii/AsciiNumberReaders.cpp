/*
 * Takes numbers one at a time out of text or file bytes, by cutting the next line or
 * comma-separated piece and passing it to ParseNumber. The caller keeps the place between calls,
 * as a position for text and as a ByteCursor for a file, so repeated calls walk the input until
 * one returns false. The file reader also looks one line ahead and puts the cursor back when that
 * line is not part of the number.
 */
#include "formats/ascii/AsciiNumberReaders.h"

#include <cstring>

#include "core/util/NumberText.h"
#include "core/util/TextLines.h"

// "1\r\n\n2" gives "1", "" and "2": the CR and LF count as one break, the second LF as an empty
// line. `line` is a view into `text` and lives no longer than it.
bool ReadLineFromText(std::string_view text, std::size_t& position, std::string_view& line) {
  if (position >= text.size()) return false;
  const std::size_t start = position;
  std::size_t i = start;
  while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
  line = text.substr(start, i - start);
  if (i < text.size()) {
    const bool cr = text[i] == '\r';
    ++i;
    if (cr && i < text.size() && text[i] == '\n') ++i;
  }
  position = i;
  return true;
}

bool ReadNumberFromText(std::size_t& position, double& value, std::string_view text, bool commaMode) {
  if (position >= text.size()) return false;
  if (commaMode) {
    const std::size_t comma = text.find(',', position);
    const std::size_t end = comma == std::string_view::npos ? text.size() : comma;
    value = ParseNumber(text.substr(position, end - position));
    // With no comma left the position goes to the end, so the next call returns false. A comma as
    // the very last byte has the same effect.
    position = comma == std::string_view::npos ? text.size() : comma + 1;
    return true;
  }
  std::string_view line;
  if (!ReadLineFromText(text, position, line)) return false;
  value = ParseNumber(line);
  return true;
}

bool ReadLineFromFile(ByteCursor& file, std::string_view& line) {
  const std::string_view bytes = file.Bytes();
  const std::size_t start = file.Tell();
  if (start >= bytes.size()) {
    line = {};
    return false;
  }
  std::size_t i = start;
  while (i < bytes.size() && bytes[i] != '\n' && bytes[i] != '\r') ++i;
  line = bytes.substr(start, i - start);
  if (i == bytes.size()) {
    file.Seek(i);
    return !line.empty();
  }
  if (bytes[i] == '\n') {
    file.Seek(i + 1);
    return true;
  }
  // A CR: with the LF after it a line break; alone, the byte after it is
  // read again by the next call.
  if (i + 1 < bytes.size() && bytes[i + 1] == '\n') {
    file.Seek(i + 2);
    return true;
  }
  file.Seek(i + 1);
  // An empty line before a lone CR returns false although the cursor has moved past the CR.
  return !line.empty();
}

namespace {

bool StartsWithBlank(std::string_view line) { return !line.empty() && IsBlankChar(line[0]); }

std::string_view TrimmedStart(std::string_view text) {
  std::size_t b = 0;
  while (b < text.size() && IsBlankChar(text[b])) ++b;
  return text.substr(b);
}

std::string_view TrimmedEnd(std::string_view text) {
  std::size_t e = text.size();
  while (e > 0 && IsBlankChar(text[e - 1])) --e;
  return text.substr(0, e);
}

}  // namespace

bool ReadNumberFromFile(double& value, ByteCursor& file, bool commaMode) {
  if (commaMode) {
    const std::string_view bytes = file.Bytes();
    const std::size_t start = file.Tell();
    const std::size_t comma = start < bytes.size() ? bytes.find(',', start) : std::string_view::npos;
    if (comma == std::string_view::npos) {
      // The piece after the last comma is a number too unless it is blank.
      const std::string_view last = start < bytes.size() ? bytes.substr(start) : std::string_view{};
      file.Seek(bytes.size());
      // "1, " therefore gives one number here, where ReadNumberFromText gives 1 and then 0.
      if (TrimmedStart(last).empty()) return false;
      value = ParseNumber(last);
      return true;
    }
    value = ParseNumber(bytes.substr(start, comma - start));
    file.Seek(comma + 1);
    return true;
  }
  std::string_view line;
  if (!ReadLineFromFile(file, line)) return false;
  // The cursor after the first line, kept because the look-ahead below moves it; without going
  // back, a line that is a number of its own would be lost.
  const std::size_t after = file.Tell();
  std::string_view next;
  if (ReadLineFromFile(file, next) && StartsWithBlank(next)) {
    const std::string_view continuation = TrimmedStart(next);
    if (continuation.empty() || continuation[0] != '-') {
      // A mantissa and, on the next line after a blank, its exponent.
      value = ParseNumber(std::string(TrimmedEnd(line)) + std::string(continuation));
      return true;
    }
  }
  file.Seek(after);
  value = ParseNumber(line);
  return true;
}
