/*
 * Checks how the name of a list file follows from a recording's path and how its flags are read.
 * ListFileName swaps a three-character extension for "lst" and gives an empty string otherwise.
 * ReadListFile then fills one 32-bit flag per entry and tells a read, a short and a missing file
 * apart.
 */
#include "core/recording/ListFileName.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TempDir.h"

namespace {

TEST(ListFileNameTest, ReplacesAThreeCharacterExtension) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"cell3.dat", "cell3.lst"},
      {"/data/2024/cell3.dat", "/data/2024/cell3.lst"},
      {"/data/a.b/cell3.abf", "/data/a.b/cell3.lst"},
      {"x.y.pul", "x.y.lst"},
      {"", ""},                       // no file name
      {"/data/cell3", ""},            // no extension
      {"/data.dir/cell3", ""},        // the dot belongs to a folder
      {"cell3.abf2", ""},             // four characters
      {"cell3.da", ""},               // two
      {"cell3.", ""},                 // none
      {"/data/.dat", ""},             // only an extension
  };
  for (const auto& [path, list] : cases) EXPECT_EQ(ListFileName(path), list) << path;
}

TEST(ListFileNameTest, ReadsOneFlagPerEntry) {
  TempDir dir;
  std::string bytes;
  // Four values make 16 bytes, one more than the three entries asked for first and one fewer than
  // five.
  for (std::int32_t v : {0, 1, 0, -7}) bytes.append(reinterpret_cast<const char*>(&v), 4);  // little-endian host
  const std::string path = dir.Write("cell3.lst", bytes);
  std::vector<std::int32_t> flags;
  EXPECT_EQ(ReadListFile(path, 3, flags), ListFileRead::Read);
  EXPECT_EQ(flags, (std::vector<std::int32_t>{0, 1, 0})) << "a longer list is read for the entries there are";
  EXPECT_EQ(ReadListFile(path, 5, flags), ListFileRead::ShortRead);
  // A short file gives five zeros; the values it does hold are not kept.
  EXPECT_EQ(flags, std::vector<std::int32_t>(5, 0));
  EXPECT_EQ(ReadListFile(dir.File("none.lst"), 2, flags), ListFileRead::Missing);
  EXPECT_EQ(ReadListFile("", 2, flags), ListFileRead::Missing);
}

}  // namespace
