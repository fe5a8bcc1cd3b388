/*
 * Treats ParsedFunction as a text paired with the tree parsed from it. The two part when the text
 * does not parse or is set unparsed: Text still returns it while HasTree is false. The tests then
 * copy, assign and move such objects, and send them through a file that stores the text alone, so
 * reading has to parse again. Results are taken through At, with A[0] = 2 and A[1] = 3:
 * "a[0]*x+a[1]" at 4 gives 11.
 */
#include "core/expression/ParsedFunction.h"

#include <gtest/gtest.h>

#include <vector>

#include "ExprTestSupport.h"
#include "core/util/BinaryFile.h"
#include "support/TempDir.h"

namespace {

double At(const ParsedFunction& f, double x) {
  const double a[] = {2, 3};
  ExprTables t;
  t.a = a;
  return f.Evaluate(x, t);
}

}  // namespace

TEST(ParsedFunction, NewAndSetText) {
  ParsedFunction f;
  EXPECT_EQ(f.Text(), "");
  EXPECT_FALSE(f.HasTree());
  // Without a tree the value is 0, so a new or failed function can still be evaluated.
  EXPECT_EQ(At(f, 1), 0);
  EXPECT_EQ(f.MaxParameterIndex(), -1);
  EXPECT_TRUE(f.SetText("a[0]*x+a[1]"));
  EXPECT_EQ(At(f, 4), 11);
  EXPECT_FALSE(f.SetText("SIN("));
  EXPECT_EQ(f.Text(), "SIN(") << "the text is kept";
  EXPECT_FALSE(f.HasTree());
  f.SetTextUnparsed("x");
  EXPECT_FALSE(f.HasTree());
  f.Assign("x", ParseText("x"));
  EXPECT_EQ(At(f, 5), 5);
  f.Clear();
  EXPECT_EQ(f.Text(), "");
  EXPECT_FALSE(f.HasTree());
}

// Run under AddressSanitizer: a copy that shared its original's tree would
// read freed nodes here.
TEST(ParsedFunction, CopiesOwnTheirTrees) {
  auto original = std::make_unique<ParsedFunction>("A[0]*EXP(-X/A[1])");
  ParsedFunction copy(*original);
  ParsedFunction assigned;
  assigned = *original;
  std::vector<ParsedFunction> slots(20, *original);
  EXPECT_NE(copy.Tree(), original->Tree());
  // Taken while the original still exists. The copies repeat the same arithmetic on equal trees,
  // so exact comparison is right.
  const double expected = At(*original, 1.5);
  original.reset();
  EXPECT_EQ(At(copy, 1.5), expected);
  EXPECT_EQ(At(assigned, 1.5), expected);
  for (const auto& slot : slots) EXPECT_EQ(At(slot, 1.5), expected);

  // Assigning over a function frees its old tree; self-assignment keeps it.
  assigned = ParsedFunction("x");
  EXPECT_EQ(At(assigned, 1.5), 1.5);
  const ParsedFunction& self = assigned;
  assigned = self;
  EXPECT_EQ(At(assigned, 1.5), 1.5);
  ParsedFunction moved(std::move(copy));
  EXPECT_EQ(At(moved, 1.5), expected);
  slots.assign(3, ParsedFunction());
  EXPECT_FALSE(slots[2].HasTree());
}

TEST(ParsedFunction, FileRoundTripRebuildsTheTrees) {
  TempDir dir;
  const std::string path = dir.File("functions.bin");
  {
    BinaryFile file;
    ASSERT_TRUE(file.Open(path, BinaryFile::Mode::Create));
    EXPECT_EQ(ParsedFunction("a[0]*x + a[1] ' slope").WriteToFile(file), 1);
    EXPECT_EQ(ParsedFunction("SIN(").WriteToFile(file), 1);
    EXPECT_EQ(ParsedFunction().WriteToFile(file), 1);
    file.Close();
  }
  const std::string bytes = TempDir::Read(path);
  // Three records, each a 4-byte length and then the text without a terminator: 21 characters, 4
  // for "SIN(" and none for the empty text.
  ASSERT_EQ(bytes.size(), 4u + 21 + 4 + 4 + 4);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x15\0\0\0", 4)) << "32-bit little-endian length";
  EXPECT_EQ(bytes.substr(4, 21), "a[0]*x + a[1] ' slope");

  BinaryFile file;
  ASSERT_TRUE(file.Open(path, BinaryFile::Mode::Read));
  ParsedFunction f;
  EXPECT_TRUE(f.ReadFromFile(file));
  EXPECT_EQ(f.Text(), "a[0]*x + a[1] ' slope");
  EXPECT_EQ(At(f, 4), 11);
  // This read fails but still consumes its record, so the next one starts at the length of the
  // empty text.
  EXPECT_FALSE(f.ReadFromFile(file)) << "text read, but it does not parse";
  EXPECT_EQ(f.Text(), "SIN(");
  EXPECT_FALSE(f.HasTree());
  EXPECT_FALSE(f.ReadFromFile(file)) << "an empty text has no tree";
  EXPECT_EQ(f.Text(), "");
}

TEST(ParsedFunction, ShortOrCorruptFileChangesNothing) {
  TempDir dir;
  // The data ends at different points: after 2 of the 4 length bytes, after 2 of 5 promised
  // characters, and after 1 character where the length claims 0x7fffffff. A complete text that
  // does not parse is different, as it does replace the old one.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"no length", std::string("\x05\0", 2)},
      {"text cut short", std::string("\x05\0\0\0x+", 6)},
      {"length beyond the file", std::string("\xff\xff\xff\x7f", 4) + "x"},
  };
  for (const auto& c : cases) {
    BinaryFile file;
    ASSERT_TRUE(file.Open(dir.Write("f.bin", c.bytes), BinaryFile::Mode::Read));
    ParsedFunction f("a[0]*x");
    EXPECT_FALSE(f.ReadFromFile(file)) << c.name;
    EXPECT_EQ(f.Text(), "a[0]*x") << c.name;
    EXPECT_EQ(At(f, 3), 6) << c.name;
  }
}
