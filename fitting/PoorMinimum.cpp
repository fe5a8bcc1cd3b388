#include "fitting/PoorMinimum.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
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

// The sum over the fitted points (times firstTime, firstTime + 1, ..,
// lastTime: sample indexes) of (amplitude exp(-rate t))^2, a geometric
// series summed from its largest term; infinite where it overflows.
double Energy(double amplitude, double rate, double firstTime, double lastTime) {
  const double points = std::floor(lastTime - firstTime + 0.5) + 1.0;
  if (!(points >= 1.0) || !std::isfinite(amplitude) || !std::isfinite(rate)) return HUGE_VAL;
  if (amplitude == 0.0) return 0.0;
  // The largest term lies at the first point of a decay, the last of a growth.
  const double largest = amplitude * amplitude * std::exp(-2.0 * rate * (rate >= 0.0 ? firstTime : lastTime));
  const double q = -2.0 * std::fabs(rate);
  // (1 - e^(q points)) / (1 - e^q), points itself where the rate is 0.
  const double terms = rate == 0.0 ? points : std::expm1(q * points) / std::expm1(q);
  return largest * terms;
}

// How many of the last points of the range a growth (rate < 0) shapes: the
// fewest m for which its squares over the points before the last m are at
// most `negligible` (found from the bound of its largest square, at the
// last point, times e^(-2 |rate| m) / (1 - e^(-2 |rate|))); all the points
// where that is never so.
int PointsShaped(double amplitude, double rate, double firstTime, double lastTime, double negligible) {
  const double points = std::floor(lastTime - firstTime + 0.5) + 1.0;
  const double largest = std::log(amplitude * amplitude) - 2.0 * rate * lastTime;
  const double spread = -std::log(-std::expm1(-2.0 * std::fabs(rate)));
  const double m = std::ceil((largest + spread - std::log(negligible)) / (2.0 * std::fabs(rate)));
  if (!(negligible > 0.0) || !std::isfinite(m)) return static_cast<int>(points);
  int shaped = static_cast<int>(std::clamp(m, 1.0, points));
  // The bound may count one or two points too many.
  while (shaped > 1 && Energy(amplitude, rate, firstTime, lastTime - (shaped - 1)) <= negligible) --shaped;
  return shaped;
}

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
  // By what they mean at the optimum: components that are 0 at every
  // fitted point, growing components (those that shape only the last
  // points apart), components shorter than a sample, and pairs of which
  // one does both's work.
  std::vector<std::string> absent, growing, ending, brief, pairs;
  // The most points of the range's end that one of `ending` shapes.
  int endPoints = 0;
  // Whether one of `ending`, and one of `brief`, changes the sum of squares
  // by kSameFit: only then is moving the range worth it.
  bool endingMatters = false, briefMatters = false;
  // Components the optimum does not need beyond the first points: those
  // shorter than a sample, and one of each pair.
  int superfluous = 0;
  // The sizes of the groups of rates within 1 % of one another.
  std::vector<int> met;
};

// The signs of the components; with the fit's sum of squares `value` (a
// number), also the components without which the model leaves a sum of
// squares within kSameFit of it: their squares over the fitted points,
// E, keep (sqrt(value) + sqrt(E))^2 within (1 + kSameFit) value, so they
// are 0 at every fitted point for what the data can tell; and the growths
// that are so on all but the last tenth of the points or fewer.
Signs SignsOf(const double* rates, const double* amplitudes, int n, double firstTime, double lastTime,
              double value = std::numeric_limits<double>::quiet_NaN()) {
  Signs s;
  const auto count = static_cast<std::size_t>(std::max(n, 0));
  std::vector<bool> superfluous(count, false);
  std::vector<bool> absent(count, false);
  const double negligible = value >= 0.0 ? value * std::pow(std::sqrt(1.0 + kSameFit) - 1.0, 2) : -1.0;
  // At the optimum the residuals are orthogonal to each component over the
  // fitted points, so that taking one away adds its squares there to the
  // sum of squares: one that adds no more than kSameFit of it changes
  // nothing the data can tell (where the value is not known, every one may).
  const auto matters = [&](int j) {
    return !(Energy(amplitudes[j], rates[j], firstTime, lastTime) <= kSameFit * value);
  };
  for (int j = 0; j < n; ++j) {
    if (!(Energy(amplitudes[j], rates[j], firstTime, lastTime) <= negligible)) continue;
    absent[static_cast<std::size_t>(j)] = superfluous[static_cast<std::size_t>(j)] = true;
    s.absent.push_back(Tau(j) + " is 0 at every fitted point");
    s.texts.push_back(s.absent.back());
  }
  // Each component's group of rates met: the lowest index joined to it.
  std::vector<int> group(count);
  std::iota(group.begin(), group.end(), 0);
  const auto root = [&group](int j) {
    while (group[static_cast<std::size_t>(j)] != j) j = group[static_cast<std::size_t>(j)];
    return j;
  };
  for (int j = 0; j < n; ++j) {
    if (absent[static_cast<std::size_t>(j)]) continue;
    if (rates[j] < 0.0) {
      const int shaped = PointsShaped(amplitudes[j], rates[j], firstTime, lastTime, negligible);
      const bool ending = 10.0 * shaped <= std::floor(lastTime - firstTime + 0.5) + 1.0;
      (ending ? s.ending : s.growing).push_back(Tau(j) + " is negative");
      if (ending) s.endPoints = std::max(s.endPoints, shaped);
      if (ending) s.endingMatters = s.endingMatters || matters(j);
      s.texts.push_back(Tau(j) + " is negative");
    } else if (rates[j] > 1.0) {
      s.brief.push_back(Tau(j) + " is shorter than one sample");
      s.briefMatters = s.briefMatters || matters(j);
      s.texts.push_back(s.brief.back());
      superfluous[static_cast<std::size_t>(j)] = true;
    }
  }
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      // An absent component is said to be absent, not half of a pair.
      if (absent[static_cast<std::size_t>(i)] || absent[static_cast<std::size_t>(j)]) continue;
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

// The fewest components whose fit leaves the sum of squares within
// kSameFit of this one's, from those the optimum does not need taken away
// (at most n - 1) up; n where none does (or none is known).
int FewestThatFitAsWell(const Signs& s, int n, const FewerFits* fewer) {
  if (!fewer || !fewer->valueWith) return n;
  for (int k = std::max({std::min(n - s.superfluous, n - 1), fewer->fewest, 1}); k < n; ++k)
    if (fewer->valueWith(k) <= fewer->value * (1.0 + kSameFit)) return k;
  return n;
}

// What the signs mean where the result is the least-squares optimum.
std::string AtTheOptimum(const Signs& s, int n, const FewerFits* fewer) {
  // That fewer components fit as well matters most: it is said first, and
  // then no component needs the range moved. Components absent on their
  // own squares say so themselves.
  if (s.texts.size() > s.absent.size())
    if (const int held = FewestThatFitAsWell(s, n, fewer); held < n)
      return Listed(s.texts) + ": the data hold no more than " + Components(held) + " here";
  std::vector<std::string> parts;
  if (!s.absent.empty()) parts.push_back(Listed(s.absent) + ": the data hold fewer components here");
  if (!s.growing.empty())
    parts.push_back(Listed(s.growing) + ": the least-squares optimum holds " +
                    (s.growing.size() == 1 ? std::string("a growing component") : "growing components") + " here");
  if (!s.ending.empty())
    parts.push_back(Listed(s.ending) + (s.ending.size() == 1 ? ": it shapes" : ": they shape") + " only the last " +
                    std::to_string(s.endPoints) + " points of the range" +
                    (s.endingMatters ? ", so the fit should end earlier" : ""));
  if (!s.brief.empty())
    parts.push_back(Listed(s.brief) + (s.brief.size() == 1 ? ": it fits" : ": they fit") +
                    " only the first points of the range" + (s.briefMatters ? ", so the fit should start later" : ""));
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
  const Signs s = SignsOf(rates, amplitudes, n, firstTime, lastTime,
                          fewer && fewer->terms ? fewer->value : std::numeric_limits<double>::quiet_NaN());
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
