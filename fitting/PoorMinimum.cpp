#include "fitting/PoorMinimum.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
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
  // By what they mean at the optimum: growing components, components
  // shorter than a sample, and pairs of which one does both's work.
  std::vector<std::string> growing, brief, pairs;
  // Components the optimum does not need beyond the first points: those
  // shorter than a sample, and one of each pair.
  int superfluous = 0;
  // The sizes of the groups of rates within 1 % of one another.
  std::vector<int> met;
};

Signs SignsOf(const double* rates, const double* amplitudes, int n, double firstTime, double lastTime) {
  Signs s;
  const auto count = static_cast<std::size_t>(std::max(n, 0));
  std::vector<bool> superfluous(count, false);
  // Each component's group of rates met: the lowest index joined to it.
  std::vector<int> group(count);
  std::iota(group.begin(), group.end(), 0);
  const auto root = [&group](int j) {
    while (group[static_cast<std::size_t>(j)] != j) j = group[static_cast<std::size_t>(j)];
    return j;
  };
  for (int j = 0; j < n; ++j) {
    if (rates[j] < 0.0) {
      s.growing.push_back(Tau(j) + " is negative");
      s.texts.push_back(s.growing.back());
    } else if (rates[j] > 1.0) {
      s.brief.push_back(Tau(j) + " is shorter than one sample");
      s.texts.push_back(s.brief.back());
      superfluous[static_cast<std::size_t>(j)] = true;
    }
  }
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      const double larger = std::max(std::fabs(rates[i]), std::fabs(rates[j]));
      const bool close = std::fabs(rates[i] - rates[j]) <= kCloseRates * larger;
      const bool cancel = Cancel(amplitudes[i], rates[i], amplitudes[j], rates[j], firstTime, lastTime);
      const std::string pair = Tau(i) + " and " + Tau(j);
      std::string text;
      if (close && cancel) text = pair + " are within 1 % of each other and their amplitudes cancel";
      else if (close) text = pair + " are within 1 % of each other";
      else if (cancel) text = "the amplitudes of " + pair + " cancel";
      if (text.empty()) continue;
      s.pairs.push_back(text);
      s.texts.push_back(text);
      // One of the two does the work of both.
      if (!superfluous[static_cast<std::size_t>(i)]) superfluous[static_cast<std::size_t>(j)] = true;
      if (close) {
        const int a = root(i), b = root(j);
        group[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
      }
    }
  s.superfluous = static_cast<int>(std::count(superfluous.begin(), superfluous.end(), true));
  for (int j = 0; j < n; ++j) {
    if (root(j) != j) continue;
    int size = 0;
    for (int k = j; k < n; ++k) size += root(k) == j;
    if (size > 1) s.met.push_back(size);
  }
  return s;
}

std::string Listed(const std::vector<std::string>& texts) {
  std::string list;
  for (std::size_t k = 0; k < texts.size() && k < kMostSigns; ++k) list += (k ? "; " : "") + texts[k];
  if (texts.size() > kMostSigns) list += "; and more";
  return list;
}

std::string Components(int k) { return std::to_string(k) + (k == 1 ? " component" : " components"); }

// How many times a sum of squares the other is: digits enough to tell it
// from 1 beyond kSameFit.
std::string Times(double ratio) {
  char text[32];
  std::snprintf(text, sizeof text, ratio < 1.1 ? "%.4g" : ratio < 1000.0 ? "%.3g" : "%.0f", ratio);
  return text;
}

// What an optimum holds whose rates have met: m equal time constants are
// the limit of a polynomial of degree m - 1 times one exponential.
std::string MetLimits(const std::vector<int>& met) {
  static const char* const kNumbers[] = {"", "", "two", "three", "four", "five", "six"};
  std::string text;
  for (const int m : met) {
    const std::string many = m < 7 ? kNumbers[m] : std::to_string(m);
    const std::string terms = m == 2   ? "a term t exp(-t/tau)"
                              : m == 3 ? "terms t exp(-t/tau) and t^2 exp(-t/tau)"
                                       : "terms up to t^" + std::to_string(m - 1) + " exp(-t/tau)";
    text += (text.empty() ? "" : " and ") + many + " equal time constants (" + terms + ")";
  }
  return text;
}

// The pairs' note: the fewest components that fit as well where a fit of
// them shows it, else what the optimum holds and how much worse the fewer
// fit.
std::string PairsAtTheOptimum(const Signs& s, int n, const FewerFits* fewer) {
  const std::string pairs = Listed(s.pairs);
  if (!fewer || !fewer->valueWith) return pairs;
  const int held = std::max(n - s.superfluous, std::max(fewer->fewest, 1));
  for (int k = held; k < n; ++k)
    if (fewer->valueWith(k) <= fewer->value * (1.0 + kSameFit))
      return pairs + ": the data hold no more than " + Components(k) + " here";
  std::string note = pairs + ": the optimum here holds " + (s.met.empty() ? "these components" : MetLimits(s.met));
  if (held < n && fewer->value > 0.0) {
    const double ratio = fewer->valueWith(held) / fewer->value;
    if (std::isfinite(ratio))
      note += "; a fit of " + Components(held) + " leaves " + Times(ratio) + " times this sum of squares";
  }
  return note;
}

// What the signs mean where the result is the least-squares optimum.
std::string AtTheOptimum(const Signs& s, int n, const FewerFits* fewer) {
  std::vector<std::string> parts;
  if (!s.growing.empty())
    parts.push_back(Listed(s.growing) + ": the least-squares optimum holds " +
                    (s.growing.size() == 1 ? std::string("a growing component") : "growing components") + " here");
  if (!s.brief.empty())
    parts.push_back(Listed(s.brief) + (s.brief.size() == 1 ? ": it fits" : ": they fit") +
                    " only the first points of the range, so the fit should start later");
  if (!s.pairs.empty()) parts.push_back(PairsAtTheOptimum(s, n, fewer));
  std::string note;
  for (const std::string& p : parts) note += (note.empty() ? "" : "; ") + p;
  return note;
}

}  // namespace

bool HasOddComponent(const double* rates, const double* amplitudes, int n, double firstTime, double lastTime) {
  return !SignsOf(rates, amplitudes, n, firstTime, lastTime).texts.empty();
}

std::string PoorMinimumNote(const double* rates, const double* amplitudes, int n, double firstTime,
                            double lastTime, LowerValue lower, const FewerFits* fewer) {
  const Signs s = SignsOf(rates, amplitudes, n, firstTime, lastTime);
  std::string seen;
  if (fewer && std::isfinite(fewer->seen)) {
    char text[64];
    std::snprintf(text, sizeof text, " (a sum of squares of %.5g was seen)", fewer->seen);
    seen = text;
  }
  // A minimum above a point the fit tried is a poor one whatever its shape.
  if (s.texts.empty())
    return lower == LowerValue::Seen
               ? "a lower sum of squares was seen at another point: the fit may have found a poor minimum" + seen
               : std::string();
  if (lower == LowerValue::NotSeen) return AtTheOptimum(s, n, fewer);
  const std::string note = Listed(s.texts);
  return lower == LowerValue::Seen ? note + ": the fit may have found a poor minimum" + seen : note;
}

std::string JoinFitNotes(const std::string& first, const std::string& second) {
  if (first.empty()) return second;
  if (second.empty()) return first;
  return first + "; " + second;
}
