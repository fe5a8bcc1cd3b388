#include "formats/ChannelUnit.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "core/recording/Recording.h"
#include "core/util/TextLines.h"

namespace {

struct Prefix {
  const char* text;
  double factor;
};

// The micro sign is 0xB5 in Latin-1; UTF-8 writes it (and the Greek mu) in two bytes.
constexpr Prefix kPrefixes[] = {
    {"", 1.0},    {"a", 1e-18},       {"f", 1e-15},       {"p", 1e-12}, {"n", 1e-9}, {"u", 1e-6}, {"\xB5", 1e-6},
    {"\xC2\xB5", 1e-6}, {"\xCE\xBC", 1e-6}, {"m", 1e-3}, {"k", 1e3},   {"M", 1e6},  {"G", 1e9},
};

// Amperes and volts spelled out; they take no prefix.
constexpr struct {
  const char* word;
  char base;
} kSpelledUnits[] = {{"volt", 'V'}, {"volts", 'V'}, {"amp", 'A'}, {"amps", 'A'}, {"ampere", 'A'}, {"amperes", 'A'}};

// The base unit and the prefix's factor of an ampere or volt unit; false for any other.
bool ParseUnit(const std::string& unit, char& base, double& factor) {
  // A fixed-size field ends at its first NUL.
  const std::string t = Trim(unit.substr(0, unit.find('\0')));
  std::string lower = t;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& spelled : kSpelledUnits)
    if (lower == spelled.word) {
      base = spelled.base;
      factor = 1.0;
      return true;
    }
  if (t.empty() || (t.back() != 'A' && t.back() != 'V')) return false;
  const std::string prefix = t.substr(0, t.size() - 1);
  for (const Prefix& p : kPrefixes)
    if (prefix == p.text) {
      base = t.back();
      factor = p.factor;
      return true;
    }
  return false;
}

// The length of the character at `at`: printable ASCII 1, a whole UTF-8
// sequence of a character that is not a control character its length, a
// Latin-1 sign that units use (µ, °, ², ³) 1; 0 for anything else.
std::size_t TextCharLength(const std::string& t, std::size_t at) {
  const auto c = static_cast<unsigned char>(t[at]);
  if (c >= 0x20 && c < 0x7F) return 1;
  std::size_t length = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
  if (c >= 0xF5) length = 0;
  bool utf8 = length > 0 && at + length <= t.size();
  for (std::size_t k = 1; utf8 && k < length; ++k) utf8 = (static_cast<unsigned char>(t[at + k]) & 0xC0) == 0x80;
  // The C1 control characters, U+0080 to U+009F.
  if (utf8 && c == 0xC2 && static_cast<unsigned char>(t[at + 1]) < 0xA0) utf8 = false;
  if (utf8) return length;
  return c == 0xB5 || c == 0xB0 || c == 0xB2 || c == 0xB3 ? 1 : 0;
}

}  // namespace

std::string QuotedText(const std::string& text) {
  std::string out = "\"";
  std::size_t at = 0;
  std::size_t characters = 0;
  for (; at < text.size() && characters < kQuotedCharacters; ++characters) {
    const auto c = static_cast<unsigned char>(text[at]);
    const std::size_t length = TextCharLength(text, at);
    if (length == 0) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
      ++at;
    } else if (c >= 0x80 && length == 1) {
      // A Latin-1 sign, in the UTF-8 the messages are written in.
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
      ++at;
    } else {
      out.append(text, at, length);
      at += length;
    }
  }
  out += "\"";
  if (at == text.size()) return out;
  std::size_t total = characters;
  for (; at < text.size(); ++total) at += std::max<std::size_t>(TextCharLength(text, at), 1);
  return out + " (the first " + std::to_string(characters) + " of its " + std::to_string(total) + " characters)";
}

std::string UnitTextFault(const std::string& unit) {
  // Blanks around a unit are padding; control characters are not.
  std::string t = unit.substr(0, unit.find('\0'));
  t.erase(0, t.find_first_not_of(' '));
  t.erase(t.find_last_not_of(' ') + 1);
  if (t.empty()) return "its text is empty";
  bool text = true;
  for (std::size_t at = 0; at < t.size() && text;) {
    const std::size_t length = TextCharLength(t, at);
    text = length > 0;
    at += length;
  }
  bool prefix = false;
  for (const Prefix& p : kPrefixes) prefix = prefix || (p.text[0] != '\0' && t == p.text);
  if (text && !prefix) return {};
  return "its text, " + QuotedText(t) + ", names no unit";
}

std::string BaseUnitOf(const std::string& unit) {
  char base = 0;
  double factor = 1.0;
  return ParseUnit(unit, base, factor) ? std::string(1, base) : std::string();
}

double PrefixFactorOf(const std::string& unit) {
  char base = 0;
  double factor = 1.0;
  return ParseUnit(unit, base, factor) ? factor : 1.0;
}

void SetRecordingUnit(Recording& recording, const std::string& unit) {
  const std::string base = BaseUnitOf(unit);
  recording.header.SetUnitText(base.empty() ? "A" : base);
}
