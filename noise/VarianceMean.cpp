#include "noise/VarianceMean.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "core/numerics/LinearSolvers.h"
#include "core/recording/Series.h"
#include "core/recording/VarMeanRecord.h"
#include "core/util/NumberText.h"
#include "fitting/PoorMinimum.h"
#include "fitting/Simplex.h"
#include "noise/NoiseTraces.h"

namespace {

constexpr int kExportDigits = 8;
// Sums of squares this close (relative) are one value to rounding.
constexpr double kSameValue = 1e-9;
constexpr const char* kUnboundedN = "N is unbounded (1/N ≤ 0): a straight line fits best";

std::size_t Index(int i) { return static_cast<std::size_t>(i); }

VarMeanParams ParamsOf(const VarMeanRecord& r) {
  return {r.singleChannelCurrent, r.numberOfChannels, r.leak, r.background, r.openChannels};
}

// The free parameters in their fixed order: i, ln|N|, leak, background, r.
class Packing {
 public:
  explicit Packing(const VarMeanFitOptions& o)
      : on_{o.fitI, o.fitN, o.fitLeak, o.fitBackground && !o.backgroundFromCursors, o.fitR} {}

  int Count() const { return static_cast<int>(std::count(on_.begin(), on_.end(), true)); }

  int Pack(const VarMeanRecord& r, double* x) const {
    const std::array<double, 5> values{r.singleChannelCurrent, std::log(std::abs(r.numberOfChannels)), r.leak,
                                       r.background, r.openChannels};
    int n = 0;
    for (std::size_t k = 0; k < values.size(); ++k)
      if (on_[k]) x[n++] = values[k];
    return n;
  }
  void Unpack(const double* x, VarMeanRecord& r) const {
    std::array<double*, 5> targets{&r.singleChannelCurrent, &r.numberOfChannels, &r.leak, &r.background,
                                   &r.openChannels};
    int n = 0;
    for (std::size_t k = 0; k < targets.size(); ++k)
      if (on_[k]) *targets[k] = k == 1 ? std::exp(x[n++]) : x[n++];
  }

 private:
  std::array<bool, 5> on_;
};

// Least squares of r over the given columns (at most three): the
// coefficients, with 0 for a column that the others (or nothing) already
// explain, so that its parameter keeps the value it had.
std::vector<double> LeastSquares(std::vector<std::vector<double>> columns, std::vector<double> r) {
  const std::size_t k = columns.size();
  std::vector<std::vector<double>> R(k, std::vector<double>(k, 0.0));
  std::vector<bool> kept(k, false);
  std::vector<double> z(k, 0.0);
  auto dot = [](const std::vector<double>& u, const std::vector<double>& v) {
    double sum = 0;
    for (std::size_t j = 0; j < u.size(); ++j) sum += u[j] * v[j];
    return sum;
  };
  // The kept columns, orthonormal, and their places.
  std::vector<const double*> orthonormal;
  std::vector<std::size_t> places;
  for (std::size_t j = 0; j < k; ++j) {
    std::vector<double>& q = columns[j];
    const double length = std::sqrt(dot(q, q));
    std::vector<double> along(orthonormal.size(), 0.0);
    const double rest = OrthogonaliseAgainst(q.data(), static_cast<int>(q.size()), orthonormal.data(),
                                             static_cast<int>(orthonormal.size()), along.data());
    for (std::size_t m = 0; m < places.size(); ++m) R[places[m]][j] += along[m];
    if (!(rest > 1e-10 * length)) continue;
    kept[j] = true;
    orthonormal.push_back(q.data());
    places.push_back(j);
    R[j][j] = rest;
    for (double& v : q) v /= rest;
    z[j] = dot(q, r);
    for (std::size_t t = 0; t < r.size(); ++t) r[t] -= z[j] * q[t];
  }
  std::vector<double> x(k, 0.0);
  for (std::size_t j = k; j-- > 0;) {
    if (!kept[j]) continue;
    double v = z[j];
    for (std::size_t l = j + 1; l < k; ++l) v -= R[j][l] * x[l];
    x[j] = v / R[j][j];
  }
  return x;
}

// With d = mean − leak the parabola is a·d − c·d² + b in a = i(1 + r²),
// c = 1/N and b = background, linear in all three: for a given leak their
// best values are one least-squares solve, and only the leak needs a
// search. A simplex started far from the optimum can instead slide along
// the straight lines (1/N → 0) that the log of N never reaches and stop
// there, although a parabola fits better.
class LinearFit {
 public:
  struct Point {
    double a = 0, c = 0, b = 0, leak = 0;
    double value = HUGE_VAL;
    // The points want 1/N at or below 0: c is held at 0, or c → 0 while the
    // leak runs off to the end of the search.
    bool unbounded = false;
  };

  LinearFit(const VarMeanRecord& record, const VarMeanFitOptions& o) : record_(record) {
    i0_ = record.singleChannelCurrent;
    r0_ = record.openChannels;
    free_ = {o.fitI || o.fitR, o.fitN, o.fitBackground && !o.backgroundFromCursors};
    // r alone can only make |a| larger than |i|.
    aBounded_ = !o.fitI && o.fitR;
    fitLeak_ = o.fitLeak;
    fitI_ = o.fitI;
    start_.a = i0_ * (1 + r0_ * r0_);
    start_.c = 1 / record.numberOfChannels;
    start_.b = record.background;
    start_.leak = record.leak;
    for (int k = 0; k < record.pointCount; ++k) size_ += record.variances[Index(k)] * record.variances[Index(k)];
  }

  // Whether `value` is below `than` by more than rounding: relative to
  // `than`, or to the points themselves when they are fitted exactly.
  bool Below(double value, double than) const { return value < than - kSameValue * than - 1e-18 * size_; }

  // The least-squares optimum over the free parameters. Of two equal ones
  // (a parabola crosses the background twice, so two leaks with currents of
  // opposite sign draw it) the one whose current has the start's sign.
  Point Best() const {
    Point best = AtLeak(start_.leak);
    if (!fitLeak_) return best;
    const int m = record_.pointCount;
    const auto first = record_.means.begin();
    const double lo = m > 0 ? *std::min_element(first, first + m) : start_.leak;
    const double hi = m > 0 ? *std::max_element(first, first + m) : start_.leak;
    const double centre = (lo + hi) / 2;
    double scale = (hi - lo) / 2;
    if (!(scale > 0)) scale = std::max(std::abs(centre), 1.0);
    // The leak runs over centre ± kReach·scale as θ runs over ±atan(kReach).
    // Further out the parabola's terms cancel to more digits than its value
    // has, and only c → 0 (a line) brings the best fit there.
    constexpr double kReach = 1e4;
    const double end = std::atan(kReach);
    auto leakAt = [&](double theta) { return centre + scale * std::tan(theta); };
    constexpr int kGrid = 400;
    const double cell = 2 * end / kGrid;
    std::vector<double> theta(kGrid);
    std::vector<Point> grid(kGrid);
    for (int k = 0; k < kGrid; ++k) {
      theta[Index(k)] = -end + (k + 0.5) * cell;
      grid[Index(k)] = AtLeak(leakAt(theta[Index(k)]));
    }
    std::vector<int> minima;
    for (int k = 0; k < kGrid; ++k) {
      const double v = grid[Index(k)].value;
      if ((k == 0 || v <= grid[Index(k - 1)].value) && (k + 1 == kGrid || v <= grid[Index(k + 1)].value))
        minima.push_back(k);
    }
    std::sort(minima.begin(), minima.end(),
              [&](int u, int v) { return grid[Index(u)].value < grid[Index(v)].value; });
    minima.resize(std::min<std::size_t>(minima.size(), 8));
    for (const int k : minima) {
      // Golden section within the neighbouring cells.
      const double g = (std::sqrt(5.0) - 1) / 2;
      double a = std::max(theta[Index(k)] - cell, -end);
      double b = std::min(theta[Index(k)] + cell, end);
      double x1 = b - g * (b - a), x2 = a + g * (b - a);
      Point p1 = AtLeak(leakAt(x1)), p2 = AtLeak(leakAt(x2));
      for (int step = 0; step < 100 && b - a > 1e-15; ++step) {
        if (p1.value <= p2.value) {
          b = x2;
          x2 = x1;
          p2 = p1;
          x1 = b - g * (b - a);
          p1 = AtLeak(leakAt(x1));
        } else {
          a = x1;
          x1 = x2;
          p1 = p2;
          x2 = a + g * (b - a);
          p2 = AtLeak(leakAt(x2));
        }
      }
      Point refined = grid[Index(k)];
      for (const Point& p : {p1, p2})
        if (p.value < refined.value) refined = p;
      if (free_[1] && std::abs(std::abs(a + b) / 2 - end) < 1e-9) refined.unbounded = true;
      if (Preferred(refined, best)) best = refined;
    }
    return best;
  }

  // Writes the point's parameters (those that are free) into the record.
  void Apply(const Point& p, VarMeanRecord& record) const {
    if (fitI_) {
      record.singleChannelCurrent = p.a / (1 + r0_ * r0_);
    } else if (aBounded_) {
      record.openChannels = std::copysign(std::sqrt(std::max(p.a / i0_ - 1, 0.0)), r0_);
    }
    if (free_[1]) record.numberOfChannels = p.c > 0 ? 1 / p.c : HUGE_VAL;
    if (free_[2]) record.background = p.b;
    if (fitLeak_) record.leak = p.leak;
  }

 private:
  bool Preferred(const Point& p, const Point& than) const {
    if (Below(p.value, than.value)) return true;
    if (Below(than.value, p.value)) return false;
    return p.a * i0_ > 0 && !(than.a * i0_ > 0);
  }

  // The best a, c and b at this leak, each bound either free or held.
  Point AtLeak(double leak) const {
    const int m = record_.pointCount;
    std::vector<double> d(Index(m));
    for (int k = 0; k < m; ++k) d[Index(k)] = record_.means[Index(k)] - leak;
    Point best;
    best.leak = leak;
    // Bit 0 holds a at i (r = 0), bit 1 holds c at 0 (a straight line).
    for (int held = 0; held < 4; ++held) {
      if (((held & 1) && !aBounded_) || ((held & 2) && !free_[1])) continue;
      Point p = start_;
      p.leak = leak;
      if (held & 1) p.a = i0_;
      if (held & 2) p.c = 0;
      std::vector<double*> unknowns;
      std::vector<std::vector<double>> columns;
      std::vector<double> residual(Index(m));
      for (int k = 0; k < m; ++k) {
        const double dk = d[Index(k)];
        residual[Index(k)] = record_.variances[Index(k)] - (p.a * dk - p.c * dk * dk + p.b);
      }
      auto column = [&](double* value, auto f) {
        unknowns.push_back(value);
        columns.emplace_back(Index(m));
        for (int k = 0; k < m; ++k) columns.back()[Index(k)] = f(d[Index(k)]);
      };
      if (free_[0] && !(held & 1)) column(&p.a, [](double dk) { return dk; });
      if (free_[1] && !(held & 2)) column(&p.c, [](double dk) { return -dk * dk; });
      if (free_[2]) column(&p.b, [](double) { return 1.0; });
      const std::vector<double> delta = LeastSquares(columns, residual);
      for (std::size_t j = 0; j < unknowns.size(); ++j) *unknowns[j] += delta[j];
      if (aBounded_ && !(held & 1) && !(p.a / i0_ >= 1)) continue;
      if (free_[1] && !(held & 2) && !(p.c >= 0)) continue;
      p.value = 0;
      for (int k = 0; k < m; ++k) {
        const double dk = d[Index(k)];
        const double e = p.a * dk - p.c * dk * dk + p.b - record_.variances[Index(k)];
        p.value += e * e;
      }
      p.unbounded = (held & 2) != 0;
      if (p.value < best.value) best = p;
    }
    return best;
  }

  const VarMeanRecord& record_;
  double i0_ = 0, r0_ = 0;
  std::array<bool, 3> free_{};  // a, c, b
  bool aBounded_ = false;
  bool fitLeak_ = false;
  bool fitI_ = false;
  double size_ = 0;  // Σ variance²
  Point start_;
};

void AppendLine(std::string& text, const std::vector<double>& columns) {
  if (!text.empty()) text += '\r';
  for (std::size_t k = 0; k < columns.size(); ++k) {
    if (k > 0) text += '\t';
    text += SignificantText(columns[k], kExportDigits);
  }
}

}  // namespace

double VarMeanParabola(double mean, const VarMeanParams& p) {
  const double d = mean - p.leak;
  return p.i * (1 + p.r * p.r) * d - d * d / p.N + p.background;
}

void LoadVarMeanPoints(VarMeanRecord& record, const Series& series, int s, double c, double background) {
  using namespace noise_field;
  const int m = std::max(0, series.secondNoiseCount);
  record.pointCount = m;
  record.AllocPoints();
  record.valid = 1;
  record.series = s;
  double sum = 0;
  for (int k = 0; k < m; ++k) {
    const std::size_t j = Index(k);
    record.means[j] = c * series.noiseArrays[kSegmentMean][j];
    record.variances[j] = c * c * series.noiseArrays[kSegmentVariance][j];
    record.values3[j] = c * c * series.noiseArrays[kSegmentSD][j];
    sum += record.means[j];
  }
  record.background = background;
  if (m > 0 && sum / m < 0)
    for (double& mean : record.means) mean = -mean;
}

double VarMeanObjective(VarMeanRecord& record) {
  const VarMeanParams p = ParamsOf(record);
  double sum = 0;
  for (int k = 0; k < record.pointCount; ++k) {
    const std::size_t j = Index(k);
    record.values4[j] = VarMeanParabola(record.means[j], p);
    const double d = record.values4[j] - record.variances[j];
    sum += d * d;
  }
  return sum;
}

std::string VarMeanStartRefusal(double i, double N) {
  // An infinite N is the straight line an earlier fit may have ended on.
  if (!(N > 0)) return "The number of channels must be greater than 0";
  if (!(i != 0) || !std::isfinite(i)) return "The single channel current must not be 0";
  return {};
}

VarMeanFit FitVarianceMean(VarMeanRecord& record, const VarMeanFitOptions& options) {
  VarMeanFit fit;
  fit.refusal = VarMeanStartRefusal(record.singleChannelCurrent, record.numberOfChannels);
  if (!fit.refusal.empty()) {
    fit.end = FitEnd::Stalled;
    return fit;
  }
  const Packing packing(options);
  if (packing.Count() > 0) {
    const LinearFit linear(record, options);
    const LinearFit::Point best = linear.Best();
    linear.Apply(best, record);
    const double solved = VarMeanObjective(record);
    if (best.unbounded) {
      // No parabola beats the line, and ln N has no finite value to polish.
      fit.value = solved;
      fit.note = kUnboundedN;
      return fit;
    }
    std::array<double, 5> x{};
    const int n = packing.Pack(record, x.data());
    Simplex simplex;
    const FitResult result = MinimiseBySimplex(simplex, x.data(), n, std::abs(options.step),
                                               std::max(options.iterations, 1), [&](const double* v) {
                                                 packing.Unpack(v, record);
                                                 return VarMeanObjective(record);
                                               });
    packing.Unpack(x.data(), record);
    fit.value = result.value;
    // The simplex only polishes the solved optimum; one that runs out of
    // steps without getting below it leaves that optimum standing.
    fit.end = linear.Below(result.value, solved) ? result.end : FitEnd::Converged;
  }
  // The stored curve belongs to the parameters the page shows.
  VarMeanObjective(record);
  return fit;
}

std::string VarMeanFitNote(const VarMeanFit& fit, int iterations) {
  return JoinFitNotes(FitEndWarning(fit.end, iterations), fit.note);
}

std::string VarMeanPointsText(const VarMeanRecord& record, int mode, bool withSD, bool subtract) {
  std::string text;
  const double leak = subtract ? record.leak : 0.0;
  const double background = subtract ? record.background : 0.0;
  for (int k = 0; k < record.pointCount; ++k) {
    const std::size_t j = Index(k);
    std::vector<double> columns{record.means[j] - leak};
    if (mode == 1) {
      columns.push_back(record.values4[j] - background);
    } else {
      columns.push_back(record.variances[j] - background);
      if (withSD) columns.push_back(record.values3[j]);
    }
    AppendLine(text, columns);
  }
  return text;
}

std::string VarMeanTracesText(const Series& series, int n, double c, const VarMeanRecord& record, bool subtract) {
  using namespace noise_field;
  std::string text;
  const double dt = series.SampleTime * 1000.0;
  const auto& mean = series.noiseArrays[kMean];
  const auto& variance = series.noiseArrays[kVariance];
  n = std::min({n, static_cast<int>(mean.size()), static_cast<int>(variance.size())});
  const double leak = subtract ? record.leak : 0.0;
  const double background = subtract ? record.background : 0.0;
  for (int k = 0; k < n; ++k)
    AppendLine(text, {k * dt, c * mean[Index(k)] - leak, c * c * variance[Index(k)] - background});
  return text;
}
