// Splitting texts into lines and numbers; the table and export helpers that
// append number fields to a line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A blank is any character with a code of 32 or less.
inline bool IsBlankChar(char c) { return static_cast<unsigned char>(c) <= 32; }
std::string Trim(const std::string& text);

bool TakeFirstLine(std::string& text, std::string& line);
bool NextLine(const std::string& text, std::string& line, std::size_t& position);
bool SkipEmptyLines(int& index, int lineCount, const std::string* lines);
bool SkipEmptyLinesInVector(int& index, const std::vector<std::string>& lines);
// The next field of non-blank characters from `position`, read as a number
// (0 for a field that is not one), whatever its length; the position moves
// to the blank after it. False when only blanks are left.
bool NextNumberField(std::string_view text, std::size_t& position, double& value);
// NextNumberField from the text's start; the text keeps what follows the field.
bool TakeLeadingNumber(std::string& text, double& value);
bool ParseTwoNumbers(std::string& text, double& x, double& y);
bool IsDigitString(const std::string& text);
bool IsNumberChar(const std::string& text);
void CharToString(std::string& text, char c);

void AppendTabbedDouble(bool& firstField, double value, std::string& line);
void AppendTabbedInt(bool& firstField, int value, std::string& line);
