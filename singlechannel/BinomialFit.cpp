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
#include "fitting/Simplex.h"
#include "singlechannel/AmpHistogram.h"

namespace {

constexpr double kInvalid = 1e300;

double IntegerPower(double base, int exponent) {
  double result = 1.0;
  for (int i = 0; i < std::abs(exponent); ++i) result *= base;
  return exponent < 0 ? 1.0 / result : result;
}

int LargestX(const BinomialRecord& record) {
  int m = 0;
  for (std::int32_t x : record.x) m = std::max(m, std::abs(x));
  return m;
}

// The free parameters of the record's model, in their fixed order.
std::vector<double*> FreeParameters(BinomialRecord& record) {
  std::vector<double*> free;
  if (record.fitN) free.push_back(&record.nChannels);
  if (record.fitP) free.push_back(&record.p);
  if (record.fitP2 && (record.model == 1 || record.model == 2)) free.push_back(&record.p2);
  if (record.fitN2 && record.model == 1) free.push_back(&record.nChannels2);
  return free;
}

// Splits at the first blank; both parts trimmed. False when there is none.
bool SplitAtBlank(const std::string& text, std::string& head, std::string& rest) {
  const auto blank = std::find_if(text.begin(), text.end(), IsBlankChar);
  if (blank == text.end()) return false;
  head = Trim(std::string(text.begin(), blank));
  rest = Trim(std::string(blank, text.end()));
  return true;
}

struct Point {
  int x = 0;
  double data = 0.0;
  double fit = 0.0;
};

bool ParseLine(const std::string& line, Point& point) {
  std::string first, rest, second, third;
  if (!SplitAtBlank(Trim(line), first, rest)) return false;
  if (!SplitAtBlank(rest, second, third)) return false;
  point.x = ParseInt(first);
  point.data = ParseNumber(second);
  point.fit = ParseNumber(third);
  return true;
}

}  // namespace

double BinomialProbability(double n, double k, double p) {
  if (k > n || n <= 0 || k < 0) return 0.0;
  return std::exp(LogBinomialCoefficient(n, k)) * std::pow(p, k) * std::pow(1.0 - p, n - k);
}

double IndependentModel(const BinomialRecord& record, int k) {
  return 100.0 * BinomialProbability(record.nChannels, k, record.p);
}

double TwoPopenModel(const BinomialRecord& record, int k) {
  const double n1 = record.nChannels - record.nChannels2;
  if (n1 < 0 || record.nChannels2 < 0) return 0.0;
  double sum = 0.0;
  for (int i = 0; i <= k; ++i)
    sum += BinomialProbability(record.nChannels2, k - i, record.p2) * BinomialProbability(n1, i, record.p);
  return 100.0 * sum;
}

double SlowFastModel(const BinomialRecord& record, int k) {
  const double pFast = record.p;
  const double pSlow = record.p2;
  const double N = record.nChannels;
  const int J = static_cast<int>(std::trunc(std::clamp(N, -1e6, 1e6)));
  double sum = k == 0 ? IntegerPower(1.0 - pSlow, J) : 0.0;
  for (int j = 1; j <= J; ++j) {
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

double BinomialObjective(BinomialRecord& record) {
  const std::size_t n = std::min(record.x.size(), std::min(record.data.size(), record.fit.size()));
  for (std::size_t i = 0; i < n; ++i) record.fit[i] = ModelValue(record, record.x[i]);
  const double limit = record.model == 2 ? 2.0 * record.nChannels : record.nChannels;
  bool ok = LargestX(record) <= limit && record.p >= 0 && record.p <= 1;
  if (record.model == 1) ok = ok && record.nChannels >= record.nChannels2;
  if (record.model == 1 || record.model == 2) ok = ok && record.p2 >= 0 && record.p2 <= 1;
  if (!ok) {
    record.sumOfSquares = kInvalid;
    return kInvalid;
  }
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) sum += (record.fit[i] - record.data[i]) * (record.fit[i] - record.data[i]);
  record.sumOfSquares = sum;
  return sum;
}

void FitBinomial(BinomialRecord& record, int maxIterations, double step) {
  const std::vector<double*> free = FreeParameters(record);
  const int n = static_cast<int>(free.size());
  if (n > 0) {
    std::array<double, Simplex::kMaxParameters> x{};
    for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = *free[static_cast<std::size_t>(i)];
    std::array<double, Simplex::kMaxParameters> best = x;
    double bestValue = kInvalid;
    Simplex simplex;
    simplex.Init(step, x.data(), n);
    for (int round = 0; round < maxIterations; ++round) {
      for (int i = 0; i < n; ++i) *free[static_cast<std::size_t>(i)] = x[static_cast<std::size_t>(i)];
      const double v = BinomialObjective(record);
      if (v < bestValue) {
        bestValue = v;
        best = x;
      }
      simplex.Step(x.data(), v);
    }
    for (int i = 0; i < n; ++i) *free[static_cast<std::size_t>(i)] = best[static_cast<std::size_t>(i)];
  }
  BinomialObjective(record);
}

std::string BinomialDataText(const BinomialRecord& record) {
  std::string text;
  const std::size_t n = std::min(record.x.size(), std::min(record.data.size(), record.fit.size()));
  for (std::size_t i = 0; i < n; ++i) {
    text += std::to_string(record.x[i]) + "   " + SignificantText(record.data[i], 8) + "   " +
            SignificantText(record.fit[i], 8) + "\r\n";
  }
  return text;
}

std::string ReadBinomialData(const std::string& text, BinomialRecord& record, bool& alert) {
  alert = false;
  if (text.empty()) return "empty";
  std::vector<Point> points;
  std::string line;
  std::size_t position = 0;
  while (position < text.size() && NextLine(text, line, position)) {
    Point point;
    if (!ParseLine(line, point)) break;
    points.push_back(point);
  }
  if (points.empty()) {
    alert = true;
    return "no useful line found";
  }
  for (std::size_t i = 0; i < points.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j)
      if (points[j].x == points[i].x) return "Two identical x-values found: " + std::to_string(points[i].x);
  }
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
