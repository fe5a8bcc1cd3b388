/*
 * Keeps an expression text and its tree in step through copying, parsing and file access. Parsing
 * happens in SetText, which ReadFromFile also uses, so a file needs to hold only the text. A null
 * tree stands for text that is unparsed or does not parse, and the checks then return a fixed
 * answer.
 */
#include "core/expression/ParsedFunction.h"

#include "core/util/BinaryFile.h"
#include "core/util/ReadBudget.h"
#include "core/expression/FunctionParser.h"

ParsedFunction::ParsedFunction(const ParsedFunction& other)
    : text_(other.text_), tree_(other.tree_ ? other.tree_->Clone() : nullptr) {}

ParsedFunction& ParsedFunction::operator=(const ParsedFunction& other) {
  if (this == &other) return *this;
  // Clone first: a failed allocation leaves this function as it was.
  std::unique_ptr<ExprNode> tree = other.tree_ ? other.tree_->Clone() : nullptr;
  text_ = other.text_;
  tree_ = std::move(tree);
  return *this;
}

bool ParsedFunction::SetText(const std::string& text) {
  text_ = text;
  // Freed before parsing, so that the old tree never stands beside the new text, even if the parse
  // throws.
  tree_.reset();
  FunctionParser parser;
  tree_ = parser.Parse(text_);
  return tree_ != nullptr;
}

void ParsedFunction::SetTextUnparsed(const std::string& text) {
  text_ = text;
  tree_.reset();
}

void ParsedFunction::Assign(const std::string& text, std::unique_ptr<ExprNode> tree) {
  text_ = text;
  tree_ = std::move(tree);
}

void ParsedFunction::Clear() {
  text_.clear();
  tree_.reset();
}

int ParsedFunction::IsValid(const int* defined, int count) const {
  return tree_ ? tree_->CheckValid(defined, count) : 1;
}

bool ParsedFunction::CheckTables(const ExprLimits& limits, std::string& error) const {
  return tree_ ? tree_->CheckTables(limits, error) : true;
}

int ParsedFunction::WriteToFile(BinaryFile& file) const {
  WriteCountedString(text_, file);
  return 1;
}

bool ParsedFunction::ReadFromFile(BinaryFile& file, ReadBudget* budget) {
  std::string text;
  if (!ReadCountedString(text, file)) return false;
  // The budget is asked before SetText builds anything: 100 characters count as 100 * 32 = 3200
  // bytes.
  if (budget && !budget->Take(static_cast<long long>(text.size()), kTreeBytesPerCharacter)) return false;
  return SetText(text);
}
