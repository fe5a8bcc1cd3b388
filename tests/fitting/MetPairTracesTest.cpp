// The plain fit of three exponentials on generated traces whose optimum
// holds two time constants met (a term t exp(-t/tau)) beside a growth or a
// decay, or two decays beside a growth that shapes the range's last part
// (../shared/testdata/expfits, the generator in its README.md). The grid
// of the global search scores neither a pair met between its nodes nor
// the basins beside it: the fit ended in a local minimum 4.6e-2, 9.6e-4
// and 8.4e-4 above these optima, saying what "the optimum" held there.
// The optima: scipy's least_squares from many starts
// (tests/data/expfits/metpair_traces_reference.py).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "ExpFitEngineFixture.h"
#include "fitting/ExpGridSearch.h"
#include "fitting/FitTimes.h"
#include "fitting/MultiExpFit.h"
#include "fitting/PoorMinimum.h"

namespace {

class MetPairTracesTest : public expfit::EngineTest {
 protected:
  // The trace's samples: its lines that are not comments.
  static std::vector<std::int32_t> Samples(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::int32_t> y;
    std::string line;
    while (std::getline(in, line))
      if (!line.empty() && line[0] != '#') y.push_back(static_cast<std::int32_t>(std::stol(line)));
    return y;
  }
};

// The sum of squares of y less its least-squares fit by the columns and a
// constant, by modified Gram-Schmidt in extended precision (twice over).
long double BruteForce(const std::vector<double>& y, const std::vector<std::vector<long double>>& columns) {
  std::vector<std::vector<long double>> q;
  const auto removeSpanned = [&q](std::vector<long double>& v) {
    for (int pass = 0; pass < 2; ++pass)
      for (const auto& u : q) {
        long double dot = 0.0L;
        for (std::size_t i = 0; i < v.size(); ++i) dot += u[i] * v[i];
        for (std::size_t i = 0; i < v.size(); ++i) v[i] -= dot * u[i];
      }
  };
  std::vector<std::vector<long double>> all = columns;
  all.emplace_back(y.size(), 1.0L);
  for (std::vector<long double> v : all) {
    removeSpanned(v);
    long double norm = 0.0L;
    for (const long double x : v) norm += x * x;
    for (long double& x : v) x /= std::sqrt(norm);
    q.push_back(v);
  }
  std::vector<long double> r(y.begin(), y.end());
  removeSpanned(r);
  long double sum = 0.0L;
  for (const long double x : r) sum += x * x;
  return sum;
}

// The grid scores a pair met at a node as the columns exp(-r t) and
// t exp(-r t) beside the other free rates, from sums in closed form: each
// score is the sum of squares of that least-squares fit, summed point by
// point, on a trace of a met pair beside a slower decay (the times start
// at 40, as a window's do after the blue cursor).
TEST_F(MetPairTracesTest, GridScoresPairsMetAtANode) {
  constexpr int kPoints = 600;
  constexpr double kFirst = 40.0;
  std::vector<double> t(kPoints), y(kPoints), centred(kPoints);
  expfit::Noise noise;
  double mean = 0.0;
  for (int i = 0; i < kPoints; ++i) {
    t[static_cast<std::size_t>(i)] = kFirst + i;
    const double s = i;
    y[static_cast<std::size_t>(i)] =
        std::trunc(100 + (2000 + 30 * s) * std::exp(-s / 50) + 300 * std::exp(-s / 400)) + noise.Next() / 4;
    mean += y[static_cast<std::size_t>(i)] / kPoints;
  }
  double squares = 0.0;
  for (int i = 0; i < kPoints; ++i) {
    centred[static_cast<std::size_t>(i)] = y[static_cast<std::size_t>(i)] - mean;
    squares += centred[static_cast<std::size_t>(i)] * centred[static_cast<std::size_t>(i)];
  }
  const double* rows[] = {centred.data()};
  const ExpGridSearch grid(FitTimes(t.data(), 0, kPoints), 1, rows, &squares, 5.0,
                           std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity());
  ExpGridSearch::Kind kind;
  kind.free = 3;
  kind.pair = true;
  const std::vector<ExpGridSearch::Candidate> best = grid.Best(kind, 5);
  ASSERT_FALSE(best.empty());
  for (const ExpGridSearch::Candidate& c : best) {
    ASSERT_EQ(c.rates.size(), 3u);
    // The pair's rate is there twice, beside the third.
    const double pair = c.rates[1] == c.rates[2] ? c.rates[1] : c.rates[0];
    const double other = c.rates[1] == c.rates[2] ? c.rates[0] : c.rates[2];
    ASSERT_TRUE(c.rates[0] == c.rates[1] || c.rates[1] == c.rates[2]);
    std::vector<std::vector<long double>> columns(3, std::vector<long double>(kPoints));
    for (int i = 0; i < kPoints; ++i) {
      const long double s = i;
      columns[0][static_cast<std::size_t>(i)] = std::exp(-pair * s);
      columns[1][static_cast<std::size_t>(i)] = s * std::exp(-pair * s);
      columns[2][static_cast<std::size_t>(i)] = c.slope ? s : std::exp(-other * s);
    }
    EXPECT_NEAR(c.score, static_cast<double>(BruteForce(y, columns)), 1e-9 * squares) << 1 / pair << " " << 1 / other;
  }
  // The best pair lies at a node next to the generating one (50 samples;
  // the nodes lie a factor 10^(1/5) apart).
  const double step = std::pow(10.0, 1.0 / 5.0);
  const double bestPair = best.front().rates[1];
  EXPECT_GT(1 / bestPair, 50.0 / step);
  EXPECT_LT(1 / bestPair, 50.0 * step);
}

TEST_F(MetPairTracesTest, PlainFitOfThreeReachesTheOptimumAndSaysWhatItHolds) {
  const std::string metPair = " are within 1 % of each other and their amplitudes cancel: the optimum here holds two "
                              "equal time constants (a term t exp(-t/tau)); a fit of 2 components leaves ";
  const std::string growing = " is negative: the least-squares optimum holds a growing component here";
  struct Case {
    const char* file;
    double optimum;
    std::string note;
  };
  // Time constants at the optima: 52.29 met and -3885; 85.57, 158.3 and
  // -46.69; 117.07 met and 231.2 samples.
  const Case cases[] = {
      {"expfits/metpair_growth_757.txt", 33864.409976,
       "tau 3" + growing + "; tau 1 and tau 2" + metPair + "1.16 times this sum of squares"},
      {"expfits/metpair_growth_790.txt", 340410.46945, "tau 3" + growing},
      {"expfits/metpair_decay_1249.txt", 157420.87186, "tau 2 and tau 3" + metPair + "1.011 times this sum of squares"},
  };
  for (const Case& c : cases) VUD_REQUIRE_TESTDATA(c.file);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<std::int32_t> y = Samples(TestDataPath(c.file));
    const int n = static_cast<int>(y.size());
    const std::vector<double> t = Times(n);
    std::vector<std::int32_t> curve(y.size());
    const std::int32_t* data[] = {y.data()};
    std::int32_t* curves[] = {curve.data()};
    std::vector<double> rates(3), coef(4);
    double* coefs[] = {coef.data()};
    const double weight = 1.0;
    MultiExpFit fit(3, n, n, 1, 1, t.data(), data, curves, rates.data(), coefs, &weight, io);
    const double value = fit.Run(ExpFitIterationLimit(3));
    EXPECT_GE(value, (1 - 1e-9) * c.optimum);
    EXPECT_LT(value, (1 + 1e-6) * c.optimum);
    EXPECT_EQ(JoinFitNotes(fit.EndWarning(), fit.PoorMinimumNoteOf(0)), c.note);
  }
}

}  // namespace
