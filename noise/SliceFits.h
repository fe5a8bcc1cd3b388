// Maximum-likelihood fits of the level statistics of time slices with
// models of N identical channels, and the course of the four commands that
// use them: the search for the number of channels over all slices, the
// final pass with its results, and the results file.
//
// A slice fit builds the histogram of levels (or of level differences
// between consecutive records) of points start..end of the records, fits
// the model's probabilities (and N, unless the same N holds for all slices)
// with the simplex, shows its progress and the observed and fitted
// histograms, and returns the best negative log-likelihood per point.
#pragma once

#include <string>
#include <vector>

#include "fitting/FitEnd.h"
#include "noise/NoiseStatistics.h"
#include "platform/Canvas.h"

class Recording;

enum class NoiseStatsModel { PfPs, PBinom, BinomDifferences, PfPsDiff };

// The fit parameters the trace pane keeps from one command to the next.
struct NoiseStatsParams {
  int channels = 100;
  double current = -0.12;  // single-channel current, pA
  double leak = 0.0;       // pA
  int innerIterations = 20;
  int searchIterations = 0;
  double stepSize = 0.4;
  bool sameN = false;
  // The fitted probabilities; ps is also the start of the next slice's fit.
  double pf = 0.0;
  double ps = 0.0;
  double p = 0.0;
};

// What the fits show while they run.
class SliceFitDisplay {
 public:
  virtual ~SliceFitDisplay() = default;
  virtual void Text(int x, int y, const std::string& text) = 0;
  virtual void ClearPane() = 0;
  // counts[k - kmin], k = kmin..kmax; newScales fits the picture to these
  // counts, otherwise the last scales are kept; panePen: the pane's own pen
  // instead of the plain one.
  virtual void PlotHistogram(int kmin, int kmax, const int* counts, bool newScales, bool panePen) = 0;
};

// What the commands need beyond the display: the STOP button, the keys and
// the number boxes.
class NoiseStatsIo : public SliceFitDisplay {
 public:
  virtual bool StopPressed() = 0;
  // The key poll, always and as the keyboard switch of the settings allows.
  virtual int PollKey() = 0;
  virtual int PollKeys() = 0;
  virtual void ShowNumber(double value, const std::string& caption) = 0;
  // A fit that did not converge says so beside its numbers.
  virtual void ShowWarning(const std::string& text, const std::string& caption) = 0;
};

struct SliceFitCall {
  int slice = 0;      // also steers the start value of ps (0: from the mean alone)
  int iteration = 0;  // shown only
  // pf/ps only: the binomial with the slice's mean and variance is drawn
  // for comparison.
  bool final = false;
  // Receives a line "k observed fitted" per level and an empty line.
  std::string* file = nullptr;
  // Receives how the simplex ended: converged, or at the inner iterations.
  FitEnd* end = nullptr;
};

// One slice of records `range` on `channel`; `params` give N, i, leak, the
// inner iterations and the start values and receive the fitted values.
double FitSlice(NoiseStatsModel model, const Recording& rec, int channel, const SliceRange& range,
                NoiseStatsParams& params, const SliceFitCall& call, SliceFitDisplay& display);
double FitSlicePfPs(const Recording& rec, int channel, const SliceRange& range, NoiseStatsParams& params,
                    const SliceFitCall& call, SliceFitDisplay& display);
double FitSlicePBinom(const Recording& rec, int channel, const SliceRange& range, NoiseStatsParams& params,
                      const SliceFitCall& call, SliceFitDisplay& display);
double FitSliceBinomDifferences(const Recording& rec, int channel, const SliceRange& range,
                                NoiseStatsParams& params, const SliceFitCall& call, SliceFitDisplay& display);
double FitSlicePfPsDiff(const Recording& rec, int channel, const SliceRange& range, NoiseStatsParams& params,
                        const SliceFitCall& call, SliceFitDisplay& display);

// The histogram picture: pixel x = trunc(k ax + bx), y = trunc(count ay + by).
struct HistogramMapping {
  double ax = 1.0;
  double bx = 0.0;
  double ay = -1.0;
  double by = 0.0;
};
// The polyline of counts[k - kmin] in a width x height picture; with
// newScales the mapping is set so that kmin..kmax spans the width and the
// counts run from 5 pixels above the bottom (0) to y = 40 (the largest).
// One level, or no count above 0, still gives a finite mapping.
std::vector<platform::Point> HistogramPoints(HistogramMapping& mapping, int width, int height, int kmin, int kmax,
                                             const int* counts, bool newScales);

// --- the commands ---

struct NoiseStatsRun {
  NoiseStatsModel model = NoiseStatsModel::PfPs;
  const Recording* rec = nullptr;
  int channel = 0;
  int first = 0;
  int last = 0;
  // Slice boundaries b0..bS; slice s covers b_s..b_{s+1}.
  std::vector<int> boundaries;
  int Slices() const { return boundaries.empty() ? 0 : static_cast<int>(boundaries.size()) - 1; }
  SliceRange Slice(int s) const;
};

// Empty when every slice's histogram can be built; else why not (the
// levels of a slice spread over too many single-channel currents).
std::string CheckSlicesFit(const NoiseStatsRun& run, const NoiseStatsParams& params);

// The simplex over N: up to "no of iter for N fit" passes over all slices
// with the same N for all slices (fewer when it has converged), else one
// pass in which every slice fits its own N. Leaves the best N in params
// (the pf/ps and PBinom fits only with the same N for all slices) and shows
// it with the same N ("NC"), with a warning when the search did not
// converge. STOP ends the search with the best complete pass: a pass it
// cut short is not compared.
void SearchNumberOfChannels(const NoiseStatsRun& run, NoiseStatsParams& params, NoiseStatsIo& io);

struct FinalPassResult {
  // Per fitted slice: the probabilities, N, time (ms), mean (pA, positive
  // for inward currents) and variance (pA^2).
  std::vector<std::vector<double>> rows;
  // Sum of the per-slice values.
  double sum = 0.0;
};
// One fit per slice with the fitted values shown after each (and a warning
// when the slice's fit did not converge); ends early at b (pf/ps: the plain
// key poll; PBinom: the keys or STOP; the difference fits: STOP). `file` (may be null) receives the histogram lines of the
// fits that write them.
FinalPassResult RunFinalPass(const NoiseStatsRun& run, NoiseStatsParams& params, NoiseStatsIo& io,
                             std::string* file);

// Line 1 of the results file: N and the single-channel current.
std::string ResultsFileHead(NoiseStatsModel model, const NoiseStatsParams& params);
// After the histogram lines: an empty line, the column names and the rows.
std::string ResultsFileTable(NoiseStatsModel model, bool sameN, const std::vector<std::vector<double>>& rows);
