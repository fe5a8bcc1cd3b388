/*
 * Exercises UserVariables, a table of numbered expressions that can read A, x and each other's
 * values. Expressions enter as "w[i]=..." lines through LoadFromLines or as bare texts through
 * Add. Evaluation goes in index order and stores each result before the next entry runs, so a
 * reference to an earlier entry sees the new value, and one to itself or a later entry sees the
 * previous value. A load that stops at an unparsable expression leaves the table invalid, and
 * evaluation is refused until Clear or another load.
 */
#include "core/expression/UserVariables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/scripted/ScriptedBackend.h"

using platform::ScopedBackend;
using platform::ScriptedBackend;

namespace {

class UserVariablesTest : public ::testing::Test {
 protected:
  ScriptedBackend ui;
  ScopedBackend guard{ui};
  // A[0] is 3, A[1] is 0.5 and the rest are 0. The size matches the 128 parameters the tests pass
  // to CheckTables.
  double a[128] = {3, 0.5};
};

std::vector<std::string> ManyLines(int n) {
  std::vector<std::string> lines;
  // The index has to equal the position, as loading expects w[0], w[1] and so on without gaps: two
  // lines are "w[0]=x+0" and "w[1]=x+1".
  for (int i = 0; i < n; ++i) lines.push_back("w[" + std::to_string(i) + "]=x+" + std::to_string(i));
  return lines;
}

}  // namespace

TEST_F(UserVariablesTest, NewTableIsEmptyAndValid) {
  UserVariables v;
  EXPECT_EQ(v.GetCount(), 0);
  EXPECT_TRUE(v.IsValid());
  EXPECT_EQ(v.MaxParameterIndex(), -1);
  // The values have their full length from the start, whatever the count, so an entry can refer to
  // one that is not defined yet and read 0.
  ASSERT_EQ(v.Values().size(), 500u);
  for (double value : v.Values()) EXPECT_EQ(value, 0);
  // Starts non-empty because ToText on an empty table must leave its argument as it is.
  std::string text = "kept";
  v.ToText(text);
  EXPECT_EQ(text, "kept");
}

TEST_F(UserVariablesTest, LoadAndEvaluate) {
  UserVariables v;
  int badLine = -1;
  std::string error;
  // The blank line is skipped and takes no index, so W[1] is the next one expected after w[0].
  ASSERT_TRUE(v.LoadFromLines({"w[0]=A[0]*x", "   ", "W[1] = w[0]^2"}, badLine, error)) << error;
  EXPECT_EQ(v.GetCount(), 2);
  EXPECT_EQ(v.Text(1), " w[0]^2");
  EXPECT_TRUE(v.EvaluateAllInPlace(2, a));
  EXPECT_EQ(v.Values()[0], 6);
  EXPECT_EQ(v.Values()[1], 36);
  double values[2] = {};
  EXPECT_TRUE(v.EvaluateAll(2, a, values));
  EXPECT_EQ(values[0], 6);
  EXPECT_EQ(values[1], 36);
  // The array needs room for each entry: one slot for two variables is refused.
  double tooShort[1] = {};
  EXPECT_FALSE(v.EvaluateAll(2, a, tooShort));
  EXPECT_EQ(v.MaxParameterIndex(), 0);
}

TEST_F(UserVariablesTest, ErrorTextsOfTheLines) {
  const struct {
    std::vector<std::string> lines;
    const char* error;
    int badLine;
    int count;
  } cases[] = {
      {{"w[1]=x"}, "bad index invariable: expected: 0", 0, 0},
      {{"w[0]=x", "", "w[2]=x"}, "bad index invariable: expected: 1", 2, 1},
      {{"w[0]xy"}, "Could not find '='", 0, 0},
      {{"w[0]= "}, "String too short: must be at least w[.]=", 0, 0},
      {{"  w[0]=x  "}, "", -1, 1},  // the shortest accepted line has 6 characters
      {{"v[0]=x"}, "Variable must begin with 'w['", 0, 0},
      {{"w(0)=x"}, "Variable must begin with 'w['", 0, 0},
      {{"w[ ]0=x"}, "not found ]", 0, 0},
      {{"w[0=x+1"}, "not found ]", 0, 0},
      {{"w[0]=SIN("}, "Could not parse", 0, 1},
      {{"w[0]=x", "w[1]=1+"}, "", -1, 2},
      {{"w[0]=x", "w[1] whatever=2"}, "", -1, 2},
  };
  for (const auto& c : cases) {
    UserVariables v;
    int badLine = -1;
    std::string error;
    EXPECT_EQ(v.LoadFromLines(c.lines, badLine, error), *c.error == '\0') << c.lines.back();
    EXPECT_EQ(error, c.error) << c.lines.back();
    EXPECT_EQ(badLine, c.badLine) << c.lines.back();
    EXPECT_EQ(v.GetCount(), c.count) << c.lines.back();
  }
  EXPECT_TRUE(ui.Messages().empty());

  bool failed = false;
  std::string error, expression;
  // Parses a single line against the index it must carry. Blanks around the number and text
  // between "]" and "=" are passed over, and the expression is returned from just after "=",
  // leading blank included.
  EXPECT_TRUE(UserVariables::ParseLine(3, " W[ 3] ignored = a[1]*x", failed, error, expression));
  EXPECT_FALSE(failed);
  EXPECT_EQ(expression, " a[1]*x");
  EXPECT_FALSE(UserVariables::ParseLine(3, "w[2]=x", failed, error, expression));
  EXPECT_TRUE(failed);
  EXPECT_EQ(error, "bad index invariable: expected: 3");
}

TEST_F(UserVariablesTest, AnExpressionThatDoesNotParseMakesTheTableInvalid) {
  UserVariables v;
  int badLine = -1;
  std::string error;
  EXPECT_FALSE(v.LoadFromLines({"w[0]=SIN("}, badLine, error));
  EXPECT_EQ(v.GetCount(), 1);
  EXPECT_FALSE(v.IsValid());
  double values[1] = {42};
  EXPECT_FALSE(v.EvaluateAll(1, a, values));
  EXPECT_EQ(values[0], 42) << "nothing changed";
  EXPECT_EQ(v.MaxParameterIndex(), -1);
  EXPECT_FALSE(v.CheckTables(128, error));

  // A bad prefix keeps what came before and leaves the table valid.
  EXPECT_FALSE(v.LoadFromLines({"w[0]=A[1]*x", "x[1]=2"}, badLine, error));
  // The rejected line never became an entry, so what is in the table has a tree and can be
  // evaluated: 0.5 * 4 gives 2.
  EXPECT_TRUE(v.IsValid());
  EXPECT_EQ(v.GetCount(), 1);
  EXPECT_TRUE(v.EvaluateAllInPlace(4, a));
  EXPECT_EQ(v.Values()[0], 2);
}

TEST_F(UserVariablesTest, SelfAndLaterReferencesReadThePreviousValues) {
  UserVariables v;
  ASSERT_TRUE(v.LoadFromLines({"w[0]=w[0]+1", "w[1]=w[2]*10", "w[2]=x"}));
  EXPECT_TRUE(v.EvaluateAllInPlace(5, a));
  EXPECT_EQ(v.Values()[0], 1);
  EXPECT_EQ(v.Values()[1], 0);
  // The first pass started from zeros and ended by setting w[2] to 5. Now w[1] reads that 5 and
  // becomes 50 before w[2] changes to 7.
  EXPECT_TRUE(v.EvaluateAllInPlace(7, a));
  EXPECT_EQ(v.Values()[0], 2);
  EXPECT_EQ(v.Values()[1], 50);
  // Here the caller's array supplies the previous values in place of the table's own: 100 + 1,
  // then 100 * 10, and w[2] is simply x.
  double values[3] = {100, 100, 100};
  EXPECT_TRUE(v.EvaluateAll(1, a, values));
  EXPECT_EQ(values[0], 101);
  EXPECT_EQ(values[1], 1000);
  EXPECT_EQ(values[2], 1);
}

TEST_F(UserVariablesTest, TextForm) {
  UserVariables v;
  ASSERT_TRUE(v.LoadFromLines({"w[0]=x", "w[1]=A[1]"}));
  std::string text;
  v.ToText(text);
  // Entries are joined by CR LF with none after the last. The "w[i]=" part is rebuilt from the
  // index, since an entry keeps just the text after "=".
  EXPECT_EQ(text, "w[0]=x\r\nw[1]=A[1]");
  UserVariables again;
  std::vector<std::string> lines = {"w[0]=x", "w[1]=A[1]"};
  EXPECT_TRUE(again.LoadFromLines(lines));
  std::string second;
  again.ToText(second);
  EXPECT_EQ(second, text);
}

// The settings reader: Clear, then Add for each stored text.
TEST_F(UserVariablesTest, AddSkipsTextsThatDoNotParse) {
  UserVariables v;
  ASSERT_TRUE(v.LoadFromLines({"w[0]=SIN("}) == false);
  EXPECT_FALSE(v.IsValid());
  v.Clear();
  EXPECT_TRUE(v.IsValid()) << "a table read back from a file is evaluated again";
  EXPECT_TRUE(v.Add("x"));
  // Unlike a failing line in LoadFromLines, a text refused by Add is not stored and does not make
  // the table invalid. It uses up no index either, so "A[0]" becomes w[1].
  EXPECT_FALSE(v.Add("SIN("));
  EXPECT_TRUE(v.Add("A[0]"));
  EXPECT_EQ(v.GetCount(), 2);
  EXPECT_EQ(v.Text(0), "x");
  EXPECT_EQ(v.Text(1), "A[0]");
  EXPECT_TRUE(v.EvaluateAllInPlace(9, a));
  EXPECT_EQ(v.Values()[1], 3);
  EXPECT_TRUE(ui.Messages().empty());
}

TEST_F(UserVariablesTest, AtMost500Variables) {
  UserVariables v;
  for (int i = 0; i < UserVariables::kMaxVariables; ++i) ASSERT_TRUE(v.Add("x+" + std::to_string(i)));
  EXPECT_FALSE(v.Add("x"));
  EXPECT_EQ(v.GetCount(), 500);
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, "Error: too many variables in Load file");
  EXPECT_EQ(ui.Messages()[0].caption, "Alert");

  UserVariables table;
  ASSERT_TRUE(table.LoadFromLines(ManyLines(500)));
  EXPECT_EQ(table.GetCount(), 500);
  // Leaves a known single entry, so that the refused load below can be seen to change nothing. A
  // bad line, by contrast, replaces the old content with the lines before it.
  ASSERT_TRUE(table.LoadFromLines({"w[0]=A[1]"}));
  // 501 lines, with blank lines among them, are refused and change nothing.
  std::vector<std::string> lines = ManyLines(501);
  lines.insert(lines.begin() + 10, "  ");
  int badLine = -1;
  std::string error;
  EXPECT_FALSE(table.LoadFromLines(lines, badLine, error));
  EXPECT_EQ(error, "Too many variables: at most 500 are allowed");
  // The first line too many is w[500]; the blank line put in at position 10 moves it from 500 to
  // 501.
  EXPECT_EQ(badLine, 501);
  EXPECT_EQ(table.GetCount(), 1);
  EXPECT_EQ(table.Text(0), "A[1]");
  EXPECT_TRUE(table.IsValid());
}

// Run under AddressSanitizer: a copy sharing trees with its original would
// read freed memory once the original is gone.
TEST_F(UserVariablesTest, CopiesOutliveTheirOriginals) {
  auto original = std::make_unique<UserVariables>();
  ASSERT_TRUE(original->LoadFromLines({"w[0]=A[0]*x", "w[1]=w[0]^2+SIN(x)"}));
  // Gives the original a value to hand on: 3 * 1 in w[0].
  original->EvaluateAllInPlace(1, a);
  UserVariables copy(*original);
  UserVariables assigned;
  // Starts with more entries than the original, so the assignment has to shrink the table as well
  // as replace its trees.
  ASSERT_TRUE(assigned.LoadFromLines({"w[0]=1", "w[1]=2", "w[2]=3"}));
  assigned = *original;
  std::vector<UserVariables> undo(20, *original);
  EXPECT_NE(copy.Entry(0).Tree(), original->Entry(0).Tree());
  EXPECT_EQ(copy.Values()[0], 3) << "values travel with the copy";
  original.reset();

  for (UserVariables* v : {&copy, &assigned, &undo.back()}) {
    EXPECT_EQ(v->GetCount(), 2);
    EXPECT_TRUE(v->EvaluateAllInPlace(2, a));
    EXPECT_EQ(v->Values()[0], 6);
    EXPECT_DOUBLE_EQ(v->Values()[1], 36 + std::sin(2.0));
  }
  // Changing a copy leaves the others alone.
  copy.Clear();
  EXPECT_EQ(assigned.GetCount(), 2);
  UserVariables invalid;
  invalid.LoadFromLines({"w[0]=SIN("});
  // The invalid state is copied too; otherwise the copy would evaluate an entry that has no tree.
  UserVariables invalidCopy = invalid;
  EXPECT_FALSE(invalidCopy.IsValid());
}

TEST_F(UserVariablesTest, CheckTablesForAFit) {
  // With 128 parameters the last usable index is A[127], and W reaches W[499]. P, R and FUNC have
  // no tables in a fit, so a reference to them is refused whatever its index. The message starts
  // with the variable at fault.
  const struct {
    std::vector<std::string> lines;
    const char* error;
  } cases[] = {
      {{"w[0]=A[127]*x", "w[1]=W[499]+w[0]"}, ""},
      {{"w[0]=x", "w[1]=A[128]"}, "w[1]: A[128] is out of range: A[0] to A[127] are available"},
      {{"w[0]=P[0]"}, "w[0]: P[0] cannot be used here"},
      {{"w[0]=FUNC[0](x)"}, "w[0]: FUNC[0] cannot be used here"},
      {{"w[0]=R[1][1]"}, "w[0]: R[1][1] cannot be used here"},
      {{"w[0]=A[-1]"}, "w[0]: A[-1] is out of range: A[0] to A[127] are available"},
  };
  for (const auto& c : cases) {
    UserVariables v;
    // Loading accepts these lines because parsing does not judge indices; the range check is a
    // separate step that needs the number of parameters.
    ASSERT_TRUE(v.LoadFromLines(c.lines));
    std::string error;
    EXPECT_EQ(v.CheckTables(128, error), *c.error == '\0') << c.lines.back();
    EXPECT_EQ(error, c.error);
    // Evaluated anyway, such a variable reads 0 and nothing crashes.
    EXPECT_TRUE(v.EvaluateAllInPlace(1, a));
  }
}
