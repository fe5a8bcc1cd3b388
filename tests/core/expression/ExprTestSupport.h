// Helpers of the expression tests: parsing in one call and a printed form of
// a tree's structure, so that a test can state how an expression groups.
#pragma once

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "core/expression/ExprNode.h"
#include "core/expression/FunctionParser.h"

inline std::unique_ptr<ExprNode> ParseText(const std::string& text) {
  FunctionParser parser;
  return parser.Parse(text);
}

// Names the function of a Unary node by its values at two probes.
inline std::string UnaryName(ExprNode::UnaryFunction f) {
  struct Probe {
    const char* name;
    double at05;
  };
  const Probe probes[] = {{"neg", -0.5},      {"STEP", 1.0},       {"EXP", std::exp(0.5)}, {"EXP10", std::sqrt(10.0)},
                          {"SIN", std::sin(0.5)}, {"COS", std::cos(0.5)}, {"INV", 2.0},          {"SQRT", std::sqrt(0.5)},
                          {"LOG", std::log(0.5)}, {"LOG10", std::log10(0.5)}};
  const double v = f(0.5);
  if (v == 0.5) return f(-0.5) == 0.5 ? "FABS" : "?";
  for (const auto& p : probes)
    if (std::fabs(v - p.at05) < 1e-12) return p.name;
  return "?";
}

inline char BinarySymbol(ExprNode::BinaryFunction f) {
  const double v = f(7, 2);
  if (v == 49) return '^';
  if (v == 3.5) return '/';
  if (v == 14) return '*';
  if (v == 5) return '-';
  if (v == 9) return '+';
  return '?';
}

// "(A0+(A1-A2))", "neg(x)", "SIN(x)", "F2(x)", "R1.2", numbers in %g form.
inline std::string Shape(const ExprNode* n) {
  if (!n) return "null";
  switch (n->kind) {
    case ExprNodeKind::Constant: {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%g", n->constant);
      return buf;
    }
    case ExprNodeKind::X: return "x";
    case ExprNodeKind::IndexA: return "A" + std::to_string(n->index);
    case ExprNodeKind::IndexW: return "W" + std::to_string(n->index);
    case ExprNodeKind::IndexP: return "P" + std::to_string(n->index);
    case ExprNodeKind::IndexR: return "R" + std::to_string(n->index) + "." + std::to_string(n->index2);
    case ExprNodeKind::Func: return "F" + std::to_string(n->index) + "(" + Shape(n->left) + ")";
    case ExprNodeKind::Unary: return UnaryName(n->unaryFunction) + "(" + Shape(n->left) + ")";
    case ExprNodeKind::Binary:
      return "(" + Shape(n->left) + BinarySymbol(n->binaryFunction) + Shape(n->right) + ")";
  }
  return "?";
}

inline std::string ShapeOf(const std::string& text) {
  auto tree = ParseText(text);
  return tree ? Shape(tree.get()) : "fails";
}

// `count` copies of `operand` joined by `op`.
inline std::string Repeat(const std::string& operand, const std::string& op, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += (i ? op : "") + operand;
  return s;
}
