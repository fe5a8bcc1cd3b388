// The amplitude histogram of a series: how often each current (or, from an
// idealised trace, each jump between levels) occurs among the samples of a
// range of entries; the histogram-shaped copy of one trace; the text file
// of a histogram with its Gaussians; the level shifts that the Gaussians
// drive.
//
// The histogram lives in the series' AmpHistoRecord, whose fields serve as:
// value1, value2 the amplitude range (pA; for a trace taken as histogram the
// time range in s); value3 the components whose handles the page shows;
// firstRecord, lastRecord the entries; maximum the largest count; binValues
// the lower bin edges and binCounts the counts; fitParameters the Gaussian
// components (mean, sigma, W, W being the peak height in counts); fitValues
// 0..5 the beta parameters; fitFlag1 "fitted"; threshold the sample
// interval (s); fitValue the scale (A per sample unit); fitFlag2 the log
// fit; betaMode "holds a simulated curve" and thirdBins that curve.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/recording/AmpHistoRecord.h"

class Recording;

// Gaussian components a record has room for, and the most a fit handles.
inline constexpr int kRecordComponents = 33;
inline constexpr int kMaxGaussians = 12;

// First and last sample index (both included) that an entry contributes;
// the caller converts the green cursors. Indices past the entry are skipped.
using EntrySpan = std::function<void(int entry, int& from, int& to)>;

struct AmpHistoOptions {
  int channel = 0;
  double binWidth = 0.005;  // pA, sign ignored
  bool jumps = false;       // jumps of the idealised traces instead of samples
  bool absoluteJumps = false;
  // The shown range asked for (pA); otherwise the data's range.
  bool useRange = false;
  double rangeMin = 0.0;
  double rangeMax = 0.0;
  EntrySpan span;  // null: every sample
};

enum class AmpHistoOutcome {
  kBuilt,
  kNothing,      // no value in the range (or first after last): no message
  kTooFewBins,   // fewer than 2 bins: "Nata=1"
  kTooManyBins,  // a bin width too small for the range
  kNoneCounted,  // bins, but no value fell into any of them
};

struct AmpHistoConstruction {
  AmpHistoOutcome outcome = AmpHistoOutcome::kNothing;
  // The range the page shows next, once the data range was known.
  bool rangeKnown = false;
  double shownMin = 0.0;
  double shownMax = 0.0;
};

// Builds the histogram of entries first..last of `series` into the record
// (its header first; the counts only when there are at least 2 bins).
AmpHistoConstruction ConstructAmpHistogram(const Recording& rec, int series, int first, int last,
                                           const AmpHistoOptions& options, AmpHistoRecord& record);

// Samples from..to of one entry as a histogram: bin i counts sample
// from + i above the smallest of them, at x = i * sample interval.
AmpHistoConstruction TraceAsAmpHistogram(const Recording& rec, int series, int entry, int from, int to,
                                         const AmpHistoOptions& options, AmpHistoRecord& record);

// 100 W sigma / sum of W sigma over the n components.
double ComponentArea(const AmpHistoRecord& record, int n, int k);

// Where the Gaussians are fitted and drawn: the centres of the bins, the
// stored positions (their lower edges) plus half the positions' spacing.
std::vector<double> BinCentres(const AmpHistoRecord& record);
// The bin coordinate of an amplitude: 0 at the centre of bin 0, one per
// bin; and back.
double AmplitudeToBin(const AmpHistoRecord& record, double amplitude);
double BinToAmplitude(const AmpHistoRecord& record, double bin);

// Why fitted component k is no level of its own, or empty
// when it is one: it holds less than one sample ("no weight"), its mean
// lies outside the bins that hold counts, or it sits within half a bin of
// an earlier component's mean.
std::string GaussComponentNote(const AmpHistoRecord& record, int k);
// The notes of all n components, one line each ("component k: ..."), or
// empty when every component is a level.
std::string GaussComponentNotes(const AmpHistoRecord& record, int n);

// The ".his" file: per bin its position, count and the sum of the
// components there, lines 4k..4k+3 adding mean, sigma, W and area of
// component k; 5 significant digits and two blanks per number, CR LF.
std::string AmpHistoExportText(const AmpHistoRecord& record);

// Adds trunc(-mean * 1e-12 / scale) to every sample of the entry's channel
// (the level moves to zero). False, changing nothing, when a sample would
// leave the 32-bit range.
bool SubtractLevelFromEntry(Recording& rec, int entry, int channel, double meanPA, double scale);
// Every sample becomes trunc(sample - mean * 1e-12 / scale). False, changing
// nothing, when a result would leave the 32-bit range.
bool SubtractBaselineFromEntry(Recording& rec, int entry, int channel, double meanPA, double scale);
// Index of the component of smallest |mean| (the first of equals); -1 for none.
int BaselineComponent(const AmpHistoRecord& record, int n);
