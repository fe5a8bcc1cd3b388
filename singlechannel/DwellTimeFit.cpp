#include "singlechannel/DwellTimeFit.h"

#include <algorithm>
#include <cmath>

#include <limits>

#include "fitting/ConvergingSimplex.h"

namespace {

constexpr double kInvalid = 1e300;
// The simplex has converged when the likelihoods of its vertices agree to
// this fraction and the parameters to this one.
constexpr double kValueTolerance = 1e-11;
constexpr double kParameterTolerance = 1e-7;
// A component with less of the dwells than this is no result of its own, nor
// is one whose time constant lies this close to an earlier one's.
constexpr double kNoWeight = 1e-3;
constexpr double kSameTau = 0.01;
// How many steps of the powers' recurrence run before they are taken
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

namespace {

// ln sum exp(terms), the largest term taken out first.
double LogSumExp(const double* terms, int n) {
  double top = -std::numeric_limits<double>::infinity();
  for (int i = 0; i < n; ++i) top = std::max(top, terms[i]);
  if (!std::isfinite(top)) return top;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += std::exp(terms[i] - top);
  return top + std::log(sum);
}

}  // namespace

double DwellTimeFitParams::NegLogLikelihood() const {
  const int n = std::min(expCount, kSlots);
  constexpr double kNone = -std::numeric_limits<double>::infinity();
  std::array<double, kSlots> lnq{};     // ln q_i = -1 / t_i, t_i in samples
  std::array<double, kSlots> weight{};  // a_i (1 - q_i)
  std::array<double, kSlots> lnRange{};  // ln a_i (q_i^(minDwell-1) - q_i^maxDwell)
  const double observable = static_cast<double>(maxDwell) - minDwell + 1.0;
  int longest = -1;  // the weighted component of the largest tau
  for (int i = 0; i < n; ++i) {
    const auto s = static_cast<std::size_t>(i);
    if (!(taus[s] > 0) || !(amplitudes[s] >= 0)) return kInvalid;
    const double t = taus[s] / 1000.0 / sampleInterval;
    lnq[s] = -1.0 / t;
    weight[s] = amplitudes[s] * -std::expm1(lnq[s]);
    const double lnA = amplitudes[s] > 0 ? std::log(amplitudes[s]) : kNone;
    lnRange[s] = lnA + (minDwell - 1.0) * lnq[s] + std::log(-std::expm1(observable * lnq[s]));
    if (weight[s] > 0 && (longest < 0 || lnq[s] > lnq[static_cast<std::size_t>(longest)])) longest = i;
  }
  const double lnN = LogSumExp(lnRange.data(), n);
  if (longest < 0 || !std::isfinite(lnN)) return kInvalid;
  // P(k) N = q_L^(k-1) sum_i a_i (1 - q_i) (q_i / q_L)^(k-1), L the longest
  // component: each ratio is at most 1 and L's term is its weight, so the
  // sum neither overflows nor vanishes however long the dwell.
  const double lnShift = lnq[static_cast<std::size_t>(longest)];
  std::array<double, kSlots> ratio{};  // q_i / q_L
  for (int i = 0; i < n; ++i) ratio[static_cast<std::size_t>(i)] = std::exp(lnq[static_cast<std::size_t>(i)] - lnShift);
  // The lengths ascend; the first one of at least minDwell starts the sum.
  const auto begin = std::lower_bound(lengths_.begin(), lengths_.end(), minDwell);
  std::array<double, kSlots> e{};  // (q_i / q_L)^(k-1) at the current length k
  double sum = 0.0;
  std::int32_t previous = 0;
  int steps = kReanchorSteps;
  for (auto j = static_cast<std::size_t>(begin - lengths_.begin()); j < lengths_.size(); ++j) {
    const std::int32_t k = lengths_[j];
    const bool next = k == previous + 1 && steps < kReanchorSteps;
    double f = 0.0;
    for (int i = 0; i < n; ++i) {
      const auto s = static_cast<std::size_t>(i);
      e[s] = next ? e[s] * ratio[s] : std::exp((k - 1.0) * (lnq[s] - lnShift));
      f += weight[s] * e[s];
    }
    steps = next ? steps + 1 : 0;
    previous = k;
    sum -= counts_[j] * ((k - 1.0) * lnShift + std::log(f) - lnN);
  }
  return sum;
}

DwellFitOutcome DwellTimeFit(DwellTimeFitParams& params, double sampleInterval, int dwellCount,
                             const std::int32_t* dwells, int minDwell, int maxDwell, int iterationLimit, double step,
                             const std::function<bool()>& stop) {
  if (params.expCount <= 0) return {"NEXP <= 0"};
  if (params.expCount >= DwellTimeFitParams::kSlots) return {"too many exponentials in DwellTimeFit"};
  if (dwellCount < params.expCount) return {"too few entries in DwellTimeFit"};
  if (!dwells) return {"bad entries pointer in DwellTimeFit"};
  minDwell = std::max(minDwell, 1);
  if (maxDwell < 0) return {"max dwell time smaller 0 in DwellTimeFit"};
  if (minDwell >= maxDwell) return {"max dwell time <= min dwell time  in DwellTimeFit"};

  DwellTimeFitParams start = params;
  params.maxDwell = maxDwell;
  params.minDwell = minDwell;
  params.sampleInterval = sampleInterval;
  params.SetDwells(dwells, dwellCount);
  const int n = params.Pack();
  // The start point is evaluated as every later one: tau2 tied, the
  // amplitudes summing to 1.
  params.Unpack();
  if (params.NegLogLikelihood() >= kInvalid) {
    params = start;
    return {"The start values give the dwell times no likelihood: every tau must be > 0 and the fixed amplitudes "
            "must not sum to more than 1"};
  }
  if (n == 0) return {};
  ConvergingSimplex run(kValueTolerance, kParameterTolerance);
  if (!run.Start(step, params.free.data(), n)) return {};
  DwellFitOutcome outcome;
  outcome.end = FitEnd::IterationLimit;
  const int limit = std::max(iterationLimit, 0);
  for (int i = 0;; ++i) {
    params.value = params.NegLogLikelihood();
    if (run.Step(params.free.data(), params.value)) {
      outcome.end = run.End();
      break;
    }
    if (stop && stop()) {
      outcome.end = FitEnd::Stopped;
      break;
    }
    if (i + 1 > limit) break;
    params.Unpack();
  }
  run.CopyBest(params.free.data());
  params.best = params.free;
  params.Unpack();
  params.value = params.NegLogLikelihood();
  return outcome;
}

std::string DwellComponentNote(int k, const double* taus, const double* amplitudes) {
  const std::string name = "tau[" + std::to_string(k) + "]";
  if (!(taus[k] >= 1.0)) return name + " is shorter than one sample: not resolved";
  if (!(amplitudes[k] >= kNoWeight)) return name + " has no weight";
  for (int j = 0; j < k; ++j)
    if (std::fabs(taus[k] - taus[j]) <= kSameTau * std::max(taus[k], taus[j]) && amplitudes[j] >= kNoWeight)
      return name + " is tau[" + std::to_string(j) + "] again: one component";
  return {};
}
