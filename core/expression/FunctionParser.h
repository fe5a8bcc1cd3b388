// Parser of the user-function language: texts such as
// "A[0]*EXP(-X/A[1]) + W[2]" become ExprNode trees. Case does not matter,
// blanks may stand anywhere (even inside numbers and names) and an
// apostrophe starts a comment. A parser is meant for one Parse call.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/expression/ExprNode.h"

class FunctionParser {
 public:
  // Operands one level of an expression may hold; every parenthesised group
  // and function argument is a level of its own.
  static constexpr int kMaxOperands = 198;
  // Levels of parentheses, function arguments and leading minus signs that
  // may be nested inside one another.
  static constexpr int kMaxNesting = 100;

  // The tree of the text, or null when it does not parse; nothing of a
  // failed parse is left behind. Only too complicated a text is reported
  // here ("EXPRESSION TOO COMPLICATED" in an alert box); callers report
  // every other failure with their own message.
  std::unique_ptr<ExprNode> Parse(const std::string& text);

  // The reason of the last failed parse where the parser names one (for
  // example "not [ after A" or "bad unary func"); empty otherwise.
  const std::string& ErrorText() const { return errorText_; }

 private:
  std::unique_ptr<ExprNode> ParseExpression(std::string_view text, int level);
  std::unique_ptr<ExprNode> ParseOperand(std::string_view& text, int level);
  std::unique_ptr<ExprNode> ParseIndexed(std::string_view& text, ExprNodeKind kind, const char* noBracket);
  std::unique_ptr<ExprNode> ParseRateIndex(std::string_view& text);
  std::unique_ptr<ExprNode> ParseCall(std::string_view& text, int level);
  std::unique_ptr<ExprNode> Fail(const char* reason = "");
  std::unique_ptr<ExprNode> TooComplicated();

  bool error_ = false;
  std::string errorText_;
};
