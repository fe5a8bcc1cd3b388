// An expression text together with its parsed tree. A ParsedFunction owns
// its tree: copies get trees of their own, so the settings record, which is
// copied into dialogs, undo slots and quick slots, never shares a tree.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/expression/ExprNode.h"

class BinaryFile;
class ReadBudget;

class ParsedFunction {
 public:
  ParsedFunction() = default;
  // Sets the text and parses it (see SetText).
  explicit ParsedFunction(const std::string& text) { SetText(text); }
  ~ParsedFunction() = default;
  ParsedFunction(const ParsedFunction& other);
  ParsedFunction& operator=(const ParsedFunction& other);
  ParsedFunction(ParsedFunction&& other) noexcept = default;
  ParsedFunction& operator=(ParsedFunction&& other) noexcept = default;

  const std::string& Text() const { return text_; }
  // Null when the text is not parsed or did not parse.
  const ExprNode* Tree() const { return tree_.get(); }
  bool HasTree() const { return tree_ != nullptr; }

  // Replaces the text and the tree by the text and its parse; true when a
  // tree was built. A text that does not parse is kept, without a tree.
  bool SetText(const std::string& text);
  // Replaces the text only and frees the tree.
  void SetTextUnparsed(const std::string& text);
  // Takes over a tree built elsewhere for the text.
  void Assign(const std::string& text, std::unique_ptr<ExprNode> tree);
  // Empty text, no tree.
  void Clear();

  // 0 when there is no tree.
  double Evaluate(double x, const ExprTables& tables) const {
    return tree_ ? tree_->Evaluate(x, tables) : 0.0;
  }
  // -1 when there is no tree.
  int MaxParameterIndex() const { return tree_ ? tree_->MaxParameterIndex() : -1; }
  // 1 when there is no tree, else ExprNode::CheckValid of the tree.
  int IsValid(const int* defined, int count) const;
  // ExprNode::CheckTables of the tree; true when there is no tree.
  bool CheckTables(const ExprLimits& limits, std::string& error) const;

  // The text as a counted string; the tree is rebuilt from it on reading.
  // Write failures throw FileException. Returns 1.
  int WriteToFile(BinaryFile& file) const;
  // What a tree may take in memory for each character of its text (a
  // balanced tree of sums takes some 30 bytes).
  static constexpr std::uint64_t kTreeBytesPerCharacter = 32;
  // Reads a counted string, then replaces the text by it and the tree by its
  // parse; true when a tree was built. A short read changes nothing, nor
  // does a text whose tree the budget (when given) cannot pay for.
  bool ReadFromFile(BinaryFile& file, ReadBudget* budget = nullptr);

 private:
  std::string text_;
  std::unique_ptr<ExprNode> tree_;
};
