/*
 * Checks expression trees parsed from text: copying and taking them apart, validating their
 * references, and evaluating them. The two sides of a call are tested against each other:
 * CheckTables decides from an ExprLimits whether a tree may run, and Evaluate reads the matching
 * ExprTables. Trees that the check refuses are evaluated as well, since evaluation has to end by
 * itself and give zeros instead of reading outside a table or exhausting the stack. FUNC[i] refers
 * to entry i of a list of parsed functions, so the order of the texts in each test matters.
 */
#include "core/expression/ExprNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ExprTestSupport.h"
#include "core/expression/ParsedFunction.h"
#include "platform/scripted/ScriptedBackend.h"

namespace {

// The position in the list is the index used in FUNC[i]. A text that does not parse, such as
// "SIN(", still takes its place, so the later indices do not shift.
std::vector<ParsedFunction> Functions(std::initializer_list<const char*> texts) {
  std::vector<ParsedFunction> list;
  for (const char* text : texts) list.emplace_back(text);
  return list;
}

}  // namespace

TEST(ExprNode, CloneIsIndependentOfItsOriginal) {
  auto original = ParseText("A[1]*EXP(-X/A[2]) + FUNC[0](R[1][0]) - W[3]^P[2]");
  ASSERT_TRUE(original);
  // The tree mixes a unary minus, calls, a two-index reference and all the table letters, so a
  // link that Clone shared or dropped would show in the shape or as a read of freed memory.
  std::unique_ptr<ExprNode> copy = original->Clone();
  const std::string shape = Shape(original.get());
  original.reset();  // the copy must not reach into freed nodes (AddressSanitizer)
  EXPECT_EQ(Shape(copy.get()), shape);
  // The 2 comes from A[2]; W[3] has a higher index but is not counted.
  EXPECT_EQ(copy->MaxParameterIndex(), 2);
}

TEST(ExprNode, DeleteAndDetachChildren) {
  auto tree = ParseText("(X+1)*SIN(X)");
  ASSERT_TRUE(tree);
  tree->DeleteChildren();
  EXPECT_EQ(tree->left, nullptr);
  EXPECT_EQ(tree->right, nullptr);
  EXPECT_EQ(tree->kind, ExprNodeKind::Binary) << "the node itself stays";

  // Detached nodes are the caller's: every link below the root is cut.
  auto other = ParseText("(X+1)*SIN(X)");
  ExprNode* sum = other->left;
  ExprNode* sine = other->right;
  // The pointers must be collected before DetachChildren, because afterwards no link leads to
  // them. These five are all the nodes below the root: the sum, its X and 1, the sine and its X.
  std::vector<ExprNode*> nodes = {sum, sum->left, sum->right, sine, sine->left};
  other->DetachChildren();
  EXPECT_EQ(other->left, nullptr);
  EXPECT_EQ(sum->left, nullptr);
  EXPECT_EQ(sum->right, nullptr);
  EXPECT_EQ(sine->left, nullptr);
  // Each node is deleted singly. If a link had survived, deleting the sum would also delete its
  // operands and the next rounds would free them again.
  for (ExprNode* n : nodes) DeleteExprTree(n);
  ExprNode* orphan = ParseText("1-2").release();
  DeleteExprTree(orphan);
  DeleteExprTree(nullptr);
}

// CheckValid answers 2 for a usable tree and 0 for a refused one. A variable needs a set flag and
// an index inside the flags, so W[1] and W[3] both fail. A and R indices are not judged here, and
// P[50] passes while P[-1] does not.
TEST(ExprNode, CheckValidAgainstDefinedVariables) {
  const int defined[] = {1, 0, 1};
  const struct {
    const char* text;
    int expected;
  } cases[] = {
      {"W[0]+W[2]", 2},     {"W[1]", 0},          {"W[3]", 0},          {"W[-1]", 0},
      {"P[-1]", 0},         {"P[50]", 2},         {"FUNC[2](X)", 2},    {"FUNC[3](X)", 0},
      {"FUNC[-1](X)", 0},   {"FUNC[0](W[1])", 0}, {"A[-5]+R[-1][99]", 2}, {"-W[1]", 0},
      {"SIN(W[1])", 0},     {"X*W[1]", 0},        {"W[1]*X", 0},        {"1", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseText(c.text)->CheckValid(defined, 3), c.expected) << c.text;
  EXPECT_EQ(ParseText("W[0]")->CheckValid(nullptr, 3), 0) << "no flags: nothing is defined";
  // IsValid has a third answer: a function without any text gives 1, neither valid nor wrong.
  ParsedFunction none;
  EXPECT_EQ(none.IsValid(defined, 3), 1);
  EXPECT_EQ(ParsedFunction("W[1]").IsValid(defined, 3), 0);
}

// The tables of a fit: 128 parameters, the 500 variable values, nothing else.
TEST(ExprNode, CheckTablesRefusesWhatAFitCannotEvaluate) {
  // Counts that are not set leave their table unavailable, which gives the "cannot be used here"
  // message instead of a range.
  ExprLimits fit;
  fit.aCount = 128;
  fit.wCount = 500;
  const struct {
    const char* text;
    const char* error;  // "" when accepted
  } cases[] = {
      {"A[127]*W[499]+X", ""},
      {"A[128]", "A[128] is out of range: A[0] to A[127] are available"},
      {"SIN(A[-1])", "A[-1] is out of range: A[0] to A[127] are available"},
      {"W[500]", "W[500] is out of range: W[0] to W[499] are available"},
      {"P[0]", "P[0] cannot be used here"},
      {"X+R[0][0]", "R[0][0] cannot be used here"},
      {"FUNC[0](X)", "FUNC[0] cannot be used here"},
      {"A[1000000]*0", "A[1000000] is out of range: A[0] to A[127] are available"},
  };
  for (const auto& c : cases) {
    std::string error;
    // Refusal goes by the reference, not its effect: A[1000000]*0 fails although the product would
    // be 0. An accepted text must leave the message empty.
    EXPECT_EQ(ParseText(c.text)->CheckTables(fit, error), *c.error == '\0') << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(ExprNode, CheckTablesFollowsFunctionCalls) {
  const struct {
    std::vector<const char*> functions;
    const char* text;
    const char* error;
  } cases[] = {
      {{"X^2", "FUNC[0](X)+P[2]"}, "FUNC[1](X)+R[1][2]", ""},
      {{"FUNC[0](X)"}, "FUNC[0](X)", "FUNC[0] reaches itself through FUNC calls"},
      {{"FUNC[1](X)", "2*FUNC[0](X)"}, "X+FUNC[1](1)", "FUNC[1] reaches itself through FUNC calls"},
      {{"X", "FUNC[2](X)", "SIN("}, "FUNC[1](X)", "FUNC[1]: FUNC[2] is not defined"},
      {{"X", "P[5]"}, "FUNC[0](FUNC[1](X))", "FUNC[1]: P[5] is out of range: P[0] to P[2] are available"},
      {{"X"}, "FUNC[1](X)", "FUNC[1] is out of range: FUNC[0] to FUNC[0] are available"},
      {{"X"}, "FUNC[0](R[2][0])", "R[2][0] is out of range: R[0][0] to R[1][2] are available"},
      // A function that calls itself only in an argument of another call is fine.
      {{"X+1", "FUNC[0](FUNC[0](X))"}, "FUNC[1](X)", ""},
  };
  for (const auto& c : cases) {
    std::vector<ParsedFunction> functions;
    for (const char* text : c.functions) functions.emplace_back(text);
    ExprLimits limits;
    limits.aCount = 10;
    limits.pCount = 3;
    limits.rRows = 2;
    limits.rColumns = 3;
    // The pointer is taken only after the list is complete, since a growing vector may move its
    // elements.
    limits.functions = functions.data();
    limits.functionCount = static_cast<int>(functions.size());
    std::string error;
    EXPECT_EQ(ParseText(c.text)->CheckTables(limits, error), *c.error == '\0') << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(ExprNode, ChainsOfCallsDeeperThanEvaluationAllowsAreRefused) {
  // Each function is a tree of some 800 levels that calls the next one.
  std::string deep = "X";
  for (int level = 0; level < 4; ++level) deep = "(" + deep + "+" + Repeat("X", "+", 197) + ")";
  std::vector<ParsedFunction> functions;
  // Entries 0 to 5 each call the next one and entry 6 is the plain X that ends the chain. FUNC[0]
  // therefore passes through six deep trees, FUNC[4] through only two.
  for (int i = 0; i < 6; ++i) functions.emplace_back(deep + "+FUNC[" + std::to_string(i + 1) + "](X)");
  functions.emplace_back("X");
  // The deep text has to parse, otherwise the refusal below would be for an undefined function and
  // not for the nesting.
  ASSERT_TRUE(functions[0].HasTree());
  ExprLimits limits;
  limits.functions = functions.data();
  limits.functionCount = static_cast<int>(functions.size());
  std::string error;
  EXPECT_FALSE(ParseText("FUNC[0](X)")->CheckTables(limits, error));
  EXPECT_EQ(error, "FUNC calls are nested too deeply");
  EXPECT_TRUE(ParseText("FUNC[4](X)")->CheckTables(limits, error)) << error;

  // Evaluated without the check, the chain ends instead of the stack.
  ExprTables t;
  t.functions = functions.data();
  t.functionCount = limits.functionCount;
  // With X = 1 each deep text sums 1 + 4 * 197 = 789. FUNC[4] adds its own 789, that of FUNC[5]
  // and the 1 of FUNC[6], giving 1579.
  EXPECT_EQ(ParseText("FUNC[4](1)")->Evaluate(1, t), 2 * (1 + 4 * 197) + 1);
  ParseText("FUNC[0](X)")->Evaluate(1, t);
}

TEST(ExprNode, ReferencesOutsideTheTablesReadAsZero) {
  const double a[] = {1, 2};
  const double w[] = {3};
  const double row[] = {5, 6};
  // The second row is null, so R[1][0] lies inside the row count and must still read as 0.
  const double* rows[] = {row, nullptr};
  auto functions = Functions({"X*10", "SIN("});
  ExprTables t;
  t.a = a;
  t.w = w;
  t.r = rows;
  t.rRows = 2;
  t.rColumns = 2;
  t.functions = functions.data();
  t.functionCount = 2;
  const struct {
    const char* text;
    double expected;
  } cases[] = {
      {"A[2]+A[-1]+A[1]", 2}, {"W[1]+W[-1]+W[0]", 3}, {"P[0]+1", 1},      {"R[0][1]", 6},
      {"R[0][2]", 0},         {"R[1][0]", 0},         {"R[2][0]", 0},     {"R[-1][0]", 0},
      {"FUNC[0](2)", 20},     {"FUNC[1](2)+1", 1},    {"FUNC[2](2)+1", 1}, {"FUNC[-1](2)", 0},
  };
  // Only the bad reference becomes 0, not the whole expression: A[2]+A[-1]+A[1] is 0 + 0 + 2, and
  // FUNC[1](2)+1 is 1 because "SIN(" has no tree.
  for (const auto& c : cases) EXPECT_EQ(ParseText(c.text)->Evaluate(0, t), c.expected) << c.text;
  ExprTables none;
  EXPECT_EQ(ParseText("A[0]+W[0]+P[0]+R[0][0]+FUNC[0](1)+X")->Evaluate(4, none), 4);
}

TEST(ExprNode, FunctionThatCallsItselfEndsAsZeroWhenEvaluatedAnyway) {
  auto functions = Functions({"FUNC[0](X)+1", "FUNC[2](X)", "FUNC[1](X)"});
  ExprTables t;
  t.functions = functions.data();
  t.functionCount = 3;
  std::string error;
  // Taking the limits from the tables keeps the check and the evaluation on the same functions and
  // counts.
  ExprLimits limits = ExprLimits::Of(t);
  auto self = ParseText("FUNC[0](X)");
  EXPECT_FALSE(self->CheckTables(limits, error));
  EXPECT_EQ(error, "FUNC[0] reaches itself through FUNC calls");
  // No stack overflow (AddressSanitizer would report one); the value is meaningless.
  self->Evaluate(1, t);
  // FUNC[1] and FUNC[2] hand each other's result on unchanged, so wherever the chain is cut a 0
  // comes back, and 0 + 7 is 7. FUNC[0] adds 1 per level, so its value would depend on the cut.
  EXPECT_EQ(ParseText("FUNC[1](X)+7")->Evaluate(1, t), 7);
}

TEST(ExprNode, WorkThatDoublesWithEveryLevelEndsAtOnceAsZero) {
  // FUNC[1] calls itself twice: without a bound on the work the depth limit
  // alone would allow some 2^2000 evaluations.
  auto functions = Functions({"X*2", "FUNC[1](X)+FUNC[1](X)"});
  ExprTables t;
  t.functions = functions.data();
  t.functionCount = 2;
  std::string error;
  for (const char* text : {"FUNC[1](FUNC[1](X))", "FUNC[1](x)+FUNC[1](x)", "3+FUNC[1](X)"}) {
    auto tree = ParseText(text);
    EXPECT_FALSE(tree->CheckTables(ExprLimits::Of(t), error)) << text;
    EXPECT_EQ(error, "FUNC[1] reaches itself through FUNC calls");
    // Running out of work voids the complete result, unlike a chain cut by depth: 3+FUNC[1](X)
    // gives 0 and not 3.
    EXPECT_EQ(tree->Evaluate(1.5, t), 0.0) << text << ": the whole value reads as 0";
  }
  // The same entry used twice, without recursion, is an ordinary expression.
  auto twice = ParseText("FUNC[0](X)+FUNC[0](X)");
  EXPECT_TRUE(twice->CheckTables(ExprLimits::Of(t), error)) << error;
  EXPECT_EQ(twice->Evaluate(1.5, t), 6.0);
}

TEST(ExprNode, CheckedChainsAlwaysEvaluateInFull) {
  // FUNC[i] = FUNC[i+1](X)+FUNC[i+1](X) down to FUNC[levels] = X: the value
  // at x is 2^levels x, and "FUNC[0](X)" takes 2 + 6 * 2^levels - 5 node
  // evaluations: 786429 for 17 levels, within the bound of 2^20; 1572861
  // for 18, beyond it.
  for (int levels : {17, 18}) {
    SCOPED_TRACE(levels);
    std::vector<ParsedFunction> functions;
    // Each body has five nodes of its own, the sum, two calls and two X arguments, and runs the
    // next body twice. With a last body of one node that makes 5 * (2^levels - 1) + 2^levels = 6 *
    // 2^levels - 5, plus 2 for the root call and its argument.
    for (int i = 0; i < levels; ++i) {
      const std::string next = "FUNC[" + std::to_string(i + 1) + "](X)";
      functions.emplace_back(next + "+" + next);
    }
    functions.emplace_back("X");
    ExprTables t;
    t.functions = functions.data();
    t.functionCount = static_cast<int>(functions.size());
    auto root = ParseText("FUNC[0](X)");
    std::string error;
    const bool checked = root->CheckTables(ExprLimits::Of(t), error);
    EXPECT_EQ(checked, levels == 17) << error;
    if (!checked) EXPECT_EQ(error, "FUNC calls make the expression too long to evaluate");
    // Doubling 0.75 is exact in binary, so the comparison needs no tolerance; 17 levels give
    // 98304. At 18 the check refuses and evaluation agrees by returning 0.
    EXPECT_EQ(root->Evaluate(0.75, t), levels == 17 ? std::ldexp(0.75, levels) : 0.0);
  }
}

TEST(ExprNode, DepthCountsLevels) {
  EXPECT_EQ(ParseText("X")->Depth(), 1);
  EXPECT_EQ(ParseText("X+1")->Depth(), 2);
  // The longest path is product, SIN, minus, sum, X; parentheses add no level.
  EXPECT_EQ(ParseText("SIN(-(X+1))*2")->Depth(), 5);
}
