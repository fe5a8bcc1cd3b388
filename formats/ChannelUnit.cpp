#include "formats/ChannelUnit.h"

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

// The base unit and the prefix's factor of an ampere or volt unit; false for any other.
bool ParseUnit(const std::string& unit, char& base, double& factor) {
  // A fixed-size field ends at its first NUL.
  const std::string t = Trim(unit.substr(0, unit.find('\0')));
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

}  // namespace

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
