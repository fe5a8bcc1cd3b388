#include "models/markov/Markov.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ModelTestSupport.h"
#include "models/markov/MarkovLinearAlgebra.h"
#include "platform/scripted/ScriptedBackend.h"

using platform::ScopedBackend;
using platform::ScriptedBackend;

namespace {

class MarkovTest : public ::testing::Test {
 protected:
  // Fills the workspace with the rates and computes the equilibrium.
  void Load(Markov& m, const Matrix& r) {
    const int n = static_cast<int>(r.size());
    m.InitMarkov(n);
    m.ZeroMatrix(m.RateMatrix());
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        if (i != j) m.RateMatrix()[i][j] = r[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
    m.SetRates(m.RateMatrix());
  }

  // The workspace's transition matrix against the test's own Padé exp(Q t).
  void ExpectTransitionMatches(Markov& m, const Matrix& r, double t, double tolerance) {
    const int n = static_cast<int>(r.size());
    RowMatrix<double> P(n, n);
    m.GetTransitionMatrix(t, P.RowPointers());
    const Matrix expected = PadeExp(Generator(r), t);
    for (int u = 0; u < n; ++u)
      for (int v = 0; v < n; ++v)
        EXPECT_NEAR(P[u][v], expected[static_cast<std::size_t>(u)][static_cast<std::size_t>(v)], tolerance)
            << "t=" << t << " P[" << u << "][" << v << "]";
  }

  // The relaxation from p0 against p0 exp(Q t).
  void ExpectRelaxationMatches(Markov& m, const Matrix& r, const std::vector<double>& p0, double t, double tol) {
    const int n = static_cast<int>(r.size());
    std::vector<double> p(static_cast<std::size_t>(n));
    m.GetOccupancies(t, p.data());
    const Matrix e = PadeExp(Generator(r), t);
    double sum = 0.0;
    for (int v = 0; v < n; ++v) {
      double expected = 0.0;
      for (int u = 0; u < n; ++u) expected += p0[static_cast<std::size_t>(u)] * e[static_cast<std::size_t>(u)][static_cast<std::size_t>(v)];
      EXPECT_NEAR(p[static_cast<std::size_t>(v)], expected, tol) << "t=" << t << " state " << v;
      sum += p[static_cast<std::size_t>(v)];
    }
    EXPECT_NEAR(sum, 1.0, 1e-12);
  }

  ScriptedBackend ui;
  ScopedBackend guard{ui};
};

TEST_F(MarkovTest, TwoStatesFollowTheClosedForms) {
  const double a = 30.0, b = 70.0;
  Markov m;
  Load(m, {{0, a}, {b, 0}});
  double p[2];
  m.GetEquilibrium(p);
  EXPECT_NEAR(p[0], b / (a + b), 1e-15);
  EXPECT_NEAR(p[1], a / (a + b), 1e-15);

  const double start[2] = {1.0, 0.0};
  m.SetInitialOccupancies(start);
  RowMatrix<double> P(2, 2);
  for (double t : {0.0, 1e-3, 0.01, 0.05}) {
    const double e = std::exp(-(a + b) * t);
    m.GetOccupancies(t, p);
    EXPECT_NEAR(p[0], (b + a * e) / (a + b), 1e-14) << t;
    EXPECT_NEAR(p[1], 1.0 - (b + a * e) / (a + b), 1e-14) << t;
    m.GetTransitionMatrix(t, P.RowPointers());
    EXPECT_NEAR(P[0][0], (b + a * e) / (a + b), 1e-14) << t;
    EXPECT_NEAR(P[0][1], a * (1 - e) / (a + b), 1e-14) << t;
    EXPECT_NEAR(P[1][0], b * (1 - e) / (a + b), 1e-14) << t;
  }
  m.GetTransitionMatrix(0.0, P.RowPointers());
  EXPECT_NEAR(P[0][0], 1.0, 1e-14);
  EXPECT_NEAR(P[1][1], 1.0, 1e-14);
  EXPECT_NEAR(P[0][1], 0.0, 1e-14);
  EXPECT_FALSE(m.HasComplexEigenvalues());
  EXPECT_NEAR(m.TimeConstants()[0], 1.0 / (a + b), 1e-15);
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
}

TEST_F(MarkovTest, InitWithTheSameCountKeepsRatesAndResults) {
  Markov m;
  Load(m, {{0, 1.0}, {3.0, 0}});
  m.InitMarkov(2);
  EXPECT_EQ(m.RateMatrix()[0][1], 1.0);
  EXPECT_EQ(m.RateMatrix()[1][0], 3.0);
  double p[2] = {};
  m.GetEquilibrium(p);
  EXPECT_NEAR(p[0], 0.75, 1e-15);

  m.InitMarkov(3);  // another count starts afresh
  EXPECT_EQ(m.NStates(), 3);
  EXPECT_EQ(m.RateMatrix()[0][1], 0.0);
}

TEST_F(MarkovTest, TooFewOrTooManyStatesAreRefused) {
  Markov m;
  Load(m, {{0, 1.0}, {3.0, 0}});
  m.InitMarkov(1);
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, "less than 2 states in InitMarkov");
  EXPECT_EQ(ui.Messages()[0].caption, "Alert");
  m.InitMarkov(Markov::kMaxStates + 1);
  ASSERT_EQ(ui.Messages().size(), 2u);
  EXPECT_EQ(ui.Messages()[1].caption, "this is max number of states handled by Markov: error");
  EXPECT_EQ(m.NStates(), 2) << "the workspace stays as it was";
  EXPECT_EQ(m.RateMatrix()[1][0], 3.0);

  Markov empty;  // n < 2: the results are not touched
  double p[2] = {7, 7};
  empty.GetEquilibrium(p);
  empty.GetOccupancies(1.0, p);
  EXPECT_EQ(p[0], 7);
  EXPECT_EQ(p[1], 7);
}

// The cycle 0 -> 1 -> 2 -> 0 with one rate k has the eigenvalues 0 and
// -1.5k +- 0.866k i: the relaxation oscillates as it decays.
TEST_F(MarkovTest, CycleWithComplexEigenvaluesRelaxesAndTransitsExactly) {
  const double k = 100.0;
  const Matrix r = {{0, k, 0}, {0, 0, k}, {k, 0, 0}};
  Markov m;
  Load(m, r);
  double p[3];
  m.GetEquilibrium(p);
  for (double v : p) EXPECT_NEAR(v, 1.0 / 3, 1e-14);

  const std::vector<double> start = {1.0, 0.0, 0.0};
  m.SetInitialOccupancies(start.data());
  EXPECT_TRUE(m.HasComplexEigenvalues());
  for (double t : {0.0, 1e-3, 5e-3, 0.02, 0.1}) {
    ExpectRelaxationMatches(m, r, start, t, 1e-12);
    ExpectTransitionMatches(m, r, t, 1e-12);
  }
  // A visible overshoot: state 1 passes its equilibrium from above.
  m.GetOccupancies(0.012, p);
  EXPECT_GT(p[1], 1.0 / 3);
  EXPECT_NEAR(m.TimeConstants()[0], 1.0 / (1.5 * k), 1e-12);
  EXPECT_NEAR(m.TimeConstants()[1], 1.0 / (std::sqrt(0.75) * k), 1e-12);
}

// Three states joined pairwise by one rate k: G has the eigenvalue -3k twice.
TEST_F(MarkovTest, RepeatedEigenvalueHasTwoNullVectorsAndAnExactTransitionMatrix) {
  const double k = 40.0;
  const Matrix r = {{0, k, k}, {k, 0, k}, {k, k, 0}};
  RowMatrix<double> M(3, 3), V(3, 3);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) M[i][j] = (i == j ? -2 * k : k) + (i == j ? 3 * k : 0.0);  // G + 3k I
  ASSERT_TRUE(NullSpace(3, 2, M.RowPointers(), V.RowPointers()));
  for (int b = 0; b < 2; ++b) {
    double length = 0.0, product = 0.0;
    for (int j = 0; j < 3; ++j) {
      length += V[b][j] * V[b][j];
      product += k * V[b][j];  // every row of G + 3k I is (k, k, k)
    }
    EXPECT_NEAR(length, 1.0, 1e-14);
    EXPECT_NEAR(product, 0.0, 1e-12);
  }
  // Independent: the two vectors are not parallel.
  const double cross0 = V[0][1] * V[1][2] - V[0][2] * V[1][1];
  const double cross1 = V[0][2] * V[1][0] - V[0][0] * V[1][2];
  const double cross2 = V[0][0] * V[1][1] - V[0][1] * V[1][0];
  EXPECT_GT(std::sqrt(cross0 * cross0 + cross1 * cross1 + cross2 * cross2), 0.1);

  Markov m;
  Load(m, r);
  const std::vector<double> start = {0.2, 0.8, 0.0};
  m.SetInitialOccupancies(start.data());
  for (double t : {0.0, 1e-3, 0.01, 0.2}) {
    ExpectTransitionMatches(m, r, t, 1e-13);
    ExpectRelaxationMatches(m, r, start, t, 1e-13);
  }
}

TEST_F(MarkovTest, NullSpaceReportsAZeroPivot) {
  // Rank 1: asking for one null vector leaves a zero pivot at the second level.
  RowMatrix<double> M(3, 3), V(3, 3);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) M[i][j] = 1.0;
  EXPECT_FALSE(NullSpace(3, 1, M.RowPointers(), V.RowPointers()));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(V[i][j], 0.0);

  // Two zero eigenvalues (two separate chains): the transition matrix is
  // still exact, block by block.
  const Matrix r = {{0, 5, 0, 0}, {7, 0, 0, 0}, {0, 0, 0, 2}, {0, 0, 9, 0}};
  Markov m;
  Load(m, r);
  ExpectTransitionMatches(m, r, 0.3, 1e-13);
}

// A defective generator (a Jordan block): 0 -> 1 -> 2 at one rate k, state 2
// absorbing, has the eigenvalue -k twice with a single eigenvector.
TEST_F(MarkovTest, DefectiveGeneratorFallsBackToTheExponential) {
  const double k = 25.0;
  const Matrix r = {{0, k, 0}, {0, 0, k}, {0, 0, 0}};
  Markov m;
  Load(m, r);
  const std::vector<double> start = {1.0, 0.0, 0.0};
  m.SetInitialOccupancies(start.data());
  for (double t : {1e-3, 0.04, 0.5}) {
    ExpectTransitionMatches(m, r, t, 1e-12);
    ExpectRelaxationMatches(m, r, start, t, 1e-12);
    double p[3];
    m.GetOccupancies(t, p);
    EXPECT_NEAR(p[1], k * t * std::exp(-k * t), 1e-12) << t;
  }
}

TEST_F(MarkovTest, MatrixExponentialOfALargeNorm) {
  // exp of the two-state generator over many time constants: the scaling
  // and squaring must not lose the equilibrium (15 squarings cost about
  // 2^15 rounding errors).
  const double a = 3000, b = 15000;
  RowMatrix<double> q(2, 2), e(2, 2);
  q[0][0] = -a;
  q[0][1] = a;
  q[1][0] = b;
  q[1][1] = -b;
  ASSERT_TRUE(MatrixExponential(q.RowPointers(), 0.5, 2, e.RowPointers()));
  EXPECT_NEAR(e[0][0], b / (a + b), 1e-11);
  EXPECT_NEAR(e[1][1], a / (a + b), 1e-11);
}

}  // namespace
