// The times of a fit's points, and exponentials over them. The fit commands
// pass the sample index as time (0, 1, 2, ...): on such evenly spaced times
// exp(-r t) is computed as a product along short runs, exact to a few units
// in the last place and several times faster than exp at every point,
// which is most of the cost of an exponential fit's objective.
#pragma once

class FitTimes {
 public:
  // Points first .. first+count-1 of the time array t.
  FitTimes(const double* t, int first, int count);

  int Count() const { return count_; }
  double operator[](int i) const { return t_[i]; }
  // out[i] = exp(-rate * t[first + i]) for the count points.
  void Exponential(double rate, double* out) const;

  // Evenly spaced times (at least two points): the sums below need it.
  bool Even() const { return even_; }
  // Sum over the points of exp(-rate t), in closed form (a geometric
  // series): as exact as exp itself, whatever the number of points.
  double ExponentialSum(double rate) const;
  // Sum over the points of y[i] exp(-rate t[i]), without the exponentials
  // (Horner's scheme on interleaved chains).
  double WeightedSum(double rate, const double* y) const;

 private:
  const double* t_;
  int count_;
  bool even_ = false;
  double spacing_ = 0.0;
};
