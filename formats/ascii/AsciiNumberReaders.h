// The readers of single numbers of the ASCII column imports. A number is
// converted as the C library's atof does it (leading white space, optional
// sign, digits with an optional point and exponent, up to the first
// character that does not fit; 0 for text without a number), by our own
// code, so that the user's locale never changes it.
//
// In a text: one number per line (LF, CR LF or CR), an empty line is 0, a
// line break after the last number adds nothing; with a comma anywhere the
// numbers are separated by commas instead, and the piece after the last
// comma counts too.
//
// In a file the same, except: an empty line ended by a lone CR ends the
// reading; a line followed by a line that starts with a blank and goes on
// with something other than '-' is one number with it (a mantissa, then its
// exponent); and in comma mode a blank piece after the last comma is no
// number.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The line from `position` to the next line break; false at the end of the
// text. True also for an empty line; the position moves past the break.
bool ReadLineFromText(std::string_view text, std::size_t& position, std::string_view& line);
// The next number from `position`; false at the end of the text.
bool ReadNumberFromText(std::size_t& position, double& value, std::string_view text, bool commaMode);

// A file's bytes as the file import reads them, line by line, with the
// position remembered and restored.
class ByteCursor {
 public:
  explicit ByteCursor(std::string_view bytes) : bytes_(bytes) {}
  std::size_t Tell() const { return position_; }
  void Seek(std::size_t position) { position_ = position; }
  std::string_view Bytes() const { return bytes_; }

 private:
  std::string_view bytes_;
  std::size_t position_ = 0;
};

// The next line (a view into the file's bytes): LF ends it (true, also
// when empty); CR ends it, and then a following LF is taken with it (true,
// also when empty), the end of the file right after it or any other byte
// (read again next time) give true only when bytes were collected; the end
// of the file gives true only when bytes were collected.
bool ReadLineFromFile(ByteCursor& file, std::string_view& line);
// The next number; false at the end of the numbers.
bool ReadNumberFromFile(double& value, ByteCursor& file, bool commaMode);
