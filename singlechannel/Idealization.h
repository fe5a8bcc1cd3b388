// Idealisation: each sample of a single-channel trace replaced by one of a
// few current levels, stored as the entry's fit curve (sample units of the
// entry's channel). The levels come from the Gaussian components of the
// series' amplitude histogram (means in pA, ascending), a component's level
// being trunc(mean * 1e-12 / scale); rough idealisation needs no histogram
// and stores dwell means.
#pragma once

#include <array>
#include <cstdint>

class Recording;

// The level (sample units) of a component mean in pA.
std::int32_t LevelOfMean(double meanPA, double scale);

// Half-way rule: the first component whose threshold (mean_i + mean_i+1)/2
// lies above the sample, else the last; a sample on a threshold goes up.
int NearestLevelHalfway(int sample, const double* components, int n, double scale, int& index);
// Normalised-distance rule: the smallest ((v - mean) / sigma)^2 with v in
// pA; the lower index wins a tie.
int NearestLevelNormalised(int sample, const double* components, int n, double scale, int& index);
// The level of samples[start] by rule (0 half-way, 1 normalised), the
// number of samples from start on that get the same level (at least 1, and
// stopping before `limit` when start < limit) and its component index.
int LevelRun(const std::int32_t* samples, int start, int limit, const double* components, int n, double scale,
             int rule, int& runLength, int& index);
void FillInts(int value, int first, int count, std::int32_t* array);

// The levels a histogram fit found.
struct Levels {
  const double* components = nullptr;  // (mean, sigma, W) per component
  int count = 0;
  double scale = 1.0;  // A per sample unit
  int rule = 0;
};

// Threshold idealisation keeps its dwell across the entries of one command.
struct DwellState {
  int length = 0;  // samples of the current dwell; 0 before the first sample
  int level = 0;
};

// Threshold idealisation of samples[0..count-1]: a change of level is taken
// only after the current dwell has minPoints samples and, for minPoints
// >= 2, when the next minPoints - 1 samples of the span agree with it.
void IdealizeSpan(const std::int32_t* samples, int count, const Levels& levels, int minPoints, DwellState& state,
                  std::int32_t* out);
// Burst idealisation: a run shorter than its level's minimum time (in
// samples; minTimes per component index) is absorbed, with the runs after
// it, into the first following run that makes the stretch long enough.
void BurstIdealizeSpan(const std::int32_t* samples, int count, const Levels& levels,
                       const std::array<int, 20>& minTimes, std::int32_t* out);
// Rough idealisation: a dwell ends where a sample departs from the dwell's
// first sample by more than threshold (sample units) and becomes its mean.
void RoughIdealizeSpan(const std::int32_t* samples, int count, double threshold, std::int32_t* out);

// The entry range of an idealisation: 1-based from and to of the dialog (or
// the whole series), kept inside the series; "from" after "to" (or beyond
// the series) gives one entry. Entries are 0-based.
struct IdealizeRange {
  int series = 0;
  int first = 0;
  int last = -1;
};
IdealizeRange ClampIdealizeRange(const Recording& rec, int series, int from, int to, bool wholeSeries);

enum class IdealizeMethod { kThreshold, kBurst, kRough };

struct IdealizeOptions {
  IdealizeMethod method = IdealizeMethod::kThreshold;
  int channel = 0;
  Levels levels;
  int minPoints = 1;
  std::array<int, 20> minTimes{};
  double jumpPA = 0.5;  // rough idealisation
  // With green, samples greenFrom..greenTo (both included) of every entry.
  bool green = false;
  int greenFrom = 0;
  int greenTo = 0;
};

// Clears the fit curves of the range, then gives every entry with a
// non-empty span a curve of that span. Returns the number of curves made.
int IdealizeEntries(Recording& rec, const IdealizeRange& range, const IdealizeOptions& options);
