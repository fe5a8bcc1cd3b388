/*
 * Turns expression text into a tree by recursive descent. Parse strips blanks and the remark and
 * upper-cases the rest, so the later steps compare capitals only. ParseExpression collects a flat
 * list of operands and operators and then joins them by rank; ParseOperand reads one operand and
 * goes back into ParseExpression for groups and arguments. The operand readers take the text by
 * reference and cut off what they used, so the caller goes on at the next character. Null alone
 * can mean "no operand here"; error_ marks a real failure, so it is tested after a nested call.
 */
#include "core/expression/FunctionParser.h"

#include <cmath>
#include <vector>

#include "platform/MessageBoxes.h"
#include "core/util/NumberText.h"

namespace {

constexpr double kHalfPi = 1.5707963267948966;

double Negate(double a) { return -a; }
// Zero belongs to the upper side: STEP(0) is 1. NaN gives 1 too, because the comparison is then
// false.
double Step(double a) { return a < 0 ? 0.0 : 1.0; }
double Exp(double a) { return std::exp(a); }
double Exp10(double a) { return std::pow(10.0, a); }
double Sin(double a) { return std::sin(a); }
// Written as a shifted sine, so that COS of kHalfPi is exactly 0, where std::cos would leave about
// 6e-17.
double Cos(double a) { return std::sin(kHalfPi - a); }
double Inv(double a) { return 1.0 / a; }
double Sqrt(double a) { return std::sqrt(a); }
double Log(double a) { return std::log(a); }
double Log10(double a) { return std::log10(a); }
double Fabs(double a) { return std::fabs(a); }

double Power(double a, double b) { return std::pow(a, b); }
double Divide(double a, double b) { return a / b; }
double Multiply(double a, double b) { return a * b; }
double Subtract(double a, double b) { return a - b; }
double Add(double a, double b) { return a + b; }

struct UnaryEntry {
  std::string_view name;
  ExprNode::UnaryFunction function;
};

// The names are in capitals because Parse upper-cases the text before it gets here.
constexpr UnaryEntry kUnaryFunctions[] = {
    {"STEP", Step}, {"EXP", Exp},   {"EXP10", Exp10}, {"SIN", Sin},     {"COS", Cos},
    {"INV", Inv},   {"SQRT", Sqrt}, {"LOG", Log},     {"LOG10", Log10}, {"FABS", Fabs},
};

// The whole name has to match, so EXP10 is not taken for EXP; null when the table has no such
// name.
ExprNode::UnaryFunction LookUpUnaryFunction(std::string_view name) {
  for (const auto& entry : kUnaryFunctions)
    if (entry.name == name) return entry.function;
  return nullptr;
}

// Operators are combined lowest rank first, so "^" binds tightest and "+"
// loosest; among equal ranks the leftmost goes first.
struct BinaryEntry {
  char symbol;
  ExprNode::BinaryFunction function;
  int rank;
};

// No two operators share a rank: "/" goes before "*" and "-" before "+", so 8*6/3 is 8*(6/3) and
// 5+4-3 is 5+(4-3).
constexpr BinaryEntry kBinaryOperators[] = {
    {'^', Power, 0}, {'/', Divide, 1}, {'*', Multiply, 2}, {'-', Subtract, 3}, {'+', Add, 4},
};

const BinaryEntry* LookUpBinaryOperator(char symbol) {
  for (const auto& entry : kBinaryOperators)
    if (entry.symbol == symbol) return &entry;
  return nullptr;
}

bool IsDigitOrPoint(char c) { return (c >= '0' && c <= '9') || c == '.'; }

char ToUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Index of the ")" that closes the "(" at `open`; npos when there is none.
std::size_t FindClosingParenthesis(std::string_view text, std::size_t open) {
  // The "(" at `open` is already counted. In "(A(B))" with open 0, the first ")" brings the level
  // back to 1 and the last one, at index 5, to 0.
  int level = 1;
  for (std::size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] == '(') ++level;
    else if (text[i] == ')' && --level == 0) return i;
  }
  return std::string_view::npos;
}

int ReadIndex(std::string_view digits) { return ParseInt(std::string(digits)); }

// A number starting at text[0] (a digit, "." or "-"): digits and points,
// and one exponent "E" followed by a digit, a point or "-" and a digit. The
// value is the longest beginning of that which reads as a number, so
// "1.2.3" is 1.2.
std::unique_ptr<ExprNode> ReadNumber(std::string_view& text) {
  const std::size_t n = text.size();
  // The first character is taken unseen, since the caller has checked it; this is how a leading
  // "-" gets into the number.
  std::size_t i = 1;
  bool exponent = false;
  for (;;) {
    while (i < n && IsDigitOrPoint(text[i])) ++i;
    if (i >= n || text[i] != 'E' || exponent) break;
    // The E is taken only together with a digit or point after it. In "1E+5" it stays in the text,
    // and ParseExpression then fails because E is no operator.
    if (i + 1 < n && IsDigitOrPoint(text[i + 1])) {
      i += 2;
    } else if (i + 2 < n && text[i + 1] == '-' && IsDigitOrPoint(text[i + 2])) {
      i += 3;
    } else {
      break;
    }
    exponent = true;
  }
  auto node = std::make_unique<ExprNode>(ExprNodeKind::Constant);
  node->constant = ParseNumber(std::string(text.substr(0, i)));
  // The whole run is removed, not just the part that gave the value: after "1.2.3" no ".3" is left
  // over.
  text.remove_prefix(i);
  return node;
}

}  // namespace

std::unique_ptr<ExprNode> FunctionParser::Parse(const std::string& text) {
  error_ = false;
  errorText_.clear();
  // The parse runs on views into this buffer, so it must stay alive and unchanged until
  // ParseExpression returns.
  std::string work;
  work.reserve(text.size());
  for (char c : text) {
    if (c == '\'') break;
    // Only the space character is dropped, so "1 2" is 12; a tab stays in the text.
    if (c == ' ') continue;
    work.push_back(ToUpper(c));
  }
  std::unique_ptr<ExprNode> tree = ParseExpression(work, 0);
  // A text that is empty after stripping gives a null tree without error_, hence both tests.
  if (error_ || !tree) return nullptr;
  // The nesting limit does not bound the depth by itself: a chain such as X+X+X+X is joined from
  // the left and gets one level deeper with each operand, without any parentheses.
  if (tree->Depth() > ExprNode::kMaxTreeDepth) return TooComplicated();
  return tree;
}

// Returns null so that a caller can fail in one statement. Without a reason errorText_ stays as
// Parse cleared it.
std::unique_ptr<ExprNode> FunctionParser::Fail(const char* reason) {
  error_ = true;
  if (*reason) errorText_ = reason;
  return nullptr;
}

// The alert shows once per parse, because the calling levels see error_ and return without
// reporting again.
std::unique_ptr<ExprNode> FunctionParser::TooComplicated() {
  AlertBox("EXPRESSION TOO COMPLICATED");
  error_ = true;
  return nullptr;
}

std::unique_ptr<ExprNode> FunctionParser::ParseExpression(std::string_view text, int level) {
  if (text.empty()) return nullptr;
  std::vector<std::unique_ptr<ExprNode>> operands;
  std::vector<const BinaryEntry*> operators;
  for (;;) {
    std::unique_ptr<ExprNode> operand = ParseOperand(text, level);
    if (error_) return nullptr;
    if (!operand) break;
    // Tested before the operand is stored, so 198 operands pass and the 199th is refused.
    if (operands.size() == kMaxOperands) return TooComplicated();
    operands.push_back(std::move(operand));
    if (text.empty()) break;
    const BinaryEntry* op = LookUpBinaryOperator(text.front());
    text.remove_prefix(1);
    if (!op) return Fail();
    operators.push_back(op);
  }
  // The text was not empty but began with an empty group, as "()" on its own does.
  if (operands.empty()) return Fail();
  // An operator whose right operand never came ("2+", "2*()") is dropped.
  if (operators.size() == operands.size()) operators.pop_back();

  // There is now one operator fewer than operands, and operator k stands between operands k and
  // k+1. Each turn joins one pair: 1+2*3^2 becomes 3^2 = 9, then 2*9 = 18, then 1+18 = 19.
  while (operands.size() > 1) {
    std::size_t k = 0;
    // The strict comparison keeps the leftmost of equal ranks, so 2^3^2 is (2^3)^2 = 64.
    for (std::size_t j = 1; j < operators.size(); ++j)
      if (operators[j]->rank < operators[k]->rank) k = j;
    auto node = std::make_unique<ExprNode>(ExprNodeKind::Binary);
    node->binaryFunction = operators[k]->function;
    node->left = operands[k].release();
    node->right = operands[k + 1].release();
    operands[k] = std::move(node);
    // Slot k+1 was emptied by release above, so erasing it frees no subtree.
    operands.erase(operands.begin() + static_cast<std::ptrdiff_t>(k) + 1);
    operators.erase(operators.begin() + static_cast<std::ptrdiff_t>(k));
  }
  return std::move(operands.front());
}

std::unique_ptr<ExprNode> FunctionParser::ParseOperand(std::string_view& text, int level) {
  if (text.empty()) return nullptr;
  // Nested groups, arguments and minus signs all come back through here, so this test bounds the
  // recursion.
  if (level > kMaxNesting) return TooComplicated();
  const char c = text.front();
  switch (c) {
    case ']':
      return Fail();
    // Decided by the first letter alone. A built-in function whose name starts with X, T, V, A, R,
    // P or W would never reach the name table, so a new one needs a test like that of "CO" below.
    case 'X':
    case 'T':
    case 'V':
      text.remove_prefix(1);
      return std::make_unique<ExprNode>(ExprNodeKind::X);
    case 'C':
      // "CO" starts COS; any other C is x.
      if (text.size() > 1 && text[1] == 'O') return ParseCall(text, level);
      text.remove_prefix(1);
      return std::make_unique<ExprNode>(ExprNodeKind::X);
    case '(': {
      const std::size_t close = FindClosingParenthesis(text, 0);
      if (close == std::string_view::npos) return Fail();
      const std::string_view inner = text.substr(1, close - 1);
      text.remove_prefix(close + 1);
      // An empty group is no operand, and no error.
      return ParseExpression(inner, level + 1);
    }
    case '-': {
      if (text.size() == 1) return Fail();
      // The sign becomes part of the constant, so -2^2 is (-2)^2 = 4.
      if (IsDigitOrPoint(text[1])) return ReadNumber(text);
      // A leading minus negates the one operand after it, before any operator
      // applies: -X^2 is (-x)^2.
      text.remove_prefix(1);
      std::unique_ptr<ExprNode> operand = ParseOperand(text, level + 1);
      if (error_) return nullptr;
      // An empty group after a minus is an error, while after a binary operator it is dropped.
      if (!operand) return Fail();
      auto node = std::make_unique<ExprNode>(ExprNodeKind::Unary);
      node->unaryFunction = Negate;
      node->left = operand.release();
      return node;
    }
    case 'A':
      return ParseIndexed(text, ExprNodeKind::IndexA, "not [ after A");
    case 'R':
      return ParseRateIndex(text);
    case 'P':
      return ParseIndexed(text, ExprNodeKind::IndexP, "not [ after P");
    case 'W':
      return ParseIndexed(text, ExprNodeKind::IndexW, "not [ after W");
    default:
      if (IsDigitOrPoint(c)) return ReadNumber(text);
      return ParseCall(text, level);
  }
}

// A[i], P[i], W[i]: the index runs to the first "]" and reads as atoi does,
// so A[] and A[X] are A[0] and A[3.7] is A[3].
std::unique_ptr<ExprNode> FunctionParser::ParseIndexed(std::string_view& text, ExprNodeKind kind,
                                                       const char* noBracket) {
  if (text.size() < 2) return Fail();
  if (text[1] != '[') return Fail(noBracket);
  // The first "]" ends the index, so indices do not nest: A[A[0]] leaves a "]" behind, which fails
  // as an operator.
  const std::size_t close = text.find(']');
  if (close == std::string_view::npos) return Fail("not found ]");
  auto node = std::make_unique<ExprNode>(kind);
  // Stored without a range check, so A[-1] parses; ranges are the matter of CheckTables.
  node->index = ReadIndex(text.substr(2, close - 2));
  text.remove_prefix(close + 1);
  return node;
}

// R[i][j]; the shortest such text has 7 characters.
std::unique_ptr<ExprNode> FunctionParser::ParseRateIndex(std::string_view& text) {
  if (text.size() < 7) return Fail();
  if (text[1] != '[') return Fail("not [ after R");
  const std::size_t close1 = text.find(']');
  if (close1 == std::string_view::npos) return Fail("not found ]");
  if (close1 + 1 >= text.size() || text[close1 + 1] != '[') return Fail("not [ after R[.]");
  const std::size_t close2 = text.find(']', close1 + 2);
  if (close2 == std::string_view::npos) return Fail("not found ]");
  auto node = std::make_unique<ExprNode>(ExprNodeKind::IndexR);
  node->index = ReadIndex(text.substr(2, close1 - 2));
  // For "R[1][2]" close1 is 3 and close2 is 6, so the second index starts at 5 and is 1 character
  // long.
  node->index2 = ReadIndex(text.substr(close1 + 2, close2 - close1 - 2));
  text.remove_prefix(close2 + 1);
  return node;
}

// NAME(argument) for a built-in function, or FUNC[i](argument).
std::unique_ptr<ExprNode> FunctionParser::ParseCall(std::string_view& text, int level) {
  // The name is everything before the next "(", operators included: "Q+EXP(X)" looks up "Q+EXP"
  // and fails as a bad unary func.
  const std::size_t open = text.find('(');
  if (open == std::string_view::npos) return Fail();
  const std::size_t close = FindClosingParenthesis(text, open);
  if (close == std::string_view::npos || close == open + 1) return Fail();
  const std::string_view name = text.substr(0, open);

  std::unique_ptr<ExprNode> node;
  const std::size_t bracket = name.find(']');
  // The shortest match has 7 characters, as FUNC[1]; FUNC[] goes on to the name table and fails
  // there.
  if (name.size() > 6 && name.starts_with("FUNC[") && bracket != std::string_view::npos) {
    node = std::make_unique<ExprNode>(ExprNodeKind::Func);
    node->index = ReadIndex(name.substr(5, bracket - 5));
  } else {
    ExprNode::UnaryFunction function = LookUpUnaryFunction(name);
    if (!function) return Fail("bad unary func");
    node = std::make_unique<ExprNode>(ExprNodeKind::Unary);
    node->unaryFunction = function;
  }
  // Taken before the prefix is removed, since `open` and `close` count from the old start of the
  // text.
  const std::string_view argumentText = text.substr(open + 1, close - open - 1);
  text.remove_prefix(close + 1);
  std::unique_ptr<ExprNode> argument = ParseExpression(argumentText, level + 1);
  if (error_) return nullptr;
  if (!argument) return Fail();
  node->left = argument.release();
  return node;
}
