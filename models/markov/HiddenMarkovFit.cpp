// The hidden-Markov fit: the log-likelihood's gradient from one forward and
// one backward pass, and a quasi-Newton descent on it.
//
// The gradient comes in two links. The backward pass gives the derivatives
// of a trace's log-likelihood with respect to the entries of the one-step
// matrix, the start occupancies and the states' means and SDs: the expected
// numbers of transitions and the expected occupancies, per sample code. How
// those depend on the model's parameters is a matter of a few n x n
// matrices, not of the data, so central differences of the model give it
// (two evaluations of the model per free parameter and voltage).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <map>

#include "core/util/BinaryFile.h"
#include "core/util/NumberText.h"
#include "linalg.h"
#include "models/markov/HiddenMarkov.h"
#include "models/markov/ModelFitParameters.h"
#include "models/markov/PrincipalSteps.h"
#include "models/markov/WorkFileColumns.h"
#include "models/model/Model.h"
#include "platform/MessageBoxes.h"
#include "platform/WaitCursor.h"

namespace {

constexpr int kEsc = 27;
// The relative change of a parameter for the central differences of the
// model (a parameter at 0 moves by this much itself): its truncation error
// (about its square) and rounding (the double's precision over it) are
// both near 1e-11 of the derivative.
constexpr double kModelStep = 1e-5;
// The fit has reached the maximum when the step that the quasi-Newton
// model predicts would gain less than this in log-likelihood: the
// parameters are then within sqrt(2e-5), about 0.005, of their standard
// errors from the maximum, whatever their scales.
constexpr double kGainTolerance = 1e-5;
// The quasi-Newton model's curvature is checked against central
// differences of the gradient over this step of the logarithms (a relative
// change of 1e-4): their error, about the step squared times the fourth
// derivative, is near 1e-8 of the curvature.
constexpr double kCurvatureStep = 1e-4;
// The point is the maximum when the measured curvature predicts that the
// log-likelihood rises by less than this (log-units) on the way there.
constexpr double kVerifiedGain = 1e-4;
constexpr int kMaxCurvatureChecks = 20;
// Curvatures within this share of the largest one of 0 are taken as flat:
// the differences of the gradient leave the smallest curvatures uncertain
// by a few 1e-5 of the largest (a curvature of -0.04 beside 2000 where the
// likelihood itself bends down by 0.6 along that direction).
constexpr double kFlatCurvature = 1e-4;
constexpr const char* kEndsTheFit = "STOP or Esc ends the fit";
// A step changes no logarithm by more than this (a factor of e^5, 148).
constexpr double kLargestLogStep = 5.0;
constexpr int kMaxLineSearchTrials = 30;
constexpr double kSufficientDecrease = 1e-4;

std::size_t Index(int i) { return static_cast<std::size_t>(i); }

// The backward pass over the codes of one trace of `count` samples for N
// states (N = 0: any n). column(t, a) reads the stored forward variables of
// sample t. Sums into dP[s][u] the expected number of transitions s -> u
// divided by P[s][u] (the derivative of ln L with respect to P[s][u]), into
// occupancy[(code - lo) * n + i] the expected occupancy of state i at the
// samples of that code (every sample, the first too), and leaves the
// backward variables of sample 0 in beta0. `interrupted` is asked every
// kSamplesPerPoll samples. False when a backward variable sum vanishes or
// the pass was interrupted.
template <int N, class Column>
bool BackwardPass(int n, int count, const std::int32_t* samples, int lo, const double* const* P, const double* table,
                  Column& column, double* const* dP, double* occupancy, double* beta0,
                  const std::function<bool()>& interrupted) {
  constexpr int kMax = HiddenMarkov::kMaxStates;
  const int m = N > 0 ? N : n;
  const std::size_t um = static_cast<std::size_t>(m);
  double beta[kMax], w[kMax], u[kMax], a[kMax], next[kMax], scaled[kMax];
  double local[N > 0 ? N : 1][N > 0 ? N : 1];
  double sums[N > 0 ? N * N : 1];
  const double* rows[kMax];
  for (int s = 0; s < m; ++s) {
    if constexpr (N > 0) {
      for (int v = 0; v < N; ++v) local[s][v] = P[s][v];
      rows[s] = local[s];
    } else {
      rows[s] = P[s];
    }
    beta[s] = 1.0;
  }
  if constexpr (N > 0) std::fill(sums, sums + N * N, 0.0);
  auto codeOf = [samples, lo](int t) {
    return std::clamp(samples[t] + HiddenMarkov::kCodeOffset, 0, HiddenMarkov::kCodes - 1) - lo;
  };
  // The occupancy of a sample of `code` from its forward variables (in
  // next) and backward ones.
  auto addOccupancy = [&](int code) {
    double norm = 0.0;
    for (int j = 0; j < m; ++j) {
      scaled[j] = next[j] * beta[j];
      norm += scaled[j];
    }
    if (!(norm > 0.0) || !std::isfinite(norm)) return false;
    double* occ = occupancy + static_cast<std::size_t>(code) * um;
    const double inverseNorm = 1.0 / norm;
    for (int j = 0; j < m; ++j) occ[j] += scaled[j] * inverseNorm;
    return true;
  };
  if (!column(count - 1, next)) return false;
  for (int t = count - 2; t >= 0; --t) {
    if ((t & (HiddenMarkov::kSamplesPerPoll - 1)) == 0 && interrupted && interrupted()) return false;
    const int code = codeOf(t + 1);
    const double* e = table + static_cast<std::size_t>(code) * um;
    if (!addOccupancy(code)) return false;

    for (int j = 0; j < m; ++j) w[j] = e[j] * beta[j];
    double uSum = 0.0;
    for (int s = 0; s < m; ++s) {
      double sum = 0.0;
      for (int v = 0; v < m; ++v) sum += rows[s][v] * w[v];
      u[s] = sum;
      uSum += sum;
    }
    if (!column(t, next)) return false;
    double z = 0.0;
    for (int s = 0; s < m; ++s) z += next[s] * u[s];
    if (!(z > 0.0) || !std::isfinite(z) || !(uSum > 0.0)) return false;
    const double inverseZ = 1.0 / z;
    for (int s = 0; s < m; ++s) a[s] = next[s] * inverseZ;
    if constexpr (N > 0) {
      for (int s = 0; s < N; ++s)
        for (int v = 0; v < N; ++v) sums[s * N + v] += a[s] * w[v];
    } else {
      for (int s = 0; s < m; ++s)
        for (int v = 0; v < m; ++v) dP[s][v] += a[s] * w[v];
    }
    // The backward variables are kept at a sum of 1: their scale cancels in
    // every ratio above.
    const double inverseU = 1.0 / uSum;
    for (int s = 0; s < m; ++s) beta[s] = u[s] * inverseU;
  }
  if constexpr (N > 0)
    for (int s = 0; s < N; ++s)
      for (int v = 0; v < N; ++v) dP[s][v] += sums[s * N + v];
  // next holds the forward variables of sample 0 now.
  if (!addOccupancy(codeOf(0))) return false;
  std::copy_n(beta, um, beta0);
  return true;
}

template <class Column>
bool RunBackwardPass(int n, int count, const std::int32_t* samples, int lo, const double* const* P,
                     const double* table, Column& column, double* const* dP, double* occupancy, double* beta0,
                     const std::function<bool()>& interrupted) {
  switch (n) {
    case 2: return BackwardPass<2>(n, count, samples, lo, P, table, column, dP, occupancy, beta0, interrupted);
    case 3: return BackwardPass<3>(n, count, samples, lo, P, table, column, dP, occupancy, beta0, interrupted);
    case 4: return BackwardPass<4>(n, count, samples, lo, P, table, column, dP, occupancy, beta0, interrupted);
    case 5: return BackwardPass<5>(n, count, samples, lo, P, table, column, dP, occupancy, beta0, interrupted);
    case 6: return BackwardPass<6>(n, count, samples, lo, P, table, column, dP, occupancy, beta0, interrupted);
    default: return BackwardPass<0>(n, count, samples, lo, P, table, column, dP, occupancy, beta0, interrupted);
  }
}

double Dot(const std::vector<double>& a, const std::vector<double>& b) {
  double sum = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
  return sum;
}

}  // namespace

bool HiddenMarkov::TraceSensitivity(int trace, double& likelihood, Sensitivity& out) {
  if (!CalcAlphaAndLogLikelihood(trace, likelihood, true)) return false;
  const Trace& tr = traces_[Index(trace)];
  const int n = n_;
  const std::size_t un = static_cast<std::size_t>(n);
  out.voltage = tr.voltage;
  out.dP.Resize(n, n);
  out.dP.Fill(0.0);
  const std::size_t codes = static_cast<std::size_t>(tableHi_ - tableLo_ + 1);
  std::vector<double> occupancy(codes * un, 0.0);
  std::vector<double> beta0(un, 1.0);

  BinaryFile file;
  BinaryFile* source = nullptr;
  chunkColumns_ = 0;
  if (!OpenStoredColumns(alphaInMemory_, workFile_, file, source)) return false;
  auto column = [this, source](int t, double* into) { return ReadColumn(source, t, into); };
  if (!RunBackwardPass(n, tr.count, tr.samples, tableLo_, P_.RowPointers(), table_.data(), column,
                       out.dP.RowPointers(), occupancy.data(), beta0.data(), interrupted_))
    return false;

  // ln L = ln sum_i start_i e_i(sample 0) beta_0(i) for densities and
  // backward variables of any scale.
  const double* e0 = &table_[static_cast<std::size_t>(std::clamp(tr.samples[0] + kCodeOffset, 0, kCodes - 1) -
                                                      tableLo_) * un];
  double z = 0.0;
  for (int i = 0; i < n; ++i) z += start_[Index(i)] * e0[i] * beta0[Index(i)];
  if (!(z > 0.0)) return false;
  out.dStart.assign(un, 0.0);
  for (int i = 0; i < n; ++i) out.dStart[Index(i)] = e0[i] * beta0[Index(i)] / z;

  // d ln L / d mean_i = sum over samples of occupancy (x - mean) / sd^2;
  // d ln L / d sd_i = sum of occupancy ((x - mean)^2 / sd^3 - 1 / sd).
  out.dMean.assign(un, 0.0);
  out.dSd.assign(un, 0.0);
  for (std::size_t k = 0; k < codes; ++k) {
    const double x = CodeCurrent(tr, tableLo_ + static_cast<int>(k));
    for (int i = 0; i < n; ++i) {
      const double weight = occupancy[k * un + Index(i)];
      if (weight == 0.0) continue;
      const double sd = sd_[Index(i)];
      const double r = (x - mean_[Index(i)]) / sd;
      out.dMean[Index(i)] += weight * r / sd;
      out.dSd[Index(i)] += weight * (r * r - 1.0) / sd;
    }
  }
  return true;
}

bool HiddenMarkov::ObjectiveAndGradient(const std::vector<double>& x, double& value, std::vector<double>& gradient,
                                        const std::function<bool()>& userEnds, bool& stopped) {
  stopped = false;
  passStopped_ = false;
  const int count = static_cast<int>(x.size());
  SetFreeParameters(x.data());
  // Traces at one voltage share the model's terms: their sensitivities add.
  std::map<double, Sensitivity> byVoltage;
  double total = 0.0;
  Sensitivity one;
  for (int i = 0; i < static_cast<int>(traces_.size()); ++i) {
    if (i > 0 && userEnds && userEnds()) {
      stopped = true;
      return false;
    }
    double logL = 0.0;
    if (!TraceSensitivity(i, logL, one) || !std::isfinite(logL)) {
      stopped = passStopped_;
      return false;
    }
    total += logL;
    auto [it, fresh] = byVoltage.try_emplace(one.voltage);
    Sensitivity& sum = it->second;
    if (fresh) {
      sum = one;
      continue;
    }
    for (int s = 0; s < n_; ++s) {
      for (int u = 0; u < n_; ++u) sum.dP[s][u] += one.dP[s][u];
      sum.dStart[Index(s)] += one.dStart[Index(s)];
      sum.dMean[Index(s)] += one.dMean[Index(s)];
      sum.dSd[Index(s)] += one.dSd[Index(s)];
    }
  }
  value = -total;

  // The model's terms at each voltage on both sides of every parameter.
  gradient.assign(Index(count), 0.0);
  std::vector<double> shifted = x;
  for (const auto& [voltage, s] : byVoltage) {
    // Any trace at this voltage serves to evaluate the model there.
    int probe = 0;
    while (traces_[Index(probe)].voltage != voltage) ++probe;
    for (int k = 0; k < count; ++k) {
      const double base = x[Index(k)];
      const double up = base != 0.0 ? base * std::exp(kModelStep) : kModelStep;
      const double down = base != 0.0 ? base * std::exp(-kModelStep) : -kModelStep;
      double sides[2] = {0.0, 0.0};
      for (int side = 0; side < 2; ++side) {
        shifted[Index(k)] = side == 0 ? up : down;
        SetFreeParameters(shifted.data());
        if (!PrepareModel(probe)) {
          shifted[Index(k)] = base;
          SetFreeParameters(x.data());
          return false;
        }
        double sum = 0.0;
        for (int a = 0; a < n_; ++a) {
          for (int b = 0; b < n_; ++b) sum += s.dP[a][b] * P_[a][b];
          sum += s.dStart[Index(a)] * start_[Index(a)] + s.dMean[Index(a)] * mean_[Index(a)] +
                 s.dSd[Index(a)] * sd_[Index(a)];
        }
        sides[side] = sum;
      }
      shifted[Index(k)] = base;
      gradient[Index(k)] -= (sides[0] - sides[1]) / (up - down);
    }
  }
  SetFreeParameters(x.data());
  return true;
}

bool HiddenMarkov::LogLikelihoodGradient(double& logLikelihood, std::vector<double>& gradient) {
  if (!dataSet_ || !model_) return false;
  const int count = CountFlaggedParameters(*model_);
  std::vector<double> x(Index(count));
  model_->GetFreeParameters(x.data(), count);
  double value = 0.0;
  bool stopped = false;
  if (!ObjectiveAndGradient(x, value, gradient, {}, stopped)) return false;
  logLikelihood = -value;
  for (double& g : gradient) g = -g;
  return true;
}

namespace {

// The fit moves the logarithm of each parameter's magnitude, so that no
// parameter changes its sign and rates of any size take steps of one kind;
// a parameter that starts at 0 has no sign to keep and moves as it is.
struct FreeCoordinates {
  std::vector<double> sign;  // 0: linear

  explicit FreeCoordinates(const std::vector<double>& start) : sign(start.size()) {
    for (std::size_t k = 0; k < start.size(); ++k) sign[k] = start[k] > 0 ? 1.0 : start[k] < 0 ? -1.0 : 0.0;
  }
  std::vector<double> ToFit(const std::vector<double>& x) const {
    std::vector<double> u(x.size());
    for (std::size_t k = 0; k < x.size(); ++k) u[k] = sign[k] != 0.0 ? std::log(std::fabs(x[k])) : x[k];
    return u;
  }
  std::vector<double> ToModel(const std::vector<double>& u) const {
    std::vector<double> x(u.size());
    for (std::size_t k = 0; k < u.size(); ++k) x[k] = sign[k] != 0.0 ? sign[k] * std::exp(u[k]) : u[k];
    return x;
  }
  // The gradient in the fit's coordinates from the one in the parameters.
  void ChainGradient(const std::vector<double>& x, std::vector<double>& g) const {
    for (std::size_t k = 0; k < g.size(); ++k)
      if (sign[k] != 0.0) g[k] *= x[k];
  }
};

// The inverse Hessian of the BFGS method, dense and row-major.
class InverseHessian {
 public:
  explicit InverseHessian(int n) : n_(static_cast<std::size_t>(n)), h_(n_ * n_, 0.0) {}
  void SetScaledIdentity(double scale) {
    std::fill(h_.begin(), h_.end(), 0.0);
    for (std::size_t i = 0; i < n_; ++i) h_[i * n_ + i] = scale;
  }
  std::vector<double> Times(const std::vector<double>& v) const {
    std::vector<double> out(n_, 0.0);
    for (std::size_t i = 0; i < n_; ++i)
      for (std::size_t j = 0; j < n_; ++j) out[i] += h_[i * n_ + j] * v[j];
    return out;
  }
  void Set(const std::vector<double>& inverse) { h_ = inverse; }
  // H <- (I - r s y') H (I - r y s') + r s s', r = 1 / (y's).
  void Update(const std::vector<double>& s, const std::vector<double>& y) {
    const double r = 1.0 / Dot(y, s);
    const std::vector<double> hy = Times(y);
    const double yhy = Dot(y, hy);
    for (std::size_t i = 0; i < n_; ++i)
      for (std::size_t j = 0; j < n_; ++j)
        h_[i * n_ + j] += -r * (s[i] * hy[j] + hy[i] * s[j]) + (r * r * yhy + r) * s[i] * s[j];
  }

 private:
  std::size_t n_;
  std::vector<double> h_;
};

}  // namespace

bool PrincipalSteps(const std::vector<double>& curvature, int n, CurvatureSteps& out) {
  const std::size_t un = Index(n);
  alglib::real_2d_array a, vectors;
  alglib::real_1d_array values;
  a.setlength(n, n);
  for (std::size_t i = 0; i < un; ++i)
    for (std::size_t j = 0; j < un; ++j)
      a(static_cast<alglib::ae_int_t>(i), static_cast<alglib::ae_int_t>(j)) = curvature[i * un + j];
  try {
    if (!alglib::smatrixevd(a, n, 1, true, values, vectors)) return false;
  } catch (const alglib::ap_error&) {
    return false;
  }
  double largest = 0.0;
  for (std::size_t k = 0; k < un; ++k) largest = std::max(largest, std::fabs(values[static_cast<alglib::ae_int_t>(k)]));
  if (!(largest > 0.0) || !std::isfinite(largest)) return false;
  const double least = kFlatCurvature * largest;
  out.likeAMaximum = true;
  out.inverse.assign(un * un, 0.0);
  for (std::size_t k = 0; k < un; ++k) {
    const double bend = values[static_cast<alglib::ae_int_t>(k)];
    if (bend < -least) out.likeAMaximum = false;
    const double taken = std::max(std::fabs(bend), least);
    for (std::size_t i = 0; i < un; ++i)
      for (std::size_t j = 0; j < un; ++j)
        out.inverse[i * un + j] += vectors(static_cast<alglib::ae_int_t>(i), static_cast<alglib::ae_int_t>(k)) *
                                   vectors(static_cast<alglib::ae_int_t>(j), static_cast<alglib::ae_int_t>(k)) / taken;
  }
  return true;
}

namespace {

// Gives the passes their poll for the life of a fit.
class PassPoll {
 public:
  PassPoll(std::function<bool()>& slot, std::function<bool()> poll) : slot_(slot) { slot_ = std::move(poll); }
  ~PassPoll() { slot_ = nullptr; }
  PassPoll(const PassPoll&) = delete;
  PassPoll& operator=(const PassPoll&) = delete;

 private:
  std::function<bool()>& slot_;
};

double LargestMagnitude(const std::vector<double>& v) {
  double largest = 0.0;
  for (double x : v) largest = std::max(largest, std::fabs(x));
  return largest;
}

}  // namespace

bool HiddenMarkov::Fit(int maxIterations, double step, double& logLikelihood, const FitHooks& hooks) {
  if (!dataSet_ || !model_) {
    AlertBox("The hidden-Markov fit has no traces to fit: the entries chosen hold no samples of the channel "
             "(or none between the cursors). Choose entries with data in the Hidden Markov Fit dialog and start "
             "the fit again.");
    return false;
  }
  const int count = CountFlaggedParameters(*model_);
  if (count == 0) {
    AlertBox("The hidden-Markov fit has no parameter to fit: no parameter A[i] of the model is marked \"Fit?\". "
             "Mark the parameters the fit may change in the model window's Edit / Array and start the fit again.");
    return false;
  }
  if (!FitsInSimplex(count)) return false;
  fitReport_ = {};
  for (int i = 0; i < Model::kMaxParameters; ++i)
    if (model_->fitFlags[Index(i)]) fitReport_.indices.push_back(i);
  std::vector<double> start(Index(count));
  model_->GetFreeParameters(start.data(), count);
  const FreeCoordinates coordinates(start);
  platform::WaitCursor wait;
  auto show = [&hooks](const std::string& text) {
    if (hooks.show) hooks.show(10, 10, text);
  };
  // Every poll lets the window take its events (pollKey does); inside a
  // pass the fit polls once pollSeconds of work have gone by since the
  // last poll.
  using Clock = std::chrono::steady_clock;
  Clock::time_point lastPoll = Clock::now();
  auto userEnds = [&hooks, &lastPoll] {
    lastPoll = Clock::now();
    return (hooks.pollKey && hooks.pollKey() == kEsc) || (hooks.stop && hooks.stop());
  };
  const std::chrono::duration<double> pollEvery(std::max(hooks.pollSeconds, 0.0));
  const PassPoll passPoll(interrupted_, [&] {
    if (Clock::now() - lastPoll < pollEvery || !userEnds()) return false;
    passStopped_ = true;
    return true;
  });
  auto evaluate = [&](const std::vector<double>& u, double& f, std::vector<double>& g, bool& stopped) {
    const std::vector<double> x = coordinates.ToModel(u);
    ++fitReport_.evaluations;
    if (!ObjectiveAndGradient(x, f, g, userEnds, stopped) || !std::isfinite(f)) return false;
    coordinates.ChainGradient(x, g);
    for (double v : g)
      if (!std::isfinite(v)) return false;
    return true;
  };
  // The parameters of the best point so far, as the model takes them (a
  // start left alone keeps its exact values).
  std::vector<double> best = start;
  auto finish = [&](double f, FitEnd end) {
    const std::vector<double>& x = best;
    SetFreeParameters(x.data());
    fitReport_.end = end;
    fitReport_.values = x;
    fitReport_.logLikelihood = -f;
    logLikelihood = -f;
    show("Hidden Markov fit ended after " + std::to_string(fitReport_.iterations) + " iterations: log-likelihood " +
         SignificantText(-f, 10));
    return true;
  };

  show("Hidden Markov fit: first pass over the data   (" + std::string(kEndsTheFit) + ")");
  std::vector<double> u = coordinates.ToFit(start), g, trialG;
  double f = 0.0;
  bool stopped = false;
  if (!evaluate(u, f, g, stopped)) {
    SetFreeParameters(start.data());
    fitReport_.end = stopped ? FitEnd::Stopped : FitEnd::Unevaluable;
    fitReport_.values = start;
    fitReport_.logLikelihood = logLikelihood = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  // The first step changes no logarithm by more than `step`.
  const double firstStep = step > 0.0 && std::isfinite(step) ? std::min(step, kLargestLogStep) : 0.2;
  InverseHessian h(count);
  auto resetCurvature = [&] {
    const double largest = LargestMagnitude(g);
    h.SetScaledIdentity(largest > 0.0 ? firstStep / largest : 1.0);
  };
  resetCurvature();
  bool curvatureKnown = false;
  double lastGain = std::numeric_limits<double>::infinity();
  // The quasi-Newton model's curvature may be far from the objective's in
  // directions the steps have not explored, and then it predicts no gain
  // well below the maximum. Where it predicts none, the curvature is
  // measured (by differences of the gradient) and the gain that it
  // predicts decides: below kVerifiedGain the point is the maximum, else
  // the fit goes on from that curvature. A check at the point of the last
  // one, with no step gained between, ends the fit short of the maximum.
  // checkMaximum sets `end` where the fit ends there.
  int checks = 0;
  int checkedAtIteration = -1;
  enum class Check { kMaximum, kGoOn, kEnd };
  FitEnd end = FitEnd::IterationLimit;
  auto checkMaximum = [&]() -> Check {
    if (checkedAtIteration == fitReport_.iterations || checks >= kMaxCurvatureChecks) {
      end = FitEnd::Stalled;
      return Check::kEnd;
    }
    ++checks;
    checkedAtIteration = fitReport_.iterations;
    show("Hidden Markov fit: iteration " + std::to_string(fitReport_.iterations) +
         ", measuring the curvature at the best point   (" + kEndsTheFit + ")");
    std::vector<double> hessian(Index(count * count)), shifted(u), up, down;
    for (int k = 0; k < count; ++k) {
      double fk = 0.0;
      shifted[Index(k)] = u[Index(k)] + kCurvatureStep;
      const bool upEvaluated = evaluate(shifted, fk, up, stopped);
      shifted[Index(k)] = u[Index(k)] - kCurvatureStep;
      if (!upEvaluated || stopped || !evaluate(shifted, fk, down, stopped)) {
        end = stopped ? FitEnd::Stopped : FitEnd::Stalled;
        return Check::kEnd;
      }
      shifted[Index(k)] = u[Index(k)];
      for (int j = 0; j < count; ++j)
        hessian[Index(j * count + k)] = (up[Index(j)] - down[Index(j)]) / (2.0 * kCurvatureStep);
    }
    for (int j = 0; j < count; ++j)
      for (int k = 0; k < j; ++k) {
        const double mean = 0.5 * (hessian[Index(j * count + k)] + hessian[Index(k * count + j)]);
        hessian[Index(j * count + k)] = hessian[Index(k * count + j)] = mean;
      }
    // The Newton step in the principal directions of the curvature. A
    // direction in which the likelihood is flat (rates the data cannot tell
    // apart: a ridge of equal maxima) bends hardly at all and may come out a
    // hair below 0; it is taken with a bend of kFlatCurvature of the
    // largest, so that a slope along it still counts. A direction bending
    // the wrong way more than that is no maximum (a saddle): the step then
    // takes each curvature's magnitude and the fit goes on.
    CurvatureSteps steps;
    if (!PrincipalSteps(hessian, count, steps)) {
      end = FitEnd::Stalled;
      return Check::kEnd;
    }
    h.Set(steps.inverse);
    curvatureKnown = true;
    fitReport_.remainingGain = steps.likeAMaximum ? 0.5 * Dot(g, h.Times(g)) : std::numeric_limits<double>::quiet_NaN();
    if (steps.likeAMaximum && fitReport_.remainingGain <= kVerifiedGain) {
      end = FitEnd::Converged;
      return Check::kMaximum;
    }
    return Check::kGoOn;
  };
  for (;;) {
    std::vector<double> d = h.Times(g);
    for (double& v : d) v = -v;
    double slope = Dot(g, d);
    if (!(slope < 0.0)) {
      resetCurvature();
      curvatureKnown = false;
      d = h.Times(g);
      for (double& v : d) v = -v;
      slope = Dot(g, d);
    }
    // Nothing left to gain, by the quasi-Newton model of the objective.
    const double predicted = -0.5 * slope;
    if (!(slope < 0.0) || (curvatureKnown && predicted <= kGainTolerance && fitReport_.iterations > 0 &&
                           lastGain <= kGainTolerance)) {
      if (!(slope < 0.0)) {
        end = FitEnd::Converged;  // a gradient of exactly 0
        break;
      }
      if (checkMaximum() != Check::kGoOn) break;
      continue;
    }
    if (fitReport_.iterations >= maxIterations) break;
    if (userEnds()) {
      end = FitEnd::Stopped;
      break;
    }
    const double largest = LargestMagnitude(d);
    if (largest > kLargestLogStep)
      for (double& v : d) v *= kLargestLogStep / largest;
    slope = Dot(g, d);
    double alpha = 1.0, trialF = 0.0;
    std::vector<double> trial(u.size());
    bool accepted = false;
    for (int t = 0; t < kMaxLineSearchTrials && !accepted; ++t) {
      for (std::size_t k = 0; k < u.size(); ++k) trial[k] = u[k] + alpha * d[k];
      const bool evaluated = evaluate(trial, trialF, trialG, stopped);
      if (stopped) break;
      if (evaluated && trialF <= f + kSufficientDecrease * alpha * slope) {
        accepted = true;
        break;
      }
      // The minimum of the parabola through f, the slope and the trial
      // value, kept within a tenth and a half of the step.
      const double next = evaluated ? -slope * alpha * alpha / (2.0 * (trialF - f - slope * alpha)) : 0.1 * alpha;
      alpha = std::clamp(std::isfinite(next) ? next : 0.1 * alpha, 0.1 * alpha, 0.5 * alpha);
    }
    if (stopped) {
      end = FitEnd::Stopped;
      break;
    }
    if (!accepted) {
      // No step gains: at the maximum only where the measured curvature
      // says so.
      if (checkMaximum() != Check::kGoOn) break;
      continue;
    }
    std::vector<double> s(u.size()), y(u.size());
    for (std::size_t k = 0; k < u.size(); ++k) {
      s[k] = trial[k] - u[k];
      y[k] = trialG[k] - g[k];
    }
    const double sy = Dot(s, y);
    if (sy > 0.0) {
      if (!curvatureKnown) h.SetScaledIdentity(sy / Dot(y, y));
      h.Update(s, y);
      curvatureKnown = true;
    }
    lastGain = f - trialF;
    u = trial;
    best = coordinates.ToModel(u);
    f = trialF;
    g = trialG;
    ++fitReport_.iterations;
    show("Hidden Markov fit: iteration " + std::to_string(fitReport_.iterations) + ", log-likelihood " +
         SignificantText(-f, 10) + "   (" + kEndsTheFit + ")");
  }
  return finish(f, end);
}

std::string HiddenMarkovFitText(const HiddenMarkov::FitReport& report, Model& model, double voltage) {
  std::string text;
  if (report.end == FitEnd::Unevaluable || !std::isfinite(report.logLikelihood))
    return FitEndWarning(report.end) + "; the parameters keep their values.";
  text += "Log-likelihood " + SignificantText(report.logLikelihood, 10) + " (currents in pA) after " +
          std::to_string(report.iterations) + " iterations (" + std::to_string(report.evaluations) +
          " passes over the data).\n";
  text += report.end == FitEnd::Converged ? std::string("Converged at the maximum of the likelihood.")
                                          : FitEndWarning(report.end);
  if (report.end != FitEnd::Converged && report.remainingGain > kVerifiedGain)
    text += "; the curvature measured there puts the maximum about " + SignificantText(report.remainingGain, 2) +
            " log-units higher.";
  text += "\n\nFitted parameters:";
  for (std::size_t k = 0; k < report.indices.size() && k < report.values.size(); ++k)
    text += "\nA[" + std::to_string(report.indices[k]) + "] = " + SignificantText(report.values[k], 6);
  // States by their numbers, with their labels unless those are numbers
  // too (new states are all labelled "0").
  auto name = [&model](int i) {
    ModelState s;
    model.GetState(i, s);
    const std::string number = std::to_string(i);
    return s.label.find_first_not_of("0123456789") == std::string::npos ? number : number + " (" + s.label + ")";
  };
  std::string rates;
  for (int from = 0; from < model.NStates(); ++from)
    for (int to = 0; to < model.NStates(); ++to) {
      std::string expression;
      int fast = 0, active = 0;
      if (!model.GetRate(from, to, expression, fast, active) || !active) continue;
      rates += "\n" + name(from) + " -> " + name(to) + ": " + SignificantText(model.RateAt(voltage, from, to), 6);
    }
  if (!rates.empty()) text += "\n\nRates at " + SignificantText(voltage, 6) + " mV (1/s):" + rates;
  return text;
}
