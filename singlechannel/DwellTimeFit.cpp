#include "singlechannel/DwellTimeFit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "fitting/ConvergingSimplex.h"

namespace {

constexpr double kInvalid = 1e300;
constexpr const char* kNothingFree =
    "Nothing to fit: no parameter is free. Tick \"Fit\" beside a time constant (or an amplitude) in the dialog.";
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
// Lengths further apart than this take their powers from exp().
constexpr std::int64_t kLongestStride = 16;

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

namespace {

// Lengths within this many samples of the shortest are counted in a table
// of their own, one slot per length: dwells crowd into a band of a few
// thousand samples, and counting them is one pass however many there are.
constexpr std::int64_t kTallySpan = 1 << 20;

// The offsets from the shortest dwell sorted by two counting passes of 16
// bits each: linear in the number of dwells whatever their spread.
void RadixSort(std::vector<std::uint32_t>& keys) {
  std::vector<std::uint32_t> other(keys.size());
  for (int shift : {0, 16}) {
    std::vector<std::size_t> start(1u << 16, 0);
    for (std::uint32_t k : keys) ++start[(k >> shift) & 0xFFFFu];
    std::size_t sum = 0;
    for (std::size_t& s : start) sum += std::exchange(s, sum);
    for (std::uint32_t k : keys) other[start[(k >> shift) & 0xFFFFu]++] = k;
    keys.swap(other);
  }
}

}  // namespace

void DwellTimeFitParams::SetDwells(const std::int32_t* dwells, int count) {
  GroupDwells(dwells, count);
  // Whole numbers far below 2^53: the sums are exact.
  countsBefore_.assign(lengths_.size() + 1, 0.0);
  samplesBefore_.assign(lengths_.size() + 1, 0.0);
  for (std::size_t j = 0; j < lengths_.size(); ++j) {
    countsBefore_[j + 1] = countsBefore_[j] + counts_[j];
    samplesBefore_[j + 1] = samplesBefore_[j] + counts_[j] * (lengths_[j] - 1.0);
  }
}

void DwellTimeFitParams::GroupDwells(const std::int32_t* dwells, int count) {
  lengths_.clear();
  counts_.clear();
  dwellCount_ = std::max(count, 0);
  if (dwellCount_ == 0) return;
  const auto [low, high] = std::minmax_element(dwells, dwells + dwellCount_);
  const std::int32_t shortest = *low;
  const std::int64_t span = static_cast<std::int64_t>(*high) - shortest + 1;
  auto add = [&](std::int64_t offset, double n) {
    lengths_.push_back(static_cast<std::int32_t>(shortest + offset));
    counts_.push_back(n);
  };
  if (span <= std::max<std::int64_t>(kTallySpan, 2 * static_cast<std::int64_t>(dwellCount_))) {
    std::vector<std::uint32_t> tally(static_cast<std::size_t>(span), 0);
    for (int i = 0; i < dwellCount_; ++i) ++tally[static_cast<std::size_t>(dwells[i] - static_cast<std::int64_t>(shortest))];
    for (std::size_t k = 0; k < tally.size(); ++k)
      if (tally[k]) add(static_cast<std::int64_t>(k), tally[k]);
    return;
  }
  std::vector<std::uint32_t> offsets(static_cast<std::size_t>(dwellCount_));
  for (int i = 0; i < dwellCount_; ++i)
    offsets[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(dwells[i] - static_cast<std::int64_t>(shortest));
  RadixSort(offsets);
  for (std::uint32_t k : offsets) {
    if (!lengths_.empty() && lengths_.back() == static_cast<std::int32_t>(shortest + static_cast<std::int64_t>(k)))
      counts_.back() += 1.0;
    else
      add(k, 1.0);
  }
}

int DwellTimeFitParams::CountLongerThan(int length) const {
  const auto j = static_cast<std::size_t>(std::upper_bound(lengths_.begin(), lengths_.end(), length) - lengths_.begin());
  return static_cast<int>(countsBefore_.back() - countsBefore_[j]);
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

// The mixture's terms at the lengths: weight_i (q_i / q_L)^(k-1).
struct LengthTerms {
  const double* weight;
  const double* ratio;    // q_i / q_L
  const double* lnRatio;  // its logarithm
};

// sum_j counts_j ln sum_i weight_i (q_i / q_L)^(k_j - 1) over ascending
// lengths k_j. The powers of nearby lengths come from one factor per step
// (the long dwells are sparse, a few samples apart), taken afresh from
// exp() after a wide gap or every kReanchorSteps steps. The
// number of components is a template argument (up to `n` of N for the
// general case), so that the powers stay in registers: an evaluation is a
// pass over every distinct length, a thousand times per fit.
template <int N>
double SumOfLogs(const std::int32_t* lengths, const double* counts, std::size_t count, const LengthTerms& t,
                 int n = N) {
  std::array<double, N> e{};  // (q_i / q_L)^(k-1) at the current length k
  double sum = 0.0;
  std::int32_t previous = 0;
  int steps = kReanchorSteps;
  for (std::size_t j = 0; j < count; ++j) {
    const std::int32_t k = lengths[j];
    const std::int64_t gap = static_cast<std::int64_t>(k) - previous;
    if (gap == 1 && steps < kReanchorSteps) {
      for (int i = 0; i < N && i < n; ++i) e[static_cast<std::size_t>(i)] *= t.ratio[i];
      ++steps;
    } else if (gap <= kLongestStride && steps + gap <= kReanchorSteps) {
      for (std::int64_t g = 0; g < gap; ++g)
        for (int i = 0; i < N && i < n; ++i) e[static_cast<std::size_t>(i)] *= t.ratio[i];
      steps += static_cast<int>(gap);
    } else {
      for (int i = 0; i < N && i < n; ++i) e[static_cast<std::size_t>(i)] = std::exp((k - 1.0) * t.lnRatio[i]);
      steps = 0;
    }
    double f = 0.0;
    for (int i = 0; i < N && i < n; ++i) f += t.weight[i] * e[static_cast<std::size_t>(i)];
    previous = k;
    sum += counts[j] * std::log(f);
  }
  return sum;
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
  // The lengths ascend; the sum runs over those the normalisation covers,
  // minDwell..maxDwell: a longer dwell would count with a probability that
  // the range does not share out, and the longest tau would grow without
  // bound to give it room.
  const auto begin = std::lower_bound(lengths_.begin(), lengths_.end(), minDwell);
  const auto end = std::upper_bound(begin, lengths_.end(), maxDwell);
  const auto first = static_cast<std::size_t>(begin - lengths_.begin());
  const auto count = static_cast<std::size_t>(end - begin);
  std::array<double, kSlots> lnRatio{};  // ln(q_i / q_L)
  for (int i = 0; i < n; ++i) lnRatio[static_cast<std::size_t>(i)] = lnq[static_cast<std::size_t>(i)] - lnShift;
  const LengthTerms terms{weight.data(), ratio.data(), lnRatio.data()};
  double logSum = 0.0;
  switch (n) {
    case 1: logSum = SumOfLogs<1>(lengths_.data() + first, counts_.data() + first, count, terms); break;
    case 2: logSum = SumOfLogs<2>(lengths_.data() + first, counts_.data() + first, count, terms); break;
    case 3: logSum = SumOfLogs<3>(lengths_.data() + first, counts_.data() + first, count, terms); break;
    case 4: logSum = SumOfLogs<4>(lengths_.data() + first, counts_.data() + first, count, terms); break;
    default: logSum = SumOfLogs<kSlots>(lengths_.data() + first, counts_.data() + first, count, terms, n); break;
  }
  const double dwells = countsBefore_[first + count] - countsBefore_[first];
  const double samples = samplesBefore_[first + count] - samplesBefore_[first];
  return -(samples * lnShift + logSum - dwells * lnN);
}

DwellFitOutcome DwellTimeFit(DwellTimeFitParams& params, double sampleInterval, int dwellCount,
                             const std::int32_t* dwells, int minDwell, int maxDwell, int iterationLimit, double step,
                             const std::function<bool()>& stop,
                             const std::function<void(const std::string& evaluation)>& progress) {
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
  DwellFitOutcome outcome;
  outcome.leftOut = params.CountLongerThan(maxDwell);
  const int n = params.Pack();
  // The start point is evaluated as every later one: tau2 tied, the
  // amplitudes summing to 1.
  params.Unpack();
  if (params.NegLogLikelihood() >= kInvalid) {
    params = start;
    return {"The start values give the dwell times no likelihood: every tau must be > 0 and the fixed amplitudes "
            "must not sum to more than 1"};
  }
  if (n == 0) {
    params = start;
    return {kNothingFree};
  }
  ConvergingSimplex run(kValueTolerance, kParameterTolerance);
  if (!run.Start(step, params.free.data(), n)) return outcome;
  outcome.end = FitEnd::IterationLimit;
  const int limit = std::max(iterationLimit, 0);
  double lowest = 0.0;
  for (int i = 0;; ++i) {
    params.value = params.NegLogLikelihood();
    if (progress && (i == 0 || params.value < lowest)) {
      lowest = params.value;
      progress(std::to_string(i));
    }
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
  // Whatever else ended the rounds, a best point at the minimum has
  // converged; a run the user stopped is not kept waiting for that check.
  const auto at = [&params, n](const double* x) {
    std::copy(x, x + n, params.free.begin());
    params.Unpack();
    return params.NegLogLikelihood();
  };
  if (outcome.end != FitEnd::Stopped)
    outcome.end = JudgeFitEndUnlessStopped(outcome.end, at, params.best.data(), n, params.value, stop);
  params.free = params.best;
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
