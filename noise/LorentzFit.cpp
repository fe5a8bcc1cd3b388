#include "noise/LorentzFit.h"

#include <algorithm>
#include <cmath>

#include "core/numerics/MkFilter.h"
#include "core/numerics/SmallCholesky.h"
#include "core/recording/Series.h"
#include "core/recording/SpectrumRecord.h"
#include "fitting/DampedGaussNewton.h"

namespace {

constexpr double kNoFit = 1e300;
constexpr double kHighestCornerPerNyquist = 1000.0;
// The simplex has converged when its sums of squares agree to this
// fraction and its log parameters to this one.
constexpr double kValueTolerance = 1e-10;
constexpr double kParameterTolerance = 1e-8;
// Two corners closer than this fraction are one component.
constexpr double kSameCorner = 0.01;
// Gauss-Newton steps of one descent at most: from the automatic start a
// fit of four components settles in a few dozen.
constexpr int kMostSteps = 200;
// The grid of start corners: this many, evenly on the log scale from the
// lowest frequency fitted to the highest corner the fit allows, so that one
// of them can be the white noise; the combinations of n of them number at
// most 924. The lowest few of them are descended from.
constexpr int kGridCorners = 12;
constexpr int kGridStarts = 4;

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
  automatic_ = !keepInitial;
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
  end_ = Descend(iterations, control, automatic_);
  if (end_ != FitEnd::Converged && end_ != FitEnd::Stopped) TakeRunawayCornersAsWhiteNoise(iterations, control);
  return SumOfSquares();
}

// The fit as a sum of squares of residuals for the damped Gauss-Newton
// steps, in the free parameters (logarithms): the residuals ln y - ln model
// (log fit) or y - model and their derivatives, which are closed forms.
class LorentzFit::Steps : public GaussNewtonProblem {
 public:
  explicit Steps(LorentzFit& fit) : fit_(fit) {
    for (int k = 0; k < fit.parameterCount_; ++k)
      if (fit.flags_[Index(k)]) index_.push_back(k);
  }

  int Parameters() const override { return fit_.freeCount_; }

  bool Linearise(const double* x, GaussNewtonSystem& system) override {
    const int m = Parameters();
    const int points = fit_.points_;
    system.Reset(m);
    system.value = TrialValue(x);
    if (!(system.value < kNoFit)) return false;
    const double* p = fit_.parameters_;
    const int n = fit_.n_;
    columns_.assign(Index(m * points), 0.0);
    residual_.assign(Index(points), 0.0);
    for (int k = 0; k < points; ++k) {
      const double f = fit_.x_[k];
      const double gain = fit_.filterKind_ > kNoFilter ? fit_.FilterGain(f / fit_.fc_) : 1.0;
      const double model = fit_.Model(f, p);
      residual_[Index(k)] = fit_.logFit_ ? std::log(fit_.y_[k]) - std::log(model) : fit_.y_[k] - model;
      // d model / d ln parameter, over the model where the logarithms are fitted.
      const double per = fit_.logFit_ ? 1.0 / model : 1.0;
      for (int j = 0; j < m; ++j) {
        const int q = index_[Index(j)];
        double d = 0.0;
        if (q == 2 * n) {
          d = std::abs(p[q] / f);
        } else {
          const int i = q / 2;
          const double r = f / p[2 * i + 1], one = 1.0 + r * r;
          d = q % 2 == 0 ? std::abs(p[2 * i]) / one : std::abs(p[2 * i]) * 2.0 * r * r / (one * one);
        }
        columns_[Index(j * points + k)] = d * gain * per;
      }
    }
    std::vector<const double*> pointers(Index(m));
    for (int j = 0; j < m; ++j) pointers[Index(j)] = columns_.data() + j * points;
    system.AddColumns(pointers.data(), nullptr, points, residual_.data());
    return true;
  }

  double TrialValue(const double* x) override {
    std::copy(x, x + Parameters(), fit_.free_.begin());
    fit_.UnpackFree();
    const double value = fit_.SumOfSquares();
    return std::isfinite(value) ? value : kNoFit;
  }

  // No corner rises above the highest the fit allows: a step that would
  // take one there stops at it.
  void Confine(const double*, double* trial) const override {
    if (!(fit_.highestCorner_ > 0)) return;
    const double highest = std::log(fit_.highestCorner_) - 1e-12;
    for (int j = 0; j < Parameters(); ++j) {
      const int q = index_[Index(j)];
      if (q < 2 * fit_.n_ && q % 2 == 1) trial[j] = std::min(trial[j], highest);
    }
  }

  double Rounding(double value) override { return 1e-13 * value; }

  // A change of a logarithm by 1 is a change by a factor e.
  double Scale(int, const double*) const override { return 1.0; }

 private:
  LorentzFit& fit_;
  std::vector<int> index_;  // the parameter of each free one
  std::vector<double> columns_, residual_;
};

std::vector<std::vector<double>> LorentzFit::GridStarts(int most) const {
  std::vector<std::vector<double>> starts;
  if (n_ > kGridCorners || !(highestCorner_ > 0)) return starts;
  for (int k = 0; k < parameterCount_; ++k)
    if (!flags_[Index(k)]) return starts;
  const int points = points_;
  const double lowest = std::log(*std::min_element(x_, x_ + points));
  const double highest = std::log(highestCorner_) - 1e-9;
  if (!(highest > lowest)) return starts;
  // Columns of the linear problem, relative to the density in a log fit:
  // each grid corner's Lorentzian, and 1/f last where the model has it.
  const int columns = kGridCorners + (oneOverF_ ? 1 : 0);
  std::vector<double> corner(Index(kGridCorners)), basis(Index(columns * points));
  for (int g = 0; g < kGridCorners; ++g) corner[Index(g)] = std::exp(lowest + (highest - lowest) * g / (kGridCorners - 1));
  double yy = 0.0;
  for (int k = 0; k < points; ++k) {
    const double gain = filterKind_ > kNoFilter ? FilterGain(x_[k] / fc_) : 1.0;
    const double weight = logFit_ ? 1.0 / y_[k] : 1.0;
    for (int g = 0; g < kGridCorners; ++g) {
      const double r = x_[k] / corner[Index(g)];
      basis[Index(g * points + k)] = gain / (1 + r * r) * weight;
    }
    if (oneOverF_) basis[Index(kGridCorners * points + k)] = gain / x_[k] * weight;
    const double target = logFit_ ? 1.0 : y_[k];
    yy += target * target;
  }
  std::vector<double> gram(Index(columns * columns)), right(Index(columns));
  for (int a = 0; a < columns; ++a) {
    for (int b = 0; b < columns; ++b) {
      double sum = 0.0;
      for (int k = 0; k < points; ++k) sum += basis[Index(a * points + k)] * basis[Index(b * points + k)];
      gram[Index(a * columns + b)] = sum;
    }
    double sum = 0.0;
    for (int k = 0; k < points; ++k) sum += basis[Index(a * points + k)] * (logFit_ ? 1.0 : y_[k]);
    right[Index(a)] = sum;
  }
  // Every combination of n corners (in rising order), its levels solved;
  // levels of 0 start at a millionth of the largest density, as the
  // logarithms need them positive.
  const double floor = 1e-6 * *std::max_element(y_, y_ + points);
  numerics::NonNegativeLeastSquares<kGridCorners + 1> solver;
  const int used = n_ + (oneOverF_ ? 1 : 0);
  std::vector<double> subGram(Index(used * used)), subRight(Index(used)), w(Index(used));
  std::vector<int> pick(Index(used));
  std::vector<bool> chosen(Index(kGridCorners), false);
  std::fill(chosen.begin(), chosen.begin() + n_, true);
  std::vector<std::pair<double, std::vector<double>>> scored;
  std::vector<double> p(Index(parameterCount_));
  do {
    int j = 0;
    for (int g = 0; g < kGridCorners; ++g)
      if (chosen[Index(g)]) pick[Index(j++)] = g;
    if (oneOverF_) pick[Index(j)] = kGridCorners;
    for (int a = 0; a < used; ++a) {
      subRight[Index(a)] = right[Index(pick[Index(a)])];
      for (int b = 0; b < used; ++b) subGram[Index(a * used + b)] = gram[Index(pick[Index(a)] * columns + pick[Index(b)])];
    }
    solver.Solve(subGram.data(), subRight.data(), used, yy, w.data());
    for (int i = 0; i < n_; ++i) {
      p[Index(2 * i)] = std::max(w[Index(i)], floor);
      p[Index(2 * i + 1)] = corner[Index(pick[Index(i)])];
    }
    if (oneOverF_) p[Index(2 * n_)] = std::max(w[Index(n_)], floor);
    double value = 0.0;
    for (int k = 0; k < points; ++k) {
      const double model = Model(x_[k], p.data());
      const double d = logFit_ ? std::log(model) - std::log(y_[k]) : model - y_[k];
      value += d * d;
    }
    if (std::isfinite(value)) scored.emplace_back(value, p);
  } while (std::prev_permutation(chosen.begin(), chosen.end()));
  const auto end = scored.begin() + std::min<std::ptrdiff_t>(most, static_cast<std::ptrdiff_t>(scored.size()));
  std::partial_sort(scored.begin(), end, scored.end(),
                    [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto it = scored.begin(); it != end; ++it) starts.push_back(std::move(it->second));
  return starts;
}

bool LorentzFit::Settle(int steps, const Control& control, bool& stopped) {
  Steps problem(*this);
  GaussNewtonOptions options;
  options.maxSteps = std::clamp(steps, 0, kMostSteps);
  options.interrupted = [&] { return stopped = stopped || (control.stop && control.stop()); };
  std::vector<double> x(free_.begin(), free_.begin() + freeCount_);
  UnpackFree();
  double value = SumOfSquares();
  const GaussNewtonEnd end = options.maxSteps > 0 && value < kNoFit
                                 ? DampedGaussNewton(problem, x.data(), value, options)
                                 : GaussNewtonEnd::Falling;
  std::copy(x.begin(), x.end(), free_.begin());
  UnpackFree();
  return end == GaussNewtonEnd::Settled;
}

FitEnd LorentzFit::Descend(int iterations, const Control& control, bool search) {
  bool stopped = false;
  Settle(iterations, control, stopped);
  if (stopped) return FitEnd::Stopped;
  if (search) {
    // The lowest of the descents from the start and from the grid's starts
    // (and of those starts themselves: a fit stopped before it descends
    // from them, or allowed no step, keeps the best of them).
    std::vector<double> kept(parameters_, parameters_ + parameterCount_);
    double lowest = SumOfSquares();
    const std::vector<std::vector<double>> starts = GridStarts(kGridStarts);
    for (const std::vector<double>& start : starts) {
      std::copy(start.begin(), start.end(), parameters_);
      if (const double value = SumOfSquares(); value < lowest) {
        lowest = value;
        kept = start;
      }
    }
    for (const std::vector<double>& start : starts) {
      std::copy(start.begin(), start.end(), parameters_);
      PackFree();
      Settle(iterations, control, stopped);
      if (stopped) break;
      if (const double value = SumOfSquares(); value < lowest) {
        lowest = value;
        std::copy(parameters_, parameters_ + parameterCount_, kept.begin());
      }
    }
    std::copy(kept.begin(), kept.end(), parameters_);
    PackFree();
    if (stopped) return FitEnd::Stopped;
  }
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
  UnpackFree();
  // A run the user stopped is not kept waiting for the steps or the check.
  if (end == FitEnd::Stopped) return end;
  // Whatever ended the rounds, a best point at the minimum has converged:
  // the steps settle there, or the finite differences of the sum of
  // squares find it stationary where they cannot.
  if (Settle(iterations, control, stopped)) return FitEnd::Converged;
  if (stopped) return FitEnd::Stopped;
  const auto best = free_;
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
