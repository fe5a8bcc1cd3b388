// Up to 200 traces with shared rates, each with its own offset and
// amplitudes, plus the capacitive transient dV_k/R exp(-t/tauC) of its
// voltage step with R and tauC shared, seen through the non-causal Gaussian
// filter (the filtered fits: FilteredExpFit.h). It runs the interactive fit
// loop (FitLoop.h). Times are sample indices and rates per sample;
// amplitudes and levels are in sample units. A start index outside its
// allowed range or a negative rate gives the value kInvalidValue instead of
// an error, so the simplex contracts back.
#pragma once

#include <cstdint>
#include <vector>

#include "fitting/FitLoop.h"

class MultiTraceFilteredExpFit : public LoopFit {
 public:
  static constexpr double kInvalidValue = 1e300;
  static constexpr int kMaxTraces = 200;

  // K traces of N points on the times t. data[k] and curves[k] hold trace
  // k's samples and receive its filtered model. deltaV[k] is its voltage
  // step, baselines[k] its level before the start index. taus[0..n-1] are
  // the start time constants (samples) and receive the fitted rates;
  // coef[k][0..n] the start and fitted offset and amplitudes of trace k.
  // With t0Fixed the start index stays at t0 (anywhere inside the traces);
  // otherwise it may range over 0..t0Max. More than 200 traces, or more parameters than the simplex
  // holds, are refused with their message.
  MultiTraceFilteredExpFit(int n, int N, int K, int t0Fixed, int t0Max, int t0, const double* t,
                           std::int32_t* const* data, std::int32_t* const* curves, const double* deltaV, double* taus,
                           double* const* coef, const double* baselines, const double* rStart,
                           const double* tauCStart, double fc, FitLoopIo& io);

  bool Valid() const { return valid_; }
  int Dimension() const override { return valid_ ? parameters_ : 0; }
  double Objective(const double* x) override;
  Prompt PromptFor(int i) const override;

  // The loop with the keys s, STOP and r. Afterwards taus holds the rates,
  // coef the offsets and amplitudes, *rOut = R, *tauCOut = tauC and *t0Out
  // the start index; the curves belong to the best point.
  double Run(int maxIter, double* rOut, double* tauCOut, int* t0Out);

  // After Run: subtracts each trace's filtered capacitive transient from its
  // data from the start index on. Nothing when the start index is outside
  // the traces.
  void SubtractTransient();

 private:
  int BlockOf(int k) const { return n_ + k * (n_ + 1); }
  int StartIndexOf(const double* x) const;
  // The Gaussian-filtered transient of trace k (zero before s) into filtered_.
  void FilteredTransient(int k, int s, const double* x);

  bool valid_ = false;
  int n_;
  int N_;
  int K_;
  bool t0Fixed_;
  int t0Max_;
  int t0_;
  const double* t_;
  std::int32_t* const* data_;
  std::int32_t* const* curves_;
  const double* deltaV_;
  double* taus_;
  double* const* coef_;
  const double* baselines_;
  double fc_;
  FitLoopIo& io_;
  double step_ = 0.2;
  int parameters_ = 0;
  int rSlot_ = 0;
  int tauCSlot_ = 0;
  int startSlot_ = 0;
  std::vector<double> point_;
  std::vector<double> input_;
  std::vector<double> filtered_;
};
