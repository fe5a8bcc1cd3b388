// Non-stationary noise analysis of equally long records of one series: the
// mean trace across the chosen records and the variance trace from the
// differences of consecutive chosen records, both per sample point, and
// their reduction to variance-mean points (segments of the mean current).
//
// Results live in the series, in sample units (squared for variances):
// noiseParams = {first record, last record, point count n, records used},
// noiseValue = baseline variance (mean of the variance trace between the red
// cursors), noiseArrays = {mean, variance, segment mean, segment variance,
// segment variance SD}, secondNoiseCount = number of variance-mean points.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

class Recording;
class Series;

// Indices into Series::noiseParams and Series::noiseArrays.
namespace noise_field {
inline constexpr int kFirstRecord = 0;
inline constexpr int kLastRecord = 1;
inline constexpr int kPointCount = 2;
inline constexpr int kRecordsUsed = 3;
inline constexpr int kMean = 0;
inline constexpr int kVariance = 1;
inline constexpr int kSegmentMean = 2;
inline constexpr int kSegmentVariance = 3;
inline constexpr int kSegmentSD = 4;
}  // namespace noise_field

// Whether entries first..last all have the current-channel point count of
// entry `last`; a range with first >= last passes.
bool EqualLengths(const Recording& rec, int channel, int first, int last);

// Mean and difference variance over all records first..last (stored
// samples), n points each: the reference the interactive selection tests
// records against.
void ReferenceStatistics(const Recording& rec, int channel, int first, int last, int n, std::vector<double>& mean,
                         std::vector<double>& variance);

// Gives series s noise arrays of n points (arrays of another length are
// made anew, so that nothing is written past them), the range, and a
// baseline variance of 0.
void PrepareNoiseArrays(Recording& rec, int s, int n, int first, int last);

int CountTaken(const std::vector<std::int32_t>& flags, int first, int last);

struct NoiseTraceOptions {
  int channel = 0;
  bool leakSubtract = true;        // the live "Leak Subtract"
  bool useLeakForVariance = false;  // "Use leak subtraction for the calculation of the variance"
  bool subtractBaseline = true;    // "If not: subtract baseline"
  int baselineFrom = 0;            // sample indices of the red cursors
  int baselineTo = 0;
};

// Mean and variance traces of the flagged records first..last into series
// s (arrays prepared); records used = number of flagged records, which must
// be at least 2.
void ComputeNoiseTraces(Recording& rec, int s, int first, int last, const std::vector<std::int32_t>& flags,
                        const NoiseTraceOptions& options);

// The variance-mean points of series s: cursor sample indices c[0..4]
// (red 0 and 1 give the baseline variance, green 2 and 3 the stretch that
// is segmented). Returns the number of points.
int ComputeVarianceMeanPoints(Recording& rec, int s, const std::array<int, 5>& c, int nseg, bool flexible);

// Points i1..i2 of mean and variance grouped by their mean value: classes
// of width `step` from min (fixed), or consecutive runs whose running mean
// stays within `step` of the next point (flexible). Per group: mean of the
// means, mean of the variances, and the SD of the variances (a one-point
// group gives its variance / 3). Returns the number of groups written.
int BinVarianceMean(double min, double max, const double* mean, const double* variance, int i1, int i2, double step,
                    bool flexible, int nseg, double* segmentMean, double* segmentVariance, double* segmentSD);
// Fixed classes: with nseg > 0 the step is (max - min) / nseg. Equal min and
// max make one class.
int BinVarianceMeanFixed(double min, double max, const double* mean, const double* variance, int i1, int i2,
                         double step, int nseg, double* segmentMean, double* segmentVariance, double* segmentSD);
