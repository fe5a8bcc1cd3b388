/*
 * Turns numbers into text and back mainly through to_chars and from_chars, which ignore the
 * locale. SignificantText wraps FormatSignificant, which writes straight into the caller's buffer,
 * while ShortNumberText builds its result from small string helpers. On the reading side the two
 * prefix parsers scan and report where they stopped; ParseNumber and ParseInt turn failure into 0,
 * and the field parsers trim the text and insist that the number reaches its end.
 */
#include "core/util/NumberText.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <stdlib.h>

namespace {

std::string NonFiniteText(double value) {
  if (std::isnan(value)) return "nan";
  return value < 0 ? "-inf" : "inf";
}

// Rounds to `digits` significant digits in scientific form; gives the digit
// string (without point) and the decimal exponent after rounding.
void Scientific(double magnitude, int digits, std::string& mantissa, int& exponent) {
  // 0.05 with 3 digits prints as "5.00e-02", which gives the mantissa "500" and the exponent -2.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific, digits - 1);
  std::string s(buf, res.ptr);
  size_t e = s.find('e');
  mantissa.clear();
  for (size_t i = 0; i < e; ++i)
    if (s[i] != '.') mantissa += s[i];
  exponent = std::atoi(s.c_str() + e + 1);
}

// The sign is written apart from the padded digits, so -2 with three digits becomes "-002" and not
// "0-2".
std::string ExponentText(int exponent, int minDigits) {
  std::string digits = std::to_string(exponent < 0 ? -exponent : exponent);
  while (static_cast<int>(digits.size()) < minDigits) digits.insert(digits.begin(), '0');
  return std::string(exponent < 0 ? "-" : "+") + digits;
}

// Zeros are removed only behind a point; "100" has none and keeps its zeros.
std::string StripFractionZeros(std::string s, bool keepPoint) {
  size_t point = s.find('.');
  if (point == std::string::npos) return keepPoint ? s + "." : s;
  while (s.size() > point + 1 && s.back() == '0') s.pop_back();
  if (!keepPoint && s.back() == '.') s.pop_back();
  return s;
}

std::string FixedText(double magnitude, int fractionDigits) {
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::fixed, fractionDigits);
  return std::string(buf, res.ptr);
}

// The point is put in even after a single digit, so that StripFractionZeros sees the mantissa's
// zeros as fraction zeros.
std::string ExponentialText(const std::string& mantissa, int exponent, int minExpDigits, bool keepPoint) {
  std::string m = mantissa.substr(0, 1) + "." + mantissa.substr(1);
  return StripFractionZeros(m, keepPoint) + "e" + ExponentText(exponent, minExpDigits);
}

// The cast keeps bytes above 127, such as those of UTF-8 text, from turning negative and counting
// as blanks.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

// Writes no terminating null; the returned end is the only mark of the length.
char* FormatSignificant(double value, int digits, char* out) {
  if (!std::isfinite(value)) {
    const std::string text = NonFiniteText(value);
    return std::copy(text.begin(), text.end(), out);
  }
  // The upper limit also keeps the digits within mantissa[17].
  digits = std::clamp(digits, 1, 17);
  // Negative zero gets no sign.
  if (std::signbit(value) && value != 0) *out++ = '-';
  // The rounded digits and exponent once; both forms are laid out from them
  // (fixed and scientific rounding agree at the same digit).
  char buf[kSignificantTextRoom];
  // The form is chosen from the exponent after rounding: 9999.6 with 4 digits rounds to 1.000e+04,
  // so it becomes "1.e+004" and not "10000.".
  const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, digits - 1);
  char mantissa[17];
  int m = 0;
  const char* p = buf;
  for (; *p != 'e'; ++p)
    if (*p != '.') mantissa[m++] = *p;
  int exponent = 0;
  // from_chars takes a minus but refuses a plus, so the plus is stepped over.
  std::from_chars(p + (p[1] == '+' ? 2 : 1), res.ptr, exponent);
  // Trailing fraction zeros go; the point stays.
  auto fraction = [&](char* o, int from) {
    // The search stops at `from`, so zeros of the integer part survive: 120 keeps its last zero
    // and becomes "120.".
    int end = m;
    while (end > from && mantissa[end - 1] == '0') --end;
    *o++ = '.';
    for (int i = from; i < end; ++i) *o++ = mantissa[i];
    return o;
  };
  if (exponent < -1 || exponent > digits - 1) {
    *out++ = mantissa[0];
    out = fraction(out, 1);
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    const int e = exponent < 0 ? -exponent : exponent;
    if (e < 100) *out++ = '0';
    if (e < 10) *out++ = '0';
    return std::to_chars(out, out + 4, e).ptr;
  }
  // The leading zero is not among the digits, so the whole mantissa is fraction: 0.25 gives
  // "0.25".
  if (exponent == -1) {
    *out++ = '0';
    return fraction(out, 0);
  }
  for (int i = 0; i <= exponent; ++i) *out++ = mantissa[i];
  return fraction(out, exponent + 1);
}

std::string SignificantText(double value, int digits) {
  char buf[kSignificantTextRoom];
  return std::string(buf, FormatSignificant(value, digits, buf));
}

std::string ShortNumberText(double value, int digits, int minExponentDigits) {
  if (!std::isfinite(value)) return NonFiniteText(value);
  if (digits < 1) digits = 1;
  if (digits > 17) digits = 17;
  const bool negative = std::signbit(value) && value != 0;
  const double magnitude = std::fabs(value);
  std::string mantissa;
  int e = 0;
  // Only the exponent after rounding tells which form applies: 999999.7 with 6 digits has exponent
  // 6 and becomes "1e+006". In fixed form digits - 1 - e decimals keep the same significant
  // digits; 0.05 gets 7 of them before the zeros go.
  Scientific(magnitude, digits, mantissa, e);
  std::string body;
  if (e < -4 || e >= digits)
    body = ExponentialText(mantissa, e, minExponentDigits, false);
  else
    body = StripFractionZeros(FixedText(magnitude, digits - 1 - e), false);
  return negative ? "-" + body : body;
}

// On failure value and end stay untouched. The sign is taken off here because from_chars accepts
// no plus.
bool ParseNumberPrefix(std::string_view text, double& value, size_t& end) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const char* first = text.data() + i;
  const char* last = text.data() + text.size();
  // from_chars refuses a second sign, as atof does ("+-1" is no number).
  if (first < last && (*first == '+' || *first == '-')) return false;
  double v = 0;
  auto res = std::from_chars(first, last, v, std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    // Too large or too small: what strtod gives (inf or 0), in the C
    // locale, since the user's could stop the number at its point.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    // strtod_l needs a terminated string, which a view does not promise; the copy holds just the
    // characters from_chars matched.
    std::string part(first, res.ptr);
    v = strtod_l(part.c_str(), nullptr, c);
  } else if (res.ec != std::errc()) {
    return false;
  }
  value = negative ? -v : v;
  // Counted from the start of text, so skipped blanks and the sign are included.
  end = static_cast<size_t>(res.ptr - text.data());
  return true;
}

double ParseNumber(std::string_view text) {
  double v = 0;
  size_t end = 0;
  return ParseNumberPrefix(text, v, end) ? v : 0.0;
}

namespace {

std::string_view TrimmedField(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

bool ParseFieldNumber(std::string_view text, double& value) {
  const std::string_view t = TrimmedField(text);
  double v = 0;
  size_t end = 0;
  // "12 kg" stops at 2 of 5 characters and is refused; the isfinite test catches "inf" and "nan",
  // which from_chars reads as numbers.
  if (t.empty() || !ParseNumberPrefix(t, v, end) || end != t.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

bool ParseFieldInt(std::string_view text, long long& value) {
  const std::string t(TrimmedField(text));
  long long v = 0;
  size_t end = 0;
  if (t.empty() || !ParseIntPrefix(t, v, end) || end != t.size()) return false;
  value = v;
  return true;
}

bool ParseIntPrefix(const std::string& text, long long& value, size_t& end) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
  long long v = 0;
  const long long cap = 1LL << 40;  // beyond any int; keeps the sum from overflowing
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    // Past the cap further digits are still consumed but not added, so `end` lands behind the
    // whole number.
    if (v < cap) v = v * 10 + (text[i] - '0');
    ++i;
  }
  value = negative ? -v : v;
  end = i;
  return true;
}

int ParseInt(const std::string& text) {
  long long v = 0;
  size_t end = 0;
  // The prefix parser keeps large values well beyond the int range, which is what lets the two
  // tests below saturate them.
  if (!ParseIntPrefix(text, v, end)) return 0;
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

char* IntToString(int value, char* buffer) {
  // The longest text, "-2147483648", has 11 characters and leaves the twelfth for the null.
  auto res = std::to_chars(buffer, buffer + 12, value);
  *res.ptr = '\0';
  return buffer;
}
