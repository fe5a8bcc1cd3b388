/*
 * Checks the settings record itself: defaults that are easy to get wrong, deep copying, and the
 * key commands for cursors and levels. ApplyCursorKeyCommand changes the record in place, acting
 * on the cursor or level that ActiveCursor or ActiveLevel selects. It returns whether it knows the
 * command, not whether anything moved.
 */
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "core/expression/FilteredFitDefault.h"
#include "core/settings/SettingsHistory.h"
#include "core/settings/VudSettings.h"

using namespace settings_command;

TEST(SettingsRecord, DefaultsThatAreNotPlainValues) {
  const VudSettings s;
  EXPECT_EQ(s.Cursor, (std::array<double, 5>{0.1, 0.2, 0.3, 0.4, 0.25}));
  EXPECT_EQ(s.SpectrumOptions, (std::array<int, 6>{1, 0, 1, 1, 0, 0}));
  for (int v : s.MinLevelTime) EXPECT_EQ(v, 1);
  // The first 24 segments, 0 to 23, start selected and the others do not, so both sides of that
  // border and the last element are checked.
  EXPECT_EQ(s.SegmentSelected[0], 1);
  EXPECT_EQ(s.SegmentSelected[23], 1);
  EXPECT_EQ(s.SegmentSelected[24], 0);
  EXPECT_EQ(s.SegmentSelected[999], 0);
  EXPECT_EQ(s.LastSelectedA, -1);
  EXPECT_EQ(s.LineFitAmplitude, 1e-10);
  EXPECT_TRUE(s.UserFunction.empty());
  EXPECT_EQ(s.Variables.GetCount(), 0);
}

TEST(SettingsRecord, DefaultFilteredFitFunctionIsParsedOnce) {
  const VudSettings s;
  const ParsedFunction& f = DefaultFilteredFitFunction();
  ASSERT_TRUE(f.HasTree());
  // The same address on a second call shows that the function is not parsed again.
  EXPECT_EQ(&f, &DefaultFilteredFitFunction());
  // Rs 5 MOhm, Cm 20 pF, Rm 1000 MOhm, potentials -80, 10, 0 mV; at t = 0 the
  // exponential is 1.
  const double a[] = {5, 20, 1000, -80, 10, 0};
  ExprTables tables;
  tables.a = a;
  // By hand: Rm / Rs is 200 and the step from -80 to 10 is 90, so this is 18010e-9 / 1005, about
  // 1.792e-8.
  EXPECT_DOUBLE_EQ(f.Evaluate(0, tables), (10 - 0 + 1000.0 / 5 * 90) * 1e-9 / 1005);
}

TEST(SettingsRecord, CopiesOwnTheirFunctionAndVariables) {
  auto original = std::make_unique<VudSettings>();
  original->UserFunction = "a[0]*x";
  for (int i = 0; i < UserVariables::kMaxVariables; ++i)
    ASSERT_TRUE(original->Variables.Add("x+" + std::to_string(i)));
  const ExprNode* originalTree = original->Variables.Entry(0).Tree();

  VudSettings copy(*original);
  VudSettings assigned;
  assigned = *original;
  // Equal trees at different addresses mean the copy has a tree of its own.
  EXPECT_NE(copy.Variables.Entry(0).Tree(), originalTree);
  original.reset();  // the copies must not point into the freed record

  for (VudSettings* s : {&copy, &assigned}) {
    EXPECT_EQ(s->UserFunction, "a[0]*x");
    ASSERT_EQ(s->Variables.GetCount(), 500);
    const double a[1] = {0};
    ASSERT_TRUE(s->Variables.EvaluateAllInPlace(2.0, a));
    // The last variable is "x+499", which gives 501 at x = 2.
    EXPECT_EQ(s->Variables.Values()[499], 501.0);
  }
}

TEST(SettingsRecord, Channel) {
  VudSettings s;
  EXPECT_TRUE(s.SetChannel(2));
  EXPECT_EQ(s.GetChannel(), 2);
  // A refused channel must leave the earlier one in place.
  EXPECT_FALSE(s.SetChannel(-1));
  EXPECT_EQ(s.GetChannel(), 2);
}

TEST(SettingsRecord, CycleActiveCursor) {
  // The cursor goes from 0 to 4 and back to 0, and an index outside that range also leads to 0.
  // The level flips between 0 and 1 on every call, whatever the cursor does.
  const struct {
    int active;
    int level;
    int nextActive;
    int nextLevel;
  } cases[] = {{0, 1, 1, 0}, {3, 0, 4, 1}, {4, 1, 0, 0}, {9, 0, 0, 1}, {-1, 1, 0, 0}};
  for (const auto& c : cases) {
    VudSettings s;
    s.ActiveCursor = c.active;
    s.ActiveLevel = c.level;
    EXPECT_TRUE(ApplyCursorKeyCommand(s, kCycleActiveCursor));
    EXPECT_EQ(s.ActiveCursor, c.nextActive) << c.active;
    EXPECT_EQ(s.ActiveLevel, c.nextLevel) << c.active;
  }
}

TEST(SettingsRecord, CursorNudges) {
  using Cursors = std::array<double, 5>;
  // A normal step is 0.02 and a fine one 0.002. In the first case 0.19 becomes 0.21, passes 0.2,
  // and the two values trade places to keep the pair in order.
  const struct {
    const char* what;
    Cursors before;
    int active;
    int command;
    Cursors after;
  } cases[] = {
      {"cursor 0 past cursor 1 swaps them", {0.19, 0.2, 0.3, 0.4, 0.25}, 0, kCursorRight, {0.2, 0.21, 0.3, 0.4, 0.25}},
      {"stops at 1", {0.1, 0.99, 0.3, 0.4, 0.25}, 1, kCursorRight, {0.1, 1.0, 0.3, 0.4, 0.25}},
      {"stops at 0", {0.1, 0.2, 0.001, 0.4, 0.25}, 2, kCursorLeftFine, {0.1, 0.2, 0.0, 0.4, 0.25}},
      {"green pair swaps", {0.1, 0.2, 0.3, 0.301, 0.25}, 3, kCursorLeftFine, {0.1, 0.2, 0.299, 0.3, 0.25}},
      {"blue cursor alone", {0.1, 0.2, 0.3, 0.4, 0.25}, 4, kCursorLeft, {0.1, 0.2, 0.3, 0.4, 0.23}},
      {"blue cursor fine", {0.1, 0.2, 0.3, 0.4, 0.25}, 4, kCursorRightFine, {0.1, 0.2, 0.3, 0.4, 0.252}},
      {"no such cursor: nothing moves", {0.1, 0.2, 0.3, 0.4, 0.25}, 7, kCursorRight, {0.1, 0.2, 0.3, 0.4, 0.25}},
  };
  for (const auto& c : cases) {
    VudSettings s;
    s.Cursor = c.before;
    s.ActiveCursor = c.active;
    EXPECT_TRUE(ApplyCursorKeyCommand(s, c.command));
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(s.Cursor[i], c.after[i], 1e-12) << c.what << ", cursor " << i;
    // The index stays even after a swap, so it then selects the other value of the pair.
    EXPECT_EQ(s.ActiveCursor, c.active) << c.what;
  }
}

TEST(SettingsRecord, LevelNudges) {
  // The steps are 100 and 1000. From INT_MAX - 10 a fast step would overflow, so it has to stop at
  // INT_MAX. Index 3 selects no level: nothing moves, yet the command still counts as handled.
  const struct {
    int activeLevel;
    int command;
    std::array<int, 2> before;
    std::array<int, 2> after;
  } cases[] = {
      {0, kLevelUp, {5, 7}, {105, 7}},
      {1, kLevelDown, {5, 7}, {5, -93}},
      {1, kLevelUpFast, {5, 7}, {5, 1007}},
      {0, kLevelDownFast, {-5, 7}, {-1005, 7}},
      {0, kLevelUpFast, {INT_MAX - 10, 0}, {INT_MAX, 0}},
      {3, kLevelUp, {5, 7}, {5, 7}},
  };
  for (const auto& c : cases) {
    VudSettings s;
    s.ActiveLevel = c.activeLevel;
    s.Level = c.before;
    EXPECT_TRUE(ApplyCursorKeyCommand(s, c.command));
    EXPECT_EQ(s.Level, c.after) << c.command;
  }
  VudSettings s;
  // False tells the caller that the command is not one of these keys.
  EXPECT_FALSE(ApplyCursorKeyCommand(s, 12345));
}
