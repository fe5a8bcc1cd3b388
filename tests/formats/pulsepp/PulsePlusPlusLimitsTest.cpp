// Pulse++ files that the recording cannot represent are refused, naming the
// file: sweeps the file cannot pay for in memory, and sampling intervals
// that are not finite positive numbers.
#include <gtest/gtest.h>

#include <limits>

#include "../abf/AbfTestSupport.h"
#include "PulsePlusPlusFixture.h"
#include "support/AllocationMeter.h"
#include "support/ReadFailure.h"
#include "support/TempDir.h"

using namespace pulspptest;

TEST(PulsePlusPlusLimits, OneSampleSweepsLoadOrAreRefusedWithinTheBound) {
  PulseFile tiny;
  tiny.sweeps = 1000000;  // 2 MB of one-sample sweeps: 1.4 GB of entries
  tiny.points = 1;
  PulseFile fair;
  fair.sweeps = 200;
  fair.points = 1000;
  const struct {
    const char* what;
    std::string bytes;
    bool loads;
    int entries;
  } cases[] = {
      {"10^6 one-sample sweeps", tiny.Bytes(), false, 0},
      {"200 sweeps of 1000 samples", fair.Bytes(), true, 200},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.Write("p.dat", c.bytes);
    LoadedFile f;
    const auto peak = allocation_meter::During([&] { f = LoadThroughDispatch(path); }).peak;
    EXPECT_EQ(f.result.ok, c.loads);
    EXPECT_EQ(f.recording.GetEntryCount(), c.entries);
    if (c.loads) {
      // Sample i of sweep s is s * 100 + i - 2.
      EXPECT_EQ(f.recording.GetEntry(199).ChannelSamples(0)[999], 199 * 100 + 999 - 2);
    } else {
      ASSERT_EQ(f.messages.size(), 1u);
      EXPECT_EQ(f.messages[0].text, ReadFailure("Error reading Pulse ++", "p.dat", kTooCostlyReason));
    }
    EXPECT_LE(peak, 4 * c.bytes.size() + (16u << 20)) << "file of " << c.bytes.size() << " bytes";
  }
}

TEST(PulsePlusPlusLimits, SamplingIntervalsThatAreNotFinitePositiveNumbersAreRefused) {
  TempDir dir;
  const struct {
    double interval;
    bool pulsePlusPlus;  // the header check takes the file
  } cases[] = {
      {std::numeric_limits<double>::infinity(), true},
      {std::numeric_limits<double>::quiet_NaN(), false},
      {0.0, false},
      {-0.1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.interval);
    PulseFile f;
    f.intervalMs = c.interval;
    const std::string path = dir.Write("p.dat", f.Bytes());
    const LoadedFile loaded = LoadThroughDispatch(path);
    EXPECT_FALSE(loaded.result.ok);
    EXPECT_EQ(loaded.recording.GetEntryCount(), 0);
    EXPECT_EQ(loaded.result.fileType == kFilePulsePlusPlus, c.pulsePlusPlus);
    if (!c.pulsePlusPlus) continue;
    ASSERT_EQ(loaded.messages.size(), 1u);
    EXPECT_EQ(loaded.messages[0].text,
              ReadFailure("Error reading Pulse ++", "p.dat",
                          IntervalReason("its sampling interval (the sample interval of its header)", c.interval / 1000)));
  }
}
