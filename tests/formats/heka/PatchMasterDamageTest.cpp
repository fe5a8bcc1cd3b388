// Cut and corrupted bundles: every one gives a message or loads, and none
// reads outside its buffers (run under AddressSanitizer).
#include <gtest/gtest.h>

#include <random>

#include "formats/heka/PatchMasterFile.h"
#include "formats/heka/PatchMasterTree.h"
#include "PatchMasterBundleBuilder.h"
#include "PatchMasterFixture.h"
#include "support/AllocationMeter.h"
#include "support/TestData.h"

namespace {

const char* const kBundles[] = {"heka_dat/loadheka_1.dat", "heka_dat/patchview_test_singleFP.dat"};

class PatchMasterDamage : public PatchMasterTest {
 protected:
  // A failed load must have told the user why (files too short for any
  // probe are simply not recognised).
  void ExpectLoadsOrSays(const std::string& bytes, const std::string& what) {
    ui.ClearRecords();
    Loaded loaded = Load(bytes, "damaged.dat");
    if (!loaded.result.ok && loaded.result.fileType != kFileUnknown)
      EXPECT_FALSE(ui.Messages().empty()) << what;
  }
};

TEST_F(PatchMasterDamage, CutRealBundles) {
  for (const char* name : kBundles) {
    VUD_REQUIRE_TESTDATA(name);
    const std::string whole = TempDir::Read(TestDataPath(name));
    for (int i = 0; i < 100; ++i) {
      const std::size_t cut = whole.size() * static_cast<std::size_t>(i) / 100;
      ui.ClearRecords();
      Loaded loaded = Load(whole.substr(0, cut), "cut.dat");
      EXPECT_FALSE(loaded.result.ok) << name << " cut at " << cut;
      // One message naming the file: the refusal, or the offer to read it without its last trace.
      if (loaded.result.fileType == kFilePatchMaster) {
        ASSERT_EQ(ui.Messages().size(), 1u) << name << " cut at " << cut << ui.MessageLog();
        EXPECT_EQ(ui.Messages()[0].text.rfind("Error reading Patchmaster file \"cut.dat\": ", 0), 0u)
            << name << " cut at " << cut;
      }
    }
    // The tree parts lie behind the data: cuts inside them, close together.
    for (std::size_t back = 1; back < 3000; back += 197)
      ExpectLoadsOrSays(whole.substr(0, whole.size() - back), std::string(name) + " cut near the end");
  }
}

TEST_F(PatchMasterDamage, CorruptedCountsOfRealBundles) {
  for (const char* name : kBundles) {
    VUD_REQUIRE_TESTDATA(name);
    const std::string whole = TempDir::Read(TestDataPath(name));
    PatchMasterFile pm;
    BinaryFile file;
    ASSERT_TRUE(file.Open(TestDataPath(name), BinaryFile::Mode::Read));
    ASSERT_TRUE(pm.ReadBundleHeader(file));
    const std::size_t pul = static_cast<std::size_t>(pm.pulPart.start);
    const std::size_t pgf = static_cast<std::size_t>(pm.pgfPart.start);
    // Header item count, item extents, level counts, level sizes and the
    // root's child counts of both trees.
    std::vector<std::size_t> fields = {48, 64, 68, 80, 84, 96, 100, pul + 4, pul + 8, pul + 16, pul + 24,
                                       pgf + 4, pgf + 8, pgf + 12};
    const auto rootCount = [&](std::size_t tree) {
      std::int32_t levels, size0;
      std::memcpy(&levels, &whole[tree + 4], 4);
      std::memcpy(&size0, &whole[tree + 8], 4);
      return tree + 8 + 4 * static_cast<std::size_t>(levels) + static_cast<std::size_t>(size0);
    };
    fields.push_back(rootCount(pul));
    fields.push_back(rootCount(pgf));
    for (std::size_t at : fields)
      for (std::int32_t value : {-1, 0, 3, 0x7fffffff, std::int32_t(0x80000000), 123456789}) {
        ui.AnswerMessage(platform::IDYES);
        ExpectLoadsOrSays(pmtest::WithInt(whole, at, value), std::string(name) + " field " + std::to_string(at) +
                                                         " = " + std::to_string(value));
      }
  }
}

TEST_F(PatchMasterDamage, RandomBytesInTheTrees) {
  for (const char* name : kBundles) {
    VUD_REQUIRE_TESTDATA(name);
    const std::string whole = TempDir::Read(TestDataPath(name));
    PatchMasterFile pm;
    BinaryFile file;
    ASSERT_TRUE(file.Open(TestDataPath(name), BinaryFile::Mode::Read));
    ASSERT_TRUE(pm.ReadBundleHeader(file));
    std::mt19937 random(11);
    std::uniform_int_distribution<std::size_t> where(static_cast<std::size_t>(pm.pulPart.start), whole.size() - 4);
    for (int i = 0; i < 30; ++i) {
      std::string bytes = whole;
      for (int j = 0; j < 8; ++j) bytes[where(random)] = static_cast<char>(random());
      ExpectLoadsOrSays(bytes, std::string(name) + " random damage " + std::to_string(i));
    }
  }
}

TEST_F(PatchMasterDamage, CorruptedCountsOfGeneratedBundles) {
  pmtest::Bundle b = pmtest::Simple({2, 3});
  b.stimulations[0].leakSweeps = 1;
  for (auto& series : b.groups[0].series)
    for (auto& sweep : series.sweeps) sweep.traces.push_back(sweep.traces.front());
  const std::string bytes = pmtest::Build(b);
  for (const auto& [field, offsets] : b.marks)
    for (std::size_t at : offsets)
      for (std::int32_t value : {-1, 0, 1, 2, 1000, 0x7fffffff, std::int32_t(0x80000000)})
        ExpectLoadsOrSays(pmtest::WithInt(bytes, at, value), field + " at " + std::to_string(at) + " = " +
                                                         std::to_string(value));
}

// A two-level tree: the root and `children` leaves, each level's records
// `recordSize` bytes long.
std::string FlatTree(std::int32_t recordSize, std::int32_t children) {
  std::string bytes = "eerT";
  auto put = [&](std::int32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
  put(2);
  put(recordSize);
  put(recordSize);
  bytes.append(static_cast<std::size_t>(recordSize), '\x01');
  put(children);
  for (std::int32_t k = 0; k < children; ++k) {
    bytes.append(static_cast<std::size_t>(recordSize), '\x02');
    put(0);
  }
  return bytes;
}

TEST_F(PatchMasterDamage, TreesWhoseNodesWouldCostMoreMemoryThanTheirBytesAllowAreRefused) {
  struct Case {
    std::int32_t recordSize, children;
    const char* message;  // null: the tree loads
  };
  // A node is 56 bytes in memory besides its record: a million empty
  // nodes are 4 MB of file, and half a million one-byte nodes 2.5 MB of
  // file would be 44 MB in memory.
  const Case cases[] = {
      {1, 1000, nullptr},
      {80, 2000, nullptr},
      {0, 1000000, "Record size 0 in tree"},
      {1, 500000, "Error reading children"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.children << " nodes of " << c.recordSize << " bytes");
    ui.ClearRecords();
    const std::string bytes = FlatTree(c.recordSize, c.children);
    BinaryFile file;
    ASSERT_TRUE(file.Open(dir.Write("tree.pul", bytes), BinaryFile::Mode::Read));
    PatchMasterTree tree;
    bool loaded = false;
    const auto used = allocation_meter::During([&] { loaded = tree.Load(file, 0); });
    // Four bytes for each byte of the file and 16 MB for every file.
    EXPECT_LE(used.peak, 4 * bytes.size() + (16u << 20));
    if (!c.message) {
      EXPECT_TRUE(loaded);
      EXPECT_EQ(tree.Root().ChildCount(), c.children);
      EXPECT_TRUE(ui.Messages().empty());
      continue;
    }
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(tree.IsEmpty());
    EXPECT_TRUE(Shown(c.message));
  }
}

}  // namespace
