/*
 * Feeds expression texts to FunctionParser and judges the outcome from three sides: the value the
 * tree evaluates to, the grouping that Shape prints, and the reason ErrorText keeps when parsing
 * yields null. Most checks are rows of a table, and the row's text is streamed into the failure
 * message. A tree holds indices, not values, so the numbers behind A, W, P, R and FUNC reach it
 * through an ExprTables passed to Evaluate. The fixture installs a scripted backend that records
 * message boxes: a plain syntax error must leave the record empty, while an expression that is too
 * large or too deep must add a box.
 */
#include "core/expression/FunctionParser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "ExprTestSupport.h"
#include "core/expression/ParsedFunction.h"
#include "platform/scripted/ScriptedBackend.h"

using platform::ScopedBackend;
using platform::ScriptedBackend;

namespace {

class FunctionParserTest : public ::testing::Test {
 protected:
  // The order of these two members matters: guard is built from ui, so ui has to be constructed
  // first and destroyed last. GoogleTest makes a new fixture for each test, so boxes recorded in
  // one test do not show up in another.
  ScriptedBackend ui;
  ScopedBackend guard{ui};
};

// A[i] holds i + 1, so a result tells which element was read: 4 for "A[3.7]" means the index was
// cut to 3, and 1 for "A[X]" means an index that is no number counts as 0.
const double kA[] = {1, 2, 3, 4, 5, 6, 7, 8};
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// A failed parse is reported here without ending the test, and NaN is returned, which compares
// equal to nothing, so the caller's comparison fails too. For the callers that expect NaN, the
// EXPECT_TRUE is what tells a failed parse from a computed NaN.
double ValueOf(const std::string& text, double x, const ExprTables& tables) {
  auto tree = ParseText(text);
  EXPECT_TRUE(tree) << text;
  return tree ? tree->Evaluate(x, tables) : kNaN;
}

}  // namespace

TEST_F(FunctionParserTest, EdgeCaseValues) {
  const double row0[] = {10, 11, 12};
  const double row1[] = {20, 21, 22};
  // R is reached through row pointers: "R[1][2]" picks row1 and then its element 2, giving 22. The
  // digits name both indices, since element j of row i is 10 * (i + 1) + j.
  const double* rows[] = {row0, row1};
  ExprTables t;
  t.a = kA;
  t.r = rows;
  t.rRows = 2;
  t.rColumns = 3;
  const struct {
    const char* text;
    double x;
    double expected;
  } cases[] = {
      {"-X^2", 3, 9},          // the leading minus binds before "^"
      {"-2^2", 0, 4},
      {"2^-1", 0, 0.5},
      {"3--2", 0, 5},
      {"2^3^2", 0, 64},        // "^" groups from the left
      {"8-4-2", 0, 2},
      {"8/4/2", 0, 1},
      {"A[0]-A[1]+A[2]", 0, 2},
      {"2 3", 0, 23},          // blanks go before anything else
      {"2+", 0, 2},            // an operator without right operand is dropped
      {"2*()", 0, 2},
      {"1.2.3", 0, 1.2},       // the conversion stops at the second point
      {"1E5", 0, 1e5},
      {"1e-5", 0, 1e-5},
      {"1E.5", 0, 1},          // "E." is taken but is no exponent
      {".5", 0, 0.5},
      {"-.5*2", 0, -1},
      {"A[]", 0, 1},
      {"A[X]", 0, 1},
      {"A[3.7]", 0, 4},
      {"A[ 2 ]", 0, 3},
      {"R[1][2]", 0, 22},
      {"EXP10(2)", 0, 100},
      {"STEP(0)", 0, 1},
      {"STEP(-1E-300)", 0, 0},
      {"INV(0)", 0, kInf},
      {"STEP(LOG(-1))", 0, 1},  // the NaN goes on into the next function
      {"COS(C)", 0.5, std::cos(0.5)},
      {"c*t+v", 2, 6},
      {"A[0]*X ' the remark *** is ignored", 7, 7},
      {"SI N(X)", 0.5, std::sin(0.5)},
      {"((x))*(((A[1])))", 4, 8},
      {"-(x+1)", 2, -3},
      {"x*-A[1]", 3, -6},
      {"FABS(-3)", 0, 3},
  };
  // EXPECT_DOUBLE_EQ allows a few units in the last place and takes infinity as equal to infinity,
  // which "INV(0)" needs. NaN never passes it, so the texts that yield NaN stand apart below.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(ValueOf(c.text, c.x, t), c.expected) << c.text;
  EXPECT_TRUE(std::isnan(ValueOf("LOG(-1)", 0, t)));
  EXPECT_TRUE(std::isnan(ValueOf("SQRT(-1)+1", 0, t)));
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
}

// Compares structure because different groupings can give the same number: (A0+(A1-A2)) and
// ((A0+A1)-A2) agree apart from rounding. In "-2^2" the sign becomes part of the constant, so no
// neg node is printed, while "-X^2" has a neg node as the left child of "^".
TEST_F(FunctionParserTest, OperatorRanksGroupAsListed) {
  const struct {
    const char* text;
    const char* shape;
  } cases[] = {
      {"A[0]-A[1]+A[2]", "((A0-A1)+A2)"},
      {"A[0]+A[1]-A[2]", "(A0+(A1-A2))"},  // "-" binds tighter than "+"
      {"A[0]*A[1]/A[2]", "(A0*(A1/A2))"},  // "/" binds tighter than "*"
      {"A[0]/A[1]*A[2]", "((A0/A1)*A2)"},
      {"2^3^2", "((2^3)^2)"},
      {"-X^2", "(neg(x)^2)"},
      {"-2^2", "(-2^2)"},
      {"x^2-3*x+2", "(((x^2)-(3*x))+2)"},
      {"3--2", "(3--2)"},
      {"--x", "neg(neg(x))"},
      {"EXP(-X/A[1])", "EXP((neg(x)/A1))"},
      {"FUNC[2](x)+FUNC[10](A[1])", "(F2(x)+F10(A1))"},
      {"FUNC[3]xyz(x)", "F3(x)"},
      {"W[4]*P[5]", "(W4*P5)"},
      {"R[1][2]", "R1.2"},
      {"A[-3]", "A-3"},
      {"COS(C)", "COS(x)"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShapeOf(c.text), c.shape) << c.text;
}

TEST_F(FunctionParserTest, CaseAndBlanksDoNotMatter) {
  const std::string expected = ShapeOf("SIN(X)");
  // Pins the reference itself. Without this line a parser that failed on each of these texts would
  // give "fails" on both sides, and the loop below would pass.
  EXPECT_EQ(expected, "SIN(x)");
  // The letters t, v and c also print as x: they are further spellings of the one independent
  // variable.
  for (const char* text : {"sin(x)", "Sin( x )", "S I N ( X )", "sin(t)", "SIN(v)", "sin(c)"})
    EXPECT_EQ(ShapeOf(text), expected) << text;
  EXPECT_EQ(ShapeOf("a[1] * exp( -x )"), ShapeOf("A[1]*EXP(-X)"));
}

TEST_F(FunctionParserTest, TextsThatFailAndTheReasonKept) {
  // The reason depends on how far the parser gets. "R[1]2]*X" is long enough for the second "[" to
  // be looked for and missed, while "R[1]2]" has 6 characters against the 7 of "R[1][2]" and fails
  // without a reason.
  const struct {
    const char* text;
    const char* reason;  // "" when the parser names none
  } cases[] = {
      {"2X", ""},                  // no implied multiplication
      {"X2", ""},
      {"()", ""},
      {"", ""},
      {"   ", ""},
      {"' only a remark", ""},
      {"+1", ""},                  // no leading plus
      {"CO", ""},
      {"1E+5", ""},                // stops after the 1; "E" is no operator
      {"2E", ""},
      {"]", ""},
      {"-", ""},
      {"-()", ""},
      {"(x", ""},
      {"x$1", ""},
      {"X\t+1", ""},               // only the space character is dropped
      {"A", ""},
      {"A(0)", "not [ after A"},
      {"P0]", "not [ after P"},
      {"W{1}", "not [ after W"},
      {"R(1)[2]", "not [ after R"},
      {"R[1]2]*X", "not [ after R[.]"},
      {"R[1]", ""},                // shorter than any R[i][j]
      {"R[1]2]", ""},
      {"A[0", "not found ]"},
      {"R[1+X+X", "not found ]"},
      {"R[1][2+X", "not found ]"},
      {"FOO(X)", "bad unary func"},
      {"FUNC[](X)", "bad unary func"},  // too short a name for FUNC[i]
      {"SIN", ""},
      {"SIN()", ""},
      {"SIN(X", ""},
      {"SIN(())", ""},
      {"X+Y", ""},
      {"SIN(X)+FOO(X)", "bad unary func"},
      {"(A(1))", "not [ after A"},
  };
  for (const auto& c : cases) {
    // A new parser for each row, so that a reason left by an earlier text cannot be taken for this
    // one's.
    FunctionParser parser;
    EXPECT_EQ(parser.Parse(c.text), nullptr) << c.text;
    EXPECT_EQ(parser.ErrorText(), c.reason) << c.text;
  }
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();

  // From here one parser is kept across calls, to see whether a reason outlives the call that set
  // it. "A(1)" has to fail first: with no reason to drop, the last check would also pass on a
  // parser that never clears it.
  FunctionParser parser;
  EXPECT_EQ(parser.ErrorText(), "");
  EXPECT_FALSE(parser.Parse("A(1)"));
  EXPECT_TRUE(parser.Parse("A[1]"));
  EXPECT_EQ(parser.ErrorText(), "") << "a successful parse clears the reason";
}

TEST_F(FunctionParserTest, TheDefaultFilteredFitFunctionParses) {
  const std::string text =
      " (  a[4] - a[5] + a[2]/a[0]*(a[4]-a[3])*exp(-t*(1e6/a[0]+1e6/a[2])/a[1] )  )  *1e-9/ (a[0]+a[2])";
  // Six values, because the text reads up to a[5]; that is also the index MaxParameterIndex must
  // report at the end.
  const double a[] = {10, 20, 1000, -80, -60, -70};
  ExprTables t;
  t.a = a;
  const double x = 2e-6;
  // The same grouping as the parser: "-" before "+", "/" before "*".
  const double inner = a[4] - a[5] + (a[2] / a[0]) * (a[4] - a[3]) * std::exp((-x * (1e6 / a[0] + 1e6 / a[2])) / a[1]);
  // The text ends in "*1e-9/ (a[0]+a[2])", and "/" binds before "*", so the factor is the quotient
  // 1e-9 / 1010, written here in parentheses to round the same way.
  const double expected = inner * (1e-9 / (a[0] + a[2]));
  // The expected value is about 2e-9, so the tolerance is scaled by it. A fixed 1e-12 would let an
  // error of one part in two thousand pass.
  EXPECT_NEAR(ValueOf(text, x, t), expected, 1e-12 * std::fabs(expected));
  EXPECT_EQ(ParseText(text)->MaxParameterIndex(), 5);
}

TEST_F(FunctionParserTest, OperandLimitPerLevel) {
  ExprTables t;
  auto ok = ParseText(Repeat("X", "+", FunctionParser::kMaxOperands));
  ASSERT_TRUE(ok);
  // At x = 1 a sum of X terms equals the number of its terms, so 198 shows that none was lost on
  // the way to the limit.
  EXPECT_EQ(ok->Evaluate(1, t), 198);
  // Each parenthesised group and each argument has 198 of its own.
  const std::string group = "(" + Repeat("X", "+", 198) + ")";
  // The top level is exactly full: the group counts as one operand, then come 196 times X and the
  // SIN call, 198 together. The argument of SIN is a product of 198 ones, hence sin(1) in the
  // expected sum.
  auto nested = ParseText(group + "+" + Repeat("X", "+", 196) + "+SIN(" + Repeat("X", "*", 198) + ")");
  ASSERT_TRUE(nested);
  EXPECT_DOUBLE_EQ(nested->Evaluate(1, t), 198 + 196 + std::sin(1.0));
  EXPECT_TRUE(ui.Messages().empty());

  EXPECT_FALSE(ParseText(Repeat("X", "+", 199)));
  EXPECT_FALSE(ParseText("SIN(" + Repeat("X", "+", 199) + ")"));
  // One box for each of the two refusals above. This is an ASSERT because the lines below index
  // the list.
  ASSERT_EQ(ui.Messages().size(), 2u);
  EXPECT_EQ(ui.Messages()[0].text, "EXPRESSION TOO COMPLICATED");
  EXPECT_EQ(ui.Messages()[0].caption, "Alert");
}

TEST_F(FunctionParserTest, DeepNestingIsRefusedWithTheBox) {
  // Builds n openings, the inner text and n closings. With an empty closing it makes chains of
  // signs: "-", "X", "" and 3 give "---X".
  auto wrap = [](const std::string& open, const std::string& inner, const std::string& close, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += open;
    s += inner;
    for (int i = 0; i < n; ++i) s += close;
    return s;
  };
  ExprTables t;
  // Fifty levels of each kind must be accepted. The three parts stand side by side under "+", so
  // the deepest path runs through just one of them.
  auto fine = ParseText(wrap("(", "X", ")", 50) + "+" + wrap("SIN(", "X", ")", 50) + "+" + wrap("-", "X", "", 50));
  ASSERT_TRUE(fine);
  EXPECT_TRUE(ui.Messages().empty());

  // Each of these would exhaust the stack of a parser that recursed freely.
  std::string chain = "X";
  // Each round makes the former text the first of 198 operands, which keeps within the operand
  // limit. Sums grow from the left, so that first operand lies below 197 "+" nodes; ten rounds put
  // the innermost X 1970 nodes deep inside just ten parentheses. This text therefore tests the
  // depth of the tree, not of the brackets.
  for (int level = 0; level < 10; ++level) chain = "(" + chain + "+" + Repeat("X", "+", 197) + ")";
  const std::string tooDeep[] = {
      wrap("(", "X", ")", 20000),
      wrap("-", "X", "", 20000),
      wrap("SIN(", "X", ")", 5000),
      wrap("FUNC[0](", "X", ")", 5000),
      chain,  // few levels, but a tree of some 2000 levels
  };
  for (const auto& text : tooDeep) {
    // Drops the boxes of the previous text, so that the size of 1 below counts this one's alone. A
    // refusal deep in the recursion must be reported once, not again at each level on the way out.
    ui.ClearRecords();
    EXPECT_FALSE(ParseText(text)) << text.substr(0, 40);
    ASSERT_EQ(ui.Messages().size(), 1u) << text.substr(0, 40);
    EXPECT_EQ(ui.Messages()[0].text, "EXPRESSION TOO COMPLICATED");
  }
}

TEST_F(FunctionParserTest, MaxParameterIndex) {
  // A and R count, and R contributes the larger of its two indices: 8 for "R[3][8]", 9 for
  // "R[9][1]". W, P and the number of a FUNC do not, but the argument of a FUNC does, so
  // "FUNC[9](A[6])" gives 6. With nothing to count the result is -1.
  const struct {
    const char* text;
    int expected;
  } cases[] = {
      {"A[2]*X+A[5]", 5}, {"W[7]+P[9]", -1}, {"R[3][8]", 8},        {"R[9][1]", 9},
      {"EXP(A[4])", 4},   {"X", -1},         {"FUNC[9](A[6])", 6}, {"-A[11]^A[0]", 11},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseText(c.text)->MaxParameterIndex(), c.expected) << c.text;
}

// Expressions mixing every operator and built-in, against the same formulas
// in C++, at several x and parameter sets.
TEST_F(FunctionParserTest, MixedExpressionsMatchTheirFormulas) {
  using F = std::function<double(double x, const double* a, const double* w, const double* p)>;
  // The formulas spell out what the parser's ranks imply. "-x^2" adds x * x because the sign is
  // applied before the power. In "+ v - c" the difference is taken first and is 0, as both letters
  // read x. STEP(-x) is left out of its formula because the x values used below are positive.
  const struct {
    const char* text;
    F formula;
  } cases[] = {
      {"A[0]*EXP(-X/A[1])+A[2]", [](double x, const double* a, auto, auto) { return a[0] * std::exp(-x / a[1]) + a[2]; }},
      {"x^2 - 3*x + 2", [](double x, auto, auto, auto) { return x * x - 3 * x + 2; }},
      {"A[0] - A[1] + A[2]", [](double, const double* a, auto, auto) { return (a[0] - a[1]) + a[2]; }},
      {"A[0] + A[1] - A[2]", [](double, const double* a, auto, auto) { return a[0] + (a[1] - a[2]); }},
      {"8/A[1]/A[2]", [](double, const double* a, auto, auto) { return 8 / a[1] / a[2]; }},
      {"A[0]*A[1]/A[2]*x", [](double x, const double* a, auto, auto) { return a[0] * (a[1] / a[2]) * x; }},
      {"2^3^x", [](double x, auto, auto, auto) { return std::pow(8.0, x); }},
      {"-x^2 + x^-2", [](double x, auto, auto, auto) { return x * x + 1 / (x * x); }},
      {"SIN(x)*COS(A[0]*x)", [](double x, const double* a, auto, auto) { return std::sin(x) * std::cos(a[0] * x); }},
      {"SQRT(x)+LOG(x)-LOG10(A[2]*x)",
       [](double x, const double* a, auto, auto) { return std::sqrt(x) + std::log(x) - std::log10(a[2] * x); }},
      {"EXP10(-x)*INV(A[1])", [](double x, const double* a, auto, auto) { return std::pow(10, -x) / a[1]; }},
      {"FABS(A[3])*STEP(x-1) + STEP(-x)",
       [](double x, const double* a, auto, auto) { return std::fabs(a[3]) * (x - 1 < 0 ? 0 : 1); }},
      {"1e-3*x + 2.5E2 - 4E-1", [](double x, auto, auto, auto) { return 1e-3 * x + (250 - 0.4); }},
      {"A[0]*(x-A[1])^2 + A[2]", [](double x, const double* a, auto, auto) { return a[0] * (x - a[1]) * (x - a[1]) + a[2]; }},
      {"A[4]/(1+EXP((x-A[1])/A[2]))", [](double x, const double* a, auto, auto) { return a[4] / (1 + std::exp((x - a[1]) / a[2])); }},
      {"w[0]*W[1] - w[0]", [](double, auto, const double* w, auto) { return w[0] * w[1] - w[0]; }},
      {"-(x+A[5])*2", [](double x, const double* a, auto, auto) { return -(x + a[5]) * 2; }},
      {"3--x", [](double x, auto, auto, auto) { return 3 + x; }},
      {"2^-x", [](double x, auto, auto, auto) { return std::pow(2, -x); }},
      {"x*-A[0]", [](double x, const double* a, auto, auto) { return -x * a[0]; }},
      {"(x+A[0])*(x-A[1])/(x+A[2])", [](double x, const double* a, auto, auto) { return (x + a[0]) * (x - a[1]) / (x + a[2]); }},
      {"EXP(-x/A[1])*SIN(6.2831853*x/A[2])",
       [](double x, const double* a, auto, auto) { return std::exp(-x / a[1]) * std::sin(6.2831853 * x / a[2]); }},
      {"LOG(EXP(x)+1)", [](double x, auto, auto, auto) { return std::log(std::exp(x) + 1); }},
      {"1/(1+x^2)^0.5", [](double x, auto, auto, auto) { return 1 / std::sqrt(1 + x * x); }},
      {"A[0]*x^3 + A[1]*x^2 + A[3]*x + A[4]",
       [](double x, const double* a, auto, auto) { return a[0] * x * x * x + a[1] * x * x + a[3] * x + a[4]; }},
      {"INV(x)^2 - SQRT(A[2]+x)*A[5]", [](double x, const double* a, auto, auto) { return 1 / (x * x) - std::sqrt(a[2] + x) * a[5]; }},
      {"EXP(A[0])*t + v - c", [](double x, const double* a, auto, auto) { return std::exp(a[0]) * x; }},
      {"FABS(SIN(x)-COS(x))/EXP10(A[3])", [](double x, const double* a, auto, auto) { return std::fabs(std::sin(x) - std::cos(x)) / std::pow(10, a[3]); }},
      {"P[1]*R[0][2] + A[0]", [](double, const double* a, auto, const double* p) { return p[1] * p[4] + a[0]; }},
      {"FUNC[0](x*2)+FUNC[1](A[0])", [](double x, const double* a, auto, auto) { return 4 * x * x + a[0] * a[0] + 1; }},
      {"EXP10(LOG10(x))*x - x^2 + 1", [](double, auto, auto, auto) { return 1.0; }},
      {"x ' the rest is a remark: +1", [](double x, auto, auto, auto) { return x; }},
      {"1.5*x/2/x*4", [](double, auto, auto, auto) { return 1.5 * ((1 / 2.0) * 4); }},
  };
  // The two sets give A[3] and A[4] opposite signs, so FABS meets both cases. A[2] stays positive,
  // as LOG10(A[2]*x) and SQRT(A[2]+x) need it to.
  const double parameterSets[][6] = {{1.5, 0.7, 2.25, -0.4, 3.1, 0.05}, {0.3, 2.0, 1.1, 0.9, -1.7, 4.0}};
  const double w[] = {1.25, -0.5};
  // P[4] doubles as R[0][2], so that the formula can name it.
  const double p[] = {0.1, 0.2, 0.3, 0.4, 0.75};
  // The single row of R starts at p[2], so its three columns are p[2] to p[4] and end with the
  // array.
  const double* rows[] = {p + 2};
  // FUNC[1] calls FUNC[0], so a function is evaluated from within another: FUNC[1](A[0]) is a[0]^2
  // + 1, or 3.25 for 1.5. The vector must be complete before its data() goes into the tables,
  // since growing it would move the elements.
  std::vector<ParsedFunction> functions;
  functions.emplace_back("x^2");
  functions.emplace_back("FUNC[0](x)+1");

  for (const auto& a : parameterSets) {
    ExprTables t;
    t.a = a;
    t.w = w;
    t.p = p;
    t.r = rows;
    t.rRows = 1;
    t.rColumns = 3;
    t.functions = functions.data();
    t.functionCount = static_cast<int>(functions.size());
    for (const auto& c : cases) {
      auto tree = ParseText(c.text);
      ASSERT_TRUE(tree) << c.text;
      std::string error;
      // The limits are taken from the same tables Evaluate is about to read, so an index beyond
      // them is named in the error text instead of showing up as a wrong number.
      EXPECT_TRUE(tree->CheckTables(ExprLimits::Of(t), error)) << c.text << ": " << error;
      // 0.3 lies below 1 and the others above, which gives STEP(x-1) both of its values; LOG(x)
      // and SQRT(x) need x positive.
      for (double x : {0.3, 1.7, 2.9}) {
        const double expected = c.formula(x, a, w, p);
        // The tolerance is relative, so it vanishes when the formula gives 0, as in the STEP row
        // at x = 0.3: there the result must be exact.
        EXPECT_NEAR(tree->Evaluate(x, t), expected, 1e-12 * std::fabs(expected)) << c.text << " at x = " << x;
      }
    }
  }
}
