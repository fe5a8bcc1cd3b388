// The times of a fit's points, and exponentials over them. The fit commands
// pass the sample index as time (0, 1, 2, ...): on such evenly spaced times
// exp(-r t) is computed as a product along short runs, exact to a few units
// in the last place and several times faster than exp at every point,
// which is most of the cost of an exponential fit's objective.
#pragma once

#include <array>
#include <functional>
#include <utility>

// Start rates (1/tau) of a sum of `count` exponentials fitted over nFit
// points, with times in samples (the point index):
// - the series tau = nFit/5, nFit/25, ... , or that series `shift` steps
//   further down (shift 1: nFit/25, nFit/125, ...);
// - where that series cannot be evaluated (its fastest time constants
//   vanish alike between two samples, or underflow by the first fitted
//   time firstTime), `count` time constants spread evenly on a log scale
//   from nFit/5 down to a few samples (or firstTime/100), so that every
//   component starts where the samples can show it.
void ExpSeriesStartRates(int count, int nFit, double* rates, int shift = 0);
void ExpSpreadStartRates(int count, int nFit, double firstTime, double* rates);

class FitTimes {
 public:
  // Points first .. first+count-1 of the time array t, counted from
  // `origin`: time i is t[first + i] - origin.
  FitTimes(const double* t, int first, int count, double origin = 0.0);
  // The same for times the caller has found evenly spaced over a longer
  // span: no pass over the points here.
  static FitTimes Even(const double* t, int first, int count);

  int Count() const { return count_; }
  void SetOrigin(double origin) { origin_ = origin; }
  double operator[](int i) const { return t_[i] - origin_; }
  // out[i] = exp(-rate * time i) for the count points.
  void Exponential(double rate, double* out) const { Exponential(rate, 0, count_, out); }
  // The same for the points from..from+count-1 alone: where `from` is a
  // multiple of kRun (the points between two exact exponentials on evenly
  // spaced times) the values are those of the whole row.
  static constexpr int kRun = 16;
  void Exponential(double rate, int from, int count, double* out) const;

  // Evenly spaced times (at least two points): the sums below need it.
  bool Even() const { return even_; }
  // Sum over the points of exp(-rate t), in closed form (a geometric
  // series): as exact as exp itself, whatever the number of points.
  double ExponentialSum(double rate) const;
  // Sum over the points of y[i] exp(-rate t[i]), without the exponentials
  // (Horner's scheme on interleaved chains).
  double WeightedSum(double rate, const double* y) const;
  // The same for count rates into sums[0 .. count-1] (the same numbers),
  // two rates to a pass over y where they can.
  void WeightedSums(const double* rates, int count, const double* y, double* sums) const;
  // Sum over the points of t^power exp(-rate t), power 1 or 2, in closed
  // form (summed directly where the rate is so slow over the points that
  // the closed form would lose its digits).
  double TimeExponentialSum(double rate, int power) const;
  // Sum over the points of t[i] y[i] exp(-rate t[i]).
  double TimeWeightedSum(double rate, const double* y) const;
  // That sum and, where twice is given, the one of t[i]^2 y[i]
  // exp(-rate t[i]), in one pass.
  void TimeWeightedSums(double rate, const double* y, double* once, double* twice) const;

  // Called every kTickPoints points of a pass over the points (a fit lets
  // the window take its events through it).
  void SetTick(std::function<void()> tick) { tick_ = std::move(tick); }
  static constexpr int kTickPoints = 1 << 16;

 private:
  std::function<void()> tick_;
  // The sums over the point indexes i of i^p, p = 0 .. 8, which the slow
  // rates' series of TimeExponentialSum takes (formed on first use).
  static constexpr int kPowerSums = 9;
  mutable std::array<long double, kPowerSums> powerSums_{};

  const double* t_;
  double origin_ = 0.0;
  int count_;
  bool even_ = false;
  double spacing_ = 0.0;
};
