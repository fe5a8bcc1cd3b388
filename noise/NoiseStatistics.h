// Statistics of the current fluctuations of N identical channels, for the
// fits of time slices of a record range: the likelihoods of the pf/ps,
// binomial and difference models, the histograms of current levels in units
// of the single-channel current, the cutting of a point range into slices of
// roughly constant mean current, and the plain statistics of a slice.
//
// Levels k count single-channel currents: k = round((u x - leak) / i), the
// nearest level, for a sample x, u the scale in pA per sample unit and i the
// single-channel current (negative for inward currents, so that inward
// levels count up). Rounding, not truncation: a level seen with noise lies
// as often above as below its value, and truncation would move half of
// its samples one level down.
#pragma once

#include <vector>

class Recording;

// Beyond this number of channels a model scores as impossible: the tables
// of the difference models hold 2N + 1 values and every evaluation walks N.
inline constexpr int kMaxNoiseChannels = 100000;
// A histogram wider than this many levels is refused (i far too small for
// the currents).
inline constexpr int kMaxHistogramLevels = 1 << 22;
// The score of parameters outside the model (N < 1, a probability outside
// (0, 1)), so that the simplex moves away from them.
inline constexpr double kImpossibleFit = 1e300;

// --- likelihoods (ln is the natural logarithm) ---

// ln P(k) of the pf/ps model: m of N channels available (binomial, ps),
// each of them open 0, 1 or 2 times (binomial of 2m trials, pf); terms
// below e^-50 are left out; -infinity when none remains (k > 2N, k < 0).
double LnProbPfPs(int N, int k, double pf, double ps);
// -sum counts[k - kmin] ln P(k) over the levels with counts.
double NegLogLikPfPs(int N, double pf, double ps, int kmin, int kmax, const int* counts);
// ln C(N, k) + k lnp + (N - k) lnq.
double LnBinomialProb(int N, int k, double lnp, double lnq);
double NegLogLikBinomial(int N, double p, int kmin, int kmax, const int* counts);

// The difference models: `table` receives ln P(j) of the level model for
// j = 0..N (binomial) or 0..2N (pf/ps), sized to fit; the probability of a
// difference k is then sum_j P(j) P(j - |k|).
double NegLogLikBinomialDifference(int N, double p, int kmin, int kmax, const int* counts,
                                   std::vector<double>& table);
double NegLogLikPfPsDifference(int N, double pf, double ps, int kmin, int kmax, const int* counts,
                               std::vector<double>& table);
// ln sum_{j=|k|..N} exp(T[j] + T[j - |k|]) over the filled table;
// -infinity when |k| > N.
double LnProbBinomialDifference(const std::vector<double>& table, int N, int k);
// The same over j = |k|..2N.
double LnProbPfPsDifference(const std::vector<double>& table, int N, int k);

// The start value of ps: the previous fit's ps when flag != 0 and both it
// and product / previous lie within 0.03..0.97, else sqrt(product).
double PfPsStartValue(double previous, double product, int flag);

// --- histograms of one slice ---

// Points start..end of records first..last; the scale is that of the
// series of record first.
struct SliceRange {
  int first = 0;
  int last = 0;
  int start = 0;
  int end = 0;
  int Records() const { return last - first + 1; }
  int Points() const { return end - start + 1; }
};

struct LevelCounts {
  int kmin = 0;
  int kmax = 0;
  // Mean and variance in units of i.
  double mean = 0.0;
  double variance = 0.0;
  // counts[k - kmin], k = kmin..kmax.
  std::vector<int> counts;
};

// Levels of every sample (negative levels count as 0): kmin = smallest
// level (at least 0), kmax = largest (at least 0); mean and variance of
// the current in units of i. False (nothing counted) for a range outside
// the records, i = 0, or more than kMaxHistogramLevels levels.
bool LevelHistogram(const Recording& rec, int channel, double i, const SliceRange& range, double leak,
                    LevelCounts& out);
// Absolute level differences round(|h_r - h_{r-1}|) of consecutive records
// at each point (kmin = 0); mean over all samples, variance = sum d^2 /
// (2 (R - 1) P). Needs at least two records.
bool DifferenceHistogram(const Recording& rec, int channel, double i, const SliceRange& range, double leak,
                         LevelCounts& out);

// --- slices ---

// Cuts i1..i2 at the points where the mean of records first..last (sample
// units) has moved by more than (max - min) / nSlices since the last
// boundary: the boundaries b0 = i1 < ... , last boundary i2 (a boundary
// found at i2 itself gives a last slice of one point). Slice s covers
// b_s..b_{s+1}. Empty for a range outside the records or nSlices < 1.
std::vector<int> FindSlices(const Recording& rec, int channel, int nSlices, int i1, int i2, int first, int last);

struct SliceStatistics {
  double time = 0.0;      // ms, the mean point index in time
  double mean = 0.0;      // pA
  double variance = 0.0;  // pA^2
};
// Mean and variance of u x - leak over the slice's samples.
SliceStatistics SliceMeanVariance(const Recording& rec, int channel, const SliceRange& range, double leak);
// The variance from the differences of consecutive records:
// sum (y_r - y_{r-1})^2 / (2 (R - 1) P).
SliceStatistics SliceMeanVarianceFromDifferences(const Recording& rec, int channel, const SliceRange& range,
                                                 double leak);

// Whether the range names records and points that all exist.
bool ValidSliceRange(const Recording& rec, int channel, const SliceRange& range);
