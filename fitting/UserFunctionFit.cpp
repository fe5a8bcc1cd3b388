/*
 * Fits a user's expression by least squares, with an optional kinetic model and low-pass filter in
 * the path. The constructor validates the setup and packs the free parameters into point_; Run
 * hands point_ to the fit loop, which calls Objective for each trial. TakePoint writes a trial
 * into the settings and the model, and Evaluate then computes user variables, model currents, the
 * expression and the filter, in that order. Settings and model are therefore shared working state
 * that changes with every trial, and Run ends by putting point_ back into them.
 */
#include "fitting/UserFunctionFit.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/numerics/SimpleFilters.h"
#include "core/settings/VudSettings.h"
#include "fitting/FreeParameters.h"
#include "fitting/Simplex.h"
#include "models/model/Model.h"

namespace {

constexpr int kParameterCount = 128;
// The start index is fitted in samples, beginning one sample in at least.
constexpr double kLowestStart = 0.999;
// Points evaluated between two questions to the stop check (which lets the
// window take its events during an evaluation of very many points).
constexpr int kPointsPerCheck = 4096;

}  // namespace

UserFunctionFit::UserFunctionFit(VudSettings& settings, UserFunctionFitSetup setup, FitLoopIo& io)
    : settings_(settings), setup_(std::move(setup)), io_(io), step_(std::fabs(settings.StepSize)) {
  // A refusal leaves point_ and the buffers empty, so Dimension, Objective and Run all test
  // refusal_ before using them.
  if (!Check()) return;
  const int n = setup_.N;
  model_.assign(static_cast<std::size_t>(n), 0.0);
  filtered_.assign(static_cast<std::size_t>(n), 0.0);
  if (setup_.model) {
    w0_.assign(static_cast<std::size_t>(n), 0.0);
    work_.assign(static_cast<std::size_t>(std::max(setup_.curveStart, 1)), 0.0);
  }
  // TakePoint relies on this order: model parameters, flagged elements of A, start index. With 2
  // model parameters, A1 and A3 flagged and a fitted start, point_ has 5 entries and the start
  // index is entry 4.
  point_.resize(static_cast<std::size_t>(modelParameters_));
  if (setup_.model) setup_.model->GetFreeParameters(point_.data(), modelParameters_);
  std::array<double, kParameterCount> packed{};
  const int k = PackFreeParameters(settings_, packed.data(), m_);
  point_.insert(point_.end(), packed.begin(), packed.begin() + k);
  if (setup_.filtered && setup_.fitStart) point_.push_back(setup_.t0s);
  start_ = setup_.filtered ? setup_.t0s : 0.0;
}

// Besides validating, this sets m_ and modelParameters_, which the constructor needs for packing,
// and designs the Bessel filter that FilterModel applies later.
bool UserFunctionFit::Check() {
  const ExprNode* tree = setup_.tree;
  if (!tree) {
    refusal_ = "Function not valid";
    return false;
  }
  std::string reason;
  ExprLimits limits;
  limits.aCount = kParameterCount;
  limits.wCount = kWTableSize;
  if (!tree->CheckTables(limits, reason)) {
    refusal_ = "Function not valid: " + reason;
    return false;
  }
  m_ = tree->MaxParameterIndex();
  if (settings_.UseVariables) {
    if (!settings_.Variables.CheckTables(kParameterCount, reason)) {
      refusal_ = "Variables not valid: " + reason;
      return false;
    }
    m_ = std::max(m_, settings_.Variables.MaxParameterIndex());
  }
  if (setup_.model) {
    if (!setup_.model->IsReady()) {
      refusal_ = "Model not ready";
      return false;
    }
    modelParameters_ = setup_.model->NumberOfFreeParameters();
  }
  int k = 0;
  // Flags above m_ are not counted, since nothing reads those elements: with m_ = 4, a flag on
  // A[7] adds no parameter.
  for (int i = 0; i <= m_; ++i) k += settings_.AFit[static_cast<std::size_t>(i)] ? 1 : 0;
  if (setup_.filtered && setup_.fitStart) ++k;
  if (k + modelParameters_ > Simplex::kMaxParameters) {
    refusal_ = "Too many params";
    return false;
  }
  const int n = setup_.N;
  if (n < 1 || setup_.nFit < 1 || setup_.nFit > n || static_cast<int>(setup_.y.size()) != n) {
    refusal_ = "There are no points to fit between the cursors.";
    return false;
  }
  if (setup_.filtered && (setup_.t0s < 0 || setup_.t0s >= n)) {
    refusal_ = "The start of the response (blue cursor) lies outside the fitted curve.";
    return false;
  }
  // Objective rejects any start index up to kLowestStart, so a fit beginning at sample 0 would
  // start from an invalid point.
  if (setup_.filtered && setup_.fitStart && setup_.t0s < 1) {
    refusal_ = "The start of the response (blue cursor) must lie right of the curve start to be fitted.";
    return false;
  }
  // Added as long long, so that a large curveStart plus n cannot overflow int.
  if (setup_.model && static_cast<long long>(setup_.curveStart) + n > static_cast<long long>(setup_.sweepVoltages.size())) {
    refusal_ = "The stimulus does not cover the fitted curve.";
    return false;
  }
  // The filter takes its frequency as a fraction of the sample rate: dt = 0.0001 s and 1000 Hz
  // give 0.1.
  if (setup_.filtered && setup_.filterType == 1 &&
      !bessel_.Design(mkfilter::kBessel, mkfilter::kLowPass, setup_.besselOrder, setup_.dt * setup_.frequency, 0.0,
                      -0.1)) {
    refusal_ = "No Bessel filter for this frequency: " + bessel_.Error();
    return false;
  }
  return true;
}

double UserFunctionFit::TakePoint(const double* x) {
  if (setup_.model) setup_.model->SetFreeParameters(x, modelParameters_);
  const int k = UnpackFreeParameters(settings_, x + modelParameters_, m_);
  if (setup_.filtered && setup_.fitStart) return x[modelParameters_ + k];
  return setup_.filtered ? setup_.t0s : 0.0;
}

double UserFunctionFit::Objective(const double* x) {
  if (!refusal_.empty()) return kInvalidValue;
  // The trial is already in the settings and the model when the range test below rejects it; the
  // TakePoint at the end of Run replaces such values. With t0s = 50 and maxMove = 10, start
  // indices from 40 to 60 pass, both ends included.
  const double s = TakePoint(x);
  if (setup_.filtered && setup_.fitStart) {
    if (s <= kLowestStart || std::fabs(s - setup_.t0s) > setup_.maxMove || s >= setup_.N) return kInvalidValue;
  }
  return Evaluate(setup_.nFit, s);
}

double UserFunctionFit::Run(int maxIter) {
  if (!refusal_.empty()) return 0.0;
  if (!point_.empty()) {
    FitLoopOptions options;
    options.editKeys = false;
    RunFitLoop(*this, point_.data(), maxIter, step_, io_, options);
  }
  // Evaluating with N instead of nFit fills the whole curve, so the returned sum also counts
  // points outside the fitted window and can exceed the residual that the loop minimised.
  return Evaluate(setup_.N, TakePoint(point_.data()));
}

bool UserFunctionFit::StartOccupancies(double* p0) {
  Model& model = *setup_.model;
  const double* curve = setup_.sweepVoltages.data() + setup_.curveStart;
  const int states = model.NStates();
  if (setup_.startProbabilities == 0) {
    double current = 0.0;
    std::array<double, Model::kMaxStates> p{};
    if (!model.SetVoltage(setup_.holdingVoltage, true) || !model.GetSteadyState(current, p.data(), nullptr))
      return false;
    // With no samples ahead of the curve, the steady state itself is the start; otherwise the
    // occupancies are carried through the sweep up to curveStart.
    if (setup_.curveStart == 0) {
      std::copy(p.begin(), p.begin() + states, p0);
      return true;
    }
    return model.CalcCurrentTrace(setup_.curveStart, setup_.sweepVoltages.data(), setup_.dt, p.data(), p0,
                                  work_.data());
  }
  if (!model.SetVoltage(curve[0], true)) return false;
  if (setup_.startProbabilities == 1) {
    double sum = 0.0;
    for (int i = 0; i < states; ++i) {
      // Negative and NaN entries become 0 before normalising: {1, -0.5, 3} turns into {0.25, 0,
      // 0.75}. A sum that is zero or infinite falls through to the initial-probability
      // expressions.
      p0[i] = std::max(0.0, model.initialProbabilityValues[static_cast<std::size_t>(i)]);
      sum += p0[i];
    }
    if (sum > 0.0 && std::isfinite(sum)) {
      for (int i = 0; i < states; ++i) p0[i] /= sum;
      return true;
    }
  }
  return model.CalcInitialProbabilities(curve[0], p0);
}

bool UserFunctionFit::ModelCurrents() {
  std::array<double, Model::kMaxStates> p0{};
  std::array<double, Model::kMaxStates> p{};
  if (!StartOccupancies(p0.data())) return false;
  return setup_.model->CalcCurrentTrace(setup_.N, setup_.sweepVoltages.data() + setup_.curveStart, setup_.dt,
                                        p0.data(), p.data(), w0_.data());
}

void UserFunctionFit::FilterModel() {
  const int n = setup_.N;
  const double fc = setup_.dt * setup_.frequency;
  switch (setup_.filterType) {
    case 1:
      // If the filter cannot be applied, the unfiltered model stands in for its output.
      if (!bessel_.Apply(model_.data(), filtered_.data(), n)) filtered_ = model_;
      return;
    case 2:
      // The time constant is in samples: fc = 0.1 gives about 1.59.
      RcFilter(1.0 / (2.0 * std::numbers::pi * fc), model_.data(), filtered_.data(), n);
      return;
    default:
      // Without a model the curve holds the baseline before its start, also
      // ahead of a start on the first sample.
      FilterDoublesAfterLevel(setup_.digital, fc, setup_.model ? model_[0] : setup_.baseline, model_.data(),
                              filtered_.data(), n);
      return;
  }
}

double UserFunctionFit::Evaluate(int nFit, double s) {
  start_ = s;
  if (settings_.UseVariables) settings_.Variables.EvaluateAll(setup_.entryX, settings_.A, w_);
  else w_.fill(0.0);
  const bool withModel = setup_.model != nullptr;
  if (withModel && !ModelCurrents()) return kInvalidValue;

  ExprTables tables;
  tables.a = settings_.A;
  tables.w = w_;
  const ExprNode& tree = *setup_.tree;
  const int n = setup_.N;
  const double dt = setup_.dt;
  auto at = [&](int i, double x) {
    // The test uses the sample index, not a count of evaluations, so a window over samples
    // 1000..3000 never asks.
    if (i % kPointsPerCheck == 0) FitStopChecked(io_);
    // With a model, its current replaces whatever the user variables put into w[0].
    if (withModel) w_[0] = w0_[static_cast<std::size_t>(i)];
    return tree.Evaluate(x, tables);
  };
  double value = 0.0;
  if (setup_.filtered) {
    int from = 0;
    if (!withModel) {
      // For s = 10.4, samples 0..9 take the baseline and the expression starts at sample 10, where
      // x is -0.4 dt. With a model it runs from sample 0, at negative x before the start.
      from = std::clamp(static_cast<int>(s), 0, n);
      std::fill(model_.begin(), model_.begin() + from, setup_.baseline);
    }
    for (int i = from; i < n; ++i) model_[static_cast<std::size_t>(i)] = at(i, dt * i - s * dt);
    // All N points are filtered even when fewer are fitted, because the output at a sample depends
    // on those before it.
    FilterModel();
    for (int i = n - nFit; i < n; ++i) {
      const auto ii = static_cast<std::size_t>(i);
      // Only the last nFit points receive filtered values; earlier ones stay unfiltered unless
      // nFit equals N, as in Run's final call.
      model_[ii] = filtered_[ii];
      const double d = filtered_[ii] - setup_.y[ii];
      value += d * d;
    }
    return value;
  }
  // For N = 100 and nFit = 60, layout 2 fits samples 0..59 and the others 40..99; x counts from
  // the curve start in both cases.
  const int first = setup_.layout == 2 ? 0 : n - nFit;
  for (int i = first; i < first + nFit; ++i) {
    const auto ii = static_cast<std::size_t>(i);
    model_[ii] = at(i, dt * i);
    const double d = model_[ii] - setup_.y[ii];
    value += d * d;
  }
  return value;
}
