/*
 * Loads, checks and evaluates the table of w[] expressions. Add appends single expressions and
 * keeps only those that parse, while LoadFromLines replaces the table and clears valid_ when an
 * expression does not parse. EvaluateAll, MaxParameterIndex and CheckTables then refuse the table
 * until Clear sets valid_ again. Evaluation writes into the array the expressions read as W, so
 * the order of the variables matters.
 */
#include "core/expression/UserVariables.h"

#include <algorithm>

#include "platform/MessageBoxes.h"
#include "core/util/NumberText.h"
#include "core/util/TextLines.h"

namespace {

std::string TrimFront(const std::string& text) {
  std::size_t b = 0;
  while (b < text.size() && IsBlankChar(text[b])) ++b;
  return text.substr(b);
}

}  // namespace

bool UserVariables::Add(const std::string& expression) {
  if (GetCount() >= kMaxVariables) {
    AlertBox("Error: too many variables in Load file");
    return false;
  }
  // Parsed outside the table, so a text that fails leaves entries_ untouched.
  ParsedFunction entry;
  if (!entry.SetText(expression)) return false;
  entries_.push_back(std::move(entry));
  return true;
}

void UserVariables::Clear() {
  entries_.clear();
  valid_ = true;
}

void UserVariables::ToText(std::string& text) const {
  for (int i = 0; i < GetCount(); ++i) {
    if (i > 0) text += "\r\n";
    text += "w[" + std::to_string(i) + "]=" + Text(i);
  }
}

bool UserVariables::ParseLine(int k, const std::string& line, bool& failed, std::string& error,
                              std::string& expression) {
  // Set first, so that every early return below reports a failure.
  failed = true;
  const std::string s = Trim(line);
  // "w[0]=" has 5 characters and is refused; "w[0]=X" with 6 is long enough.
  if (s.size() <= 5) {
    error = "String too short: must be at least w[.]=";
    return false;
  }
  if ((s[0] != 'w' && s[0] != 'W') || s[1] != '[') {
    error = "Variable must begin with 'w['";
    return false;
  }
  // With the blanks after "[" gone, "w[ ]" has its "]" at 0 and is refused like "w[]".
  const std::string rest = TrimFront(s.substr(2));
  const std::size_t close = rest.find(']');
  if (close == std::string::npos || close == 0) {
    error = "not found ]";
    return false;
  }
  if (ParseInt(rest.substr(0, close)) != k) {
    error = "bad index invariable: expected: " + std::to_string(k);
    return false;
  }
  // Whatever stands between "]" and "=" is ignored.
  const std::size_t equals = rest.find('=', close + 1);
  if (equals == std::string::npos) {
    error = "Could not find '='";
    return false;
  }
  // May be empty, as for "w[10]=", which passes the length test; SetText then builds no tree and
  // the load stops there.
  expression = rest.substr(equals + 1);
  failed = false;
  return true;
}

bool UserVariables::LoadFromLines(const std::vector<std::string>& lines, int& badLine, std::string& error) {
  // The capacity is checked before anything changes, so that a text with
  // too many lines leaves the table as it was.
  int used = 0;
  // SkipEmptyLinesInVector moves i itself on to the next line with text, so i stays an index into
  // all the lines.
  for (int i = 0; SkipEmptyLinesInVector(i, lines); ++i) {
    if (++used > kMaxVariables) {
      badLine = i;
      error = "Too many variables: at most " + std::to_string(kMaxVariables) + " are allowed";
      return false;
    }
  }

  Clear();
  for (int i = 0; SkipEmptyLinesInVector(i, lines); ++i) {
    bool failed = false;
    std::string expression;
    // The number of variables loaded so far is the index this line must carry, so a gap or a
    // repeated index stops the load.
    if (!ParseLine(GetCount(), lines[static_cast<std::size_t>(i)], failed, error, expression)) {
      badLine = i;
      return false;
    }
    // Appended before parsing, so that a text that fails stays in the table as its last variable.
    entries_.emplace_back();
    if (!entries_.back().SetText(expression)) {
      error = "Could not parse";
      valid_ = false;
      badLine = i;
      return false;
    }
  }
  return true;
}

bool UserVariables::LoadFromLines(const std::vector<std::string>& lines) {
  int badLine = 0;
  std::string error;
  return LoadFromLines(lines, badLine, error);
}

bool UserVariables::EvaluateAll(double x, std::span<const double> a, std::span<double> values) const {
  if (!valid_ || values.size() < entries_.size()) return false;
  ExprTables tables;
  tables.a = a;
  tables.w = values;
  // `values` is both target and W table: with w[0]=2 and w[1]=W[0]*3, the second one reads the new
  // 2 and gives 6 in the same pass.
  for (std::size_t i = 0; i < entries_.size(); ++i) values[i] = entries_[i].Evaluate(x, tables);
  return true;
}

bool UserVariables::EvaluateAllInPlace(double x, std::span<const double> a) {
  return EvaluateAll(x, a, values_);
}

int UserVariables::MaxParameterIndex() const {
  if (!valid_) return -1;
  int largest = -1;
  for (const auto& entry : entries_) largest = std::max(largest, entry.MaxParameterIndex());
  return largest;
}

bool UserVariables::CheckTables(int parameterCount, std::string& error) const {
  if (!valid_) {
    error = "The variables are not valid";
    return false;
  }
  ExprLimits limits;
  limits.aCount = parameterCount;
  // All slots count, not just the variables in use, since values_ has kMaxVariables entries: W[7]
  // passes in a table of three variables.
  limits.wCount = kMaxVariables;
  for (int i = 0; i < GetCount(); ++i) {
    std::string reason;
    if (!Entry(i).CheckTables(limits, reason)) {
      error = "w[" + std::to_string(i) + "]: " + reason;
      return false;
    }
  }
  return true;
}
