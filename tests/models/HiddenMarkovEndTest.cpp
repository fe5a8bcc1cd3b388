// How the hidden-Markov fit judges its end point from the curvature of its
// objective (minus the log-likelihood), measured as the fit measures it (by
// central differences of the gradient over a step of 1e-4), on likelihoods
// small enough that the answer is known in closed form: a saddle is no
// maximum, and a flat ridge of equal maxima is one, with a bounded step
// along the ridge.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "models/markov/PrincipalSteps.h"

namespace {

using Gradient = std::function<std::vector<double>(const std::vector<double>&)>;

// The curvature at u by central differences of the gradient, made
// symmetric, as the fit forms it.
std::vector<double> MeasuredCurvature(const Gradient& gradient, const std::vector<double>& u) {
  constexpr double kStep = 1e-4;
  const std::size_t n = u.size();
  std::vector<double> h(n * n);
  for (std::size_t k = 0; k < n; ++k) {
    std::vector<double> shifted = u;
    shifted[k] = u[k] + kStep;
    const std::vector<double> up = gradient(shifted);
    shifted[k] = u[k] - kStep;
    const std::vector<double> down = gradient(shifted);
    for (std::size_t j = 0; j < n; ++j) h[j * n + k] = (up[j] - down[j]) / (2.0 * kStep);
  }
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t k = 0; k < j; ++k) h[j * n + k] = h[k * n + j] = 0.5 * (h[j * n + k] + h[k * n + j]);
  return h;
}

// The step -inverse * g.
std::vector<double> NewtonStep(const std::vector<double>& inverse, const std::vector<double>& g) {
  const std::size_t n = g.size();
  std::vector<double> d(n, 0.0);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) d[i] -= inverse[i * n + j] * g[j];
  return d;
}

// Two unit-variance normals of equal weight, means m[0] and m[1], on the
// samples -2, -2, 2, 2: minus the log-likelihood's gradient. Where the
// means meet at the samples' mean 0, the likelihood has a saddle: its
// curvature there is N (1/2 - s^2/4) on the diagonal and N s^2/4 off it
// (N = 4 samples, s^2 = 4 their mean square), bending up by 2 along
// (1, 1) and down by -6 along (1, -1), where the means part towards the
// two maxima that swap them.
const double kMixtureSamples[] = {-2.0, -2.0, 2.0, 2.0};
std::vector<double> MixtureGradient(const std::vector<double>& m) {
  std::vector<double> g(2, 0.0);
  for (double x : kMixtureSamples) {
    const double a = std::exp(-0.5 * (x - m[0]) * (x - m[0]));
    const double b = std::exp(-0.5 * (x - m[1]) * (x - m[1]));
    g[0] -= a / (a + b) * (x - m[0]);
    g[1] -= b / (a + b) * (x - m[1]);
  }
  return g;
}

// 3 openings in 10 trials with the probability 1 / (1 + exp(-(u0 + u1))):
// minus the log-likelihood's gradient, n p - k in both parameters. Only
// their sum is told by the data: the maxima are the line u0 + u1 =
// ln(3/7), along which the likelihood is flat; across it the curvature is
// n p (1 - p) = 2.1 per parameter (4.2 along (1, 1)).
constexpr double kTrials = 10.0;
constexpr double kOpenings = 3.0;
std::vector<double> RidgeGradient(const std::vector<double>& u) {
  const double p = 1.0 / (1.0 + std::exp(-(u[0] + u[1])));
  return {kTrials * p - kOpenings, kTrials * p - kOpenings};
}
const double kRidge = std::log(kOpenings / (kTrials - kOpenings));

TEST(HiddenMarkovEnd, ASaddleIsNoMaximumAndItsStepClimbsOffIt) {
  const std::vector<double> curvature = MeasuredCurvature(MixtureGradient, {0.0, 0.0});
  EXPECT_NEAR(curvature[0], -2.0, 1e-6);
  EXPECT_NEAR(curvature[1], 4.0, 1e-6);
  CurvatureSteps steps;
  ASSERT_TRUE(PrincipalSteps(curvature, 2, steps));
  EXPECT_FALSE(steps.likeAMaximum) << "a saddle taken for a maximum";
  // Near the saddle, the step takes each bend by its magnitude: it still
  // lowers the objective, along both directions (a plain Newton step would
  // run up the downward bend towards the saddle).
  const std::vector<double> near = {0.01, -0.03};
  const std::vector<double> g = MixtureGradient(near);
  const std::vector<double> d = NewtonStep(steps.inverse, g);
  EXPECT_LT(g[0] * d[0] + g[1] * d[1], 0.0);
  EXPECT_GT(d[0] - d[1], 0.0) << "the means part further, as they do on the way to a maximum";
}

TEST(HiddenMarkovEnd, AFlatRidgeOfMaximaIsAMaximumWithABoundedStepAlongIt) {
  // The ridge as the differences measure it, and as they may leave it: a
  // hair below flat (a few 1e-5 of the largest bend is their error, a
  // millionth is taken here), or bending down by a hundredth of the
  // largest, which is a saddle by a little, not a ridge.
  const std::vector<double> measured = MeasuredCurvature(RidgeGradient, {0.25, kRidge - 0.25});
  const double largest = 2.0 * measured[0];
  EXPECT_NEAR(largest, 4.2, 1e-6);
  const auto bentAlongTheRidge = [&](double share) {
    std::vector<double> h = measured;
    // share * largest times v v', v = (1, -1) / sqrt(2).
    const double e = 0.5 * share * largest;
    h[0] += e;
    h[3] += e;
    h[1] -= e;
    h[2] -= e;
    return h;
  };
  struct Case {
    const char* name;
    std::vector<double> curvature;
    bool maximum;
  };
  const Case cases[] = {
      {"as measured", measured, true},
      {"a hair below flat", bentAlongTheRidge(-1e-6), true},
      {"bending down by a hundredth", bentAlongTheRidge(-1e-2), false},
  };
  for (const Case& c : cases) {
    CurvatureSteps steps;
    ASSERT_TRUE(PrincipalSteps(c.curvature, 2, steps)) << c.name;
    EXPECT_EQ(steps.likeAMaximum, c.maximum) << c.name;
    if (!c.maximum) continue;
    // Off the ridge, the step across it lands on the ridge (the likelihood
    // is nearly quadratic there); a slope along the ridge moves the point
    // a bounded way, as a bend of a small share of the largest would.
    const std::vector<double> off = {0.25 + 0.001, kRidge - 0.25};
    const std::vector<double> d = NewtonStep(steps.inverse, RidgeGradient(off));
    EXPECT_NEAR(off[0] + d[0] + off[1] + d[1], kRidge, 1e-5) << c.name;
    for (double v : steps.inverse) EXPECT_LE(std::fabs(v), 1e5 / largest) << c.name;
  }
}

}  // namespace
