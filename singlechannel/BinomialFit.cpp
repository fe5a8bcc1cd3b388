/*
 * Compares the percentages of time spent with k open channels with three binomial models and fits
 * the model parameters by least squares. The fit first brings the free parameters inside the
 * constraints, then runs simplex descents from several starting values of N, each on its own copy
 * of the record, and keeps the lowest result. During a descent the trial point is written straight
 * into the record through pointers, and a broken constraint appears as a huge objective value
 * rather than as an error. The points come either from text or from the areas of a histogram's
 * Gaussian components.
 */
#include "singlechannel/BinomialFit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/numerics/SpecialFunctions.h"
#include "core/recording/AmpHistoRecord.h"
#include "core/recording/BinomialRecord.h"
#include "core/util/NumberText.h"
#include "core/util/TextLines.h"
#include "fitting/ConvergingSimplex.h"
#include "singlechannel/AmpHistogram.h"

namespace {

// Replaces the sum of squares for a point outside the constraints. It is finite but far above the
// sum that ordinary percentages give, so such a point loses the comparison with a valid one.
constexpr double kInvalid = 1e300;
constexpr const char* kOneLevelALine =
    "Each line holds one level: its number of open channels (0, 1, 2, ...) and its percentage, then the fit's "
    "percentage if any.";

// Multiplies |exponent| times, so exponent 0 gives 1 even for base 0; a negative exponent inverts
// the product.
double IntegerPower(double base, int exponent) {
  double result = 1.0;
  for (int i = 0; i < std::abs(exponent); ++i) result *= base;
  return exponent < 0 ? 1.0 / result : result;
}

// Returns 0 when there are no points, which leaves N bounded only by zero.
int LargestX(const BinomialRecord& record) {
  int m = 0;
  for (std::int32_t x : record.x) m = std::max(m, std::abs(x));
  return m;
}

// The free parameters of the record's model, in their fixed order.
std::vector<double*> FreeParameters(BinomialRecord& record) {
  // The pointers refer to this very record, so a copy needs its own list. Their order defines
  // which simplex coordinate belongs to which parameter.
  std::vector<double*> free;
  if (record.fitN) free.push_back(&record.nChannels);
  if (record.fitP) free.push_back(&record.p);
  if (record.fitP2 && (record.model == 1 || record.model == 2)) free.push_back(&record.p2);
  if (record.fitN2 && record.model == 1) free.push_back(&record.nChannels2);
  return free;
}

// One parsed line, kept apart from the record until the whole text has been accepted.
struct Point {
  int x = 0;
  double data = 0.0;
  double fit = 0.0;
};

// The blank-separated fields of a line.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlankChar(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !IsBlankChar(line[i])) ++i;
    // Trailing blanks leave i equal to start, which must not add an empty field.
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// One level a line: its number of open channels (a whole number from 0 on)
// and its percentage, and optionally the model's percentage of the last
// fit, which the next fit replaces.
bool ParseLine(const std::vector<std::string>& fields, Point& point) {
  if (fields.size() < 2 || fields.size() > 3) return false;
  long long x = 0;
  // The upper limit also keeps the cast to int below within range.
  if (!ParseFieldInt(fields[0], x) || x < 0 || x > 1000000) return false;
  point.x = static_cast<int>(x);
  if (!ParseFieldNumber(fields[1], point.data)) return false;
  point.fit = 0.0;
  return fields.size() < 3 || ParseFieldNumber(fields[2], point.fit);
}

}  // namespace

double BinomialProbability(double n, double k, double p) {
  if (k > n || n <= 0 || k < 0) return 0.0;
  // The coefficient is formed as a logarithm so that large factorials do not overflow. For n = 4,
  // k = 2, p = 0.5 the product is 6 * 0.25 * 0.25 = 0.375.
  return std::exp(LogBinomialCoefficient(n, k)) * std::pow(p, k) * std::pow(1.0 - p, n - k);
}

double IndependentModel(const BinomialRecord& record, int k) {
  return 100.0 * BinomialProbability(record.nChannels, k, record.p);
}

double TwoPopenModel(const BinomialRecord& record, int k) {
  // N counts both kinds of channel: N = 5 with 2 channels of p2 leaves 3 of p.
  const double n1 = record.nChannels - record.nChannels2;
  if (n1 < 0 || record.nChannels2 < 0) return 0.0;
  double sum = 0.0;
  // Sums over the ways to split k between the two groups; k = 2 gives 0 + 2, 1 + 1 and 2 + 0, i
  // being the share of the channels with p.
  for (int i = 0; i <= k; ++i)
    sum += BinomialProbability(record.nChannels2, k - i, record.p2) * BinomialProbability(n1, i, record.p);
  return 100.0 * sum;
}

double SlowFastModel(const BinomialRecord& record, int k) {
  const double pFast = record.p;
  const double pSlow = record.p2;
  const double N = record.nChannels;
  // Clamped before the cast, since converting a double beyond the int range is undefined. The sum
  // runs over whole channels, so N = 3.7 gives J = 3, while the binomial terms keep the real N.
  const int J = static_cast<int>(std::trunc(std::clamp(N, -1e6, 1e6)));
  // The term for no open slow gate contributes to k = 0 only. It is added here because
  // BinomialProbability returns 0 for n = 0 and would lose it in the loop.
  double sum = k == 0 ? IntegerPower(1.0 - pSlow, J) : 0.0;
  for (int j = 1; j <= J; ++j) {
    // j open slow gates expose 2j fast ones, so k = 3 needs at least j = 2.
    if (2 * j < k) continue;
    sum += BinomialProbability(N, j, pSlow) * BinomialProbability(2.0 * j, k, pFast);
  }
  return 100.0 * sum;
}

double ModelValue(const BinomialRecord& record, int k) {
  switch (record.model) {
    case 0: return IndependentModel(record, k);
    case 1: return TwoPopenModel(record, k);
    case 2: return SlowFastModel(record, k);
    default: return 0.0;
  }
}

// Tests in a fixed order and reports the first failure only. The comparisons are written so that a
// NaN parameter counts as broken.
std::string BinomialConstraintBroken(const BinomialRecord& record) {
  const auto text = [](double v) { return SignificantText(v, 5); };
  const auto probability = [&text](const char* name, double v) {
    return v >= 0 && v <= 1 ? std::string() : std::string(name) + " (" + text(v) + ") is outside 0..1";
  };
  const int largest = LargestX(record);
  if (record.model == 2) {
    // Two fast gates per channel: N = 1.5 is enough for 3 open ones.
    if (!(2.0 * record.nChannels >= largest))
      return "2 N (" + text(2.0 * record.nChannels) + ") is below the largest number of open channels in the data (" +
             std::to_string(largest) + ")";
  } else if (!(record.nChannels >= largest)) {
    return "N (" + text(record.nChannels) + ") is below the largest number of open channels in the data (" +
           std::to_string(largest) + ")";
  }
  if (record.model == 1 && !(record.nChannels >= record.nChannels2))
    return "the channels with p2 (" + text(record.nChannels2) + ") are more than N (" + text(record.nChannels) + ")";
  std::string broken = probability(record.model == 0 ? "p" : record.model == 1 ? "p1" : "pfast", record.p);
  if (broken.empty() && (record.model == 1 || record.model == 2))
    broken = probability(record.model == 1 ? "p2" : "pslow", record.p2);
  return broken;
}

double BinomialObjective(BinomialRecord& record) {
  const std::size_t n = std::min(record.x.size(), std::min(record.data.size(), record.fit.size()));
  // Filled before the constraints are tested, so the record holds the percentages of the current
  // parameters even when the result is invalid.
  for (std::size_t i = 0; i < n; ++i) record.fit[i] = ModelValue(record, record.x[i]);
  if (!BinomialConstraintBroken(record).empty()) {
    record.sumOfSquares = kInvalid;
    return kInvalid;
  }
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) sum += (record.fit[i] - record.data[i]) * (record.fit[i] - record.data[i]);
  record.sumOfSquares = sum;
  return sum;
}

namespace {

// The simplex has converged when the values of its vertices agree to this
// fraction and the parameters to this one.
constexpr double kValueTolerance = 1e-13;
constexpr double kParameterTolerance = 1e-9;
// Integers of N tried from the smallest that holds the data up.
constexpr int kIntegerStarts = 4;

// The smallest N that holds the data: the largest number of open channels
// (half of it for the slow-fast gate, whose channels have two fast gates
// each), and in model 1 no fewer than the channels with p2.
double SmallestN(const BinomialRecord& record) {
  const int largest = LargestX(record);
  double n = record.model == 2 ? largest / 2.0 : largest;
  // An N2 that is free sets no lower bound, because BringInside can reduce it to N afterwards.
  if (record.model == 1 && !record.fitN2) n = std::max(n, record.nChannels2);
  return n;
}

// Brings the free parameters of a start inside the constraints.
void BringInside(BinomialRecord& record) {
  const bool twoProbabilities = record.model == 1 || record.model == 2;
  // A start that is not finite becomes 0.5, others move to the nearer end of 0..1. Fixed
  // parameters stay untouched here, which lets FitBinomial refuse them.
  if (record.fitP) record.p = std::isfinite(record.p) ? std::clamp(record.p, 0.0, 1.0) : 0.5;
  if (record.fitP2 && twoProbabilities) record.p2 = std::isfinite(record.p2) ? std::clamp(record.p2, 0.0, 1.0) : 0.5;
  if (record.fitN && !(record.nChannels >= SmallestN(record))) record.nChannels = SmallestN(record);
  // Must follow the correction of N, which is the upper bound for N2.
  if (record.fitN2 && record.model == 1 && !(record.nChannels2 >= 0 && record.nChannels2 <= record.nChannels))
    record.nChannels2 = std::clamp(std::isfinite(record.nChannels2) ? record.nChannels2 : 0.0, 0.0, record.nChannels);
}

// One simplex descent from the record's free parameters; the record ends at
// the best point.
FitEnd Descend(BinomialRecord& record, int maxIterations, double step) {
  const std::vector<double*> free = FreeParameters(record);
  const int n = static_cast<int>(free.size());
  std::array<double, Simplex::kMaxParameters> x{};
  for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = *free[static_cast<std::size_t>(i)];
  ConvergingSimplex run(kValueTolerance, kParameterTolerance);
  // Nothing has been written back yet, so the record keeps its start when the simplex cannot
  // begin.
  if (!run.Start(step, x.data(), n)) return FitEnd::Unevaluable;
  FitEnd end = FitEnd::IterationLimit;
  // At least one evaluation takes place, even with a limit of 0.
  for (int round = 0; round < std::max(maxIterations, 1); ++round) {
    for (int i = 0; i < n; ++i) *free[static_cast<std::size_t>(i)] = x[static_cast<std::size_t>(i)];
    // Step takes the value found at x and leaves the next point to try in x.
    if (run.Step(x.data(), BinomialObjective(record))) {
      end = run.End();
      break;
    }
  }
  // After the loop x holds a trial point, not necessarily the best one. The record's percentages
  // still belong to the last trial, so the caller has to evaluate again.
  run.CopyBest(x.data());
  for (int i = 0; i < n; ++i) *free[static_cast<std::size_t>(i)] = x[static_cast<std::size_t>(i)];
  return end;
}

}  // namespace

BinomialFitOutcome FitBinomial(BinomialRecord& record, int maxIterations, double step) {
  BinomialFitOutcome outcome;
  const bool anyFree = !FreeParameters(record).empty();
  BringInside(record);
  // The free parameters were just brought inside, so what still fails rests on a fixed one, such
  // as N held at 2 with 4 open channels in the data. The objective is evaluated all the same to
  // update the percentages and the sum.
  if (const std::string broken = BinomialConstraintBroken(record); !broken.empty()) {
    BinomialObjective(record);
    outcome.refusal = "The fixed parameters break a constraint: " + broken + ". Change it or let it be fitted.";
    return outcome;
  }
  if (!anyFree) {
    BinomialObjective(record);
    return outcome;
  }
  // The descents: from the start, and with N free from the integers from
  // the smallest N that holds the data up (the others as started).
  std::vector<double> starts{record.nChannels};
  if (record.fitN) {
    // At least 1, because the independent model gives 0 for each k when N is 0. With 4 open
    // channels at most and a start of 4.5 the descents begin at 4.5, 4, 5, 6 and 7; a start of 5
    // is not repeated.
    const double smallest = std::max(std::ceil(SmallestN(record)), 1.0);
    for (int k = 0; k < kIntegerStarts; ++k)
      if (smallest + k != record.nChannels) starts.push_back(smallest + k);
  }
  // Each descent begins from this copy, so the result of one does not influence the next.
  const BinomialRecord start = record;
  double bestValue = 0.0;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    BinomialRecord trial = start;
    trial.nChannels = starts[i];
    // Needed again because N has changed: a free N2 of 5 must drop to 4 when this start has N = 4.
    BringInside(trial);
    const FitEnd end = Descend(trial, maxIterations, step);
    const double value = BinomialObjective(trial);
    // The first descent is taken whatever its value, so the record gets a result in any case; on a
    // tie the earlier descent stays. The reported end is that of the descent kept.
    if (i == 0 || value < bestValue) {
      bestValue = value;
      record = std::move(trial);
      outcome.end = end;
    }
  }
  BinomialObjective(record);
  return outcome;
}

// Writes the line format that ReadBinomialData accepts, with 8 significant digits, so reading it
// back can round the values.
std::string BinomialDataText(const BinomialRecord& record) {
  std::string text;
  const std::size_t n = std::min(record.x.size(), std::min(record.data.size(), record.fit.size()));
  for (std::size_t i = 0; i < n; ++i) {
    text += std::to_string(record.x[i]) + "   " + SignificantText(record.data[i], 8) + "   " +
            SignificantText(record.fit[i], 8) + "\r\n";
  }
  return text;
}

// The record is changed only after each line has been parsed and duplicates ruled out; a failure
// leaves it as it was. Blank lines are counted in the line number of a message.
std::string ReadBinomialData(const std::string& text, BinomialRecord& record) {
  std::vector<Point> points;
  std::string line;
  std::size_t position = 0;
  for (int number = 1; position < text.size(); ++number) {
    NextLine(text, line, position);  // false for an empty line, which is skipped
    const std::vector<std::string> fields = Fields(line);
    if (fields.empty()) continue;
    Point point;
    if (!ParseLine(fields, point))
      return "Line " + std::to_string(number) + " cannot be read: \"" + Trim(line) + "\". " + kOneLevelALine;
    points.push_back(point);
  }
  if (points.empty()) return "empty";
  for (std::size_t i = 0; i < points.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j)
      if (points[j].x == points[i].x) return "Two identical x-values found: " + std::to_string(points[i].x);
  }
  // AllocData is given no size, so the count has to be set first.
  record.count = static_cast<std::int32_t>(points.size());
  record.AllocData();
  record.valid = 1;
  for (std::size_t i = 0; i < points.size(); ++i) {
    record.x[i] = points[i].x;
    record.data[i] = points[i].data;
    record.fit[i] = points[i].fit;
  }
  return {};
}

bool CopyBinomialDataFromHistogram(const AmpHistoRecord& histogram, BinomialRecord& record) {
  const int n = std::min<int>(histogram.componentCount, kRecordComponents);
  if (!histogram.valid || n < 1) return false;
  auto mean = [&](int k) { return histogram.fitParameters[static_cast<std::size_t>(3 * k)]; };
  std::vector<int> order(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) order[static_cast<std::size_t>(k)] = k;
  // Sorts component indices and not the parameters, so the histogram stays unchanged; equal means
  // keep their stored order.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return mean(a) < mean(b); });
  if (n >= 2 && std::fabs(mean(0)) > std::fabs(mean(1))) std::reverse(order.begin(), order.end());
  record.count = n;
  record.AllocData();
  record.valid = 1;
  for (int i = 0; i < n; ++i) {
    // Components without area (all W sigma 0) give 0 rather than 0 / 0.
    const double area = ComponentArea(histogram, n, order[static_cast<std::size_t>(i)]);
    record.x[static_cast<std::size_t>(i)] = i;
    record.data[static_cast<std::size_t>(i)] = std::isfinite(area) ? area : 0.0;
    record.fit[static_cast<std::size_t>(i)] = 0.0;
  }
  return true;
}
