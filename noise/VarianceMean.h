// The variance-mean fit: the parabola of N independent channels of current
// i (with open-channel noise r·i, a mean-current offset "leak" and a
// background variance) fitted to the variance-mean points of the noise
// analysis, in pA and pA². The parameters that enter the parabola linearly
// are solved for and the leak is searched for; a simplex then polishes that
// optimum.
#pragma once

#include <string>

#include "fitting/FitEnd.h"

class Series;
class VarMeanRecord;

struct VarMeanParams {
  double i = 1.0;
  double N = 100.0;
  double leak = 0.0;
  double background = 0.0;
  double r = 0.0;
};

// σ²(mean) = i(1 + r²)d − d²/N + σ²b with d = mean − leak.
double VarMeanParabola(double mean, const VarMeanParams& p);

struct VarMeanFitOptions {
  bool fitI = true;
  bool fitN = true;
  bool fitLeak = false;
  bool fitBackground = false;
  bool backgroundFromCursors = true;  // then the background is not fitted
  bool fitR = false;
  int iterations = 1000;
  double step = 0.2;
};

// The record takes the series' variance-mean points in pA and pA² (c = pA
// per sample unit), its background, and has its means negated when they are
// negative on average. Needs the series' noise results.
void LoadVarMeanPoints(VarMeanRecord& record, const Series& series, int s, double c, double background);

// Why the parabola cannot be fitted from this single-channel current (pA)
// and number of channels, or empty: N <= 0 or i = 0 make it infinite
// (N = +inf is the straight line).
std::string VarMeanStartRefusal(double i, double N);

struct VarMeanFit {
  double value = 1e300;  // the best sum of squares; 1e300 when nothing was free
  FitEnd end = FitEnd::Converged;
  std::string refusal;  // VarMeanStartRefusal of the record's values
  // Said beside the result: N is unbounded (the points want 1/N <= 0); the
  // record holds the best straight line, N = +inf, or, where a fixed
  // parameter keeps the line out of reach, the best fit on the way to it.
  std::string note;
};

// Fits the record's i, N, leak, background and r (start values from the
// record) and leaves the fitted variances of the best point in the record.
// A record whose start values are refused is left as it was. Of two equally
// good leaks (the parabola crosses the background twice) the fit takes the
// one whose i has the sign of the start's.
VarMeanFit FitVarianceMean(VarMeanRecord& record, const VarMeanFitOptions& options);

// The line the page shows under its title: how the fit ended and its note,
// empty for a converged fit without one.
std::string VarMeanFitNote(const VarMeanFit& fit, int iterations);

// Σ (parabola − variance)² over the record's points, writing the parabola
// into its fitted variances.
double VarMeanObjective(VarMeanRecord& record);

// The clipboard text of "Export mean and variance data to clipboard",
// 8 significant digits, tab between columns, CR between lines and none at
// the end. mode 0: mean, variance [, SD]; mode 1: mean, fitted variance;
// subtract: the leak from the means, the background from the variances.
std::string VarMeanPointsText(const VarMeanRecord& record, int mode, bool withSD, bool subtract);
// Mode 2: time (ms), c·mean trace, c²·variance trace for the first n samples.
std::string VarMeanTracesText(const Series& series, int n, double c, const VarMeanRecord& record, bool subtract);
