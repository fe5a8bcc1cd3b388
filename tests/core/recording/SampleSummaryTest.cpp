#include "core/recording/SampleSummary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/recording/Entry.h"

namespace {

// A random walk with rare spikes, so that extremes sit anywhere.
std::vector<std::int32_t> Walk(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> step(-50, 50);
  std::uniform_int_distribution<int> spike(0, 20000);
  std::vector<std::int32_t> v(n);
  std::int32_t x = 0;
  for (std::int32_t& s : v) {
    x += step(gen);
    s = spike(gen) == 0 ? x + (spike(gen) % 2 ? 1 : -1) * 1'000'000 : x;
  }
  return v;
}

// Ranges of every length class: inside one block, across block edges on each
// level, the whole trace; compared with a plain scan.
TEST(SampleSummary, ExtremesOfAnyRangeAreThoseOfItsSamples) {
  const std::size_t n = 3 * 64 * 64 * 64 + 1234;  // four levels, a partial last block on each
  const std::vector<std::int32_t> v = Walk(n, 21);
  const SampleSummary summary(v);
  std::mt19937 gen(7);
  std::vector<std::pair<std::size_t, std::size_t>> ranges = {{0, n}, {0, 1}, {n - 1, n}, {63, 65}, {64, 128},
                                                             {4095, 4096 * 3 + 1}, {1, n - 1}};
  for (std::size_t length : {2u, 100u, 129u, 5000u, 8191u, 8193u, 300000u, 600000u}) {
    for (int k = 0; k < 6; ++k) {
      const std::size_t first = std::uniform_int_distribution<std::size_t>(0, n - length)(gen);
      ranges.emplace_back(first, first + length);
    }
  }
  for (const auto& [first, end] : ranges) {
    std::int32_t low = 0, high = 0;
    summary.Extremes(v.data(), first, end, low, high);
    const auto [lo, hi] = std::minmax_element(v.begin() + static_cast<std::ptrdiff_t>(first),
                                              v.begin() + static_cast<std::ptrdiff_t>(end));
    ASSERT_EQ(low, *lo) << first << ".." << end;
    ASSERT_EQ(high, *hi) << first << ".." << end;
  }
}

TEST(SampleSummary, ShortTracesAreReadDirectly) {
  for (std::size_t n : {1u, 5u, 127u, 128u}) {
    const std::vector<std::int32_t> v = Walk(n, static_cast<unsigned>(n));
    const SampleSummary summary(v);
    std::int32_t low = 0, high = 0;
    summary.Extremes(v.data(), 0, n, low, high);
    EXPECT_EQ(low, *std::min_element(v.begin(), v.end())) << n;
    EXPECT_EQ(high, *std::max_element(v.begin(), v.end())) << n;
  }
}

// Whatever hands out a channel for writing drops its summary; reading keeps
// it, and copies of the entry share it.
TEST(SampleSummary, EntriesDropItWhenTheirSamplesMayChange) {
  Entry e;
  e.SetChannelData(0, std::vector<std::int32_t>(1000, 5));
  const Entry& reader = e;
  const SampleSummary* first = &reader.ChannelSummary(0);
  EXPECT_EQ(&reader.ChannelSummary(0), first);
  reader.ChannelSamples(0);
  reader.GetChannelData(0);
  EXPECT_EQ(&reader.ChannelSummary(0), first);
  const Entry copy = e;
  EXPECT_EQ(&copy.ChannelSummary(0), first);
  EXPECT_TRUE(copy == e);

  e.GetChannelData(0)[500] = 99;
  std::int32_t low = 0, high = 0;
  reader.ChannelSummary(0).Extremes(reader.GetChannelData(0), 0, 1000, low, high);
  EXPECT_EQ(high, 99);
  copy.ChannelSummary(0).Extremes(copy.GetChannelData(0), 0, 1000, low, high);
  EXPECT_EQ(high, 5) << "the copy keeps its own samples";

  e.ChannelSamples(0)[10] = -7;
  reader.ChannelSummary(0).Extremes(reader.GetChannelData(0), 0, 1000, low, high);
  EXPECT_EQ(low, -7);

  std::vector<EntryChannel> out = e.ReleaseChannels();
  reader.ChannelSummary(0);  // the empty channel left behind
  out[0].samples[0] = -100;
  e.AdoptChannels(std::move(out));
  reader.ChannelSummary(0).Extremes(reader.GetChannelData(0), 0, 1000, low, high);
  EXPECT_EQ(low, -100);
}

}  // namespace
