// Expression trees of the user-function language: what FunctionParser
// builds and what the fits and the kinetic model evaluate. The holder of a
// root owns the whole tree; children are owned by their parent, so deleting
// a root (or letting its unique_ptr go) frees everything below it.
#pragma once

#include <memory>
#include <span>
#include <string>

class ParsedFunction;

// What a node is.
enum class ExprNodeKind : int {
  Constant = 0,  // a number
  X = 1,         // x (written X, T, V or C)
  IndexA = 2,    // A[i]
  Unary = 3,     // NAME(expression) or a leading "-"
  Binary = 4,    // operand op operand
  IndexW = 5,    // W[i]
  Func = 6,      // FUNC[i](expression)
  IndexP = 7,    // P[i]
  IndexR = 8,    // R[i][j]
};

// The tables one evaluation reads. A table the caller does not have stays
// empty; a reference outside a table reads as 0 (CheckTables refuses such
// expressions beforehand, so a checked tree never meets one).
struct ExprTables {
  std::span<const double> a;  // A[i], the parameter table
  std::span<const double> p;  // P[i]
  std::span<const double> w;  // W[i], the variable values
  const ParsedFunction* functions = nullptr;  // FUNC[i]
  int functionCount = 0;
  const double* const* r = nullptr;  // R[i][j]: row i, element j
  int rRows = 0;
  int rColumns = 0;
};

// The sizes of the tables an evaluation will be given, for CheckTables.
struct ExprLimits {
  int aCount = 0;
  int pCount = 0;
  int wCount = 0;
  const ParsedFunction* functions = nullptr;
  int functionCount = 0;
  int rRows = 0;
  int rColumns = 0;

  static ExprLimits Of(const ExprTables& tables);
};

class ExprNode {
 public:
  using UnaryFunction = double (*)(double);
  using BinaryFunction = double (*)(double, double);

  // Limits of what evaluation may recurse through. Trees from the parser are
  // never deeper than kMaxTreeDepth; kMaxEvaluationDepth also bounds chains
  // of FUNC calls, which multiply the depth of the trees they pass through.
  static constexpr int kMaxTreeDepth = 1000;
  static constexpr int kMaxEvaluationDepth = 4000;
  // Node evaluations one call of Evaluate may make: far more than any
  // expression a user writes, few enough that a call ends within
  // milliseconds even when its FUNC calls double the work at every level.
  static constexpr long long kMaxEvaluationSteps = 1 << 20;

  ExprNode() = default;
  explicit ExprNode(ExprNodeKind k) : kind(k) {}
  ~ExprNode();
  ExprNode(const ExprNode&) = delete;
  ExprNode& operator=(const ExprNode&) = delete;

  ExprNodeKind kind = ExprNodeKind::Constant;
  double constant = 0;
  int index = 0;   // of A[i], W[i], P[i], FUNC[i]; the row of R[i][j]
  int index2 = 0;  // the element of R[i][j]
  UnaryFunction unaryFunction = nullptr;
  BinaryFunction binaryFunction = nullptr;
  ExprNode* left = nullptr;   // operand of Unary, argument of Func, left operand of Binary
  ExprNode* right = nullptr;  // right operand of Binary

  // The value at x. Allocates nothing; IEEE infinities and NaNs of the
  // built-in functions propagate. A reference outside the tables, a FUNC
  // entry without a tree or a FUNC chain deeper than kMaxEvaluationDepth
  // (a chain that reaches itself) reads as 0; an evaluation that would take
  // more than kMaxEvaluationSteps node evaluations gives 0 as a whole.
  double Evaluate(double x, const ExprTables& tables) const;

  // The largest A index and the larger R index in the tree; -1 when none.
  // W, P and FUNC indices do not count; indices inside FUNC arguments do.
  int MaxParameterIndex() const;

  // The kinetic model's check: 2 when every W[i] has 0 <= i < count and
  // defined[i] set, every FUNC[i] has 0 <= i < count and every P[i] has
  // i >= 0; else 0. A null `defined` marks nothing as defined.
  int CheckValid(const int* defined, int count) const;

  // The check to run before evaluating with tables of these sizes: every
  // index inside its table, no table used that the caller lacks, every FUNC
  // entry reached has a tree, no FUNC chain reaches itself, and the chains
  // stay within kMaxEvaluationDepth and kMaxEvaluationSteps, so that a
  // checked tree always evaluates in full. On refusal `error` says why.
  bool CheckTables(const ExprLimits& limits, std::string& error) const;

  // Nodes from the root to the deepest leaf (1 for a single node).
  int Depth() const;

  std::unique_ptr<ExprNode> Clone() const;
  // Frees both subtrees; the node stays, with null links.
  void DeleteChildren();
  // Sets the links of this node and of every node below it to null without
  // freeing anything, for a caller that keeps the nodes elsewhere.
  void DetachChildren();
};

// Frees a whole tree; null does nothing.
void DeleteExprTree(ExprNode* root);
