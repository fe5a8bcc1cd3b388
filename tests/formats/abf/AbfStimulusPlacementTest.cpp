// Where the readers put the stimulus of real ABF recordings: the current's
// capacitive transients begin where the segments of the protocol begin.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "support/TestData.h"
#include "AbfTestSupport.h"

namespace {

// Voltage-clamp recordings whose protocols step the holding level.
const char* const kStepRecordings[] = {
    "abf2/18702001-step.abf", "abf2/171116sh_0011.abf",    "abf2/model_vc_step.abf", "abf2/myokit_abf-v2.abf",
    "abf1/05210017_vc_abf1.abf", "abf1/myokit_abf-v1.abf",
};

// The sample that ends the largest jump between two neighbouring samples:
// where the transient of a voltage step starts.
long long LargestJump(std::span<const std::int32_t> x) {
  long long at = 0;
  long long largest = -1;
  for (std::size_t i = 1; i < x.size(); ++i) {
    const long long jump = std::llabs(static_cast<long long>(x[i]) - x[i - 1]);
    if (jump > largest) {
      largest = jump;
      at = static_cast<long long>(i);
    }
  }
  return at;
}

// Whether the protocol of entry e changes the level anywhere.
bool Steps(const Recording& r, int e) {
  for (int k = 1; k < r.GetSeries(0).GetSegmentCount(); ++k)
    if (std::fabs(r.GetSegmentVoltage(k, e) - r.GetSegmentVoltage(k - 1, e)) > 1e-3) return true;
  return false;
}

// Samples from the latest segment start at or before sample i (-1: none).
long long AfterSegmentStart(const Recording& r, int e, long long i) {
  long long after = -1;
  for (const SegmentSpan& span : r.GetSegmentSpans(e))
    if (span.first <= i) after = i - span.first;
  return after;
}

}  // namespace

TEST(AbfStimulusPlacement, TransientsBeginWithinFourSamplesOfASegmentStart) {
  VUD_REQUIRE_TESTDATA("abf2");
  for (const char* file : kStepRecordings) {
    // Both readers of ABF 1 files; ABF 2 files only our library reads.
    const bool abf1 = std::string(file).rfind("abf1/", 0) == 0;
    for (const int library : abf1 ? std::vector<int>{1, 0} : std::vector<int>{1}) {
      VudSettings settings;
      settings.UseAbfLibrary = library;
      const LoadedFile loaded = LoadThroughDispatch(TestDataPath(file), settings);
      ASSERT_TRUE(loaded.result.ok) << file;
      const Recording& r = loaded.recording;
      ASSERT_GE(r.GetSeries(0).GetSegmentCount(), 2) << file;
      for (int e = 0; e < r.GetEntryCount(); ++e) {
        if (!Steps(r, e)) continue;
        const long long jump = LargestJump(r.GetEntry(e).ChannelSamples(0));
        const long long after = AfterSegmentStart(r, e, jump);
        EXPECT_TRUE(after >= 0 && after <= 4 && jump > 0)
            << file << (library ? " (library)" : " (built-in)") << " entry " << e << ": the transient at sample "
            << jump << " lies " << after << " samples after a segment start";
      }
    }
  }
}
