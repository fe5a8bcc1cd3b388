/*
 * Turns transition rates into equilibrium occupancies, a time course from a start vector, and
 * transition probabilities. InitMarkov sizes the storage, the rates are filled in, and SetRates
 * derives a generator and a system smaller by one state, whose solution is the equilibrium.
 * SetInitialOccupancies splits the relaxation into exponentials once, so GetOccupancies only sums
 * them; new rates need that call again. The relaxation and the transition matrix both try
 * eigenvectors first and fall back to the direct matrix exponential. They share work arrays, so
 * results kept between calls have storage of their own.
 */
#include "models/markov/Markov.h"

#include <algorithm>
#include <cmath>

#include "core/numerics/LinearSolvers.h"
#include "models/markov/MarkovLinearAlgebra.h"
#include "platform/MessageBoxes.h"

namespace {

using cplx = std::complex<double>;

// Eigenvector matrices with a larger condition number than this lose too
// many digits in exp(Q t); the exponential is then computed directly.
constexpr double kMaxCondition = 1e6;

// The largest column sum of absolute values; this norm of a matrix times that of its inverse is
// the condition number.
double Norm1(const RowMatrix<cplx>& m, int n) {
  double best = 0.0;
  for (int j = 0; j < n; ++j) {
    double column = 0.0;
    for (int i = 0; i < n; ++i) column += std::abs(m[i][j]);
    best = std::max(best, column);
  }
  return best;
}

// Inverts w (n x n) into inverse; false when it is singular or so badly
// conditioned that results through it cannot be trusted.
bool InvertWellConditioned(RowMatrix<cplx>& w, RowMatrix<cplx>& inverse, int n) {
  // This relies on w keeping its contents: its norm is taken below, and the callers multiply by
  // both matrices.
  if (InvertComplexMatrix(w.RowPointers(), inverse.RowPointers(), n, nullptr) <= 0) return false;
  const double condition = Norm1(w, n) * Norm1(inverse, n);
  return std::isfinite(condition) && condition <= kMaxCondition;
}

// Eigenvalue slots (see EigenDecompose) as complex rows of w and values.
void ComplexEigenRows(const RowMatrix<double>& vectors, const std::vector<double>& slots,
                      const std::vector<unsigned char>& realSlots, int n, RowMatrix<cplx>& w,
                      std::vector<cplx>& values) {
  // Example: slots {-2, -3, 5} with realSlots {1, 0, 0} give the values -2, -3 + 5i and -3 - 5i,
  // and rows 1 and 2 of w become complex conjugates of each other.
  for (int k = 0; k < n; ++k) {
    if (realSlots[static_cast<std::size_t>(k)] || k + 1 >= n) {
      values[static_cast<std::size_t>(k)] = slots[static_cast<std::size_t>(k)];
      for (int j = 0; j < n; ++j) w[k][j] = vectors[k][j];
      continue;
    }
    const cplx value(slots[static_cast<std::size_t>(k)], slots[static_cast<std::size_t>(k) + 1]);
    values[static_cast<std::size_t>(k)] = value;
    values[static_cast<std::size_t>(k) + 1] = std::conj(value);
    for (int j = 0; j < n; ++j) {
      w[k][j] = cplx(vectors[k][j], vectors[k + 1][j]);
      w[k + 1][j] = cplx(vectors[k][j], -vectors[k + 1][j]);
    }
    ++k;
  }
}

bool AnyComplex(const std::vector<unsigned char>& realSlots, int n) {
  for (int k = 0; k < n; ++k)
    if (!realSlots[static_cast<std::size_t>(k)]) return true;
  return false;
}

}  // namespace

// The complex flag is cleared before the checks, so a refused or unchanged n resets it too. With
// the same n the rates, the equilibrium and a decomposed relaxation all stay in place.
void Markov::InitMarkov(int n) {
  complex_ = false;
  if (n <= 1) {
    AlertBox("less than 2 states in InitMarkov");
    return;
  }
  if (n > kMaxStates) {
    MessageBoxInt(kMaxStates, "this is max number of states handled by Markov: error");
    return;
  }
  if (n == n_) return;
  Free();
  n_ = n;
  const auto un = static_cast<std::size_t>(n);
  rates_.Resize(n, n);
  equilibrium_.assign(un, 0.0);
  tau_.assign(un - 1, 0.0);
  realSlots_.assign(un, 1);
  coefficients_.Resize(n - 1, n - 1);
  slotValues_.assign(un - 1, 0.0);
  start_.assign(un, 0.0);
  relaxationByExponential_ = false;
}

void Markov::Free() {
  *this = Markov();
}

void Markov::ZeroMatrix(double** matrix) const {
  for (int i = 0; i < n_; ++i) std::fill(matrix[i], matrix[i] + n_, 0.0);
}

// Fills G so that dp/dt = G p: entry [i][j] is the rate from j into i and the diagonal is minus
// the total rate out of i, so each column sums to 0. Example: a rate of 3 from state 0 to 1 and of
// 1 back give the rows {-3, 1} and {3, -1}.
void Markov::BuildGenerator() {
  const int n = n_;
  generator_.Resize(n, n);
  for (int i = 0; i < n; ++i) {
    double out = 0.0;
    for (int j = 0; j < n; ++j) {
      if (j == i) continue;
      generator_[i][j] = rates_[j][i];
      out += rates_[i][j];
    }
    generator_[i][i] = -out;
  }
}

// The relaxation runs on the first n-1 occupancies (the last is 1 minus
// their sum): d p'/dt = A p' - b.
void Markov::BuildReduced() {
  const int m = n_ - 1;
  reduced_.Resize(m, m);
  reducedInverse_.Resize(m, m);
  reducedB_.resize(static_cast<std::size_t>(m));
  for (int i = 0; i < m; ++i) {
    // Putting 1 minus the others for the last occupancy subtracts its column from the rest and
    // leaves a constant. With the rows {-3, 1} and {3, -1}, A is -3 - 1 = -4 and b is -1, so state
    // 0 has the equilibrium 1/4.
    const double last = generator_[i][m];
    for (int j = 0; j < m; ++j) reduced_[i][j] = generator_[i][j] - last;
    reducedB_[static_cast<std::size_t>(i)] = -last;
  }
}

bool Markov::SolveEquilibrium() {
  const int m = n_ - 1;
  if (InvertMatrix(reduced_.RowPointers(), reducedInverse_.RowPointers(), m, nullptr) <= 0) return false;
  std::vector<double> p(static_cast<std::size_t>(m), 0.0), residual(static_cast<std::size_t>(m));
  // Adds to out instead of overwriting it: the first call fills the zeroed p, the second adds the
  // correction.
  auto apply = [&](const std::vector<double>& v, std::vector<double>& out) {
    for (int i = 0; i < m; ++i) {
      double s = 0.0;
      for (int j = 0; j < m; ++j) s += reducedInverse_[i][j] * v[static_cast<std::size_t>(j)];
      out[static_cast<std::size_t>(i)] += s;
    }
  };
  apply(reducedB_, p);
  // One step of refinement: rates spanning many decades leave the first
  // solution a few digits short in the small occupancies.
  for (int i = 0; i < m; ++i) {
    double s = reducedB_[static_cast<std::size_t>(i)];
    for (int j = 0; j < m; ++j) s -= reduced_[i][j] * p[static_cast<std::size_t>(j)];
    residual[static_cast<std::size_t>(i)] = s;
  }
  apply(residual, p);
  double sum = 0.0;
  for (int i = 0; i < m; ++i) {
    equilibrium_[static_cast<std::size_t>(i)] = p[static_cast<std::size_t>(i)];
    sum += p[static_cast<std::size_t>(i)];
  }
  equilibrium_[static_cast<std::size_t>(m)] = 1.0 - sum;
  return true;
}

bool Markov::SetRates(double** r) {
  if (n_ < 2) return false;
  if (r != rates_.RowPointers())
    for (int i = 0; i < n_; ++i) std::copy(r[i], r[i] + n_, rates_[i]);
  BuildGenerator();
  BuildReduced();
  return SolveEquilibrium();
}

void Markov::GetEquilibrium(double* p) const {
  if (n_ < 2) return;
  std::copy(equilibrium_.begin(), equilibrium_.end(), p);
}

// Rebuilds everything from the stored rates, so entries written through RateMatrix() count even
// without SetRates. The start vector is kept for the case that the decomposition is unusable and
// GetOccupancies must apply exp(Q t) to it.
void Markov::SetInitialOccupancies(const double* p0) {
  if (n_ < 2) return;
  std::copy(p0, p0 + n_, start_.begin());
  BuildGenerator();
  BuildReduced();
  SolveEquilibrium();
  relaxationByExponential_ = !DecomposeRelaxation(p0);
}

bool Markov::DecomposeRelaxation(const double* p0) {
  const int m = n_ - 1;
  const auto um = static_cast<std::size_t>(m);
  slots_.resize(um);
  vectors_.Resize(m, m);
  const bool converged = EigenSystem(reduced_.RowPointers(), m, slots_.data(), vectors_.RowPointers(), nullptr,
                                     realSlots_.data());
  if (AnyComplex(realSlots_, m)) complex_ = true;
  for (int k = 0; k < m; ++k) {
    // A copy, because the next transition matrix overwrites slots_. Time constants are filled
    // before convergence is tested, so they are set even when the exponential takes over.
    slotValues_[static_cast<std::size_t>(k)] = slots_[static_cast<std::size_t>(k)];
    const double magnitude = std::fabs(slots_[static_cast<std::size_t>(k)]);
    tau_[static_cast<std::size_t>(k)] = magnitude > 0.0 ? 1.0 / magnitude : HUGE_VAL;
  }
  if (!converged) return false;

  w_.Resize(m, m);
  wInverse_.Resize(m, m);
  values_.resize(um);
  ComplexEigenRows(vectors_, slots_, realSlots_, m, w_, values_);
  if (!InvertWellConditioned(w_, wInverse_, m)) return false;

  // p' - p_eq' = sum over slots of C[i][k] exp(value_k t): d = (p0 - p_eq) W^-1, C[i][k] = d[k] W[k][i].
  std::vector<cplx> d(um);
  // d expresses the start's distance from equilibrium in the eigenvectors. With A = -4,
  // equilibrium 1/4 and a start wholly in state 0, the distance is 3/4 and that occupancy runs as
  // 1/4 + 3/4 exp(-4t).
  for (int k = 0; k < m; ++k) {
    cplx s = 0.0;
    for (int j = 0; j < m; ++j) s += (p0[j] - equilibrium_[static_cast<std::size_t>(j)]) * wInverse_[j][k];
    d[static_cast<std::size_t>(k)] = s;
  }
  for (int i = 0; i < m; ++i)
    for (int k = 0; k < m; ++k) {
      const cplx c = d[static_cast<std::size_t>(k)] * w_[k][i];
      if (realSlots_[static_cast<std::size_t>(k)] || k + 1 >= m) {
        coefficients_[i][k] = c.real();
        continue;
      }
      // A conjugate pair: its two terms add up to 2 Re(C e^(value t)).
      const cplx partner = d[static_cast<std::size_t>(k) + 1] * w_[k + 1][i];
      // For the value a + ib the pair sums to exp(a t) times (Re c + Re partner) cos(b t) - (Im c
      // - Im partner) sin(b t). GetOccupancies supplies the cosine and the negative sine as
      // weights, so the sign convention must change in both places or in neither.
      coefficients_[i][k] = c.real() + partner.real();
      coefficients_[i][k + 1] = c.imag() - partner.imag();
      ++k;
    }
  return true;
}

void Markov::GetOccupancies(double t, double* p) {
  if (n_ < 2) return;
  const int m = n_ - 1;
  if (relaxationByExponential_) {
    transition_.Resize(n_, n_);
    // This uses generator_ as it stands; SetInitialOccupancies has built it before this branch can
    // be taken.
    TransitionByExponential(t, transition_.RowPointers());
    for (int v = 0; v < n_; ++v) {
      double s = 0.0;
      for (int u = 0; u < n_; ++u) s += start_[static_cast<std::size_t>(u)] * transition_[u][v];
      p[v] = s;
    }
    return;
  }
  weights_.resize(static_cast<std::size_t>(m));
  for (int k = 0; k < m; ++k) {
    const double value = slotValues_[static_cast<std::size_t>(k)];
    if (realSlots_[static_cast<std::size_t>(k)] || k + 1 >= m) {
      weights_[static_cast<std::size_t>(k)] = std::exp(value * t);
      continue;
    }
    const double decay = std::exp(value * t);
    const double angle = slotValues_[static_cast<std::size_t>(k) + 1] * t;
    weights_[static_cast<std::size_t>(k)] = decay * std::cos(angle);
    weights_[static_cast<std::size_t>(k) + 1] = -decay * std::sin(angle);
    ++k;
  }
  double sum = 0.0;
  for (int i = 0; i < m; ++i) {
    double v = equilibrium_[static_cast<std::size_t>(i)];
    for (int k = 0; k < m; ++k) v += coefficients_[i][k] * weights_[static_cast<std::size_t>(k)];
    p[i] = v;
    sum += v;
  }
  p[m] = 1.0 - sum;
}

// Leaves the relaxation's slot values and coefficients alone, so with unchanged rates it can be
// mixed freely with GetOccupancies.
void Markov::GetTransitionMatrix(double t, double** P) {
  if (n_ < 2) return;
  BuildGenerator();
  if (!TransitionFromEigenvectors(t, P)) TransitionByExponential(t, P);
}

void Markov::TransitionByExponential(double t, double** P) {
  // Turns G back into Q, with the start state as the row, which is the order P needs.
  q_.Resize(n_, n_);
  for (int i = 0; i < n_; ++i)
    for (int j = 0; j < n_; ++j) q_[i][j] = generator_[j][i];
  MatrixExponential(q_.RowPointers(), t, n_, P);
}

// G v = value v for the rows of W, so with V the matrix of these rows
// Q = V^-1 diag(value) V and exp(Q t) = V^-1 diag(exp(value t)) V.
bool Markov::TransitionFromEigenvectors(double t, double** P) {
  const int n = n_;
  const auto un = static_cast<std::size_t>(n);
  slots_.resize(un);
  // A local array, because realSlots_ describes the relaxation's slots and GetOccupancies still
  // reads it.
  std::vector<unsigned char> real(un, 1);
  vectors_.Resize(n, n);
  if (!EigenSystem(generator_.RowPointers(), n, slots_.data(), vectors_.RowPointers(), nullptr, real.data()))
    return false;
  if (AnyComplex(real, n)) complex_ = true;
  w_.Resize(n, n);
  wInverse_.Resize(n, n);
  values_.resize(un);
  ComplexEigenRows(vectors_, slots_, real, n, w_, values_);

  double scale = 0.0;
  for (const cplx& v : values_) scale = std::max(scale, std::abs(v));
  if (scale == 0.0) {  // no rates at all: nothing moves
    for (int u = 0; u < n; ++u)
      for (int v = 0; v < n; ++v) P[u][v] = u == v ? 1.0 : 0.0;
    return true;
  }
  // Repeated real eigenvalues: their eigenvectors from the decomposition
  // may be nearly parallel; the null space of G - value I spans them soundly.
  std::vector<bool> grouped(un, false);
  for (int l = 0; l < n; ++l) {
    if (grouped[static_cast<std::size_t>(l)] || values_[static_cast<std::size_t>(l)].imag() != 0.0) continue;
    std::vector<int> members{l};
    double sum = values_[static_cast<std::size_t>(l)].real();
    for (int k = l + 1; k < n; ++k) {
      const cplx& v = values_[static_cast<std::size_t>(k)];
      if (grouped[static_cast<std::size_t>(k)] || v.imag() != 0.0) continue;
      // Compared with the group's first member, so a chain of small gaps cannot stretch the group.
      // With a scale of 1000 the tolerance is 1e-6, and -5 and -5.0000005 are merged.
      if (std::fabs(v.real() - values_[static_cast<std::size_t>(l)].real()) <= 1e-9 * scale) {
        members.push_back(k);
        sum += v.real();
      }
    }
    for (int k : members) grouped[static_cast<std::size_t>(k)] = true;
    if (members.size() > 1) RefineGroup(members, sum / static_cast<double>(members.size()));
  }

  // Tested after the refinement, since nearly parallel rows would fail here.
  if (!InvertWellConditioned(w_, wInverse_, n)) return false;
  for (int u = 0; u < n; ++u)
    for (int v = 0; v < n; ++v) {
      cplx s = 0.0;
      for (int l = 0; l < n; ++l)
        s += wInverse_[u][l] * std::exp(values_[static_cast<std::size_t>(l)] * t) * w_[l][v];
      P[u][v] = s.real();
    }
  // A probability matrix or nothing: rows sum to 1, no entry below 0.
  for (int u = 0; u < n; ++u) {
    double sum = 0.0;
    for (int v = 0; v < n; ++v) {
      // Rounding down to -1e-9 passes and stays in P unclamped; anything lower rejects the whole
      // result.
      if (P[u][v] < -1e-9 || !std::isfinite(P[u][v])) return false;
      sum += P[u][v];
    }
    if (std::fabs(sum - 1.0) > 1e-9) return false;
  }
  return true;
}

// Replaces a group's rows by a null space basis. Each early return leaves w_ and values_
// untouched, and the condition test that follows decides whether they will do.
void Markov::RefineGroup(const std::vector<int>& members, double value) {
  const int n = n_;
  const int m = static_cast<int>(members.size());
  nullWork_.Resize(n, n);
  nullVectors_.Resize(n, n);
  double scale = 0.0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      nullWork_[i][j] = generator_[i][j] - (i == j ? value : 0.0);
      scale = std::max(scale, std::fabs(nullWork_[i][j]));
    }
  if (!NullSpace(n, m, nullWork_.RowPointers(), nullVectors_.RowPointers())) return;
  // Close but distinct eigenvalues have a null space of lower dimension:
  // keep their own vectors then.
  for (int b = 0; b < m; ++b)
    for (int i = 0; i < n; ++i) {
      // NullSpace tests only the pivots it eliminates, so its success does not prove G v = value
      // v; this residual does. It needs generator_ because nullWork_ has been destroyed.
      double r = -value * nullVectors_[b][i];
      for (int j = 0; j < n; ++j) r += generator_[i][j] * nullVectors_[b][j];
      if (std::fabs(r) > 1e-10 * std::max(scale, std::fabs(value))) return;
    }
  // Reached only when all vectors passed, so a group is replaced whole or not at all. The values
  // move to the mean because the new vectors were solved for it.
  for (int b = 0; b < m; ++b) {
    const int row = members[static_cast<std::size_t>(b)];
    values_[static_cast<std::size_t>(row)] = value;
    for (int j = 0; j < n; ++j) w_[row][j] = nullVectors_[b][j];
  }
}
