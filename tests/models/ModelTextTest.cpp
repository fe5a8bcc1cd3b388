/*
 * Feeds models to the text reader as vectors of lines, then reads them back through the getters or
 * by writing the model out as text again. The fixture's parse helper folds the outcome into one
 * string, "ok" or a zero-based line number with the message, so accepted and refused texts are
 * compared in the same way. A successful parse replaces the model's states and rates, which lets
 * one test parse many texts in turn. A refused parse must leave the model as it was, and the tests
 * check this by comparing its written text before and after.
 */
#include <gtest/gtest.h>

#include "ModelTestSupport.h"
#include "models/model/Model.h"
#include "platform/scripted/ScriptedBackend.h"

using platform::ScopedBackend;
using platform::ScriptedBackend;

namespace {

// Tests rely on positions here: index 6 is the line of state 1, and PARAMETERS comes last, so a
// line appended to a copy is read as a parameter. A[2], the current of state 1, is given no value
// here.
const std::vector<std::string> kTwoStateExample = {
    "TRANSPORTER-GATING CURRENT FUNCTION:AUTO",
    "FUNCTIONS:",
    "VARIABLES:",
    "w[0]=A[0]*x",
    "STATES:",
    "#0;C; i=0; sigma =0.1; initprob =1; x = 0.25; y = 0.5",
    "#1;O; i=A[2]; sigma =0.1; initprob =0; x = 0.75; y = 0.5",
    "RATES:",
    "FROM 0 TO 1:A[1]+w[0]",
    "FROM 1 TO 0 (NOT ACTIVE) :A[1]",
    "PARAMETERS:",
    "a[0]=0.5",
    "a[1]=0.25",
};

class ModelTextTest : public ::testing::Test {
 protected:
  // Parses into m; on failure returns "line: message".
  std::string Parse(const std::vector<std::string>& lines) {
    int line = -1;
    // A failure that writes no message shows up as "unset", which keeps it distinct from one that
    // deliberately returns an empty message.
    std::string message = "unset";
    if (m.ParseText(lines, line, message)) return "ok";
    return std::to_string(line) + ": " + message;
  }

  ScriptedBackend ui;
  // Built from ui, so it has to be declared after it; members are destroyed in reverse order, so m
  // goes first, then the guard, then ui.
  ScopedBackend guard{ui};
  Model m;
};

TEST_F(ModelTextTest, TheTwoStateExampleParses) {
  ASSERT_EQ(Parse(kTwoStateExample), "ok");
  EXPECT_EQ(m.NStates(), 2);
  EXPECT_EQ(m.NVariables(), 1);
  EXPECT_EQ(m.autoGatingCurrent, 1);
  ModelState s;
  ASSERT_TRUE(m.GetState(1, s));
  EXPECT_EQ(s.label, "O");
  EXPECT_EQ(s.current.Text(), "A[2]");
  EXPECT_EQ(s.sigma.Text(), "0.1");
  EXPECT_EQ(s.initialProbability.Text(), "0");
  EXPECT_EQ(s.x, 0.75);
  std::string text;
  // Starting at -1, which no flag expectation uses, makes a getter that leaves the flags untouched
  // fail the checks.
  int fast = -1, active = -1;
  ASSERT_TRUE(m.GetRate(1, 0, text, fast, active));
  EXPECT_EQ(text, "A[1]");
  EXPECT_EQ(active, 0);
  EXPECT_EQ(fast, 0);
  ASSERT_TRUE(m.GetRate(0, 1, text, fast, active));
  EXPECT_EQ(text, "A[1]+w[0]");
  EXPECT_EQ(m.A[0], 0.5);
  EXPECT_EQ(m.A[1], 0.25);
  EXPECT_TRUE(m.IsReady());
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
}

// Currents and SDs are read in pA: one typed in amperes, also through a
// parameter given further down, is refused at its state's line, and the
// model stays as it was.
TEST_F(ModelTextTest, LevelsInAmperesAreRefusedAtTheirStateLine) {
  ASSERT_EQ(Parse(kTwoStateExample), "ok");
  struct Case {
    const char* state;
    const char* parameter;
    const char* result;
  } cases[] = {
      {"#1;O; i=-5; sigma =0.1; initprob =0; x = 0.75; y = 0.5", "a[2]=0", "ok"},
      {"#1;O; i=A[2]; sigma =0.1; initprob =0; x = 0.75; y = 0.5", "a[2]=-2", "ok"},
      {"#1;O; i=-5e-12; sigma =0.1; initprob =0; x = 0.75; y = 0.5", "a[2]=0",
       "6: The current of state 1 (O) is -5e-012 pA (-5e-024 A), far below anything a recording resolves: currents "
       "and noise SDs are read in pA. Type -5 for a current of -5 pA, not -5e-12."},
      {"#1;O; i=A[2]; sigma =0.1; initprob =0; x = 0.75; y = 0.5", "a[2]=-2e-12",
       "6: The current of state 1 (O) is -2e-012 pA (-2e-024 A), far below anything a recording resolves: currents "
       "and noise SDs are read in pA. Type -5 for a current of -5 pA, not -5e-12."},
      {"#1;O; i=-5; sigma =1e-13; initprob =0; x = 0.75; y = 0.5", "a[2]=0",
       "6: The noise SD of state 1 (O) is 1e-013 pA (1e-025 A), far below anything a recording resolves: currents "
       "and noise SDs are read in pA. Type -5 for a current of -5 pA, not -5e-12."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    std::vector<std::string> lines = kTwoStateExample;
    lines[6] = c.state;
    lines.push_back(c.parameter);
    // Taken anew for each case, because the accepted cases do change the model.
    const std::vector<std::string> before = m.ToText();
    EXPECT_EQ(Parse(lines), c.result);
    if (std::string(c.result) != "ok") EXPECT_EQ(m.ToText(), before);
  }
}

TEST_F(ModelTextTest, WritingAndReadingReproducesTheModel) {
  BuildRichModel(m);
  // The small quadratic term gives values with many digits, such as 1.2499997 for i = 1, so the
  // exact comparison below fails if the text rounds them.
  for (int i = 0; i < Model::kTextParameters; ++i) m.A[static_cast<std::size_t>(i)] = 1.25 * i - 3e-7 * i * i;
  m.A[36] = 99;
  const std::vector<std::string> text = m.ToText();
  // Two functions, two variables, three states and five rates, plus 42 lines for the 36 parameters
  // and the six section headings: 54 in all.
  EXPECT_EQ(text.size(), static_cast<std::size_t>(2 + 2 + 3 + 5 + 42));

  Model other;
  int line = -1;
  std::string message;
  ASSERT_TRUE(other.ParseText(text, line, message)) << line << ": " << message;
  // Comparing the texts also covers the rates, flags, functions and variables that are not checked
  // one by one below.
  EXPECT_EQ(other.ToText(), text);
  for (int i = 0; i < Model::kTextParameters; ++i)
    EXPECT_EQ(other.A[static_cast<std::size_t>(i)], m.A[static_cast<std::size_t>(i)]) << i;
  EXPECT_EQ(other.A[36], 0.0) << "only A[0] to A[35] are carried";
  ModelState s;
  ASSERT_TRUE(other.GetState(0, s));
  EXPECT_EQ(s.label, "closed one");
  EXPECT_EQ(s.x, 0.125);
  EXPECT_EQ(s.y, 0.875);
  EXPECT_EQ(other.IsReady(), m.IsReady());
  EXPECT_EQ(other.NGroups(), m.NGroups());
}

TEST_F(ModelTextTest, BadLinesAreNamedAndChangeNothing) {
  const struct {
    std::vector<std::string> lines;
    // Line numbers count from 0 and include blank lines: the repeated FUNC[0] after an empty line
    // is reported at 3. An expectation that ends after the colon means the reader returned an
    // empty message.
    const char* expected;
  } cases[] = {
      {{"FUNCTIONS:", "FUNC[1]=x"}, "1: Wrong index in function declaraton: must be incremental!"},
      {{"FUNCTIONS:", "", "FUNC[0]=x", "FUNC[0]=x"}, "3: Wrong index in function declaraton: must be incremental!"},
      {{"FUNCTIONS:", "FUNC[0]x+1"}, "1: not found '=' in function string"},
      {{"FUNCTIONS:", "STATES:"}, "1: Function string to short: must be at least FUNC[.]="},
      {{"VARIABLES:", "w[1]=x"}, "1: bad index invariable: expected: 0"},
      {{"VARIABLES:", "q[0]=x"}, "1: Variable must begin with 'w['"},
      {{"STATES:", "#1;C; i=0; sigma =0; initprob =1"}, "1: Bad state index. Expected: 0"},
      {{"STATES:", "#0;C; i=0; sigma =0; initprob =1; x = 2"}, "1: Could not add state to model"},
      {{"STATES:", "#0;C; j=0; sigma =0; initprob =1"}, "1: Missing token 'i' in state string"},
      {{"STATES:", "#0;C;i=0;sigma=0;"}, "1: "},
      {{"STATES:", "#0;C; i=0; sigma =0; initprob =1", "PARAMETERS:"}, "2: "},
      {{"STATES:", "#0;C; i=0; sigma =0; initprob =1", "#1;O; i=0; sigma =0; initprob =1", "RATES:",
        "FROM 0 TO 1 (FAST) :1"},
       "4: Bad rate string"},
      {{"STATES:", "#0;C; i=0; sigma =0; initprob =1", "#1;O; i=0; sigma =0; initprob =1", "RATES:",
        "FROM 0 TO 1 (fast equilibrium:1"},
       "4: Token ')' not found in rate string"},
      {{"STATES:", "#0;C; i=0; sigma =0; initprob =1", "RATES:", "FROM 0 TO 1:1"},
       "3: second index in rate string >= NS"},
      {{"STATES:", "#0;C; i=0; sigma =0; initprob =1", "#1;O; i=0; sigma =0; initprob =1", "RATES:",
        "FROM 0 TO 1:1", "FROM 0 TO 1:2"},
       "5: this transition has already been defined"},
      {{"RATES:", "PARAMETERS:", "a[36]=1"}, "2: index in parameter string > 35"},
      {{"RATES:", "PARAMETERS:", "a[0]=1", "b[0]=2"}, "3: parameter string does not start with 'A['"},
      {{"TRANSPORTER-GATING CURRENT FUNCTION: p[0]+y"}, "0: Error assigning gating current current func"},
  };
  BuildModel(m, 2, {{0, 1, "1"}, {1, 0, "2"}});
  m.AddVariable("x");
  // One case reads a[0]=1 before failing on its next line; the 7 must survive, so values read
  // ahead of an error may not stay in the model.
  m.A[0] = 7;
  // One snapshot serves all cases, since each of them must be refused.
  const std::vector<std::string> before = m.ToText();
  for (const auto& c : cases) {
    EXPECT_EQ(Parse(c.lines), c.expected);
    EXPECT_EQ(m.ToText(), before) << c.expected;
  }
  EXPECT_TRUE(m.IsReady());
}

TEST_F(ModelTextTest, RateFlagsInAnyCaseAndOrder) {
  // Two states are needed because both indices of a rate must be below the number of states.
  const std::vector<std::string> head = {"STATES:", "#0;A; i=0; sigma =0; initprob =1",
                                         "#1;B; i=0; sigma =0; initprob =1", "RATES:"};
  // Flags are recognised only ahead of the colon; parentheses after it belong to the rate, as in
  // (x+1)*(x-1), and the blank following the colon is dropped.
  const struct {
    const char* line;
    int fast;
    int active;
    const char* rate;
  } cases[] = {
      {"FROM 0 TO 1 (fast equilibrium) (not active) :2", 1, 0, "2"},
      {"from 0 to 1 (Not Active)(FAST EQUILIBRIUM):2", 1, 0, "2"},
      {"FROM 0 TO 1 : (x+1)*(x-1)", 0, 1, "(x+1)*(x-1)"},
      {"FROM 0 TO 1 (NOT ACTIVE):exp(-x)", 0, 0, "exp(-x)"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines = head;
    lines.push_back(c.line);
    // Every case defines 0 to 1 again, which works because each parse starts from fresh content;
    // twice within one text it would be refused.
    ASSERT_EQ(Parse(lines), "ok") << c.line;
    std::string text;
    int fast = -1, active = -1;
    ASSERT_TRUE(m.GetRate(0, 1, text, fast, active)) << c.line;
    EXPECT_EQ(fast, c.fast) << c.line;
    EXPECT_EQ(active, c.active) << c.line;
    EXPECT_EQ(text, c.rate) << c.line;
  }
}

TEST_F(ModelTextTest, ShortTextsAndKeptValues) {
  m.A[5] = 3;
  ASSERT_TRUE(m.SetGatingCurrentFunction("AUTO"));
  BuildModel(m, 2, {{0, 1, "1"}, {1, 0, "1"}});
  // Evaluates the model first, so that the check after the empty parse has an old evaluation to
  // see discarded.
  ASSERT_TRUE(m.SetVoltage(0.0, true));
  // An empty text is valid: it clears the states and rates but keeps the parameters and the gating
  // function.
  EXPECT_EQ(Parse({}), "ok");
  EXPECT_FALSE(m.IsEvaluated()) << "the old evaluation goes with the old content";
  EXPECT_EQ(m.NGroups(), 0);
  EXPECT_EQ(Parse({"", "   ", ""}), "ok");
  EXPECT_EQ(m.NStates(), 0);
  EXPECT_EQ(m.A[5], 3) << "parameters keep their values";
  std::string gating;
  m.GetGatingCurrentFunction(gating);
  EXPECT_EQ(gating, "AUTO") << "no gating line: the model's stays";

  ASSERT_EQ(Parse({"STATES:", "#0;C; i=0; sigma =0; initprob =1", "#1;O; i=1; sigma =0; initprob =1"}), "ok");
  EXPECT_EQ(m.NStates(), 2);
  EXPECT_FALSE(m.IsReady()) << "no transitions";
  ModelState s;
  m.GetState(1, s);
  // Without x and y in its line, a state is placed at 0.5, 0.5; each coordinate defaults
  // separately, as the last case shows with only x given.
  EXPECT_EQ(s.x, 0.5);
  EXPECT_EQ(s.y, 0.5);

  // A heading with nothing after its colon sets an empty gating function, replacing AUTO, whereas
  // leaving the line out keeps the old one.
  ASSERT_EQ(Parse({"SPECIAL CURRENT FUNCTION:", "STATES:", "#0;C; i=0; sigma =0; initprob =1; x = 0.1"}), "ok");
  m.GetGatingCurrentFunction(gating);
  EXPECT_EQ(gating, "");
  m.GetState(0, s);
  EXPECT_EQ(s.x, 0.1);
  EXPECT_EQ(s.y, 0.5);
}

}  // namespace
