/*
 * Subtracts constant offsets, or one stretch of a sweep, from the samples of a range of entries.
 * Offsets become linear maps that are handed over in one call. The envelope subtraction copies its
 * stretch first, walks all target samples once to test the results, and only then runs the backup
 * and walks them again to write.
 */
#include "editing/BaselineSubtraction.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "editing/SampleValue.h"

namespace {

// Where sample i of the subtracted sweep lands in entry a; -1 outside it.
long long EnvelopeTarget(long long i, int a, int b, int increment, std::size_t points) {
  // With increment 100 and b = 1, sample 50 lands at 250 in entry 3 and at -50, so outside, in
  // entry 0. The product is formed in long long so that large increments do not overflow an int.
  const long long j = i + static_cast<long long>(a - b) * increment;
  return j >= 0 && j < static_cast<long long>(points) ? j : -1;
}

}  // namespace

std::string OffsetEntries(Recording& recording, int first, int last, const std::function<double(int entry)>& offset,
                          int settingsChannel, const Backup& backup) {
  std::vector<LinearMap> maps;
  for (int e = first; e <= last; ++e)
    maps.push_back({1.0, std::trunc(offset(e)), recording.GetEntry(e).ChannelSamples(settingsChannel)});
  return ApplyLinearMaps(maps, backup);
}

std::string SubtractOneOfEnvelope(Recording& recording, int first, int last, int b, int i1, int i2, int increment,
                                  int settingsChannel, const Backup& backup) {
  const std::span<const std::int32_t> source = recording.GetEntry(b).ChannelSamples(settingsChannel);
  i1 = std::max(i1, 0);
  // If the clamped range is inverted, std::min(i1, i2 + 1) makes both ends of the copy equal: i1 =
  // 5 and i2 = 3 give an empty stretch.
  i2 = std::min(i2, static_cast<int>(source.size()) - 1);
  // The stretch is read as it was: b may lie in the range.
  const std::vector<std::int32_t> stretch(source.begin() + std::min(i1, i2 + 1), source.begin() + i2 + 1);
  // Testing and writing share this walk, so they meet the same pairs. Within one entry each i has
  // its own target, so no sample is reduced twice and the tested value is the one written.
  const auto each = [&](auto&& visit) {
    for (int a = first; a <= last; ++a) {
      if (a == b) continue;
      const std::span<std::int32_t> target = recording.GetEntry(a).ChannelSamples(settingsChannel);
      for (int i = i1; i <= i2; ++i) {
        const long long j = EnvelopeTarget(i, a, b, increment, target.size());
        if (j >= 0) visit(target[static_cast<std::size_t>(j)], stretch[static_cast<std::size_t>(i - i1)]);
      }
    }
  };
  bool fits = true;
  each([&](std::int32_t x, std::int32_t y) { fits = fits && FitsInSample(static_cast<long double>(x) - y); });
  if (!fits) return kSampleRangeMessage;
  if (backup) backup();
  each([](std::int32_t& x, std::int32_t y) { x = ToSample(static_cast<long double>(x) - y); });
  if (b >= first && b <= last) {
    const std::span<std::int32_t> own = recording.GetEntry(b).ChannelSamples(settingsChannel);
    for (int i = i1; i <= i2; ++i) own[static_cast<std::size_t>(i)] = 0;
  }
  return {};
}
