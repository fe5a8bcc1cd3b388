#include "singlechannel/DwellTimeFit.h"

#include <algorithm>
#include <cmath>

#include "fitting/Simplex.h"

namespace {

constexpr double kInvalid = 1e300;
// How many steps of the exponentials' recurrence run before they are taken
// afresh from exp(), so that rounding cannot pile up.
constexpr int kReanchorSteps = 256;

}  // namespace

DwellTimeFitParams::DwellTimeFitParams() {
  taus.fill(10.0);
  amplitudes.fill(1.0);
}

void DwellTimeFitParams::NormaliseAmplitudes() {
  const int n = std::min(expCount, kSlots);
  if (n < 2) {
    amplitudes[0] = 1.0;
    return;
  }
  auto isFree = [&](int i) { return fitAmplitude[static_cast<std::size_t>(i)] != 0 || i == n - 1; };
  double sumFree = 0.0;
  double sumFixed = 0.0;
  for (int i = 0; i < n; ++i) (isFree(i) ? sumFree : sumFixed) += amplitudes[static_cast<std::size_t>(i)];
  if (sumFree != 0.0) {
    const double factor = (1.0 - sumFixed) / sumFree;
    for (int i = 0; i < n; ++i)
      if (isFree(i)) amplitudes[static_cast<std::size_t>(i)] *= factor;
    return;
  }
  const double divisor = sumFixed != 0.0 ? sumFixed : 1.0;
  for (int i = 0; i < n - 1; ++i)
    if (!isFree(i)) amplitudes[static_cast<std::size_t>(i)] /= divisor;
}

int DwellTimeFitParams::Pack() {
  NormaliseAmplitudes();
  const int n = std::min(expCount, kSlots);
  int k = 0;
  for (int i = 0; i < n; ++i) {
    const auto s = static_cast<std::size_t>(i);
    if (fitTau[s] && !(i == 1 && linkTau2)) free[static_cast<std::size_t>(k++)] = taus[s];
    if (fitAmplitude[s] && i < n - 1) free[static_cast<std::size_t>(k++)] = amplitudes[s];
  }
  freeCount = k;
  return k;
}

void DwellTimeFitParams::Unpack() {
  const int n = std::min(expCount, kSlots);
  int k = 0;
  for (int i = 0; i < n; ++i) {
    const auto s = static_cast<std::size_t>(i);
    if (i == 1 && linkTau2) taus[1] = tauRatio * taus[0];
    else if (fitTau[s]) taus[s] = free[static_cast<std::size_t>(k++)];
    if (fitAmplitude[s] && i < n - 1) amplitudes[s] = free[static_cast<std::size_t>(k++)];
  }
  if (n < 2) {
    amplitudes[0] = 1.0;
    return;
  }
  // The last amplitude takes what the others leave. Rescaling all free
  // amplitudes together (as Pack's normalisation does with start values)
  // would make a point's value depend on the points tried before it, and
  // the simplex would settle far from the optimum.
  double others = 0.0;
  for (int i = 0; i < n - 1; ++i) others += amplitudes[static_cast<std::size_t>(i)];
  amplitudes[static_cast<std::size_t>(n - 1)] = 1.0 - others;
}

void DwellTimeFitParams::SetDwells(const std::int32_t* dwells, int count) {
  std::vector<std::int32_t> sorted(dwells, dwells + std::max(count, 0));
  std::sort(sorted.begin(), sorted.end());
  lengths_.clear();
  counts_.clear();
  for (std::int32_t d : sorted) {
    if (!lengths_.empty() && lengths_.back() == d) {
      counts_.back() += 1.0;
      continue;
    }
    lengths_.push_back(d);
    counts_.push_back(1.0);
  }
  dwellCount_ = std::max(count, 0);
}

double DwellTimeFitParams::NegLogLikelihood() const {
  const int n = std::min(expCount, kSlots);
  std::array<double, kSlots> t{};       // time constants in samples
  std::array<double, kSlots> weight{};  // a_i / t_i
  std::array<double, kSlots> ratio{};   // exp(-1 / t_i)
  double N = 0.0;
  for (int i = 0; i < n; ++i) {
    const auto s = static_cast<std::size_t>(i);
    if (taus[s] <= 0) return kInvalid;
    t[s] = taus[s] / 1000.0 / sampleInterval;
    weight[s] = amplitudes[s] / t[s];
    ratio[s] = std::exp(-1.0 / t[s]);
    N += amplitudes[s] * (std::exp(-minDwell / t[s]) - std::exp(-maxDwell / t[s]));
  }
  // The lengths ascend; the first one of at least minDwell starts the sum.
  const auto begin = std::lower_bound(lengths_.begin(), lengths_.end(), minDwell);
  const std::size_t first = static_cast<std::size_t>(begin - lengths_.begin());
  const double logN = std::log(N);
  std::array<double, kSlots> e{};  // exp(-d / t_i) at the current length d
  double sum = 0.0;
  std::int32_t previous = 0;
  int steps = kReanchorSteps;
  for (std::size_t j = first; j < lengths_.size(); ++j) {
    const std::int32_t d = lengths_[j];
    const bool next = j > first && d == previous + 1 && steps < kReanchorSteps;
    double f = 0.0;
    for (int i = 0; i < n; ++i) {
      const auto s = static_cast<std::size_t>(i);
      e[s] = next ? e[s] * ratio[s] : std::exp(-d / t[s]);
      f += weight[s] * e[s];
    }
    steps = next ? steps + 1 : 0;
    previous = d;
    sum += counts_[j] * (logN - std::log(f));
  }
  return sum;
}

std::string DwellTimeFit(DwellTimeFitParams& params, double sampleInterval, int dwellCount,
                         const std::int32_t* dwells, int minDwell, int maxDwell, int iterationLimit, double step,
                         const std::function<bool()>& stop) {
  if (params.expCount <= 0) return "NEXP <= 0";
  if (params.expCount >= DwellTimeFitParams::kSlots) return "too many exponentials in DwellTimeFit";
  if (dwellCount < params.expCount) return "too few entries in DwellTimeFit";
  if (!dwells) return "bad entries pointer in DwellTimeFit";
  minDwell = std::max(minDwell, 1);
  if (maxDwell < 0) return "max dwell time smaller 0 in DwellTimeFit";
  if (minDwell >= maxDwell) return "max dwell time <= min dwell time  in DwellTimeFit";

  params.maxDwell = maxDwell;
  params.minDwell = minDwell;
  params.sampleInterval = sampleInterval;
  params.SetDwells(dwells, dwellCount);
  const int n = params.Pack();
  // The start point is evaluated as every later one: tau2 tied, the
  // amplitudes summing to 1.
  params.Unpack();
  if (n == 0) return {};
  Simplex simplex;
  if (!simplex.Init(step, params.free.data(), n)) return {};
  params.best = params.free;
  double bestValue = 1e301;
  const int limit = std::max(iterationLimit, 0);
  for (int i = 0;; ++i) {
    params.value = params.NegLogLikelihood();
    if (params.value < bestValue) {
      bestValue = params.value;
      params.best = params.free;
    }
    if (stop && stop()) break;
    if (i + 1 > limit) break;
    simplex.Step(params.free.data(), params.value);
    params.Unpack();
  }
  params.free = params.best;
  params.Unpack();
  return {};
}
