#include "fitting/SharedRateModel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Layout 2 fits the first nFit points, every other layout the last nFit.
int FirstFitPoint(int layout, int nFit, int N) { return layout == 2 ? 0 : N - nFit; }

bool Usable(int basisCount, int nFit, int N, int nTraces, const double* t) {
  return basisCount >= 1 && basisCount <= NormalEquations::kMaxBasis && nFit >= 1 && N >= nFit && nTraces >= 1 &&
         t != nullptr;
}

}  // namespace

bool SharedRateModel::AllFinite(const double* x, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(x[i])) return false;
  return true;
}

void SharedRateModel::OffsetFirst(double* coef, int n) { std::rotate(coef, coef + n, coef + n + 1); }

SharedRateModel::SharedRateModel(int basisCount, int offsetRow, int rates, int nFit, int N, int layout,
                                 const double* t, const Traces& traces, double* ratesOut, FitLoopIo& io,
                                 TimeOrigin origin)
    : allTimes_(t),
      allPoints_(N),
      layout_(layout),
      nb_(basisCount),
      offsetRow_(offsetRow),
      nFit_(nFit),
      first_(FirstFitPoint(layout, nFit, N)),
      origin_(origin == TimeOrigin::FirstFitted && Usable(basisCount, nFit, N, traces.count, t) ? t[first_] : 0.0),
      times_(t, first_, Usable(basisCount, nFit, N, traces.count, t) ? nFit : 0, origin_),
      traces_(traces),
      ratesOut_(ratesOut),
      io_(io),
      step_(LoopStepSize(io)) {
  point_.assign(static_cast<std::size_t>(std::max(rates, 1)), 0.0);
  valid_ = Usable(basisCount, nFit, N, traces.count, t);
  if (!valid_) return;
  solver_ = std::make_unique<NormalEquations>(nb_, nFit_);
  times_.SetTick([this] { Interrupted(); });
  solver_->SetTick([this] { Interrupted(); });
  ExpSeriesStartRates(rates, nFit_, point_.data());
}

void SharedRateModel::Saw(double value, const double* x, bool fromSums) {
  // Points beyond the fit's bounds are not its values.
  if (unbounded_) return;
  if (!fromSums) {
    lowest_ = std::min(lowest_, value);
  } else if (value < lowestFromSums_) {
    lowestFromSums_ = value;
    lowestFromSumsPoint_.assign(x, x + Dimension());
  }
}

double SharedRateModel::Objective(const double* x) {
  ++evaluations_;
  double value = 0.0;
  if (!writeCurves_ && SumsObjective(x, &value)) return value;
  return DirectObjective(x);
}

void SharedRateModel::CentreData() {
  // Made from the data (no zeroed copy first: a long window's pages cost
  // more than the pass).
  centred_ = std::make_shared<Centred>();
  centred_->data.resize(static_cast<std::size_t>(traces_.count));
  centred_->means.assign(static_cast<std::size_t>(traces_.count), 0.0);
  centred_->squares.assign(static_cast<std::size_t>(traces_.count), 0.0);
  for (int k = 0; k < traces_.count; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    const std::int32_t* y = traces_.data[k] + first_;
    const double w = traces_.weights ? traces_.weights[k] : 0.0;
    std::vector<double>& c = centred_->data[kk];
    c.assign(y, y + nFit_);
    Interrupted();
    double sum = 0.0;
    for (int i = 0; i < nFit_; ++i) {
      const auto ii = static_cast<std::size_t>(i);
      if (useCommon_) c[ii] -= w * common_[ii];
      sum += c[ii];
    }
    const double mean = sum / nFit_;
    double squares = 0.0;
    for (double& v : c) {
      v -= mean;
      squares += v * v;
    }
    centred_->means[kk] = mean;
    centred_->squares[kk] = squares;
    centred_->rows.push_back(c.data());
  }
}

void SharedRateModel::ShareCentred(SharedRateModel& fewer) {
  // With the common trace the data are another's.
  if (!valid_ || useCommon_ || fewer.useCommon_) return;
  if (!centred_) CentreData();
  fewer.centred_ = centred_;
}

bool SharedRateModel::SumsObjective(const double* x, double* value) {
  Interrupted();
  directDisturbed_ = true;
  // The residual from sums keeps about 16 - log10(yy / chi2) digits: it is
  // used where the residual is at least this part of the centred data's
  // sum of squares (noisy traces), the direct sum elsewhere.
  constexpr double kFairPart = 1e-4;
  std::array<double, NormalEquations::kMaxBasis> rates{};
  sumsRefused_ = false;
  sumsPoint_.clear();
  if (!valid_ || !times_.Even()) return false;
  sumsMixed_ = !RowRates(x, rates.data());
  if (sumsMixed_ && !RowMixing(x, mixing_)) return false;
  std::array<double, NormalEquations::kMaxBasis * NormalEquations::kMaxBasis> normal{};
  if (!sumsMixed_) {
    for (int j = 0; j < nb_; ++j)
      for (int k = j; k < nb_; ++k) {
        const double sum = times_.ExponentialSum(rates[static_cast<std::size_t>(j)] + rates[static_cast<std::size_t>(k)]);
        sumsRefused_ = !std::isfinite(sum);
        if (sumsRefused_) return false;
        normal[static_cast<std::size_t>(j * nb_ + k)] = sum;
        normal[static_cast<std::size_t>(k * nb_ + j)] = sum;
      }
  } else if (!MixedNormal(normal.data())) {
    return false;
  }
  solver_->SetMatrix(normal.data());
  if (solver_->Singular()) return false;
  if (!centred_) CentreData();
  // The residual from sums carries the sums' rounding magnified by the
  // matrix's condition (rates that nearly meet, a slow one beside the
  // offset): where that could reach a part kTrustedPart of the residual,
  // the direct sum decides. More components than the search builds on are
  // ill-conditioned almost everywhere and have no single minimum to find:
  // the simplex ranks their trials from sums, as it must to be affordable.
  constexpr double kTrustedPart = 1e-6;
  constexpr double kRoundingUnits = 256.0;
  double uncertainty = 0.0;
  if (ComponentCount() <= kMostBuilt) {
    double allSquares = 0.0;
    for (const double v : centred_->squares) allSquares += v;
    uncertainty = kRoundingUnits * std::numeric_limits<double>::epsilon() * solver_->ScaledCondition() * allSquares;
  }
  double total = 0.0;
  std::array<double, NormalEquations::kMaxBasis> r{};
  for (int k = 0; k < traces_.count; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    if (sumsMixed_) {
      MixedRight(kk, r.data());
    } else {
      // The offset's row sums the centred data: 0. The others in one go.
      std::array<double, NormalEquations::kMaxBasis> others{}, sums{};
      int count = 0;
      for (int j = 0; j < nb_; ++j)
        if (j != offsetRow_) others[static_cast<std::size_t>(count++)] = rates[static_cast<std::size_t>(j)];
      times_.WeightedSums(others.data(), count, centred_->rows[kk], sums.data());
      count = 0;
      for (int j = 0; j < nb_; ++j)
        r[static_cast<std::size_t>(j)] = j == offsetRow_ ? 0.0 : sums[static_cast<std::size_t>(count++)];
    }
    double chi2 = 0.0;
    double* coef = traces_.coefOut[k];
    if (!solver_->SolveFromSums(r.data(), centred_->squares[kk], coef, &chi2) || !(chi2 >= kFairPart * centred_->squares[kk]))
      return false;
    coef[offsetRow_] += centred_->means[kk];
    total += chi2;
  }
  *value = total;
  if (!std::isfinite(total) || !(uncertainty <= kTrustedPart * total)) return false;
  Saw(total, x, true);
  sumsPoint_.assign(x, x + Dimension());
  sumsValue_ = total;
  return true;
}

bool SharedRateModel::MixedNormal(double* normal) {
  // M G M' with G the exponentials' own sums of products.
  const int e = mixing_.count;
  std::array<double, (NormalEquations::kMaxBasis + 1) * (NormalEquations::kMaxBasis + 1)> g{};
  for (int q = 0; q < e; ++q)
    for (int l = q; l < e; ++l) {
      const double sum = times_.ExponentialSum(mixing_.rates[static_cast<std::size_t>(q)] + mixing_.rates[static_cast<std::size_t>(l)]);
      sumsRefused_ = !std::isfinite(sum);
      if (sumsRefused_) return false;
      g[static_cast<std::size_t>(q * e + l)] = g[static_cast<std::size_t>(l * e + q)] = sum;
    }
  const double* mix = mixing_.mix.data();
  for (int j = 0; j < nb_; ++j)
    for (int k = j; k < nb_; ++k) {
      double sum = 0.0;
      for (int q = 0; q < e; ++q) {
        const double a = mix[j * e + q];
        if (a == 0.0) continue;
        for (int l = 0; l < e; ++l) sum += a * mix[k * e + l] * g[static_cast<std::size_t>(q * e + l)];
      }
      normal[j * nb_ + k] = normal[k * nb_ + j] = sum;
    }
  mixedSums_.resize(static_cast<std::size_t>(traces_.count));
  return true;
}

void SharedRateModel::MixedRight(std::size_t k, double* right) {
  const int e = mixing_.count;
  std::array<double, NormalEquations::kMaxBasis + 1> others{}, sums{};
  int count = 0;
  for (int q = 0; q < e; ++q)
    if (q != mixing_.offset) others[static_cast<std::size_t>(count++)] = mixing_.rates[static_cast<std::size_t>(q)];
  times_.WeightedSums(others.data(), count, centred_->rows[k], sums.data());
  std::array<double, NormalEquations::kMaxBasis + 1>& w = mixedSums_[k];
  count = 0;
  for (int q = 0; q < e; ++q) w[static_cast<std::size_t>(q)] = q == mixing_.offset ? 0.0 : sums[static_cast<std::size_t>(count++)];
  for (int j = 0; j < nb_; ++j) {
    double sum = 0.0;
    for (int q = 0; q < e; ++q) sum += mixing_.mix[static_cast<std::size_t>(j * e + q)] * w[static_cast<std::size_t>(q)];
    right[j] = sum;
  }
}

void SharedRateModel::MakeBasis() {
  if (!basis_.empty()) return;
  // A row each, all of the window's length: the fits of fewer components,
  // run inside this one after it freed its rows, take the same blocks.
  for (int j = 0; j < nb_; ++j) {
    basis_.push_back(std::make_unique_for_overwrite<double[]>(static_cast<std::size_t>(nFit_)));
    rows_.push_back(basis_.back().get());
  }
  // The offset is the exponential of rate 0.
  std::fill_n(Row(offsetRow_), nFit_, 1.0);
}

void SharedRateModel::ReleasePasses() {
  basis_.clear();
  rows_.clear();
  if (solver_) solver_->ReleaseRows();
  sumsPoint_.clear();
  ForgetDirectPoint();
}

bool SharedRateModel::Interrupted() {
  if (!stopped_) stopped_ = FitStopChecked(io_);
  return stopped_;
}

double SharedRateModel::DirectObjective(const double* x) {
  Interrupted();
  if (!valid_) return NormalEquations::kUnusableValue;
  const int m = Dimension();
  if (!directPoint_.empty() && std::equal(x, x + m, directPoint_.begin(), directPoint_.end())) {
    if (directDisturbed_) {
      const auto nb = static_cast<std::size_t>(nb_);
      for (int k = 0; k < traces_.count; ++k)
        std::copy_n(directCoefficients_.begin() + static_cast<std::ptrdiff_t>(k * nb), nb, traces_.coefOut[k]);
      solver_->ResumePreparation(directPreparation_);
      sumsPoint_.clear();
      directDisturbed_ = false;
    }
    if (writeCurves_ && !directCurves_) {
      for (int k = 0; k < traces_.count; ++k) {
        std::int32_t* curve = Curve(k);
        if (!curve) continue;
        double chi2 = 0.0;
        const double w = traces_.weights ? traces_.weights[k] : 0.0;
        // Orthogonalised over the basis, the solve is gone with those rows;
        // its coefficients are kept.
        if (directOverRows_) {
          std::copy_n(directCoefficients_.begin() + static_cast<std::ptrdiff_t>(k) * nb_, nb_, traces_.coefOut[k]);
          solver_->FitValues(rows_.data(), traces_.data[k] + first_, curve, traces_.coefOut[k], w, 1, &chi2,
                             useCommon_ ? 1 : 0, common_.data());
        } else {
          solver_->SolvePrepared(rows_.data(), traces_.data[k] + first_, curve, traces_.coefOut[k], w, 1, &chi2,
                                 useCommon_ ? 1 : 0, common_.data());
        }
      }
      directCurves_ = true;
    }
    SawDirect(directValue_, x);
    return directValue_;
  }
  sumsPoint_.clear();
  ForgetDirectPoint();
  MakeBasis();
  // Each of these is a pass over the points, many of them on a long window.
  Interrupted();
  if (!FillBasis(x)) return NormalEquations::kUnusableValue;
  Interrupted();
  // A window this long orthogonalises over its own basis rows and makes
  // the basis again after, rather than hold it twice.
  directOverRows_ = nFit_ >= orthogonaliseOverBasis_;
  if (directOverRows_) {
    std::vector<double*> rows;
    for (const auto& row : basis_) rows.push_back(row.get());
    solver_->PrepareMatrixOverRows(rows.data());
  } else {
    solver_->PrepareMatrix(rows_.data());
  }
  Interrupted();
  // Rates whose exponentials vanish, or equal another's, at every fitted
  // point: no amplitudes fit them, and the data's own sum of squares would
  // pass for a value.
  if (solver_->Singular()) {
    if (solver_->RowsLent()) {
      solver_->ReturnRows();
      std::fill_n(Row(offsetRow_), nFit_, 1.0);
      FillBasis(x);
    }
    return NormalEquations::kUnusableValue;
  }
  const int useCommon = useCommon_ ? 1 : 0;
  if (solver_->RowsLent()) {
    ++solvesOverBasis_;
    for (int k = 0; k < traces_.count; ++k) {
      const double w = traces_.weights ? traces_.weights[k] : 0.0;
      solver_->PreparedCoefficients(rows_.data(), traces_.data[k] + first_, traces_.coefOut[k], w, useCommon,
                                    common_.data());
    }
    solver_->ReturnRows();
    Interrupted();
    std::fill_n(Row(offsetRow_), nFit_, 1.0);
    if (!FillBasis(x)) return NormalEquations::kUnusableValue;
  } else {
    directOverRows_ = false;
  }
  double sum = 0.0;
  for (int k = 0; k < traces_.count; ++k) {
    double chi2 = 0.0;
    const double w = traces_.weights ? traces_.weights[k] : 0.0;
    std::int32_t* curve = Curve(k);
    const int want = curve ? 1 : NormalEquations::kResidualOnly;
    if (directOverRows_)
      solver_->FitValues(rows_.data(), traces_.data[k] + first_, curve, traces_.coefOut[k], w, want, &chi2, useCommon,
                         common_.data());
    else
      solver_->SolvePrepared(rows_.data(), traces_.data[k] + first_, curve, traces_.coefOut[k], w, want, &chi2,
                             useCommon, common_.data());
    sum += chi2;
  }
  if (!std::isfinite(sum)) return NormalEquations::kUnusableValue;
  directPoint_.assign(x, x + m);
  directValue_ = sum;
  directCurves_ = writeCurves_;
  directDisturbed_ = false;
  directCoefficients_.resize(static_cast<std::size_t>(traces_.count) * nb_);
  for (int k = 0; k < traces_.count; ++k)
    std::copy_n(traces_.coefOut[k], nb_, directCoefficients_.begin() + static_cast<std::ptrdiff_t>(k) * nb_);
  solver_->KeepPreparation(directPreparation_);
  SawDirect(sum, x);
  return sum;
}

std::int32_t* SharedRateModel::Curve(int k) const {
  return writeCurves_ && traces_.curves && traces_.curves[k] ? traces_.curves[k] + first_ : nullptr;
}

void SharedRateModel::SawDirect(double value, const double* x) {
  Saw(value, x, false);
  if (value < lowestPointValue_ && !unbounded_) {
    lowestPointValue_ = value;
    lowestPoint_.assign(x, x + Dimension());
  }
}

double SharedRateModel::AdmissibleObjective(const double* x) {
  return Admissible(x) ? DirectObjective(x) : NormalEquations::kUnusableValue;
}

double SharedRateModel::QuickObjective(const double* x) {
  if (!Admissible(x)) return NormalEquations::kUnusableValue;
  double value = 0.0;
  if (SumsObjective(x, &value)) return value;
  // A point whose sums overflow has no value directly either.
  return sumsRefused_ ? NormalEquations::kUnusableValue : DirectObjective(x);
}

void SharedRateModel::ComputeCommonTrace(const double* best) {
  if (!valid_) return;
  // The model needs the basis rows of the best point.
  DirectObjective(best);
  std::vector<double> g(static_cast<std::size_t>(nFit_), 0.0);
  double weightSquares = 0.0;
  for (int k = 0; k < traces_.count; ++k) {
    const double w = traces_.weights ? traces_.weights[k] : 0.0;
    if (std::fabs(w) <= 1e-30) continue;
    weightSquares += w * w;
    const std::int32_t* y = traces_.data[k] + first_;
    for (int i = 0; i < nFit_; ++i) g[static_cast<std::size_t>(i)] += w * (y[i] - Model(k, i));
  }
  if (weightSquares <= 0.0) return;
  // Made only here: most fits never take one.
  common_.resize(static_cast<std::size_t>(nFit_));
  ForgetDirectPoint();
  for (int i = 0; i < nFit_; ++i) common_[static_cast<std::size_t>(i)] = g[static_cast<std::size_t>(i)] / weightSquares;
  useCommon_ = true;
  centred_.reset();
  sumsPoint_.clear();
  // Values of the fit without the common trace are of another objective.
  lowest_ = lowestFromSums_ = lowestPointValue_ = NormalEquations::kUnusableValue;
  lowestFromSumsPoint_.clear();
  lowestPoint_.clear();
}
