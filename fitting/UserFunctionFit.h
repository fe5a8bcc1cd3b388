// A user's expression fitted to one trace. The expression (the settings'
// user function, or any parsed tree) is a function of x, the time in s
// from the curve start (in the filtered mode: from the start of the
// response), of the parameter array A[] and of the user variables w[]; the
// kinetic model can supply its predicted current as w[0] at every point.
// In the filtered mode the model of the response is passed through a
// Gaussian, Bessel or RC low-pass before it meets the samples, and the
// sample index where the response starts can be fitted too.
//
// The free parameters are the model's fit-flagged parameters, then the
// flagged elements of A[0..m] (m the highest index the expression, or the
// user variables when they are used, reads), then the start index. The fit
// writes each trial into the settings' A[] and into the model, and leaves
// the best one there. Values are in physical units (the samples times the
// scale); the residual is the plain sum of squares.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/expression/ExprNode.h"
#include "core/expression/UserVariables.h"
#include "core/numerics/FilterDispatch.h"
#include "core/numerics/MkFilter.h"
#include "fitting/FitLoop.h"

class Model;
class VudSettings;

struct UserFunctionFitSetup {
  const ExprNode* tree = nullptr;
  // The curve: N points; the fit points are nFit of them, the first ones in
  // layout 2 and the last ones otherwise (the filtered mode: the last).
  int N = 0;
  int nFit = 0;
  int layout = 1;
  double dt = 0.0;
  // N samples in physical units.
  std::vector<double> y;
  // Where the user variables are evaluated: the entry's series-plot x value.
  double entryX = 0.0;

  bool filtered = false;
  // The start index: t0s (a sample of the curve) and, when fitted, how far
  // it may move.
  bool fitStart = false;
  int t0s = 0;
  int maxMove = 0;
  // The level before the response (physical units; filtered mode without
  // the model).
  double baseline = 0.0;
  // 0 the digital filter of `digital`, 1 Bessel of `besselOrder`, 2 RC;
  // any other value acts as 0. frequency in Hz.
  int filterType = 0;
  double frequency = 0.0;
  int besselOrder = 8;
  DigitalFilterSettings digital;

  // The kinetic model whose current is w[0]; null when it is not used.
  Model* model = nullptr;
  // 0 from the steady state at the holding voltage through the sweep up to
  // the curve start; 1 the model's stored initial probabilities (normalised;
  // as 2 when they sum to 0); 2 the initial-probability expressions at the
  // first curve voltage.
  int startProbabilities = 0;
  double holdingVoltage = 0.0;  // mV
  // The stimulus (mV) at every sample from the sweep start to the curve end.
  std::vector<double> sweepVoltages;
  int curveStart = 0;
};

class UserFunctionFit : public LoopFit {
 public:
  static constexpr double kInvalidValue = 1e300;
  static constexpr int kWTableSize = UserVariables::kMaxVariables;

  // Reads A, AFit, StepSize, UseVariables, Variables of `settings`. A fit
  // that cannot run has a Refusal: "Function not valid", "Model not
  // ready", "Too many params", or why the tables or the window do not fit.
  UserFunctionFit(VudSettings& settings, UserFunctionFitSetup setup, FitLoopIo& io);

  const std::string& Refusal() const { return refusal_; }
  // The highest parameter index read (-1 when none).
  int HighestParameter() const { return m_; }

  int Dimension() const override { return refusal_.empty() ? static_cast<int>(point_.size()) : 0; }
  double Objective(const double* x) override;

  // Up to maxIter rounds of the simplex (none when nothing is free; only s
  // and STOP end it early), then the best point back into A[] and the model
  // and one evaluation over all N points, whose value is returned. The
  // curve model is then Curve(). Nothing happens for a refused fit (0).
  double Run(int maxIter);

  // The model at the N curve points (physical units) of the last evaluation.
  const std::vector<double>& Curve() const { return model_; }
  // The start index of the last evaluation (the fitted one, or t0s, or 0).
  double StartIndex() const { return start_; }

 private:
  bool Check();
  // Puts the parameters of x into the model and A[]; the start index.
  double TakePoint(const double* x);
  double Evaluate(int nFit, double s);
  // w[0] at every curve point from the model; false when it cannot run.
  bool ModelCurrents();
  bool StartOccupancies(double* p0);
  void FilterModel();

  VudSettings& settings_;
  UserFunctionFitSetup setup_;
  FitLoopIo& io_;
  std::string refusal_;
  int m_ = -1;
  int modelParameters_ = 0;
  double step_ = 0.2;
  std::vector<double> point_;
  std::vector<double> model_;
  std::vector<double> filtered_;
  std::vector<double> w0_;
  std::vector<double> work_;
  std::array<double, kWTableSize> w_{};
  MkFilter<double> bessel_;
  double start_ = 0.0;
};
