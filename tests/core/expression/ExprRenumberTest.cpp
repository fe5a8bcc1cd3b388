#include "core/expression/ExprRenumber.h"

#include <gtest/gtest.h>

TEST(ExprRenumber, VariablesForRemoval) {
  const struct {
    const char* text;
    int k;
    bool ok;
    const char* result;
  } cases[] = {
      {"w[1]+w[3]", 2, true, "w[1]+w[2]"},
      {"w[1]+w[3]", 3, false, "w[1]+w[3]"},  // w[3] is in use: nothing changes
      {"W[3]+w[03]", 2, true, "W[2]+w[2]"},  // either case, as the parser reads it
      {"w[01]*w[ 3.9 ]", 1, false, "w[01]*w[ 3.9 ]"},
      {"w[01]*w[ 3.9 ]", 2, true, "w[01]*w[2]"},  // unchanged indices keep their characters
      {"a[5]+w[7]", 9, true, "a[5]+w[7]"},
      {"x+w[]", 0, true, "x+w[]"},            // an index needs at least one character
      {"w[12", 1, true, "w[12"},              // no closing "]": the rest is copied
      {"w[10]+w[11]+w[9]", 9, false, "w[10]+w[11]+w[9]"},
      {"exp(-w[10]/w[11])", 9, true, "exp(-w[9]/w[10])"},
      {"", 0, true, ""},
      {"w[1", 0, true, "w[1"},               // fewer than 4 characters
      {"W [ 3 ]*w [1 0]", 2, true, "W [2]*w [9]"},  // blanks anywhere: w [1 0] is w[10]
      {"W [ 2 ]+1", 2, false, "W [ 2 ]+1"},
      {"w[1]+w[3] ' was w[2]", 2, true, "w[1]+w[2] ' was w[2]"},  // a remark is not read
      {"x ' w[2]", 2, true, "x ' w[2]"},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(RenumberVariablesForRemoval(text, c.k), c.ok) << c.text;
    EXPECT_EQ(text, c.result) << c.text;
  }
}

TEST(ExprRenumber, VariablesForInsertion) {
  const struct {
    const char* text;
    int k;
    const char* result;
  } cases[] = {
      {"w[1]+w[3]", 2, "w[1]+w[4]"},
      {"w[1]+w[3]", 1, "w[2]+w[4]"},
      {"w[1]+W[3]", 0, "w[2]+W[4]"},
      {"EXP(-W [ 0 ])", 0, "EXP(-W [1])"},
      {"w[9]", 10, "w[9]"},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    RenumberVariablesForInsertion(text, c.k);
    EXPECT_EQ(text, c.result) << c.text;
  }
}

TEST(ExprRenumber, States) {
  const struct {
    const char* text;
    int k;
    bool ok;
    const char* result;
  } cases[] = {
      {"p[0]+p[2]*p[3]", 2, true, "p[0]+p[1]*p[2]"},
      {"p[0]+p[2]", 0, false, "p[0]+p[2]"},  // p[0] would become p[-1]
      {"p[1]+P[4]", 1, true, "p[0]+P[3]"},
      {"P [0]+p[2]", 0, false, "P [0]+p[2]"},
      {"SQRT(P [ 3 ])*1e-12", 1, true, "SQRT(P [2])*1e-12"},
      {"w[5]+p[5]", 4, true, "w[5]+p[4]"},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(RenumberStatesForRemoval(text, c.k), c.ok) << c.text;
    EXPECT_EQ(text, c.result) << c.text;
  }
  EXPECT_FALSE(CheckStateUnused("p[0]+p[2]", 2));
  // Upper case and blanks refer to the state as the lower-case form does.
  EXPECT_FALSE(CheckStateUnused("p[0]+P[2]", 2));
  EXPECT_FALSE(CheckStateUnused("p [2]*1e-12", 2));
  EXPECT_TRUE(CheckStateUnused("P[3] ' not P[2]", 2));
  EXPECT_TRUE(CheckStateUnused("w[2]", 2));
  EXPECT_TRUE(CheckStateUnused("EXP(x)+P[1]", 2));
}
