#include "fitting/PoorMinimum.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Rates this close, and sums this small, are the signs.
constexpr double kCloseRates = 0.01;
constexpr double kCancelled = 0.01;
// The note stays one line.
constexpr std::size_t kMostSigns = 4;

std::string Tau(int j) { return "tau " + std::to_string(j + 1); }

// The largest |a exp(-r t) + b exp(-s t)| on [t0, t1] against the largest
// of its two terms there: below kCancelled when the terms cancel. The sum
// has at most one extremum inside, where a r exp(-r t) = -b s exp(-s t).
bool Cancel(double a, double r, double b, double s, double t0, double t1) {
  if (!(a * b < 0.0)) return false;
  const auto sum = [&](double t) { return std::fabs(a * std::exp(-r * t) + b * std::exp(-s * t)); };
  const double size = std::max({std::fabs(a) * std::exp(-r * t0), std::fabs(a) * std::exp(-r * t1),
                                std::fabs(b) * std::exp(-s * t0), std::fabs(b) * std::exp(-s * t1)});
  double peak = std::max(sum(t0), sum(t1));
  const double ratio = -b * s / (a * r);
  if (r != s && ratio > 0.0) {
    const double t = std::log(ratio) / (s - r);
    if (t > t0 && t < t1) peak = std::max(peak, sum(t));
  }
  if (!std::isfinite(size) || !std::isfinite(peak) || !(size > 0.0)) return false;
  return peak < kCancelled * size;
}

}  // namespace

std::string PoorMinimumNote(const double* rates, const double* amplitudes, int n, double firstTime,
                            double lastTime) {
  std::vector<std::string> signs;
  for (int j = 0; j < n; ++j) {
    if (rates[j] < 0.0) signs.push_back(Tau(j) + " is negative");
    else if (rates[j] > 1.0) signs.push_back(Tau(j) + " is shorter than one sample");
  }
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      const double larger = std::max(std::fabs(rates[i]), std::fabs(rates[j]));
      const bool close = std::fabs(rates[i] - rates[j]) <= kCloseRates * larger;
      const bool cancel = Cancel(amplitudes[i], rates[i], amplitudes[j], rates[j], firstTime, lastTime);
      const std::string pair = Tau(i) + " and " + Tau(j);
      if (close && cancel) signs.push_back(pair + " are within 1 % of each other and their amplitudes cancel");
      else if (close) signs.push_back(pair + " are within 1 % of each other");
      else if (cancel) signs.push_back("the amplitudes of " + pair + " cancel");
    }
  if (signs.empty()) return {};
  std::string note;
  for (std::size_t k = 0; k < signs.size() && k < kMostSigns; ++k) note += (k ? "; " : "") + signs[k];
  if (signs.size() > kMostSigns) note += "; and more";
  return note + ": the fit may have found a poor minimum";
}

std::string JoinFitNotes(const std::string& first, const std::string& second) {
  if (first.empty()) return second;
  if (second.empty()) return first;
  return first + "; " + second;
}
