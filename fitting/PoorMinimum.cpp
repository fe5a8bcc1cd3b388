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

namespace {

struct Signs {
  std::vector<std::string> texts;
  // Components the optimum does not need, and the growing ones.
  std::vector<bool> superfluous;
  int growing = 0;
};

Signs SignsOf(const double* rates, const double* amplitudes, int n, double firstTime, double lastTime) {
  Signs s;
  s.superfluous.assign(static_cast<std::size_t>(std::max(n, 0)), false);
  for (int j = 0; j < n; ++j) {
    if (rates[j] < 0.0) {
      s.texts.push_back(Tau(j) + " is negative");
      ++s.growing;
    } else if (rates[j] > 1.0) {
      s.texts.push_back(Tau(j) + " is shorter than one sample");
      s.superfluous[static_cast<std::size_t>(j)] = true;
    }
  }
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      const double larger = std::max(std::fabs(rates[i]), std::fabs(rates[j]));
      const bool close = std::fabs(rates[i] - rates[j]) <= kCloseRates * larger;
      const bool cancel = Cancel(amplitudes[i], rates[i], amplitudes[j], rates[j], firstTime, lastTime);
      const std::string pair = Tau(i) + " and " + Tau(j);
      if (close && cancel) s.texts.push_back(pair + " are within 1 % of each other and their amplitudes cancel");
      else if (close) s.texts.push_back(pair + " are within 1 % of each other");
      else if (cancel) s.texts.push_back("the amplitudes of " + pair + " cancel");
      // One of the two does the work of both.
      if ((close || cancel) && !s.superfluous[static_cast<std::size_t>(i)]) s.superfluous[static_cast<std::size_t>(j)] = true;
    }
  return s;
}

}  // namespace

bool HasOddComponent(const double* rates, const double* amplitudes, int n, double firstTime, double lastTime) {
  return !SignsOf(rates, amplitudes, n, firstTime, lastTime).texts.empty();
}

std::string PoorMinimumNote(const double* rates, const double* amplitudes, int n, double firstTime,
                            double lastTime, LowerValue lower) {
  const Signs s = SignsOf(rates, amplitudes, n, firstTime, lastTime);
  // A minimum above a point the fit tried is a poor one whatever its shape.
  if (s.texts.empty())
    return lower == LowerValue::Seen ? "a lower sum of squares was seen at another point: the fit may have found a poor minimum"
                                     : std::string();
  std::string note;
  for (std::size_t k = 0; k < s.texts.size() && k < kMostSigns; ++k) note += (k ? "; " : "") + s.texts[k];
  if (s.texts.size() > kMostSigns) note += "; and more";
  if (lower == LowerValue::Seen) return note + ": the fit may have found a poor minimum";
  if (lower == LowerValue::Unknown) return note;
  const int needed = n - static_cast<int>(std::count(s.superfluous.begin(), s.superfluous.end(), true));
  if (needed < n) {
    const int held = std::max(needed, 0);
    return note + ": the data hold no more than " + std::to_string(held) + (held == 1 ? " component" : " components") +
           " here";
  }
  return note + ": the least-squares optimum holds " +
         (s.growing == 1 ? std::string("a growing component") : "growing components") + " here";
}

std::string JoinFitNotes(const std::string& first, const std::string& second) {
  if (first.empty()) return second;
  if (second.empty()) return first;
  return first + "; " + second;
}
