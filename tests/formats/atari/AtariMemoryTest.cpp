// An Atari file costs no more memory than it can justify: every entry that
// reads the one shared sample block pays for its own copy, so a small file
// whose table repeats one acquisition many times is refused before it
// grows, while the same entries with their own short traces load.
#include <gtest/gtest.h>

#include <limits>

#include "../abf/AbfTestSupport.h"
#include "AtariFixture.h"
#include "support/AllocationMeter.h"
#include "support/ReadFailure.h"
#include "support/TempDir.h"

using namespace atarifix;

namespace {

// The entry table of a file built from one acquisition, repeated `times`
// times: every entry reads the same records and samples.
std::string RepeatedEntries(const std::vector<std::int16_t>& samples, int times) {
  File f;
  f.acqs[0].samples = samples;
  std::string b = Build(f).data;
  const std::size_t table = b.size() - 5 * 8;
  const std::string group = b.substr(table);
  for (int k = 1; k < times; ++k) b += group;
  PutBE<std::int32_t>(b, 26, static_cast<std::int32_t>(group.size() * static_cast<std::size_t>(times)));
  return b;
}

}  // namespace

TEST(AtariMemory, SharedSampleBlocksArePaidForByEachEntry) {
  // 240 KB: 60000 samples read by 3000 entries would take 720 MB.
  const std::string shared = RepeatedEntries(std::vector<std::int16_t>(60000, 7), 3000);
  File own;
  own.acqs.assign(300, Acq{});
  for (std::size_t k = 0; k < own.acqs.size(); ++k)
    own.acqs[k].samples.assign(100, static_cast<std::int16_t>(k));
  const std::string separate = Build(own).data;

  const struct {
    const char* what;
    const std::string& bytes;
    bool loads;
    int entries;
    long long sampleSum;
  } cases[] = {
      {"3000 entries of one shared block", shared, false, 0, 0},
      // sum over k < 300 of 100 k.
      {"300 entries of their own 100 samples", separate, true, 300, 4485000},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.Write("acq.dat", c.bytes);
    LoadedFile f;
    const auto peak = allocation_meter::During([&] { f = LoadThroughDispatch(path); }).peak;
    EXPECT_EQ(f.result.ok, c.loads);
    EXPECT_EQ(f.recording.GetEntryCount(), c.entries);
    long long sum = 0;
    for (const Entry& e : f.recording.Entries())
      for (std::int32_t v : e.ChannelSamples(0)) sum += v;
    EXPECT_EQ(sum, c.sampleSum);
    if (!c.loads) {
      ASSERT_EQ(f.messages.size(), 1u);
      EXPECT_EQ(f.messages[0].text, ReadFailure("Error reading atari file", "acq.dat", kTooCostlyReason));
    }
    EXPECT_LE(peak, 4 * c.bytes.size() + (16u << 20)) << "file of " << c.bytes.size() << " bytes";
  }
}

TEST(AtariLimits, SamplingIntervalsThatAreNotFinitePositiveNumbersAreRefused) {
  TempDir dir;
  for (const float interval : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.0f,
                               -1e-4f}) {
    SCOPED_TRACE(interval);
    File f;
    f.acqs[0].sampleInterval = interval;
    const std::string path = dir.Write("acq.dat", Build(f).data);
    const LoadedFile loaded = LoadThroughDispatch(path);
    EXPECT_FALSE(loaded.result.ok);
    EXPECT_EQ(loaded.recording.GetEntryCount(), 0);
    ASSERT_EQ(loaded.messages.size(), 1u);
    EXPECT_EQ(loaded.messages[0].text,
              ReadFailure("Error reading atari file", "acq.dat",
                          IntervalReason("its sampling interval (the sample interval of its acquisitions)", interval)));
  }
}
