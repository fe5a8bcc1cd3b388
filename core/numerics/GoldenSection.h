// The minimum of a function of one variable within a bracket, by golden
// sections: each step drops the outer third of the bracket beside the
// higher of its two inner points, so that `steps` of them shrink it to
// 0.618^steps of its width at one evaluation a step.
#pragma once

namespace numerics {

struct GoldenMinimum {
  double x = 0.0;
  double value = 0.0;
};

// f unimodal on [a, b] (or taken to one of its minima there); the lower
// of the last two inner points and its value (the first where they tie).
template <class Function>
GoldenMinimum GoldenSection(Function&& f, double a, double b, int steps) {
  constexpr double kGolden = 0.6180339887498949;
  double x1 = b - kGolden * (b - a), x2 = a + kGolden * (b - a);
  double f1 = f(x1), f2 = f(x2);
  for (int step = 0; step < steps; ++step) {
    if (f1 < f2) {
      b = x2;
      x2 = x1;
      f2 = f1;
      x1 = b - kGolden * (b - a);
      f1 = f(x1);
    } else {
      a = x1;
      x1 = x2;
      f1 = f2;
      x2 = a + kGolden * (b - a);
      f2 = f(x2);
    }
  }
  return f1 < f2 ? GoldenMinimum{x1, f1} : GoldenMinimum{x2, f2};
}

}  // namespace numerics
