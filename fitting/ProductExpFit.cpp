#include "fitting/ProductExpFit.h"

#include <algorithm>
#include <cmath>

#include "core/settings/VudSettings.h"
#include "core/recording/EntryResults.h"
#include "fitting/CurveValue.h"
#include "fitting/PoorMinimum.h"

ProductExpFit::ProductExpFit(int fixedRate, double fixedTau, int nFit, int N, const double* t,
                             const std::int32_t* data, std::int32_t* curve, double* tausOut, double* coefOut,
                             FitLoopIo& io)
    : rates_(fixedRate ? 1 : 2),
      nFit_(nFit),
      N_(N),
      t_(t),
      times_(t, N - nFit, nFit >= 1 && N >= nFit ? nFit : 0),
      data_(data),
      curve_(curve),
      tausOut_(tausOut),
      coefOut_(coefOut),
      io_(io),
      step_(io.settings ? std::fabs(io.settings->StepSize) : 0.2),
      solver_(2, nFit) {
  valid_ = nFit >= 1 && N >= nFit && t != nullptr && data != nullptr && curve != nullptr;
  if (!valid_) return;
  basis_.assign(2 * static_cast<std::size_t>(nFit), 0.0);
  rows_[0] = basis_.data();
  rows_[1] = basis_.data() + nFit;
  if (fixedRate) {
    fixedTau_ = fixedTau;
    if (fixedTau != 0.0) fixedRate_ = 1.0 / fixedTau;
    point_[0] = fixedRate_;
    point_[1] = -0.5;
  } else {
    point_[0] = 2.0 / nFit;
    point_[1] = 4.0 / nFit;
    point_[2] = -0.5;
  }
}

double ProductExpFit::Objective(const double* x) {
  if (!valid_) return NormalEquations::kUnusableValue;
  const double rateA = rates_ == 1 ? fixedRate_ : x[0];
  const double rateB = x[rates_ - 1];
  const double cB = x[rates_];
  if (!std::isfinite(rateA) || !std::isfinite(rateB) || !std::isfinite(cB)) return NormalEquations::kUnusableValue;
  double* u = basis_.data();
  double* eu = basis_.data() + nFit_;
  times_.Exponential(rateB, u);
  times_.Exponential(rateA, eu);
  for (int i = 0; i < nFit_; ++i) {
    u[i] = 1.0 + cB * u[i];
    eu[i] *= u[i];
  }
  double c[2] = {};
  double chi2 = 0.0;
  const int first = N_ - nFit_;
  solver_.Solve(rows_, data_ + first, curve_ + first, c, 0.0, 1, &chi2, 0, nullptr);
  // A factor that vanishes at every fitted point: nothing to fit.
  if (solver_.Singular()) return NormalEquations::kUnusableValue;
  coefOut_[0] = c[0];
  coefOut_[1] = c[1] / c[0];
  coefOut_[2] = cB;
  return chi2;
}

std::vector<StartPoint> ProductExpFit::Starts() const {
  // The start above first, then the free time constants on the scales of
  // the exponential fits' series (FitTimes.h), each with the second factor
  // rising (cB < 0) and falling (cB > 0).
  std::vector<StartPoint> starts{StartPoint(point_, point_ + Dimension())};
  for (int shift = 0; shift < kScales; ++shift) {
    double rates[2] = {};
    ExpSeriesStartRates(2, nFit_, rates, shift);
    for (const double cB : {-0.5, 0.5}) {
      if (rates_ == 1) starts.push_back({rates[0], cB});
      else starts.push_back({rates[0], rates[1], cB});
    }
  }
  if (rates_ == 1) starts.push_back({point_[0], 0.5});
  else starts.push_back({point_[0], point_[1], 0.5});
  return starts;
}

bool ProductExpFit::Suspect(const double* x) const {
  return !NoteAt(x).empty();
}

std::string ProductExpFit::NoteAt(const double* x) const {
  // The first-order terms of the expanded product: c0 d exp(-rA t) and
  // c0 cB exp(-rB t).
  const double rates[2] = {rates_ == 1 ? fixedRate_ : x[0], x[rates_ - 1]};
  const double amplitudes[2] = {coefOut_[0] * coefOut_[1], coefOut_[0] * coefOut_[2]};
  return PoorMinimumNote(rates, amplitudes, 2, times_[0], times_[times_.Count() - 1]);
}

double ProductExpFit::Run(int maxIter) {
  if (!valid_) return 0.0;
  const std::vector<StartPoint> candidates = Starts();
  std::vector<StartPoint> starts = RankStarts(candidates, [this](const double* x) { return Objective(x); },
                                              NormalEquations::kUnusableValue);
  if (starts.size() > 1 && Objective(candidates.front().data()) < NormalEquations::kUnusableValue)
    PutSecond(starts, candidates.front());
  MultiStartSteps steps;
  steps.descend = [&](StartPoint& point) { RunFitLoop(*this, point.data(), maxIter, step_, io_); };
  steps.value = [this](const double* x) { return Objective(x); };
  steps.suspect = [this](const double* x) { return Suspect(x); };
  const MultiStartResult kept = DescendFromStarts(*this, starts, kMostStarts, steps, NormalEquations::kUnusableValue);
  descents_ = kept.descents;
  std::copy(kept.point.begin(), kept.point.end(), point_);
  // The outputs of the kept point.
  const double value = Objective(point_);
  if (End() == FitEnd::Unevaluable) return NormalEquations::kUnusableValue;
  note_ = NoteAt(point_);
  const double rateA = rates_ == 1 ? fixedRate_ : point_[0];
  const double rateB = point_[rates_ - 1];
  ExtendCurve(rateA, rateB);
  // The fixed time constant goes out as it came in.
  tausOut_[0] = rates_ == 1 ? fixedTau_ : 1.0 / rateA;
  tausOut_[1] = 1.0 / rateB;
  return value;
}

void ProductExpFit::ExtendCurve(double rateA, double rateB) {
  if (N_ == nFit_) return;
  const double c0 = coefOut_[0], d = coefOut_[1], cB = coefOut_[2];
  // Up to and including the first fitted point.
  for (int i = 0; i <= N_ - nFit_; ++i)
    curve_[i] = ClampedCurveValue(c0 * (1.0 + d * std::exp(-rateA * t_[i])) * (1.0 + cB * std::exp(-rateB * t_[i])));
}

void ConvertProductParameters(EntryResults& r) {
  const double amp = r[44], d = r[45], e = r[46], tauA = r[14], tauB = r[15];
  const bool keepFirst = std::fabs(e) < std::fabs(d);
  const double kept = keepFirst ? d : e;
  const double other = keepFirst ? e : d;
  r[14] = keepFirst ? tauA : tauB;
  r[15] = 1.0 / (1.0 / tauA + 1.0 / tauB);
  r[44] = 0.0;
  r[45] = amp * kept;
  r[46] = other * amp * kept;
}
