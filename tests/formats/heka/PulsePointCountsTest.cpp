// Pulse sweeps whose point counts the .dat file does not hold as stated: a
// sweep that runs into the next one refuses the file, naming the sweep (its
// leak and second traces lie by the same count, so no cut could place them);
// sweeps of no point load empty with one notice.
#include <gtest/gtest.h>

#include "PulseTestSupport.h"
#include "support/ReadFailure.h"

using namespace pulsefix;

TEST(PulsePointCounts, SweepsOfNoPointOrRunningIntoTheNextAreNamed) {
  // One series of three sweeps of 4 samples (sweep k: 100 k, 100 k + 1, ...);
  // the fixture leaves 6 bytes between sweeps, so 7 samples fit before the next.
  Files f;
  f.groups[0].series[0].sweeps.clear();
  for (int k = 0; k < 3; ++k) {
    Sweep w;
    w.first = Ramp(4, 100 * k);
    f.groups[0].series[0].sweeps.push_back(w);
  }
  const Bytes whole = Build(f);
  std::vector<std::size_t> counts;
  for (const Field& field : whole.counts)
    if (std::string(field.what) == "point count") counts.push_back(field.offset);
  ASSERT_EQ(counts.size(), 3u);

  struct Case {
    const char* what;
    std::vector<std::int32_t> points;  // of the three sweeps
    std::string message;
    std::vector<int> loaded;           // samples of each entry; empty: refused
  } cases[] = {
      {"the first sweep states 8", {8, 4, 4},
       ReadFailure("Error reading Pulse 8.65 file", "rec.dat",
                   "sweep 1 states 8 points, but only 7 lie before the next sweep"),
       {}},
      {"the second sweep states 2^24", {4, 1 << 24, 4},
       ReadFailure("Error reading Pulse 8.65 file", "rec.dat",
                   "sweep 2 states 16777216 points, but only 7 lie before the next sweep"),
       {}},
      {"the first sweep states 0", {0, 4, 4},
       "\"rec.dat\": Point count 0 in 1 sweep of series 1: its entry holds no samples.", {0, 4, 4}},
      {"two sweeps state 0", {0, 4, 0},
       "\"rec.dat\": Point count 0 in 2 sweeps of series 1: their entries hold no samples.", {0, 4, 0}},
      {"every sweep states 0", {0, 0, 0},
       ReadFailure("Error reading Pulse 8.65 file", "rec.dat", "none of its sweeps holds a sample"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = whole;
    for (std::size_t k = 0; k < 3; ++k) Poke(b.pul, counts[k], 4, c.points[k], false);
    TempDir dir;
    Outcome o = LoadDat(WriteFiles(b, dir.Path()));
    EXPECT_EQ(o.Texts(), std::vector<std::string>{c.message});
    ASSERT_EQ(o.ok, !c.loaded.empty());
    if (!o.ok) continue;
    ASSERT_EQ(o.rec.GetEntryCount(), 3);
    for (int k = 0; k < 3; ++k) {
      const auto samples = o.rec.GetEntry(k).ChannelSamples(0);
      ASSERT_EQ(static_cast<int>(samples.size()), c.loaded[static_cast<std::size_t>(k)]) << "entry " << k;
      for (std::size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(samples[i], 100 * k + static_cast<int>(i));
    }
  }
}
