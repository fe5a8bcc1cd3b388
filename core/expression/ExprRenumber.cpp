#include "core/expression/ExprRenumber.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/util/NumberText.h"

namespace {

// The index text of a reference read as a decimal number and truncated;
// 0 when it holds no number.
int IndexValue(const std::string& digits) {
  const double v = ParseNumber(digits);
  if (std::isnan(v)) return 0;
  if (v <= INT32_MIN) return INT32_MIN;
  if (v >= INT32_MAX) return INT32_MAX;
  return static_cast<int>(v);
}

// Rewrites each "<letter>[index]" of the text. For every index `change`
// sets the new one (left empty, the reference keeps its characters) or
// returns false to refuse the whole rewrite. Returns the rewritten text, or
// nothing when refused.
std::optional<std::string> Rewrite(const std::string& text, char letter,
                                   const std::function<bool(int index, std::optional<int>& newIndex)>& change) {
  const char prefix[3] = {letter, '[', '\0'};
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t pos = 0;
  while (text.size() - pos >= 4) {
    const std::size_t at = text.find(prefix, pos);
    if (at == std::string::npos) break;
    const std::size_t open = at + 1;
    // The index has at least one character.
    const std::size_t close = text.find(']', open + 2);
    if (close == std::string::npos) break;
    const std::string digits = text.substr(open + 1, close - open - 1);
    std::optional<int> newIndex;
    if (!change(IndexValue(digits), newIndex)) return std::nullopt;
    out.append(text, pos, open + 1 - pos);
    out += newIndex ? std::to_string(*newIndex) : digits;
    out += ']';
    pos = close + 1;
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
