/*
 * Checks the text helpers that split lines, read leading numbers, skip blank lines and build
 * tabbed output. Most work in place: the text, position, index or flag passed in carries the state
 * from one call to the next.
 */
#include "core/util/TextLines.h"

#include <gtest/gtest.h>

TEST(TextLines, TakeFirstLineAndNextLine) {
  struct Case {
    std::string text, line, rest;
    bool result;
  } cases[] = {
      {"a\r\nb", "a", "b", true},
      {"\r\nb", "", "b", false},
      {"abc", "abc", "", true},
      {"a\rb", "a", "b", true},
      {"a\n\nb", "a", "\nb", true},
  };
  // A false result means the line was empty, not that nothing was consumed: "\r\nb" still loses
  // its terminator and leaves "b".
  for (auto& c : cases) {
    std::string text = c.text, line;
    EXPECT_EQ(TakeFirstLine(text, line), c.result) << c.text;
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(text, c.rest);
  }
  std::string line;
  size_t pos = 0;
  EXPECT_TRUE(NextLine("a\rb", line, pos));
  EXPECT_EQ(line, "a");
  // 'a' is at 0 and '\r' at 1, so the next line starts at 2.
  EXPECT_EQ(pos, 2u);
  EXPECT_TRUE(NextLine("a\rb", line, pos));
  EXPECT_EQ(line, "b");
  EXPECT_FALSE(NextLine("a\rb", line, pos));
}

TEST(TextLines, LeadingNumbersAndPairs) {
  struct Case {
    std::string text;
    bool result;
    double value;
    std::string rest;
  } cases[] = {
      {"  1.5 2.5", true, 1.5, " 2.5"},
      // Every number is taken whatever its length, and only once.
      {"12", true, 12, ""},
      {"7", true, 7, ""},
      {"123", true, 123, ""},
      {"\t-4 x", true, -4, " x"},
      {" \t ", false, 0, ""},
  };
  for (auto& c : cases) {
    std::string text = c.text;
    double v = 0;
    EXPECT_EQ(TakeLeadingNumber(text, v), c.result) << c.text;
    if (c.result) {
      EXPECT_EQ(v, c.value);
    }
    // The remainder is checked on failure too: blank text is used up although it yields no number.
    EXPECT_EQ(text, c.rest);
  }
  std::string two = "1 2";
  double x = 0, y = 0;
  EXPECT_TRUE(ParseTwoNumbers(two, x, y));
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 2);
  std::string trailing = "12 ";
  EXPECT_FALSE(ParseTwoNumbers(trailing, x, y));
}

TEST(TextLines, SkipsEmptyLinesAndClassifiesCharacters) {
  std::vector<std::string> lines = {"", "  \t", "x", ""};
  int i = 0;
  EXPECT_TRUE(SkipEmptyLinesInVector(i, lines));
  EXPECT_EQ(i, 2);
  // Only the final "" remains from index 3, so there is no line to stop at.
  i = 3;
  EXPECT_FALSE(SkipEmptyLinesInVector(i, lines));
  for (const char* s : {"0", "9", ".", "+", "-", "e", "E"}) EXPECT_TRUE(IsNumberChar(s)) << s;
  for (const char* s : {"a", "12", "", " "}) EXPECT_FALSE(IsNumberChar(s)) << s;
  EXPECT_FALSE(IsDigitString("."));
}

TEST(TextLines, TabbedFields) {
  std::string line;
  bool first = true;
  AppendTabbedDouble(first, 2, line);
  AppendTabbedDouble(first, 0.05, line);
  // The first call clears the flag, so later fields start with a tab; doubles also end with a
  // space.
  EXPECT_EQ(line, "2. \t5.e-002 ");
  AppendTabbedInt(first, 7, line);
  EXPECT_EQ(line, "2. \t5.e-002 \t7");
}
