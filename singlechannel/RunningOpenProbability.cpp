/*
 * Turns sampled current into open probability averaged over a window that slides along the trace.
 * RunningAverageLength and OpenProbabilityUnits work out a window length and an output scale, and
 * RunningOpenProbability replaces the samples in place.
 */
#include "singlechannel/RunningOpenProbability.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "editing/SampleValue.h"

int RunningAverageLength(double averagingMs, double dt) {
  if (!(dt > 0)) return 0;
  const double n = std::trunc(averagingMs * 0.001 / dt);
  // Written as a negation so that NaN is refused as well.
  if (!(n >= 0)) return 0;
  return n > 1e9 ? 1000000000 : static_cast<int>(n);
}

double OpenProbabilityUnits(double pAPerUnit, const RunningOpenParams& params) {
  const double allOpen = std::fabs(params.channelCount * params.unitCurrent / pAPerUnit);
  if (!std::isfinite(allOpen)) return kOpenProbabilityUnits;
  return std::clamp(std::round(allOpen), kOpenProbabilityUnits, 5e8);
}

RunningWindow RunningWindowAt(long long i, long long samples, int navg) {
  const long long after = navg / 2;
  // An even length reaches one sample further ahead: navg 4 covers i - 1 to i + 2. At the trace's
  // ends the window shrinks instead of shifting.
  const long long before = navg - 1 - after;
  return {std::max(i - before, 0LL), std::min(i + after, samples - 1)};
}

bool RunningOpenProbability(std::span<std::int32_t> samples, int navg, double pAPerUnit,
                            const RunningOpenParams& params, double units) {
  if (navg <= 0) return false;
  const long long t = static_cast<long long>(samples.size());
  const double D = params.channelCount * params.unitCurrent;
  // The window's samples are summed as integers: exact whatever the trace's
  // length, so a value at the end owes nothing to the values before it.
  long long sum = 0;
  RunningWindow held{0, -1};
  // Results are kept apart because the sum still has to subtract original samples, and because a
  // value that does not fit must leave the input unchanged.
  std::vector<std::int32_t> result(samples.size());
  for (long long i = 0; i < t; ++i) {
    const RunningWindow w = RunningWindowAt(i, t, navg);
    while (held.last < w.last) sum += samples[static_cast<std::size_t>(++held.last)];
    while (held.first < w.first) sum -= samples[static_cast<std::size_t>(held.first++)];
    const long double mean = static_cast<long double>(sum) / static_cast<long double>(w.last - w.first + 1);
    const long double value = (mean * pAPerUnit - params.baseline) / D * units;
    if (!FitsInSample(value)) return false;
    result[static_cast<std::size_t>(i)] = ToSample(static_cast<double>(value));
  }
  std::copy(result.begin(), result.end(), samples.begin());
  return true;
}
