// Helpers of the kinetic-model tests: an independent exp(Q t) for checking
// the workspace, and small models built in one call.
#pragma once

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "models/model/Model.h"

using Matrix = std::vector<std::vector<double>>;

// The generator Q of rates r (r[i][j] from i to j): off-diagonal rates, rows summing to 0.
inline Matrix Generator(const Matrix& r) {
  const std::size_t n = r.size();
  Matrix q(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j)
      if (i != j) {
        q[i][j] = r[i][j];
        q[i][i] -= r[i][j];
      }
  return q;
}

inline Matrix MatMul(const Matrix& a, const Matrix& b) {
  const std::size_t n = a.size();
  Matrix c(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t k = 0; k < n; ++k)
      for (std::size_t j = 0; j < n; ++j) c[i][j] += a[i][k] * b[k][j];
  return c;
}

// Solves d X = b by Gauss-Jordan elimination with partial pivoting.
inline Matrix Solve(Matrix d, Matrix b) {
  const std::size_t n = d.size();
  for (std::size_t col = 0; col < n; ++col) {
    std::size_t pivot = col;
    for (std::size_t r = col + 1; r < n; ++r)
      if (std::fabs(d[r][col]) > std::fabs(d[pivot][col])) pivot = r;
    std::swap(d[col], d[pivot]);
    std::swap(b[col], b[pivot]);
    for (std::size_t r = 0; r < n; ++r) {
      if (r == col) continue;
      const double f = d[r][col] / d[col][col];
      for (std::size_t j = 0; j < n; ++j) {
        d[r][j] -= f * d[col][j];
        b[r][j] -= f * b[col][j];
      }
    }
  }
  for (std::size_t r = 0; r < n; ++r)
    for (std::size_t j = 0; j < n; ++j) b[r][j] /= d[r][r];
  return b;
}

// exp(q t): diagonal Padé approximant of degree 8 after halving q t until
// its 1-norm is below 1/4, then squared back.
inline Matrix PadeExp(const Matrix& q, double t) {
  const std::size_t n = q.size();
  Matrix x(n, std::vector<double>(n));
  double norm = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    double column = 0.0;
    for (std::size_t i = 0; i < n; ++i) column += std::fabs(q[i][j] * t);
    norm = std::max(norm, column);
  }
  int halvings = 0;
  double scale = t;
  while (norm > 0.25) {
    norm /= 2;
    scale /= 2;
    ++halvings;
  }
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) x[i][j] = q[i][j] * scale;
  Matrix num(n, std::vector<double>(n, 0.0)), den = num, power = num;
  for (std::size_t i = 0; i < n; ++i) power[i][i] = 1.0;
  double c = 1.0;
  const int p = 8;
  for (int k = 0; k <= p; ++k) {
    if (k > 0) {
      power = MatMul(power, x);
      c *= static_cast<double>(p - k + 1) / (k * (2.0 * p - k + 1));
    }
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) {
        num[i][j] += c * power[i][j];
        den[i][j] += (k % 2 ? -c : c) * power[i][j];
      }
  }
  Matrix e = Solve(den, num);
  for (int s = 0; s < halvings; ++s) e = MatMul(e, e);
  return e;
}

// A ModelState with the given texts, at (x, y).
inline ModelState MakeState(const std::string& current, const std::string& label = "S", double x = 0.5,
                            double y = 0.5, const std::string& sigma = "0", const std::string& initial = "1") {
  ModelState s;
  s.label = label;
  s.current.SetTextUnparsed(current);
  s.sigma.SetTextUnparsed(sigma);
  s.initialProbability.SetTextUnparsed(initial);
  s.x = x;
  s.y = y;
  return s;
}

struct RateSpec {
  int from;
  int to;
  std::string text;
  int fast = 0;
  int active = 1;
};

// A model of n states with currents "0", "1", ... and the given transitions.
inline void BuildModel(Model& m, int n, const std::vector<RateSpec>& rates) {
  for (int i = 0; i < n; ++i) m.AddState(MakeState(std::to_string(i), "S" + std::to_string(i)));
  for (const RateSpec& r : rates) m.SetRate(r.from, r.to, r.text, r.fast, r.active);
}

// Three states with every kind of expression, transitions with both flags,
// variables, functions and a gating-current expression.
inline void BuildRichModel(Model& m) {
  m.AddState(MakeState("A[3]*(x-0.05)", "closed one", 0.125, 0.875, "0.2", "exp(x)"));
  m.AddState(MakeState("-2", "open", 0.3, 0.6, "w[1]", "0"));
  m.AddState(MakeState("FUNC[0](x)", "C2", 1.0, 0.0));
  m.SetRate(0, 1, "A[1]*exp(x/A[2])", 1, 1);
  m.SetRate(1, 0, "30", 1, 0);
  m.SetRate(1, 2, "w[0]", 0, 0);
  m.SetRate(2, 1, "A[35]", 0, 1);
  m.SetRate(2, 0, "5 'slow", 0, 1);
  m.AddVariable("x*2");
  m.AddVariable("w[0]+A[4]");
  m.AddFunction("x^2");
  m.AddFunction("FUNC[0](x)+1");
  m.SetGatingCurrentFunction("p[0]*r[0][1]");
}
