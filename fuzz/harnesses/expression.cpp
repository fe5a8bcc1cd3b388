// The expression language: the parser, the checks a caller runs before it
// evaluates, evaluation with and without those checks, and the user
// variables table. The input is text, one expression a line:
//   line 0                 the expression evaluated
//   lines "w[i]=..."       the user variables, in order
//   the other lines        the FUNC table: FUNC[0], FUNC[1], ... (at most 16)
// Evaluation of unchecked trees is part of it: such a tree may read outside
// its tables or call itself, and must still end at once with a value.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "core/expression/ExprRenumber.h"
#include "core/expression/FunctionParser.h"
#include "core/expression/ParsedFunction.h"
#include "core/expression/UserVariables.h"

namespace {

constexpr std::size_t kMaxFunctions = 16;

std::vector<std::string> Lines(const std::string& text, const std::string& separator) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return lines;
    start = end + separator.size();
  }
}

bool IsVariableLine(const std::string& line) { return line.size() >= 2 && (line[0] == 'w' || line[0] == 'W') && line[1] == '['; }

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The variables' text form must load back into the same table.
void CheckVariablesText(const UserVariables& variables) {
  if (!variables.IsValid()) return;
  std::string text;
  variables.ToText(text);
  UserVariables again;
  if (variables.GetCount() == 0) return;
  if (!again.LoadFromLines(Lines(text, "\r\n"))) fuzz::Fail("the variables' text does not load back");
  if (again.GetCount() != variables.GetCount()) fuzz::Fail("the variables' text loads back with another count");
}

void Renumbered(const std::string& text) {
  std::string t = text;
  RenumberVariablesForRemoval(t, 1);
  RenumberVariablesForInsertion(t, 0);
  RenumberStatesForRemoval(t, 1);
  (void)CheckStateUnused(t, 0);
  FunctionParser parser;
  (void)parser.Parse(t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::BeginInput();
  const std::vector<std::string> lines = Lines(std::string(reinterpret_cast<const char*>(data), size), "\n");
  std::vector<std::string> variableLines;
  std::vector<ParsedFunction> functions;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (IsVariableLine(lines[i])) variableLines.push_back(lines[i]);
    else if (functions.size() < kMaxFunctions) functions.emplace_back(lines[i]);
  }
  const ParsedFunction expression(lines[0]);
  Renumbered(lines[0]);

  UserVariables variables;
  int badLine = 0;
  std::string error;
  (void)variables.LoadFromLines(variableLines, badLine, error);
  CheckVariablesText(variables);
  const double a[16] = {1, 2, 0.5, -1, 1e-3, 1e3, 0, 3, 7, -2, 4, 5, 6, 8, 9, 10};
  (void)variables.CheckTables(16, error);
  (void)variables.MaxParameterIndex();
  (void)variables.EvaluateAllInPlace(0.25, a);

  const double p[4] = {0.1, 0.2, 0.3, 0.4};
  const double row0[3] = {1, 2, 3}, row1[3] = {4, 5, 6};
  const double* const r[2] = {row0, row1};
  ExprTables tables;
  tables.a = a;
  tables.p = p;
  tables.w = variables.Values();
  tables.functions = functions.data();
  tables.functionCount = static_cast<int>(functions.size());
  tables.r = r;
  tables.rRows = 2;
  tables.rColumns = 3;

  (void)expression.MaxParameterIndex();
  const int defined[kMaxFunctions] = {1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  (void)expression.IsValid(defined, static_cast<int>(functions.size()));
  // Unchecked, once: a tree whose FUNC entries reach themselves runs into
  // the evaluation bound, which is what this input may be about.
  (void)expression.Evaluate(0.5, tables);
  if (!expression.CheckTables(ExprLimits::Of(tables), error)) return 0;
  for (double x : {0.0, -3.0}) {
    const double value = expression.Evaluate(x, tables);
    const ParsedFunction copy(expression);
    if (!SameBits(copy.Evaluate(x, tables), value)) fuzz::Fail("a copy of the expression evaluates otherwise");
  }
  return 0;
}
