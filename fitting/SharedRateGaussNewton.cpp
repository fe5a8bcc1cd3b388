#include "fitting/SharedRateGaussNewton.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace {

// Whether the symmetric m x m matrix a (its upper triangle) is positive
// definite with room to spare: every pivot of its Cholesky factorisation,
// scaled to a unit diagonal, above kLeastPivot.
bool PositiveDefinite(const std::vector<long double>& a, int m) {
  constexpr long double kLeastPivot = 1e-8L;
  const auto at = [m](int i, int j) { return static_cast<std::size_t>(i < j ? i * m + j : j * m + i); };
  std::vector<long double> scale(static_cast<std::size_t>(m));
  for (int p = 0; p < m; ++p) {
    const long double d = a[at(p, p)];
    if (!(d > 0.0L) || !std::isfinite(static_cast<double>(d))) return false;
    scale[static_cast<std::size_t>(p)] = 1.0L / std::sqrt(d);
  }
  std::vector<long double> l(static_cast<std::size_t>(m) * static_cast<std::size_t>(m), 0.0L);
  for (int j = 0; j < m; ++j) {
    for (int i = j; i < m; ++i) {
      long double sum = a[at(i, j)] * scale[static_cast<std::size_t>(i)] * scale[static_cast<std::size_t>(j)];
      for (int k = 0; k < j; ++k) sum -= l[static_cast<std::size_t>(i * m + k)] * l[static_cast<std::size_t>(j * m + k)];
      if (i == j) {
        if (!(sum > kLeastPivot)) return false;
        l[static_cast<std::size_t>(j * m + j)] = std::sqrt(sum);
      } else {
        l[static_cast<std::size_t>(i * m + j)] = sum / l[static_cast<std::size_t>(j * m + j)];
      }
    }
  }
  return true;
}

}  // namespace

bool SharedRateGaussNewton::HasDerivatives() const {
  for (int p = 0; p < Dimension(); ++p)
    if (RateRow(p) < 0) return false;
  return true;
}

void SharedRateGaussNewton::ModelDerivative(int k, int p, const double* x, int first, int count, double* column) const {
  const int row = RateRow(p);
  const double c = traces_.coefOut[k][row];
  const double* basis = rows_[static_cast<std::size_t>(row)] + first;
  for (int i = 0; i < count; ++i) column[i] = -c * times_[first + i] * basis[i];
}

bool SharedRateGaussNewton::Linearise(const double* x, GaussNewtonSystem& system) {
  const int m = Dimension();
  system.Reset(m);
  system.value = DirectObjective(x);
  if (m < 1 || !(system.value < NormalEquations::kUnusableValue)) return false;
  // With the linear parameters at their optimum the residual is orthogonal
  // to the basis, and the Gauss-Newton step of all parameters gives the
  // rates the least-squares step along the derivatives of the model by the
  // rates, each less its projection onto the basis (the part the linear
  // parameters take up). The columns are formed a block of points at a
  // time, twice: for their products with the basis, then projected; so
  // the fit holds no column of its own over all its points (fresh pages
  // cost more than forming a column again).
  constexpr int kBlock = NormalEquations::kBlock;
  std::vector<double>& columns = gaussNewtonColumns_;
  std::vector<double>& residual = gaussNewtonResidual_;
  columns.resize(static_cast<std::size_t>(m) * kBlock);
  residual.resize(static_cast<std::size_t>(kBlock));
  std::array<const double*, Simplex::kMaxParameters> pointers{};
  for (int p = 0; p < m; ++p) pointers[static_cast<std::size_t>(p)] = columns.data() + static_cast<std::size_t>(p) * kBlock;
  const auto column = [&](int p) { return columns.data() + static_cast<std::size_t>(p) * kBlock; };
  const auto row = [this](int j, int first) { return rows_[static_cast<std::size_t>(j)] + first; };
  for (int k = 0; k < traces_.count; ++k) {
    const std::int32_t* y = traces_.data[k] + first_;
    const double w = traces_.weights ? traces_.weights[k] : 0.0;
    // dots[p nb + j]: column p times basis row j.
    std::array<double, Simplex::kMaxParameters * NormalEquations::kMaxBasis> dots{};
    for (int first = 0; first < nFit_; first += kBlock) {
      // A system of many points is long work: the window answers meanwhile.
      Interrupted();
      const int count = std::min(kBlock, nFit_ - first);
      for (int p = 0; p < m; ++p) {
        ModelDerivative(k, p, x, first, count, column(p));
        for (int j = 0; j < nb_; ++j) {
          double& dot = dots[static_cast<std::size_t>(p * nb_ + j)];
          const double* b = row(j, first);
          const double* c = column(p);
          for (int i = 0; i < count; ++i) dot += b[i] * c[i];
        }
      }
    }
    // The coefficients of each column's projection onto the basis.
    std::array<double, Simplex::kMaxParameters * NormalEquations::kMaxBasis> u{};
    for (int p = 0; p < m; ++p)
      for (int j = 0; j < nb_; ++j)
        for (int l = 0; l < nb_; ++l)
          u[static_cast<std::size_t>(p * nb_ + j)] += solver_->Inverse(j, l) * dots[static_cast<std::size_t>(p * nb_ + l)];
    for (int first = 0; first < nFit_; first += kBlock) {
      Interrupted();
      const int count = std::min(kBlock, nFit_ - first);
      for (int i = 0; i < count; ++i) {
        const auto at = static_cast<std::size_t>(first + i);
        residual[static_cast<std::size_t>(i)] = y[first + i] - (useCommon_ ? w * common_[at] : 0.0) - Model(k, first + i);
      }
      for (int p = 0; p < m; ++p) {
        double* c = column(p);
        ModelDerivative(k, p, x, first, count, c);
        for (int j = 0; j < nb_; ++j) {
          const double uj = u[static_cast<std::size_t>(p * nb_ + j)];
          const double* b = row(j, first);
          for (int i = 0; i < count; ++i) c[i] -= uj * b[i];
        }
      }
      system.AddColumns(pointers.data(), nullptr, count, residual.data());
    }
  }
  return true;
}

bool SharedRateGaussNewton::SumsLinearise(const double* x, GaussNewtonSystem& system) {
  const int m = Dimension();
  std::array<double, NormalEquations::kMaxBasis> rates{};
  if (m < 1 || !valid_ || !times_.Even()) return false;
  const bool plain = RowRates(x, rates.data());
  if (plain) {
    for (int p = 0; p < m; ++p)
      if (RateRow(p) < 0) return false;
  } else if (!RowMixing(x, mixing_)) {
    return false;
  }
  system.Reset(m);
  // The coefficients of x, and the inverse of the basis's normal matrix
  // (left by the last evaluation when that was of x).
  sumsImprecise_ = false;
  if (std::equal(x, x + m, sumsPoint_.begin(), sumsPoint_.end())) {
    system.value = sumsValue_;
  } else if (!SumsObjective(x, &system.value)) {
    sumsImprecise_ = !sumsRefused_;
    return false;
  }
  if (sumsMixed_ == plain) return false;
  const auto at = [](int i, int j, int n) { return static_cast<std::size_t>(i * n + j); };
  // Sums over the points of t exp(-(r_j + r_k) t) and t^2 exp(-(r_j + r_k) t)
  // of the rows' exponentials (plain) or of the mixing's (and there also
  // exp(-(r_j + r_k) t) itself).
  const int e = plain ? nb_ : mixing_.count;
  const double* s = plain ? rates.data() : mixing_.rates.data();
  constexpr std::size_t kMost = (NormalEquations::kMaxBasis + 1) * (NormalEquations::kMaxBasis + 1);
  std::array<double, kMost> t0{}, t1{}, t2{};
  for (int j = 0; j < e; ++j)
    for (int k = j; k < e; ++k) {
      const double r = s[j] + s[k];
      t1[at(j, k, e)] = t1[at(k, j, e)] = times_.TimeExponentialSum(r, 1);
      t2[at(j, k, e)] = t2[at(k, j, e)] = times_.TimeExponentialSum(r, 2);
      if (!plain) t0[at(j, k, e)] = t0[at(k, j, e)] = times_.ExponentialSum(r);
    }
  std::vector<long double>& normal = system.normal;
  std::vector<long double>& right = system.right;
  std::array<double, NormalEquations::kMaxBasis * NormalEquations::kMaxBasis> cross{};
  // The residual's products with t exp(-r_p t), trace by trace.
  std::vector<double> once(plain ? static_cast<std::size_t>(traces_.count) * m : 0);
  for (int k = 0; k < traces_.count; ++k) {
    // The coefficients of the centred data, which the sums were formed on.
    std::array<double, NormalEquations::kMaxBasis> c{};
    std::copy(traces_.coefOut[k], traces_.coefOut[k] + nb_, c.begin());
    c[static_cast<std::size_t>(offsetRow_)] -= centred_->means[static_cast<std::size_t>(k)];
    if (plain) {
      // The derivative of the model by rate p is -c_p t exp(-r_p t): its
      // products with the basis, with itself and with the residual.
      for (int p = 0; p < m; ++p) {
        const int row = RateRow(p);
        const double cp = c[static_cast<std::size_t>(row)];
        for (int j = 0; j < nb_; ++j) cross[at(j, p, m)] = -cp * t1[at(j, row, nb_)];
        double model = 0.0;
        for (int j = 0; j < nb_; ++j) model += c[static_cast<std::size_t>(j)] * t1[at(j, row, nb_)];
        // A pass over the data each: the window answers between them.
        Interrupted();
        const double data = times_.TimeWeightedSum(rates[static_cast<std::size_t>(row)], centred_->rows[static_cast<std::size_t>(k)]);
        once[static_cast<std::size_t>(k * m + p)] = data - model;
        right[static_cast<std::size_t>(p)] += -cp * (data - model);
        for (int q = p; q < m; ++q) {
          const int rowQ = RateRow(q);
          normal[at(p, q, m)] += cp * c[static_cast<std::size_t>(rowQ)] * t2[at(row, rowQ, nb_)];
        }
      }
    } else {
      MixedDerivativeSums(k, c.data(), t0.data(), t1.data(), t2.data(), cross.data(), system);
    }
    // Less the part the linear parameters take up.
    LessProjected(cross.data(), normal);
  }
  for (long double v : right)
    if (!std::isfinite(static_cast<double>(v))) return false;
  // Near a minimum of plain rows the steps take the curvature the residual
  // adds too (Newton's Hessian of the sum of squares over the rates): where
  // the residual is large, as in a fit of fewer components than the data
  // hold, the steps of the products of the derivatives alone shorten by a
  // constant factor each and take dozens where Newton's take a few.
  if (plain && NearMinimum(x, system)) {
    std::vector<long double> curved;
    if (CurvedNormal(rates.data(), t1.data(), t2.data(), once.data(), curved) && PositiveDefinite(curved, m))
      normal = curved;
  }
  return true;
}

bool SharedRateGaussNewton::CurvedNormal(const double* rates, const double* t1, const double* t2, const double* once,
                                         std::vector<long double>& curved) {
  const int m = Dimension();
  const auto at = [](int i, int j, int n) { return static_cast<std::size_t>(i * n + j); };
  curved.assign(static_cast<std::size_t>(m) * m, 0.0L);
  for (int k = 0; k < traces_.count; ++k) {
    std::array<double, NormalEquations::kMaxBasis> c{};
    std::copy(traces_.coefOut[k], traces_.coefOut[k] + nb_, c.begin());
    c[static_cast<std::size_t>(offsetRow_)] -= centred_->means[static_cast<std::size_t>(k)];
    // The products of the derivatives with the basis, each with the
    // curvature by the rate and its own amplitude (-t exp(-r_p t) against
    // the residual) added.
    std::array<double, NormalEquations::kMaxBasis * NormalEquations::kMaxBasis> bent{};
    for (int p = 0; p < m; ++p) {
      const int row = RateRow(p);
      const double cp = c[static_cast<std::size_t>(row)];
      for (int j = 0; j < nb_; ++j) bent[at(j, p, m)] = -cp * t1[at(j, row, nb_)];
      bent[at(row, p, m)] += once[k * m + p];
      for (int q = p; q < m; ++q) {
        const int rowQ = RateRow(q);
        curved[at(p, q, m)] += cp * c[static_cast<std::size_t>(rowQ)] * t2[at(row, rowQ, nb_)];
      }
      // And the curvature by the rate twice, c_p t^2 exp(-r_p t) against
      // the residual: one more pass over the data.
      Interrupted();
      double data = 0.0, data2 = 0.0;
      times_.TimeWeightedSums(rates[row], centred_->rows[static_cast<std::size_t>(k)], &data, &data2);
      double model2 = 0.0;
      for (int j = 0; j < nb_; ++j) model2 += c[static_cast<std::size_t>(j)] * t2[at(j, row, nb_)];
      curved[at(p, p, m)] -= cp * (data2 - model2);
    }
    LessProjected(bent.data(), curved);
  }
  return std::all_of(curved.begin(), curved.end(), [](long double v) { return std::isfinite(static_cast<double>(v)); });
}

void SharedRateGaussNewton::LessProjected(const double* cross, std::vector<long double>& normal) const {
  const int m = Dimension();
  const auto at = [](int i, int j, int n) { return static_cast<std::size_t>(i * n + j); };
  for (int p = 0; p < m; ++p)
    for (int q = p; q < m; ++q) {
      long double projected = 0.0L;
      for (int j = 0; j < nb_; ++j)
        for (int l = 0; l < nb_; ++l)
          projected += static_cast<long double>(cross[at(j, p, m)]) * solver_->Inverse(j, l) * cross[at(l, q, m)];
      normal[at(p, q, m)] -= projected;
    }
}

bool SharedRateGaussNewton::NearMinimum(const double* x, const GaussNewtonSystem& system) const {
  // The products alone choose the basin: only once their step moves no
  // rate by more than kNewtonReach of itself (of the slowest rate's scale
  // near 0) does the curvature take over. Not towards a limit of the model
  // (rates that meet, a decay run out far beyond the window or within a
  // sample), whose valleys the fit walks with steps and judgements of
  // their own: there the curvature's long steps reach where the solve's
  // rounding passes for a fall.
  constexpr double kNewtonReach = 0.1;
  constexpr double kApart = 10.0 * kMet;
  const double window = nFit_ > 1 ? std::fabs(times_[nFit_ - 1] - times_[0]) : 0.0;
  const double spacing = nFit_ > 1 ? std::fabs(times_[1] - times_[0]) : 0.0;
  for (int p = 0; p < system.m; ++p) {
    if (std::fabs(x[p]) * window < kRunOutFolds || x[p] * spacing > 1.0) return false;
    for (int q = 0; q < p; ++q)
      if (std::fabs(x[p] - x[q]) <= kApart * std::max(std::fabs(x[p]), std::fabs(x[q]))) return false;
  }
  GaussNewtonSystem copy = system;
  std::vector<double> step(static_cast<std::size_t>(copy.m));
  double predicted = 0.0;
  if (!GaussNewtonStepOf(copy, step.data(), &predicted)) return false;
  for (int p = 0; p < copy.m; ++p)
    if (!(std::fabs(step[static_cast<std::size_t>(p)]) <= kNewtonReach * std::max(std::fabs(x[p]), SlowestRate())))
      return false;
  return true;
}

void SharedRateGaussNewton::MixedDerivativeSums(int k, const double* c, const double* t0, const double* t1,
                                                const double* t2, double* cross, GaussNewtonSystem& system) {
  // The model is sum_q a_q exp(-s_q t) with a = mix' c; its derivative by
  // parameter p (c held) is J_p = sum_q d_pq exp(-s_q t) - a_E t exp(-s_E t),
  // d_p = slope_p' c and E the exponential whose rate p is. Its products
  // with the exponentials, the rows, itself and the residual come from the
  // sums of the exponentials' products and the data's (SumsObjective's).
  const int m = Dimension();
  const int e = mixing_.count;
  const auto at = [](int i, int j, int n) { return static_cast<std::size_t>(i * n + j); };
  const double* mix = mixing_.mix.data();
  std::array<double, NormalEquations::kMaxBasis + 1> a{};
  for (int q = 0; q < e; ++q)
    for (int j = 0; j < nb_; ++j) a[static_cast<std::size_t>(q)] += mix[at(j, q, e)] * c[j];
  std::array<double, (NormalEquations::kMaxBasis + 1) * NormalEquations::kMaxBasis> d{};
  for (int p = 0; p < m; ++p)
    for (int q = 0; q < e; ++q) {
      double sum = 0.0;
      for (int j = 0; j < nb_; ++j) sum += mixing_.slope[static_cast<std::size_t>((p * nb_ + j) * e + q)] * c[j];
      d[at(p, q, e)] = sum;
    }
  const std::array<double, NormalEquations::kMaxBasis + 1>& w = mixedSums_[static_cast<std::size_t>(k)];
  std::vector<long double>& normal = system.normal;
  std::vector<long double>& right = system.right;
  for (int p = 0; p < m; ++p) {
    const int E = mixing_.rateOf[static_cast<std::size_t>(p)];
    const double aE = a[static_cast<std::size_t>(E)];
    // J_p . exp(-s_l t) for every l.
    std::array<double, NormalEquations::kMaxBasis + 1> onto{};
    for (int l = 0; l < e; ++l) {
      double sum = -aE * t1[at(E, l, e)];
      for (int q = 0; q < e; ++q) sum += d[at(p, q, e)] * t0[at(q, l, e)];
      onto[static_cast<std::size_t>(l)] = sum;
    }
    double model = 0.0;
    for (int l = 0; l < e; ++l) model += a[static_cast<std::size_t>(l)] * onto[static_cast<std::size_t>(l)];
    for (int j = 0; j < nb_; ++j) {
      double sum = 0.0;
      for (int l = 0; l < e; ++l) sum += mix[at(j, l, e)] * onto[static_cast<std::size_t>(l)];
      cross[at(j, p, m)] = sum;
    }
    Interrupted();
    double data = -aE * times_.TimeWeightedSum(mixing_.rates[static_cast<std::size_t>(E)], centred_->rows[static_cast<std::size_t>(k)]);
    for (int q = 0; q < e; ++q) data += d[at(p, q, e)] * w[static_cast<std::size_t>(q)];
    right[static_cast<std::size_t>(p)] += data - model;
    for (int r = p; r < m; ++r) {
      const int F = mixing_.rateOf[static_cast<std::size_t>(r)];
      const double aF = a[static_cast<std::size_t>(F)];
      long double sum = static_cast<long double>(aE) * aF * t2[at(E, F, e)];
      for (int q = 0; q < e; ++q) {
        const double dp = d[at(p, q, e)], dr = d[at(r, q, e)];
        sum -= static_cast<long double>(dp) * aF * t1[at(q, F, e)] + static_cast<long double>(dr) * aE * t1[at(E, q, e)];
        if (dp == 0.0) continue;
        for (int l = 0; l < e; ++l) sum += static_cast<long double>(dp) * d[at(r, l, e)] * t0[at(q, l, e)];
      }
      normal[at(p, r, m)] += sum;
    }
  }
}

double SharedRateGaussNewton::RoundingOfSums() const {
  // The residual from sums is the difference of terms of the size of the
  // centred data's sum of squares, each a sum over the points: a few
  // hundred units of its last place.
  constexpr double kUnits = 256.0;
  double squares = 0.0;
  for (double v : centred_->squares) squares += v;
  return kUnits * std::numeric_limits<double>::epsilon() * squares;
}

double SharedRateGaussNewton::RoundingOfValue(double value) {
  if (dataSquares_ < 0.0) {
    dataSquares_ = 0.0;
    for (int k = 0; k < traces_.count; ++k)
      for (int i = 0; i < nFit_; ++i) {
        const double v = traces_.data[k][first_ + i];
        dataSquares_ += v * v;
      }
  }
  // Each residual d carries about 2 eps |y| of rounding from the model
  // and the data it is the difference of; its square twice that times |d|.
  return 4.0 * std::numeric_limits<double>::epsilon() * std::sqrt(std::max(value, 0.0) * dataSquares_);
}

namespace {

// The rates of a shared-rate fit as the damped solver sees them.
class SharedRateProblem : public GaussNewtonProblem {
 public:
  using Linearisation = std::function<bool(const double*, GaussNewtonSystem&)>;
  using Value = std::function<double(const double*)>;
  using Confinement = std::function<void(const double*, double*)>;
  using Uncertainty = std::function<double(double)>;
  SharedRateProblem(int m, Linearisation linearise, Value trial, Confinement confine, Uncertainty rounding,
                    double slowest)
      : m_(m),
        linearise_(std::move(linearise)),
        trial_(std::move(trial)),
        confine_(std::move(confine)),
        rounding_(std::move(rounding)),
        slowest_(slowest) {}
  int Parameters() const override { return m_; }
  bool Linearise(const double* x, GaussNewtonSystem& system) override { return linearise_(x, system); }
  double TrialValue(const double* x) override { return trial_(x); }
  void Confine(const double* x, double* trial) const override { confine_(x, trial); }
  double Rounding(double value) override { return rounding_(value); }
  // A rate near 0 still changes the model by its e-folds over the window.
  double Scale(int p, const double* x) const override { return std::max(std::fabs(x[p]), slowest_); }

 private:
  int m_;
  Linearisation linearise_;
  Value trial_;
  Confinement confine_;
  Uncertainty rounding_;
  double slowest_;
};

}  // namespace

SharedRateGaussNewton::Descent SharedRateGaussNewton::GaussNewtonDescent(double* x, double& value, int maxSteps, Steps steps,
                                                               const std::function<bool()>& interrupted, bool ending,
                                                               const Joined& joined) {
  const int m = Dimension();
  if (!valid_ || m < 1 || !HasDerivatives()) return Descent::NoStep;
  const bool sums = steps != Steps::Direct;
  SharedRateProblem problem(
      m,
      [this, sums](const double* point, GaussNewtonSystem& system) {
        // The direct system where the sums lack the digits or do not apply;
        // a point whose sums overflow has no step that would help.
        if (sums) {
          sumsImprecise_ = true;
          if (SumsLinearise(point, system)) return true;
          if (!sumsImprecise_) return false;
        }
        if (!Linearise(point, system)) return false;
        // On a long window a decay that has vanished is held there: the
        // steps would only drive its rate on by orders of magnitude, each a
        // pass over all the points, for a change beyond the doubles' digits.
        if (nFit_ > kLongWindow)
          for (int p = 0; p < system.m; ++p)
            if (Vanished(point, p)) system.Hold(p);
        return true;
      },
      [this, sums](const double* point) { return sums ? QuickObjective(point) : AdmissibleObjective(point); },
      [this](const double* from, double* trial) { Confine(from, trial); },
      [this, sums](double v) { return sums ? std::max(RoundingOfValue(v), RoundingOfSums()) : RoundingOfValue(v); },
      SlowestRate());
  GaussNewtonOptions options;
  options.maxSteps = maxSteps;
  // Basin: only into the basin, which the descent then finishes. Sums: as
  // far down as the sums resolve, which leaves the direct steps little to do.
  options.fall = steps == Steps::Basin ? 1e-6 : steps == Steps::Sums ? 1e-12 : 1e-10;
  options.mostTrials = steps == Steps::Basin ? 7 : 16;
  options.trySettled = ending;
  // The user's stop ends every descent between its steps.
  options.interrupted = [this, &interrupted] { return Interrupted() || (interrupted && interrupted()); };
  options.joined = joined;
  switch (DampedGaussNewton(problem, x, value, options)) {
    case GaussNewtonEnd::Settled: return Descent::Settled;
    case GaussNewtonEnd::Blocked: return Descent::Blocked;
    case GaussNewtonEnd::Flat: return Descent::Flat;
    case GaussNewtonEnd::Falling: return Descent::Falling;
    case GaussNewtonEnd::NoStep: return Descent::NoStep;
    case GaussNewtonEnd::Risen: return Descent::Risen;
  }
  return Descent::NoStep;
}

PolishResult SharedRateGaussNewton::Polish(double* x, double& value) {
  const int m = Dimension();
  if (!valid_ || m < 1 || !HasDerivatives() || ComponentCount() > kMostBuilt) return {};
  SharedRateProblem problem(
      m, [this](const double* point, GaussNewtonSystem& system) { return Linearise(point, system); },
      [this](const double* point) { return AdmissibleObjective(point); },
      [this](const double* from, double* trial) { Confine(from, trial); },
      [this](double v) { return RoundingOfValue(v); }, SlowestRate());
  PolishOptions options;
  options.held = LimitsAt(x, false);
  for (int p = 0; p < m; ++p)
    if (Vanished(x, p)) options.held[static_cast<std::size_t>(p)] = true;
  return PolishGaussNewton(problem, x, value, options);
}

bool SharedRateGaussNewton::ResolvedAt(const double* x, double value, double rise) {
  const int m = Dimension();
  std::vector<bool> held = LimitsAt(x);
  std::vector<int> free;
  std::vector<double> z, scales;
  for (int p = 0; p < m; ++p) {
    if (held[static_cast<std::size_t>(p)] || Vanished(x, p)) continue;
    free.push_back(p);
    z.push_back(x[p]);
    // A rate near 0 still changes the model by its e-folds over the window.
    scales.push_back(std::max(std::fabs(x[p]), SlowestRate()));
  }
  if (free.empty()) return false;
  std::vector<double> full(x, x + m);
  const auto objective = [&](const double* point) {
    for (std::size_t i = 0; i < free.size(); ++i) full[static_cast<std::size_t>(free[i])] = point[i];
    return AdmissibleObjective(full.data());
  };
  const int n = static_cast<int>(z.size());
  const bool resolved = rise > 0.0
                            ? RisenStepResolved(objective, z.data(), n, value, scales.data(), RoundingOfValue(value), rise)
                            : ResolvedWithin(objective, z.data(), n, value, scales.data(), RoundingOfValue(value));
  // The evaluations leave the coefficients of their last point.
  AdmissibleObjective(x);
  return resolved;
}

bool SharedRateGaussNewton::SettleAtMinimum(double* best, double& bestValue) {
  const Descent descent = GaussNewtonDescent(best, bestValue, kSettleSteps, Steps::Direct, {}, !inner_);
  // Where the steps find no system to step (a plateau, none formed), the
  // simplex's end stands; where they were blocked, or their step rose,
  // the point is judged by the rule at the fit's end.
  endJudged_ = descent == Descent::Settled || descent == Descent::Flat || descent == Descent::NoStep;
  return descent != Descent::Falling;
}

bool SharedRateGaussNewton::ReachMinimum(double* best, double& bestValue, const std::function<bool()>& interrupted) {
  // The starts have been taken into their basins already: the steps
  // usually finish the descent, and the simplex is needed only where they
  // do not (a plateau, no derivatives, steps run out). More components
  // than the search builds on have no single minimum: there the steps
  // crawl along its flat directions at the cost of many passes each, and
  // the simplex goes first.
  if (ComponentCount() > kMostBuilt) return false;
  // The cheap steps first, where the sums serve the point (they would
  // otherwise be direct steps to a tolerance the direct ones do not need);
  // the direct ones then finish and judge the point.
  double fromSums = 0.0;
  if (SumsObjective(best, &fromSums)) {
    SumsDescent(best, bestValue, kSettleSteps, interrupted);
    if (interrupted && interrupted()) return false;
  }
  const Descent descent = GaussNewtonDescent(best, bestValue, kSettleSteps, Steps::Direct, interrupted, !inner_);
  endJudged_ = descent == Descent::Settled;
  if (endJudged_) return true;
  // Its step rose: the point's own judgement decides.
  if (descent == Descent::Risen && !(interrupted && interrupted()) && !Interrupted())
    return EndAt(best, FitEnd::Stalled) == FitEnd::Converged;
  // On a long window every round of the simplex is a pass over many
  // points: where the steps stop only at a limit of the model (a rate run
  // out on the first point, rates met) and the point is stationary with
  // that limit held, the run ends there instead of crawling towards it.
  if (nFit_ > kLongWindow && !(interrupted && interrupted()) && !Interrupted())
    return EndAt(best, FitEnd::Stalled) == FitEnd::Converged;
  // A decay that has vanished by the second point has no step (its
  // column is zeros), and the simplex would crawl for hundreds of rounds
  // over a rate the model no longer depends on: where the point is
  // stationary with that rate held, the run ends there too. Only beside
  // ordinary decays: not beside a rate faster than a sample (its column
  // lives on the first points alone, where the step's scale misjudges it;
  // the simplex found 4e-5 lower beside one of 0.07 samples) nor beside a
  // growth (3e-5 lower beside one of 354 e-folds over the window).
  const double spacing = nFit_ > 1 ? std::fabs(times_[1] - times_[0]) : 0.0;
  bool vanished = false, brief = false;
  for (int p = 0; p < Dimension(); ++p) {
    const bool gone = Vanished(best, p);
    vanished = vanished || gone;
    brief = brief || (!gone && (best[p] < 0.0 || std::fabs(best[p]) * spacing > 1.0));
  }
  if (vanished && !brief && !(interrupted && interrupted()) && !Interrupted())
    return EndAt(best, FitEnd::Stalled) == FitEnd::Converged;
  return false;
}

bool SharedRateGaussNewton::SumsDescent(double* x, double& value, int maxSteps, const std::function<bool()>& interrupted,
                                        const Joined& joined) {
  const int m = Dimension();
  const std::vector<double> start(x, x + m);
  const double before = value;
  double fromSums = value;
  bool met = false;
  GaussNewtonDescent(x, fromSums, maxSteps, Steps::Sums, interrupted, false,
                     joined ? Joined([&](const double* at, double v) { return met = joined(at, v); }) : Joined{});
  if (met) {
    value = fromSums;
    return false;
  }
  // Stopped: the start, whose value is known, without a pass to confirm.
  if (Interrupted() || (interrupted && interrupted())) {
    std::copy(start.begin(), start.end(), x);
    value = before;
    return true;
  }
  // The point the steps reach counts only where its direct value confirms
  // the fall (to the sums' own digits): near a bound or where rates nearly
  // meet, sums that pass for trusted may still mislead the steps.
  constexpr double kConfirmed = 1e-6;
  const double after = AdmissibleObjective(x);
  if (after <= before * (1.0 + kConfirmed)) {
    value = after;
    return true;
  }
  std::copy(start.begin(), start.end(), x);
  value = AdmissibleObjective(x);
  return true;
}

double SharedRateGaussNewton::SlowestRate() const {
  const double span = nFit_ > 1 ? std::fabs(times_[nFit_ - 1] - times_[0]) : 0.0;
  return span > 0.0 ? 1.0 / span : 1.0;
}

std::vector<bool> SharedRateGaussNewton::LimitsAt(const double* x, bool met) const {
  const int m = Dimension();
  // Limits of the model that a fit from the global search ends on where
  // they are the optimum: two rates that have met (a pair whose
  // amplitudes grow and cancel tends to t e^(-r t)), and a rate that has
  // run out to a slope (an exponential linear over the window). There the
  // derivatives by the pair are one column, or the rate's is lost in the
  // offset's, and the system has no step for them: the second of a pair
  // and the vanishing rate are held, the point is judged on the others and
  // by what the step gains.
  constexpr double kSlopeLimit = 1e-3;
  const double window = nFit_ > 1 ? std::fabs(times_[nFit_ - 1] - times_[0]) : 0.0;
  std::vector<bool> atLimit(static_cast<std::size_t>(std::max(m, 0)), false);
  if (!searched_) return atLimit;
  for (int p = 0; p < m; ++p) {
    if (window > 0.0 && std::fabs(x[p]) * window < kSlopeLimit) atLimit[static_cast<std::size_t>(p)] = true;
    for (int q = 0; q < p && met; ++q)
      if (std::fabs(x[p] - x[q]) <= kMet * std::max(std::fabs(x[p]), std::fabs(x[q])))
        atLimit[static_cast<std::size_t>(p)] = true;
  }
  return atLimit;
}

bool SharedRateGaussNewton::Vanished(const double* x, int p) const {
  // A decay so fast that its exponential has vanished (to the doubles'
  // digits) by the second fitted time acts on the first point alone: in a
  // fit that started from the global search (in the basin of its optimum)
  // it is at its limit, an infinite rate. From a caller's start it may be
  // a rate that merely ran away.
  return searched_ && VanishedRate(x[p]);
}

bool SharedRateGaussNewton::VanishedRate(double rate) const {
  const double spacing = nFit_ > 1 ? std::fabs(times_[1] - times_[0]) : 0.0;
  return spacing > 0.0 && rate * spacing > kVanishedFolds;
}

bool SharedRateGaussNewton::AtFloor(double value) {
  return endPredicted_ <= kFloorFall * std::fabs(value) + RoundingOfValue(value);
}

FitEnd SharedRateGaussNewton::EndAt(const double* x, FitEnd reported) {
  const int m = Dimension();
  endTrial_.clear();
  endTrialValue_ = NormalEquations::kUnusableValue;
  endPredicted_ = std::numeric_limits<double>::infinity();
  endJudged_ = false;
  GaussNewtonSystem system;
  if (m < 1 || !HasDerivatives() || !Linearise(x, system)) return reported;
  const double value = system.value;
  std::vector<double> step(static_cast<std::size_t>(m)), trial(static_cast<std::size_t>(m));
  double predicted = 0.0;
  const auto tryStep = [&](GaussNewtonSystem s) {
    if (!GaussNewtonStepOf(s, step.data(), &predicted)) return false;
    for (int p = 0; p < m; ++p) trial[static_cast<std::size_t>(p)] = x[p] + step[static_cast<std::size_t>(p)];
    Confine(x, trial.data());
    return true;
  };
  const std::vector<bool> atLimit = LimitsAt(x);
  const bool limit = std::find(atLimit.begin(), atLimit.end(), true) != atLimit.end();
  for (int p = 0; p < m; ++p)
    if (atLimit[static_cast<std::size_t>(p)]) system.Hold(p);
  // Every parameter at such a limit: nothing is left to step.
  if (limit && std::find(atLimit.begin(), atLimit.end(), false) == atLimit.end()) {
    endJudged_ = true;
    return EndAtPoint(reported, true);
  }
  if (!tryStep(system)) {
    // A decay that has vanished by the second point has a column of zeros
    // (its exponential is 1 at the first point, where t is 0, and 0 after):
    // it is held, as below, and the step formed without it.
    bool vanished = false;
    for (int p = 0; p < m; ++p)
      if (!atLimit[static_cast<std::size_t>(p)] && Vanished(x, p)) {
        system.Hold(p);
        vanished = true;
      }
    if (!vanished) return reported;
    bool free = false;
    for (int p = 0; p < m; ++p) free = free || !(atLimit[static_cast<std::size_t>(p)] || Vanished(x, p));
    if (!free) {
      endJudged_ = true;
      return EndAtPoint(reported, true);
    }
    if (!tryStep(system)) return reported;
  }
  // A parameter the step would take past its bound is held there: the
  // point is judged on the others. A rate held near its bound 0 has an
  // amplitude that the offset all but cancels, so the linearised model
  // loses the digits the gradient test needs: there the step test judges
  // the point (below). A decay that has vanished (Vanished) is held there
  // as at a bound.
  bool bound = limit;
  std::vector<bool> held(atLimit);
  for (int p = 0; p < m; ++p) {
    if (held[static_cast<std::size_t>(p)]) continue;
    const bool vanished = Vanished(x, p);
    if (!vanished && trial[static_cast<std::size_t>(p)] == x[p] + step[static_cast<std::size_t>(p)]) continue;
    bound = true;
    held[static_cast<std::size_t>(p)] = true;
    system.Hold(p);
  }
  // Every rate vanished or at a limit: the linear parts, solved exactly,
  // are all that is left, and no step remains.
  if (std::find(held.begin(), held.end(), false) == held.end()) {
    endJudged_ = true;
    return EndAtPoint(reported, true);
  }
  if (bound && !tryStep(system)) return reported;
  // A free parameter the model does not depend on (a rate whose
  // exponential vanishes at every point): a plateau, not a minimum.
  constexpr double kFlatPart = 1e-16;
  for (int p = 0; p < m; ++p) {
    const long double d = system.normal[static_cast<std::size_t>(p * m + p)];
    if (held[static_cast<std::size_t>(p)]) continue;
    const double scale = std::max(std::fabs(x[p]), SlowestRate());
    if (!(d * scale * scale > kFlatPart * value)) return reported;
  }
  endPredicted_ = predicted;
  const double tried = AdmissibleObjective(trial.data());
  endTrial_ = trial;
  endTrialValue_ = tried;
  const double gained = tried < NormalEquations::kUnusableValue ? value - tried : 0.0;
  // Near the bound the step test alone judges, and only for a fit that
  // started from the global search (in the basin of its optimum).
  if (bound && searched_) predicted = std::min(predicted, std::max(gained, 0.0));
  const double rounding = RoundingOfValue(value);
  bool stationary = AtStationaryPoint(value, predicted, gained, rounding);
  // A step that rose beyond rounding is no descent only where the value
  // itself says so.
  if (stationary && -gained > rounding) stationary = ResolvedAt(x, value, -gained);
  endJudged_ = stationary;
  return EndAtPoint(reported, stationary);
}
