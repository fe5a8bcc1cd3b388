// Number texts of tables, exports and edit fields, written and read by our
// own code so that the user's locale never changes a decimal point.
#pragma once

#include <string>
#include <string_view>

// The significant-digit form of tables and text exports: d significant
// digits; exponential (one digit, point, fraction, "e", sign, at least three
// exponent digits) when the decimal exponent is below -1 or above d - 1,
// else fixed; trailing fraction zeros removed, the decimal point kept.
// 2 -> "2.", 0.05 -> "5.e-002" (d = 10).
std::string SignificantText(double value, int digits);
// The same text written into `out`, which has room for kSignificantTextRoom
// characters; returns the end of the text. For writers of millions of
// numbers, which cannot afford a string per number.
inline constexpr int kSignificantTextRoom = 32;
char* FormatSignificant(double value, int digits, char* out);

// The shorter of fixed and exponent notation with d significant digits, as
// edit fields and prompts show numbers (C's %g rule: exponential when the
// exponent is below -4 or not below d); trailing zeros and a bare point
// removed. minExponentDigits is 3 for the program's own texts, 2 for texts
// that must match the C library's %g.
std::string ShortNumberText(double value, int digits, int minExponentDigits = 3);

// Reads a number as the C library's atof does: leading white space, sign,
// digits with point and exponent as far as they form a number; the rest is
// ignored; a text without a number gives 0.
double ParseNumber(std::string_view text);

// Like ParseNumber, but tells whether a number was found and where it ended.
bool ParseNumberPrefix(std::string_view text, double& value, size_t& end);

// A number typed into a field or a prompt: the whole text, blanks around it
// aside, must be one finite number. Text, an infinity, NaN and numbers
// beyond the double range ("1e999") are all refused; `value` is then left
// as it was.
bool ParseFieldNumber(std::string_view text, double& value);
// An integer typed into a field: the whole text, blanks around it aside.
bool ParseFieldInt(std::string_view text, long long& value);

// Reads a leading decimal integer as atoi does ("12abc" -> 12, "" -> 0);
// values beyond the int range saturate.
int ParseInt(const std::string& text);
bool ParseIntPrefix(const std::string& text, long long& value, size_t& end);

// Writes the decimal text of the int into buffer (at least 12 chars) and returns it.
char* IntToString(int value, char* buffer);
