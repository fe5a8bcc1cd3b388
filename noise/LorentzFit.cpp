#include "noise/LorentzFit.h"

#include <algorithm>
#include <cmath>

#include "core/numerics/MkFilter.h"
#include "core/recording/Series.h"
#include "core/recording/SpectrumRecord.h"

namespace {

constexpr double kNoFit = 1e300;
constexpr double kHighestCornerPerNyquist = 1000.0;
// The simplex has converged when its sums of squares agree to this
// fraction and its log parameters to this one.
constexpr double kValueTolerance = 1e-10;
constexpr double kParameterTolerance = 1e-8;
// Two corners closer than this fraction are one component.
constexpr double kSameCorner = 0.01;

std::size_t Index(int i) { return static_cast<std::size_t>(i); }

}  // namespace

LorentzFit::Setup LorentzFit::Prepare(int points, int n, const double* x, const double* y, bool keepInitial,
                                      bool oneOverF, int filterKind, const int* flags, double fc, int order,
                                      double* parameters, double step, double nyquist) {
  prepared_ = false;
  if (order >= kMaxFilterCoefficients) return Setup::OrderTooLarge;
  filterKind_ = filterKind;
  order_ = order;
  fc_ = fc;
  if (filterKind == kBessel && order > 0) {
    bessel_.assign(Index(order + 1), 0.0);
    BesselMagnitudeSquared(order, bessel_.data());
    std::vector<double> theta(Index(order + 1));
    BesselCoefficients(order, theta.data());
    besselScale_ = std::pow(theta[Index(order)], 1.0 / order);
  }
  step_ = std::abs(step);
  oneOverF_ = oneOverF;
  nyquist_ = nyquist > 0 ? nyquist : 0.0;
  highestCorner_ = nyquist > 0 ? kHighestCornerPerNyquist * nyquist : 0.0;
  parameterCount_ = 2 * n + (oneOverF ? 1 : 0);
  if (n < 1 || parameterCount_ >= kMaxParameters) return Setup::NoComponents;
  if (points < 2 * n) return Setup::TooFewPoints;
  points_ = points;
  n_ = n;
  x_ = x;
  y_ = y;
  parameters_ = parameters;
  for (int k = 0; k < parameterCount_; ++k) flags_[Index(k)] = flags[k];
  if (!keepInitial) AutomaticStart();
  freeCount_ = 0;
  for (int k = 0; k < parameterCount_; ++k) freeCount_ += flags_[Index(k)] ? 1 : 0;
  // The simplex holds at most its own number of parameters.
  if (freeCount_ > Simplex::kMaxParameters) return Setup::NoComponents;
  PackFree();
  prepared_ = true;
  return Setup::Ready;
}

void LorentzFit::AutomaticStart() {
  const int points = points_;
  const double yMax = *std::max_element(y_, y_ + points);
  const double lowest = std::log(*std::min_element(x_, x_ + points));
  const double highest = std::log(*std::max_element(x_, x_ + points));
  for (int i = 0; i < n_; ++i) {
    // Corners apart from the start: the middles of n equal stretches of
    // the log frequency axis.
    const double corner = std::exp(lowest + (highest - lowest) * (i + 0.5) / n_);
    const double* nearest = std::min_element(x_, x_ + points, [corner](double a, double b) {
      return std::fabs(std::log(a / corner)) < std::fabs(std::log(b / corner));
    });
    if (flags_[Index(2 * i)]) parameters_[2 * i] = 2.0 * y_[nearest - x_] / n_;
    if (flags_[Index(2 * i + 1)]) parameters_[2 * i + 1] = corner;
  }
  if (oneOverF_ && flags_[Index(2 * n_)]) parameters_[2 * n_] = yMax;
}

double LorentzFit::Run(int iterations, bool logFit, const Control& control) {
  end_ = FitEnd::Converged;
  whiteNoise_.clear();
  if (!prepared_ || n_ < 1) return 0.0;
  logFit_ = logFit;
  if (freeCount_ == 0) {
    UnpackFree();
    return SumOfSquares();
  }
  end_ = Descend(iterations, control);
  if (end_ != FitEnd::Converged && end_ != FitEnd::Stopped) TakeRunawayCornersAsWhiteNoise(iterations, control);
  return SumOfSquares();
}

FitEnd LorentzFit::Descend(int iterations, const Control& control) {
  ConvergingSimplex run(kValueTolerance, kParameterTolerance);
  run.Start(step_, free_.data(), freeCount_);
  auto key = [&control] { return control.pollKey ? control.pollKey() : 0; };
  FitEnd end = FitEnd::IterationLimit;
  double lowest = 0.0;
  for (int t = 0, round = 0;; ++round) {
    UnpackFree();
    const double value = SumOfSquares();
    if (control.progress && (round == 0 || value < lowest)) {
      lowest = value;
      control.progress(std::to_string(round));
    }
    if (run.Step(free_.data(), value)) {
      end = run.End();
      break;
    }
    // The three keys are asked every round, in this order; STOP after them.
    bool stop = false;
    if (key() == 's') {
      stop = true;
      t = iterations + 1;
    }
    if (control.stop && control.stop()) {
      end = FitEnd::Stopped;
      break;
    }
    if (key() == 'i') {
      run.CopyBest(free_.data());
      UnpackFree();
      if (control.editParameters && control.editParameters(parameters_, n_, oneOverF_, iterations, step_))
        iterations = std::max(std::abs(iterations), 1);
      PackFree();
      run.Start(step_, free_.data(), freeCount_);
      stop = false;
      t = 0;
    }
    if (key() == 'r') {
      run.Restart(free_.data());
      stop = false;
      t = 0;
    }
    // Without keys: iterations + 1 rounds.
    if (++t > iterations) {
      if (stop) end = FitEnd::Stopped;
      break;
    }
  }
  run.CopyBest(free_.data());
  // Whatever ended the rounds, a best point at the minimum has converged.
  const auto best = free_;
  UnpackFree();
  // A run the user stopped is not kept waiting for that check.
  if (end != FitEnd::Stopped)
    end = JudgeFitEndUnlessStopped(end, [this](const double* x) {
      std::copy(x, x + freeCount_, free_.begin());
      UnpackFree();
      return SumOfSquares();
    }, best.data(), freeCount_, SumOfSquares(), control.stop);
  free_ = best;
  UnpackFree();
  return end;
}

// A corner that rises beyond the spectrum makes its component flat over
// all of it, and the fit can only creep on toward a corner at infinity: it
// cannot converge. Such a component is white noise. Its corner is fixed
// where the fit lets corners rise to (flat to a millionth over the
// spectrum) and the others are fitted again; when that converges at least
// as low, it is the fit's result.
void LorentzFit::TakeRunawayCornersAsWhiteNoise(int iterations, const Control& control) {
  if (!(nyquist_ > 0) || !(highestCorner_ > 0)) return;
  std::vector<int> runaway;
  for (int i = 0; i < n_; ++i)
    if (flags_[Index(2 * i + 1)] && parameters_[2 * i + 1] > nyquist_) runaway.push_back(i);
  if (runaway.empty()) return;
  const double before = SumOfSquares();
  const std::vector<double> kept(parameters_, parameters_ + parameterCount_);
  const auto flags = flags_;
  const int freeCount = freeCount_;
  for (int i : runaway) {
    parameters_[2 * i + 1] = highestCorner_;
    flags_[Index(2 * i + 1)] = 0;
  }
  freeCount_ = 0;
  for (int k = 0; k < parameterCount_; ++k) freeCount_ += flags_[Index(k)] ? 1 : 0;
  PackFree();
  const FitEnd end = freeCount_ > 0 ? Descend(iterations, control) : FitEnd::Converged;
  const bool taken = end == FitEnd::Converged && SumOfSquares() <= before * (1 + kValueTolerance);
  flags_ = flags;
  freeCount_ = freeCount;
  if (taken) {
    end_ = FitEnd::Converged;
    whiteNoise_ = runaway;
  } else {
    std::copy(kept.begin(), kept.end(), parameters_);
  }
  PackFree();
}

double LorentzFit::Model(double f, const double* p) const {
  double sum = 0;
  for (int i = 0; i < n_; ++i) {
    const double r = f / p[2 * i + 1];
    sum += std::abs(p[2 * i]) / (1 + r * r);
  }
  if (oneOverF_) sum += std::abs(p[2 * n_] / f);
  if (filterKind_ > kNoFilter) sum *= FilterGain(f / fc_);
  return sum;
}

double LorentzFit::FilterGain(double ratio) const {
  if (filterKind_ == kButterworth) return 1.0 / (1.0 + std::pow(ratio, 2.0 * order_));
  if (filterKind_ != kBessel || bessel_.empty()) return 1.0;
  const double w = besselScale_ * ratio;
  const double w2 = w * w;
  double sum = 0, power = 1;
  for (double c : bessel_) {
    sum += c * power;
    power *= w2;
  }
  return bessel_[0] / sum;
}

double LorentzFit::SumOfSquares() const {
  if (highestCorner_ > 0)
    for (int i = 0; i < n_; ++i)
      if (parameters_[2 * i + 1] > highestCorner_) return kNoFit;
  double sum = 0;
  for (int k = 0; k < points_; ++k) {
    const double model = Model(x_[k], parameters_);
    const double d = logFit_ ? std::log(model) - std::log(y_[k]) : model - y_[k];
    sum += d * d;
  }
  return sum;
}

void LorentzFit::PackFree() {
  int j = 0;
  for (int k = 0; k < parameterCount_; ++k)
    if (flags_[Index(k)]) free_[Index(j++)] = std::log(std::abs(parameters_[k]));
}

void LorentzFit::UnpackFree() {
  int j = 0;
  for (int k = 0; k < parameterCount_; ++k)
    if (flags_[Index(k)]) parameters_[k] = std::exp(free_[Index(j++)]);
}

int CountSpectrumBins(int F, double df, double w) {
  int m = 0;
  double start = df;
  for (int j = 2; j <= F; ++j) {
    const double f = j * df;
    if (std::log(f) - std::log(start) > w) {
      ++m;
      start = f;
    }
  }
  return m;
}

double BinSpectrum(const Series& series, double c, double w, int m, double* x, double* y) {
  const int F = series.spectrumCount;
  const double df = F > 0 ? series.spectrumValue / F : 0.0;
  const double density = c * c * series.SampleTime;
  const bool background = series.spectrumValue2 > 0 && series.spectrumArray2.size() >= Index(F);
  double smallest = 0.0;
  double start = df;
  int b = 0;
  int count = 0;
  double sumF = 0, sumS = 0, sumB = 0;
  auto add = [&](int k) {
    ++count;
    sumF += (k + 1) * df;
    sumS += series.spectrumArray1[Index(k)];
    if (background) sumB += series.spectrumArray2[Index(k)];
  };
  add(0);
  for (int j = 2; j <= F && b < m; ++j) {
    const double f = j * df;
    if (std::log(f) - std::log(start) > w) {
      x[b] = sumF / count;
      double value = density * (sumS / count - sumB / count);
      if (value <= 0) value = 0;
      else if (smallest == 0.0 || value < smallest) smallest = value;
      y[b++] = value;
      count = 0;
      sumF = sumS = sumB = 0;
      start = f;
    }
    add(j - 1);
  }
  return smallest;
}

void FitBinRange(const double* x, int m, double lower, double upper, int& firstBin, int& lastBin) {
  firstBin = 0;
  lastBin = m - 1;
  int lastBelow = -1, lastUnder = -1;
  for (int b = 0; b < m; ++b) {
    if (x[b] <= lower) lastBelow = b;
    if (x[b] <= upper) lastUnder = b;
  }
  if (lastBelow >= 0) firstBin = lastBelow;
  if (lastUnder >= 0) lastBin = lastUnder;
}

void FillZeroDensities(double* y, int m, double smallestPositive) {
  if (smallestPositive <= 0) return;
  for (int b = 0; b < m; ++b)
    if (y[b] == 0.0) y[b] = smallestPositive;
}

void SortComponentsByFrequency(double* p, std::int32_t* flags, int n) {
  for (int i = 0; i < n - 1;) {
    if (p[2 * i + 3] < p[2 * i + 1]) {
      std::swap(p[2 * i], p[2 * i + 2]);
      std::swap(p[2 * i + 1], p[2 * i + 3]);
      std::swap(flags[2 * i], flags[2 * i + 2]);
      std::swap(flags[2 * i + 1], flags[2 * i + 3]);
      i = 0;
    } else {
      ++i;
    }
  }
}

std::string LorentzComponentNote(const double* p, int n, int i, double nyquist) {
  const double corner = p[2 * i + 1];
  if (nyquist > 0 && corner > nyquist) return "white noise";
  for (int j = 0; j < i; ++j) {
    const double other = p[2 * j + 1];
    if (nyquist > 0 && other > nyquist) continue;
    if (std::fabs(corner - other) <= kSameCorner * std::max(corner, other))
      return "the same as component " + std::to_string(j + 1);
  }
  return {};
}

std::string LorentzModelNote(const double* p, int n, double nyquist, bool backgroundSubtracted) {
  if (backgroundSubtracted || !(nyquist > 0)) return {};
  for (int i = 0; i < n; ++i)
    if (p[2 * i + 1] > nyquist) return {};
  return "No component is white noise: the model has no constant term, so white noise in the record takes one "
         "more Lorentzian (its corner then lies beyond the spectrum).";
}

LorentzOutcome FitLorentzians(SpectrumRecord& record, const Series& series, double c, const LorentzRunOptions& o,
                              LorentzFit& fit, double& best) {
  best = 0.0;
  const int F = series.spectrumCount;
  const double nyquist = series.spectrumValue;
  const double df = F > 0 ? nyquist / F : 0.0;
  const int m = CountSpectrumBins(F, df, o.binWidth);
  if (m < 2) return LorentzOutcome::TooFewBins;
  const int n = record.Components();
  record.BinCount() = m;
  record.AllocPoints();
  const double smallest = BinSpectrum(series, c, o.binWidth, m, record.frequencies.data(), record.powers.data());
  // Nothing left above the background: no logarithm to fit.
  if (!(smallest > 0)) return LorentzOutcome::NoPositiveDensity;
  const double lower = record.WholeRange() ? df : record.FirstFrequency();
  const double upper = record.WholeRange() ? nyquist : record.LastFrequency();
  int firstBin = 0, lastBin = m - 1;
  FitBinRange(record.frequencies.data(), m, lower, upper, firstBin, lastBin);
  FillZeroDensities(record.powers.data(), m, smallest);
  record.FirstFitBin() = firstBin;
  record.LastFitBin() = lastBin;

  fit = LorentzFit();
  const LorentzFit::Setup setup =
      fit.Prepare(lastBin - firstBin + 1, n, record.frequencies.data() + firstBin, record.powers.data() + firstBin,
                  !o.automatic, record.IncludeOneOverF() != 0, record.FilterKind(), record.fitFlags.data(),
                  std::abs(record.FilterFrequency()), record.FilterOrder(), record.fitParameters.data(), o.step,
                  nyquist);
  if (setup == LorentzFit::Setup::OrderTooLarge) return LorentzOutcome::OrderTooLarge;
  if (setup != LorentzFit::Setup::Ready) return LorentzOutcome::NotPrepared;
  best = fit.Run(std::abs(o.iterations), record.LogFit() != 0, o.control);
  for (int b = firstBin; b <= lastBin; ++b)
    record.fitCurve[Index(b)] = fit.Model(record.frequencies[Index(b)], record.fitParameters.data());
  for (int k = 0; k <= 2 * n && k < LorentzFit::kMaxParameters; ++k)
    record.fitParameters[Index(k)] = std::abs(record.fitParameters[Index(k)]);
  SortComponentsByFrequency(record.fitParameters.data(), record.fitFlags.data(), n);
  return LorentzOutcome::Fitted;
}
