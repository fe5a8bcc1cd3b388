#include "core/expression/ExprNode.h"

#include <algorithm>
#include <vector>

#include "core/expression/ParsedFunction.h"

namespace {

inline double TableValue(std::span<const double> table, int index) {
  return static_cast<unsigned>(index) < table.size() ? table[static_cast<std::size_t>(index)] : 0.0;
}

// One call of Evaluate: its tables and the node evaluations it has left.
struct Evaluation {
  const ExprTables& t;
  long long stepsLeft = ExprNode::kMaxEvaluationSteps;
};

// `depth` counts the frames above this one, FUNC calls included, so that a
// chain of calls that reaches itself ends instead of exhausting the stack;
// the step count ends one whose work doubles with every level instead.
// Once the steps are used up every node reads as 0 at once.
double EvaluateNode(const ExprNode* node, double x, Evaluation& ev, int depth) {
  if (!node || depth >= ExprNode::kMaxEvaluationDepth) return 0.0;
  if (--ev.stepsLeft < 0) return 0.0;
  const ExprTables& t = ev.t;
  switch (node->kind) {
    case ExprNodeKind::Constant:
      return node->constant;
    case ExprNodeKind::X:
      return x;
    case ExprNodeKind::IndexA:
      return TableValue(t.a, node->index);
    case ExprNodeKind::IndexW:
      return TableValue(t.w, node->index);
    case ExprNodeKind::IndexP:
      return TableValue(t.p, node->index);
    case ExprNodeKind::Unary:
      if (!node->unaryFunction) return 0.0;
      return node->unaryFunction(EvaluateNode(node->left, x, ev, depth + 1));
    case ExprNodeKind::Binary: {
      if (!node->binaryFunction) return 0.0;
      const double a = EvaluateNode(node->left, x, ev, depth + 1);
      const double b = EvaluateNode(node->right, x, ev, depth + 1);
      return node->binaryFunction(a, b);
    }
    case ExprNodeKind::Func: {
      if (!t.functions || node->index < 0 || node->index >= t.functionCount) return 0.0;
      const double argument = EvaluateNode(node->left, x, ev, depth + 1);
      return EvaluateNode(t.functions[node->index].Tree(), argument, ev, depth + 1);
    }
    case ExprNodeKind::IndexR: {
      const int i = node->index, j = node->index2;
      if (!t.r || i < 0 || i >= t.rRows || j < 0 || j >= t.rColumns || !t.r[i]) return 0.0;
      return t.r[i][j];
    }
  }
  return 0.0;
}

int MaxIndexBelow(const ExprNode* node) {
  if (!node) return -1;
  switch (node->kind) {
    case ExprNodeKind::IndexA:
      return node->index;
    case ExprNodeKind::IndexR:
      return std::max(node->index, node->index2);
    case ExprNodeKind::Unary:
    case ExprNodeKind::Func:
      return MaxIndexBelow(node->left);
    case ExprNodeKind::Binary:
      return std::max(MaxIndexBelow(node->left), MaxIndexBelow(node->right));
    default:
      return -1;
  }
}

bool ValidBelow(const ExprNode* node, const int* defined, int count) {
  if (!node) return false;
  switch (node->kind) {
    case ExprNodeKind::Constant:
    case ExprNodeKind::X:
    case ExprNodeKind::IndexA:
    case ExprNodeKind::IndexR:
      return true;
    case ExprNodeKind::IndexP:
      return node->index >= 0;
    case ExprNodeKind::IndexW:
      return node->index >= 0 && node->index < count && defined && defined[node->index] != 0;
    case ExprNodeKind::Func:
      return node->index >= 0 && node->index < count && ValidBelow(node->left, defined, count);
    case ExprNodeKind::Unary:
      return ValidBelow(node->left, defined, count);
    case ExprNodeKind::Binary:
      return ValidBelow(node->left, defined, count) && ValidBelow(node->right, defined, count);
  }
  return false;
}

std::string Ref(const char* letter, int index) { return std::string(letter) + "[" + std::to_string(index) + "]"; }

// "A[200] is out of range: A[0] to A[127] are available", or, for a table the
// caller does not pass, "P[0] cannot be used here".
std::string OutOfTable(const char* letter, const std::string& ref, int count) {
  if (count <= 0) return ref + " cannot be used here";
  return ref + " is out of range: " + Ref(letter, 0) + " to " + Ref(letter, count - 1) + " are available";
}

// What evaluating a tree costs: the deepest chain of frames, FUNC calls
// included, and the node evaluations (held just above the limit once past
// it, so that the sums cannot overflow). An upper bound either way.
struct EvaluationCost {
  int depth = 0;
  long long steps = 0;
};

long long AddSteps(long long a, long long b) { return std::min(a + b, ExprNode::kMaxEvaluationSteps + 1); }

// Walks one tree: checks its references, counts its nodes and collects the
// FUNC entries it calls (once per call).
class ReferenceCheck {
 public:
  ReferenceCheck(const ExprLimits& limits, std::string& error) : limits_(limits), error_(error) {}

  bool Walk(const ExprNode* node, std::vector<int>& calls, long long& nodes) {
    if (!node) return Fail("incomplete expression");
    nodes = AddSteps(nodes, 1);
    const int i = node->index;
    switch (node->kind) {
      case ExprNodeKind::Constant:
      case ExprNodeKind::X:
        return true;
      case ExprNodeKind::IndexA:
        return InTable(i, limits_.aCount) || Fail(OutOfTable("A", Ref("A", i), limits_.aCount));
      case ExprNodeKind::IndexW:
        return InTable(i, limits_.wCount) || Fail(OutOfTable("W", Ref("W", i), limits_.wCount));
      case ExprNodeKind::IndexP:
        return InTable(i, limits_.pCount) || Fail(OutOfTable("P", Ref("P", i), limits_.pCount));
      case ExprNodeKind::IndexR: {
        const int j = node->index2;
        if (InTable(i, limits_.rRows) && InTable(j, limits_.rColumns)) return true;
        const std::string ref = Ref("R", i) + "[" + std::to_string(j) + "]";
        if (limits_.rRows <= 0 || limits_.rColumns <= 0) return Fail(ref + " cannot be used here");
        return Fail(ref + " is out of range: R[0][0] to " + Ref("R", limits_.rRows - 1) + "[" +
                    std::to_string(limits_.rColumns - 1) + "] are available");
      }
      case ExprNodeKind::Func: {
        const int n = limits_.functions ? limits_.functionCount : 0;
        if (!InTable(i, n)) return Fail(OutOfTable("FUNC", Ref("FUNC", i), n));
        if (!limits_.functions[i].Tree()) return Fail(Ref("FUNC", i) + " is not defined");
        calls.push_back(i);
        return Walk(node->left, calls, nodes);
      }
      case ExprNodeKind::Unary:
        if (!node->unaryFunction) return Fail("incomplete expression");
        return Walk(node->left, calls, nodes);
      case ExprNodeKind::Binary:
        if (!node->binaryFunction) return Fail("incomplete expression");
        return Walk(node->left, calls, nodes) && Walk(node->right, calls, nodes);
    }
    return Fail("incomplete expression");
  }

  // The cost of evaluating entry f; false with the error set when it is
  // refused. Recursion here follows the call graph only, one frame per
  // function.
  bool FunctionCost(int f, EvaluationCost& cost) {
    if (state_.empty()) {
      state_.assign(static_cast<std::size_t>(limits_.functionCount), kUnvisited);
      cost_.assign(static_cast<std::size_t>(limits_.functionCount), {});
    }
    const auto k = static_cast<std::size_t>(f);
    if (state_[k] == kDone) {
      cost = cost_[k];
      return true;
    }
    if (state_[k] == kActive) return Fail(Ref("FUNC", f) + " reaches itself through FUNC calls");
    state_[k] = kActive;
    const ExprNode* tree = limits_.functions[f].Tree();
    std::vector<int> calls;
    long long nodes = 0;
    if (!Walk(tree, calls, nodes)) {
      error_ = Ref("FUNC", f) + ": " + error_;
      return false;
    }
    if (!ChainCost(tree->Depth(), nodes, calls, cost)) return false;
    state_[k] = kDone;
    cost_[k] = cost;
    return true;
  }

  // A tree of `treeDepth` levels and `treeNodes` nodes that makes the
  // calls `calls`: the deepest evaluation and the steps of all of it.
  bool ChainCost(int treeDepth, long long treeNodes, std::vector<int>& calls, EvaluationCost& cost) {
    std::sort(calls.begin(), calls.end());
    int deepestCall = 0;
    long long steps = treeNodes;
    for (std::size_t i = 0; i < calls.size();) {
      std::size_t same = i;
      while (same < calls.size() && calls[same] == calls[i]) ++same;
      EvaluationCost callee;
      if (!FunctionCost(calls[i], callee)) return false;
      deepestCall = std::max(deepestCall, callee.depth);
      for (; i < same; ++i) steps = AddSteps(steps, callee.steps);
    }
    const long long total = static_cast<long long>(treeDepth) + deepestCall;
    if (total >= ExprNode::kMaxEvaluationDepth) return Fail("FUNC calls are nested too deeply");
    if (steps > ExprNode::kMaxEvaluationSteps) return Fail("FUNC calls make the expression too long to evaluate");
    cost = {static_cast<int>(total), steps};
    return true;
  }

 private:
  enum State : unsigned char { kUnvisited, kActive, kDone };
  static bool InTable(int index, int count) { return index >= 0 && index < count; }
  bool Fail(const std::string& text) {
    error_ = text;
    return false;
  }
  const ExprLimits& limits_;
  std::string& error_;
  std::vector<State> state_;
  std::vector<EvaluationCost> cost_;
};

}  // namespace

ExprLimits ExprLimits::Of(const ExprTables& t) {
  ExprLimits l;
  l.aCount = static_cast<int>(t.a.size());
  l.pCount = static_cast<int>(t.p.size());
  l.wCount = static_cast<int>(t.w.size());
  l.functions = t.functions;
  l.functionCount = t.functions ? t.functionCount : 0;
  l.rRows = t.r ? t.rRows : 0;
  l.rColumns = t.r ? t.rColumns : 0;
  return l;
}

ExprNode::~ExprNode() { DeleteChildren(); }

double ExprNode::Evaluate(double x, const ExprTables& tables) const {
  Evaluation ev{tables};
  const double value = EvaluateNode(this, x, ev, 0);
  return ev.stepsLeft < 0 ? 0.0 : value;
}

int ExprNode::MaxParameterIndex() const { return MaxIndexBelow(this); }

int ExprNode::CheckValid(const int* defined, int count) const { return ValidBelow(this, defined, count) ? 2 : 0; }

bool ExprNode::CheckTables(const ExprLimits& limits, std::string& error) const {
  ReferenceCheck check(limits, error);
  std::vector<int> calls;
  long long nodes = 0;
  if (!check.Walk(this, calls, nodes)) return false;
  EvaluationCost cost;
  return check.ChainCost(Depth(), nodes, calls, cost);
}

int ExprNode::Depth() const {
  // Iterative, so that measuring a tree never costs more stack than the tree.
  int deepest = 0;
  std::vector<std::pair<const ExprNode*, int>> pending{{this, 1}};
  while (!pending.empty()) {
    auto [node, level] = pending.back();
    pending.pop_back();
    deepest = std::max(deepest, level);
    if (node->left) pending.push_back({node->left, level + 1});
    if (node->right) pending.push_back({node->right, level + 1});
  }
  return deepest;
}

std::unique_ptr<ExprNode> ExprNode::Clone() const {
  auto copy = std::make_unique<ExprNode>(kind);
  copy->constant = constant;
  copy->index = index;
  copy->index2 = index2;
  copy->unaryFunction = unaryFunction;
  copy->binaryFunction = binaryFunction;
  if (left) copy->left = left->Clone().release();
  if (right) copy->right = right->Clone().release();
  return copy;
}

void ExprNode::DeleteChildren() {
  delete left;
  left = nullptr;
  delete right;
  right = nullptr;
}

void ExprNode::DetachChildren() {
  ExprNode* l = left;
  ExprNode* r = right;
  left = nullptr;
  right = nullptr;
  if (l) l->DetachChildren();
  if (r) r->DetachChildren();
}

void DeleteExprTree(ExprNode* root) { delete root; }
