#include "core/expression/ExprRenumber.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/util/NumberText.h"

namespace {

// The index text of a reference read as the parser reads it (blanks left
// out) as a decimal number and truncated; 0 when it holds no number.
int IndexValue(std::string digits) {
  std::erase(digits, ' ');
  const double v = ParseNumber(digits);
  if (std::isnan(v)) return 0;
  if (v <= INT32_MIN) return INT32_MIN;
  if (v >= INT32_MAX) return INT32_MAX;
  return static_cast<int>(v);
}

// Rewrites each "<letter>[index]" of the text, in either case and with
// blanks anywhere, as the parser reads them; a remark (from the first "'"
// on) is not read. For every index `change` sets the new one (left empty,
// the reference keeps its characters) or returns false to refuse the whole
// rewrite. Returns the rewritten text, or nothing when refused.
std::optional<std::string> Rewrite(const std::string& text, char letter,
                                   const std::function<bool(int index, std::optional<int>& newIndex)>& change) {
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  const std::size_t end = std::min(text.find('\''), text.size());
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t pos = 0;  // text before this is in out
  for (std::size_t at = 0; at < end; ++at) {
    if (text[at] != letter && text[at] != upper) continue;
    std::size_t open = at + 1;
    while (open < end && text[open] == ' ') ++open;
    if (open >= end || text[open] != '[') continue;
    // The index has at least one character.
    const std::size_t close = text.find(']', open + 2);
    if (close == std::string::npos || close >= end) break;
    const std::string digits = text.substr(open + 1, close - open - 1);
    std::optional<int> newIndex;
    if (!change(IndexValue(digits), newIndex)) return std::nullopt;
    out.append(text, pos, open + 1 - pos);
    out += newIndex ? std::to_string(*newIndex) : digits;
    out += ']';
    pos = close + 1;
    at = close;
  }
  out.append(text, pos, std::string::npos);
  return out;
}

}  // namespace

bool RenumberVariablesForRemoval(std::string& text, int k) {
  auto result = Rewrite(text, 'w', [k](int i, std::optional<int>& to) {
    if (i == k) return false;
    if (i > k) to = i - 1;
    return true;
  });
  if (!result) return false;
  text = std::move(*result);
  return true;
}

void RenumberVariablesForInsertion(std::string& text, int k) {
  auto result = Rewrite(text, 'w', [k](int i, std::optional<int>& to) {
    if (i >= k && i < INT32_MAX) to = i + 1;
    return true;
  });
  text = std::move(*result);
}

bool RenumberStatesForRemoval(std::string& text, int k) {
  auto result = Rewrite(text, 'p', [k](int i, std::optional<int>& to) {
    if (i < k) return true;
    if (i - 1 == -1) return false;
    if (i > INT32_MIN) to = i - 1;
    return true;
  });
  if (!result) return false;
  text = std::move(*result);
  return true;
}

bool CheckStateUnused(const std::string& text, int k) {
  return Rewrite(text, 'p', [k](int i, std::optional<int>&) { return i != k; }).has_value();
}
