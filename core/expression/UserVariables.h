// The user variables w[0], w[1], ...: up to 500 auxiliary expressions in x
// and A[] that a user function reads as W[0], W[1], .... Variable i may use
// the variables before it. The table is held by value in the settings
// record; copies own trees of their own.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "core/expression/ParsedFunction.h"

class UserVariables {
 public:
  static constexpr int kMaxVariables = 500;

  UserVariables() = default;

  int GetCount() const { return static_cast<int>(entries_.size()); }
  // False when the last load met an expression that does not parse; such a
  // table is never evaluated.
  bool IsValid() const { return valid_; }
  const ParsedFunction& Entry(int i) const { return entries_.at(static_cast<std::size_t>(i)); }
  const std::string& Text(int i) const { return Entry(i).Text(); }
  // The values of the last in-place evaluation, all kMaxVariables of them:
  // the W table of the user function.
  std::span<const double> Values() const { return values_; }

  // Appends one variable (the settings file reader). At kMaxVariables it
  // shows "Error: too many variables in Load file" and refuses. A text that
  // does not parse is not kept, so the variables after it move down.
  bool Add(const std::string& expression);
  // Empties the table. An empty table is valid.
  void Clear();

  // Appends "w[i]=text" for every variable, lines separated by CR LF, with
  // no line break after the last.
  void ToText(std::string& text) const;

  // Checks one line "w[k]=expression" of the text form (W[ is accepted) and
  // gives the expression; on failure `error` holds the message.
  static bool ParseLine(int k, const std::string& line, bool& failed, std::string& error,
                        std::string& expression);

  // Replaces the table by the variables of the lines (blank lines skipped,
  // indices 0, 1, 2, ... in order). On a bad line the variables before it
  // stay, and badLine is that line's index (blank lines counted). An
  // expression that does not parse stays as the last variable and makes the
  // table not valid. More than kMaxVariables lines are refused with the
  // table left as it was.
  bool LoadFromLines(const std::vector<std::string>& lines, int& badLine, std::string& error);
  bool LoadFromLines(const std::vector<std::string>& lines);

  // Evaluates the variables in index order at x; variable i reads the
  // target array as its W table, so it sees the new values of the variables
  // before it and the former contents for itself and those after it. False,
  // with nothing changed, when the table is not valid or `values` is shorter
  // than the variable count. Allocates nothing.
  bool EvaluateAll(double x, std::span<const double> a, std::span<double> values) const;
  bool EvaluateAllInPlace(double x, std::span<const double> a);

  // The largest A index the variables use; -1 when none, or when the table
  // is not valid.
  int MaxParameterIndex() const;

  // The check to run before a fit evaluates the table with a parameter
  // table of parameterCount entries: the table is valid and no variable
  // reaches outside A[0 .. parameterCount-1] and W[0 .. kMaxVariables-1] or
  // uses P, R or FUNC. `error` names the variable and the reason.
  bool CheckTables(int parameterCount, std::string& error) const;

 private:
  std::vector<ParsedFunction> entries_;
  std::array<double, kMaxVariables> values_{};
  bool valid_ = true;
};
