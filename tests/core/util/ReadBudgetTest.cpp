// The memory a read may spend: four bytes per byte of every file it reads
// and one fixed allowance, and an allowance of the entries' own, taken in
// counted items and never wrapping.
#include "core/util/ReadBudget.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

constexpr std::uint64_t kMB = std::uint64_t{1} << 20;

TEST(ReadBudget, FilesBesideTheFirstAddFourBytesForEachOfTheirs) {
  ReadBudget budget(100);
  EXPECT_EQ(budget.Left(), 400 + 16 * kMB);
  ASSERT_TRUE(budget.Take(10, 30));
  budget.AddFile(1000);
  budget.AddFile(0);
  // The allowance comes once, with the first file.
  EXPECT_EQ(budget.Left(), 400 + 16 * kMB - 300 + 4000);
  EXPECT_TRUE(budget.Take(1, budget.Left()));
  EXPECT_EQ(budget.Left(), 0u);
  EXPECT_FALSE(budget.Take(1, 1));
  budget.AddFile(2);
  EXPECT_TRUE(budget.Take(8, 1));
  EXPECT_FALSE(budget.Take(1, 1));
}

TEST(ReadBudget, HugeSizesAndCountsNeverWrap) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t first, added;
  } cases[] = {{kMax, 0}, {kMax / 4, kMax / 4}, {100, kMax}, {100, kMax / 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.added);
    ReadBudget budget(c.first);
    budget.AddFile(c.added);
    budget.AddFile(c.added);
    const std::uint64_t left = budget.Left();
    EXPECT_GE(left, 16 * kMB);
    EXPECT_LE(left, kMax / 2);
    EXPECT_FALSE(budget.Take(-1, 1));
    EXPECT_FALSE(budget.Take(std::numeric_limits<long long>::max(), 8));
    EXPECT_FALSE(budget.TakeEntries(-1, 1));
    EXPECT_FALSE(budget.TakeEntries(std::numeric_limits<long long>::max(), 8));
    EXPECT_EQ(budget.Left(), left) << "a refused take takes nothing";
    EXPECT_EQ(budget.EntriesLeft(), 112 * kMB);
  }
}

// A file of many short sweeps holds far less than its entries cost; they
// draw on an allowance of their own first, then on the rest. In all a read
// spends no more than four bytes per byte and 128 MB.
TEST(ReadBudget, EntriesDrawOnTheirOwnAllowanceFirst) {
  ReadBudget budget(1000);
  ASSERT_TRUE(budget.TakeEntries(100, kMB));
  EXPECT_EQ(budget.EntriesLeft(), 12 * kMB);
  EXPECT_EQ(budget.Left(), 4000 + 16 * kMB) << "the rest untouched";
  ASSERT_TRUE(budget.TakeEntries(20, kMB));
  EXPECT_EQ(budget.EntriesLeft(), 0u);
  EXPECT_EQ(budget.Left(), 4000 + 8 * kMB);
  // Refused whole, taking nothing.
  EXPECT_FALSE(budget.TakeEntries(9, kMB));
  EXPECT_EQ(budget.Left(), 4000 + 8 * kMB);
  EXPECT_TRUE(budget.TakeEntries(8, kMB));
  EXPECT_FALSE(budget.Take(4001, 1));
  EXPECT_TRUE(budget.Take(4000, 1));

  // Anything but entries has 16 MB beside the file's bytes; entries 128 MB.
  EXPECT_FALSE(ReadBudget(1000).Take(1, 4000 + 16 * kMB + 1));
  EXPECT_TRUE(ReadBudget(1000).TakeEntries(1, 4000 + 128 * kMB));
  EXPECT_FALSE(ReadBudget(1000).TakeEntries(1, 4000 + 128 * kMB + 1));
}

}  // namespace
