#include "singlechannel/RunningOpenProbability.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "editing/SampleValue.h"

namespace {

// The mean of a window whose sum is kept as values enter and leave (0 for
// none): each sample costs the same whatever the window's length.
double WindowMean(long double sum, long long count) {
  return count > 0 ? static_cast<double>(sum) / static_cast<double>(count) : 0.0;
}

}  // namespace

int RunningAverageLength(double averagingMs, double dt) {
  if (!(dt > 0)) return 0;
  const double n = std::trunc(averagingMs * 0.001 / dt);
  if (!(n >= 0)) return 0;
  return n > 1e9 ? 1000000000 : static_cast<int>(n);
}

double OpenProbabilityUnits(double pAPerUnit, const RunningOpenParams& params) {
  const double allOpen = std::fabs(params.channelCount * params.unitCurrent / pAPerUnit);
  if (!std::isfinite(allOpen)) return kOpenProbabilityUnits;
  return std::clamp(std::round(allOpen), kOpenProbabilityUnits, 5e8);
}

bool RunningOpenProbability(std::span<std::int32_t> samples, int navg, double pAPerUnit,
                            const RunningOpenParams& params, double units) {
  if (navg <= 0) return false;
  const long long t = static_cast<long long>(samples.size());
  const double D = params.channelCount * params.unitCurrent;
  auto p = [&](long long k) { return (samples[static_cast<std::size_t>(k)] * pAPerUnit - params.baseline) / D; };
  const auto N = static_cast<std::size_t>(navg);
  // A window longer than the trace holds zeros beyond the trace and the one
  // value the middle may add: only that part is kept, so a huge window costs
  // no more memory than the trace.
  std::vector<double> ring(std::min<std::size_t>(N, samples.size() + 1), 0.0);
  auto at = [&ring](std::size_t k) { return k < ring.size() ? ring[k] : 0.0; };
  const long long m = std::min<long long>(t, navg);
  const long long h = m / 2;
  const long long u = t - h;
  for (long long k = 0; k < m; ++k) ring[static_cast<std::size_t>(k)] = p(k);
  std::size_t position = static_cast<std::size_t>(m) % N;
  std::vector<std::int32_t> result(samples.size());
  long double head = 0.0L;  // ring[0 .. 2i), while the window grows at the start
  long double full = 0.0L;  // the whole ring
  for (double v : ring) full += v;
  long double tail = 0.0L;  // the ring without its dropped values, at the end
  long long dropped = 0;
  for (long long i = 0; i < t; ++i) {
    double r = 0.0;
    if (i < h) {
      if (i > 0) head += at(static_cast<std::size_t>(2 * i - 2)) + at(static_cast<std::size_t>(2 * i - 1));
      r = WindowMean(head, 2 * i);
    } else if (i < u) {
      const double entering = p(i + h);
      full += entering - ring[position];
      ring[position] = entering;
      position = (position + 1) % N;
      r = WindowMean(full, navg);
    } else {
      // The oldest values leave the window first; they start at the write position.
      if (dropped == 0) tail = full;
      for (int k = 0; k < 2; ++k, ++dropped)
        if (dropped < navg) tail -= at((position + static_cast<std::size_t>(dropped)) % N);
      r = WindowMean(tail, navg - dropped);
    }
    const long double value = static_cast<long double>(r) * units;
    if (!FitsInSample(value)) return false;
    result[static_cast<std::size_t>(i)] = ToSample(value);
  }
  std::copy(result.begin(), result.end(), samples.begin());
  return true;
}
