#include "singlechannel/RunningOpenProbability.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "editing/SampleValue.h"

namespace {

// The mean of `count` ring values from index `from` on (0 for none).
double RingMean(const std::vector<double>& ring, std::size_t from, long long count) {
  if (count <= 0) return 0.0;
  double sum = 0.0;
  const std::size_t n = ring.size();
  for (long long q = 0; q < count; ++q) sum += ring[(from + static_cast<std::size_t>(q)) % n];
  return sum / static_cast<double>(count);
}

}  // namespace

int RunningAverageLength(double averagingMs, double dt) {
  if (!(dt > 0)) return 0;
  const double n = std::trunc(averagingMs * 0.001 / dt);
  if (!(n >= 0)) return 0;
  return n > 1e9 ? 1000000000 : static_cast<int>(n);
}

bool RunningOpenProbability(std::span<std::int32_t> samples, int navg, double pAPerUnit,
                            const RunningOpenParams& params) {
  if (navg <= 0) return false;
  const long long t = static_cast<long long>(samples.size());
  const double D = params.channelCount * params.unitCurrent;
  auto p = [&](long long k) { return (samples[static_cast<std::size_t>(k)] * pAPerUnit - params.baseline) / D; };
  const auto N = static_cast<std::size_t>(navg);
  std::vector<double> ring(N, 0.0);
  const long long m = std::min<long long>(t, navg);
  const long long h = m / 2;
  const long long u = t - h;
  for (long long k = 0; k < m; ++k) ring[static_cast<std::size_t>(k)] = p(k);
  std::size_t position = static_cast<std::size_t>(m) % N;
  std::vector<std::int32_t> result(samples.size());
  for (long long i = 0; i < t; ++i) {
    double r = 0.0;
    if (i < h) {
      r = RingMean(ring, 0, 2 * i);
    } else if (i < u) {
      ring[position] = p(i + h);
      position = (position + 1) % N;
      r = RingMean(ring, 0, navg);
    } else {
      // The oldest values leave the window first; they start at the write position.
      const long long dropped = 2 * (i - u + 1);
      r = RingMean(ring, (position + static_cast<std::size_t>(std::min<long long>(dropped, navg))) % N,
                   navg - dropped);
    }
    const long double value = static_cast<long double>(r) * kOpenProbabilityUnits;
    if (!FitsInSample(value)) return false;
    result[static_cast<std::size_t>(i)] = ToSample(value);
  }
  std::copy(result.begin(), result.end(), samples.begin());
  return true;
}
