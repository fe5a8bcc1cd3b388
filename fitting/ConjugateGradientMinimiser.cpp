/*
 * Descends from a start point by alternating a line search along d_ with the choice of a new
 * direction. Descent sets the slope, the value bound fpert_ and the Wolfe limits for each
 * iteration; LineSearch brackets a minimum along the line and Secant narrows the bracket through
 * BracketUpdate. These methods pass the current trial through shared members: alpha_, phi_, dphi_,
 * xtemp_ and gtemp_ must describe the same point when a search accepts, because Descent takes its
 * next point and gradient from them. Setup has to succeed before a run.
 */
#include "fitting/ConjugateGradientMinimiser.h"

#include <cmath>
#include <limits>

#include "core/util/NrUtils.h"

namespace {

// The C macros of the method's reference code: with a NaN they answer the
// second argument, where std::max and std::min would keep the first.
double Larger(double a, double b) { return a > b ? a : b; }
double Smaller(double a, double b) { return a < b ? a : b; }

// Ridders' extrapolation: the step shrinks by kShrink per column; the
// weights grow by kShrink squared, computed in double (1.9599999999999997).
constexpr double kShrink = 1.4;
constexpr double kShrinkSquared = kShrink * kShrink;
// Must not exceed the dimensions of table_ in the class.
constexpr int kTableSize = 10;
constexpr double kSafe = 2.0;
constexpr double kHugeError = 1e100;

constexpr int kIterationsPerParameter = 500;

}  // namespace

ConjugateGradientMinimiser::ConjugateGradientMinimiser() { ResetParameters(); }

void ConjugateGradientMinimiser::ResetParameters() {
  // Being below 0.5, this makes 2 * delta_ - 1 negative, so the upper slope limit of the
  // approximate Wolfe test is positive.
  delta_ = 0.1;     // Wolfe decrease
  sigma_ = 0.9;     // Wolfe curvature
  eps_ = 1e-6;      // approximate-Wolfe perturbation of f
  gamma_ = 0.66;    // required shrink of the bracket per secant step
  rho_ = 5.0;       // growth of the step while bracketing
  eta_ = 0.01;      // lower bound factor of beta
  qdecay_ = 0.7;    // decay of the weight of the running average of |f|
  quadCutOff_ = 1e-12;
  feps_ = 0.0;
  psi0_ = 0.01;     // the very first step
  psi1_ = 0.1;      // trial step of the quadratic start
  psi2_ = 2.0;      // previous step grows by this each iteration
  nexpand_ = 50;
  nsecant_ = 50;
}

bool ConjugateGradientMinimiser::Setup(int n, ValueRoutine value, GradientRoutine gradient, void* userData) {
  ResetParameters();
  if (n < 1 || value == nullptr) return false;
  value_ = value;
  gradient_ = gradient;
  numericalGradient_ = gradient == nullptr;
  userData_ = userData;
  n_ = n;
  // The block grows but never shrinks. The six arrays lie capacity_ apart, not n, so a smaller n
  // uses just the front of each; the pointers below must be set again whenever the block is
  // replaced.
  if (n > capacity_) {
    std::vector<double>(6 * static_cast<std::size_t>(n)).swap(work_);
    capacity_ = n;
  }
  d_ = work_.data();
  g_ = d_ + capacity_;
  xtemp_ = g_ + capacity_;
  gtemp_ = xtemp_ + capacity_;
  xplus_ = gtemp_ + capacity_;
  xminus_ = xplus_ + capacity_;
  ready_ = true;
  return true;
}

bool ConjugateGradientMinimiser::Minimise(double* x, double* f, const StopPredicate& stop) {
  if (!ready_ || x == nullptr || f == nullptr) return false;
  status_ = Descent(x, f, stop);
  return true;
}

// --- evaluations ---

double ConjugateGradientMinimiser::Value(const double* x) {
  double f = 0.0;
  value_(&f, x, userData_);
  ++valueCount_;
  return f;
}

void ConjugateGradientMinimiser::Gradient(double* g, const double* x) {
  ++gradientCount_;
  if (!numericalGradient_) {
    gradient_(g, x, userData_);
    return;
  }
  // The differences call value_ directly, so they do not show in valueCount_.
  for (int i = 0; i < n_; ++i) g[i] = dfridr(i, x, kDerivativeStep);
}

// Column k holds the central difference for step h / 1.4^k, and each further row cancels the next
// even power of the step. For x^3 at 1 with h = 0.2 the differences are 3.04 and about 3.0204, and
// the first extrapolation gives (3.0204 * 1.96 - 3.04) / 0.96 = 3. The answer is the entry with
// the smallest error estimate. A call costs between 4 and 20 function values.
double ConjugateGradientMinimiser::dfridr(int i, const double* x, double h) {
  if (!ready_ || i < 0 || i >= n_) return std::numeric_limits<double>::quiet_NaN();
  if (h == 0.0) nrerror("h must be nonzero in dfridr.");
  for (int j = 0; j < n_; ++j) xplus_[j] = xminus_[j] = x[j];
  auto difference = [&](double hh) {
    xplus_[i] = x[i] + hh;
    xminus_[i] = x[i] - hh;
    double fplus = 0.0;
    double fminus = 0.0;
    value_(&fplus, xplus_, userData_);
    value_(&fminus, xminus_, userData_);
    return (fplus - fminus) / (2.0 * hh);
  };
  auto& a = table_;
  double hh = h;
  a[0][0] = difference(hh);
  double err = kHugeError;
  double answer = a[0][0];
  for (int k = 1; k < kTableSize; ++k) {
    hh /= kShrink;
    a[0][k] = difference(hh);
    double fac = kShrinkSquared;
    for (int j = 1; j <= k; ++j) {
      a[j][k] = (a[j - 1][k] * fac - a[j - 1][k - 1]) / (fac - 1.0);
      fac = kShrinkSquared * fac;
      const double errt = Larger(std::fabs(a[j][k] - a[j - 1][k]), std::fabs(a[j][k] - a[j - 1][k - 1]));
      if (errt <= err) {
        err = errt;
        answer = a[j][k];
      }
    }
    // Once the diagonal moves by twice the best error or more, higher orders are getting worse,
    // and smaller steps would mostly add rounding error.
    if (std::fabs(a[k][k] - a[k - 1][k - 1]) >= kSafe * err) break;
  }
  return answer;
}

double ConjugateGradientMinimiser::Dot(const double* a, const double* b) const {
  double sum = 0.0;
  for (int i = 0; i < n_; ++i) sum += a[i] * b[i];
  return sum;
}

void ConjugateGradientMinimiser::StepTo(double alpha) {
  for (int i = 0; i < n_; ++i) xtemp_[i] = x_[i] + alpha * d_[i];
}

void ConjugateGradientMinimiser::SlopeAt(double alpha) {
  alpha_ = alpha;
  StepTo(alpha);
  Gradient(gtemp_, xtemp_);
  dphi_ = Dot(gtemp_, d_);
}

// The value and slope must belong to the same alpha. The slope must have risen enough in either
// case; then a sufficient decrease is accepted, or else a value within the bound fpert_ whose
// slope is not too steep upwards. The second test still works near a minimum, where the decrease
// is lost in rounding.
bool ConjugateGradientMinimiser::Wolfe(double alpha, double phi, double dphi) const {
  if (dphi < wolfeLo_) return false;
  if (phi - f0_ <= alpha * wolfeHi_) return true;
  return phi <= fpert_ && dphi <= awolfeHi_;
}

// --- the descent ---

int ConjugateGradientMinimiser::Descent(double* x, double* f, const StopPredicate& stop) {
  const int n = n_;
  const double tol = kGradientTolerance;
  const double delta2 = 2 * delta_ - 1;
  const double eta2 = eta_ * eta_;
  const int maxIterations = kIterationsPerParameter * n;
  valueCount_ = gradientCount_ = iterations_ = restarts_ = 0;
  quadOk_ = false;
  // x_ aliases the caller's array, so copying an accepted point into x also moves the origin of
  // StepTo.
  x_ = x;
  double qk = 0.0;
  ck_ = 0.0;

  double fx = Value(x);
  Gradient(g_, x);
  // A previous value of twice fx makes the relative change 1, so the first iteration tries the
  // quadratic start.
  f0_ = fx + fx;
  double xnorm = 0.0;
  double gnorm = 0.0;
  double gnorm2 = 0.0;
  for (int i = 0; i < n; ++i) {
    d_[i] = -g_[i];
    xnorm = Larger(xnorm, std::fabs(x[i]));
    gnorm = Larger(gnorm, std::fabs(g_[i]));
    gnorm2 += g_[i] * g_[i];
  }
  auto finish = [&](int status) {
    if (status > kTooManyIterations) {
      gnorm = 0.0;
      for (int i = 0; i < n; ++i) {
        x[i] = xtemp_[i];
        g_[i] = gtemp_[i];
        gnorm = Larger(gnorm, std::fabs(g_[i]));
      }
    }
    gradientNorm_ = gnorm;
    *f = fx;
    return status;
  };
  if (gnorm <= tol) return finish(kConverged);

  dphi0_ = -gnorm2;
  // Scales the first step so that the largest coordinate change is about psi0_ times the largest
  // coordinate; the loop multiplies it by psi2_ before use.
  double alpha = psi0_ * xnorm / gnorm;
  if (xnorm == 0.0) alpha = fx != 0.0 ? psi0_ * std::fabs(fx) / gnorm2 : 1.0;
  if (maxIterations < 1) return finish(kTooManyIterations);

  for (int iteration = 1;; ++iteration) {
    if (stop && stop()) return finish(kStopped);
    quadOk_ = false;
    alpha = psi2_ * alpha;
    const double change = fx != 0.0 ? std::fabs((fx - f0_) / fx) : 1.0;
    // When the value has almost stopped changing, a difference of two values is too inexact to
    // give a curvature.
    if (change > quadCutOff_) {
      const double talpha = psi1_ * alpha;
      StepTo(talpha);
      const double ftemp = Value(xtemp_);
      if (ftemp < fx) {
        // Fits a parabola through the value and slope at 0 and the value at talpha; a positive
        // denom means it opens upwards. For f = 2x^2 at x = 1 the slope is -16 and talpha 0.0005,
        // ftemp is 1.992008, denom is 0.032 and alpha becomes 0.25, which lands on the minimum at
        // 0.
        const double denom = 2.0 * (((ftemp - fx) / talpha) - dphi0_);
        if (denom > 0.0) {
          quadOk_ = true;
          alpha = -dphi0_ * talpha / denom;
        }
      }
    }
    f0_ = fx;
    // Weighted average of |f|, with older values fading by 0.7 per iteration. For 10 and then 8,
    // qk goes from 1 to 1.7 and ck_ from 10 to about 8.82.
    qk = qdecay_ * qk + 1.0;
    ck_ = ck_ + (std::fabs(fx) - ck_) / qk;
    fpert_ = fx + eps_ * ck_;
    // With a slope of -16 the limits are -1.6 for the decrease, -14.4 for the lowest slope and
    // 12.8 for the highest.
    wolfeHi_ = delta_ * dphi0_;
    wolfeLo_ = sigma_ * dphi0_;
    awolfeHi_ = delta2 * dphi0_;

    alpha_ = alpha;
    phi_ = fx;
    const int status = LineSearch();
    alpha = alpha_;
    // Every value the search computed was its phi; the last one stays.
    fx = phi_;
    iterations_ = iteration;
    if (status > 0) return finish(status);
    if (-alpha * dphi0_ <= feps_ * std::fabs(fx)) return finish(kNoDecrease);

    // Every n-th iteration drops the conjugate direction for steepest descent; with one parameter
    // that is each iteration.
    if (iteration % n != 0) {
      double ykyk = 0.0;
      double ykgk = 0.0;
      double dnorm2 = 0.0;
      gnorm = 0.0;
      for (int i = 0; i < n; ++i) {
        x[i] = xtemp_[i];
        const double t = gtemp_[i];
        // Needs the old gradient, so g_ may be overwritten only after this.
        const double yk = t - g_[i];
        ykyk += yk * yk;
        ykgk += yk * t;
        g_[i] = t;
        gnorm = Larger(gnorm, std::fabs(t));
        dnorm2 += d_[i] * d_[i];
      }
      if (gnorm <= tol) return finish(kConverged);
      // Equals d times the gradient change without another product. An accepted step has dphi_ >=
      // 0.9 * dphi0_, so with a negative dphi0_ this divisor is positive.
      const double dkyk = dphi_ - dphi0_;
      double beta = (ykgk - 2.0 * dphi_ * ykyk / dkyk) / dkyk;
      // gnorm2 is still that of the previous point here.
      beta = Larger(beta, -1.0 / std::sqrt(dnorm2 * Smaller(eta2, gnorm2)));
      gnorm2 = 0.0;
      for (int i = 0; i < n; ++i) {
        d_[i] = beta * d_[i] - g_[i];
        gnorm2 += g_[i] * g_[i];
      }
      // The slope along the new direction follows from dphi_, which was taken along the old one.
      dphi0_ = beta * dphi_ - gnorm2;
    } else {
      ++restarts_;
      gnorm = 0.0;
      gnorm2 = 0.0;
      for (int i = 0; i < n; ++i) {
        x[i] = xtemp_[i];
        g_[i] = gtemp_[i];
        d_[i] = -g_[i];
        gnorm = Larger(gnorm, std::fabs(g_[i]));
        gnorm2 += g_[i] * g_[i];
      }
      if (gnorm <= tol) return finish(kConverged);
      dphi0_ = -gnorm2;
    }
    if (dphi0_ > 0.0) return finish(kNotDescent);
    if (iteration + 1 > maxIterations) return finish(kTooManyIterations);
  }
}

// --- line search ---

int ConjugateGradientMinimiser::LineSearch() {
  double a = 0.0;
  double da = dphi0_;
  int ngrow = 0;
  int nshrink = 0;
  double fquad = 0.0;
  SlopeAt(alpha_);
  while (dphi_ < 0.0) {
    phi_ = Value(xtemp_);
    if (quadOk_) {
      // A quadratic step must also be no worse than the first trial and the starting value.
      if (ngrow == 0) fquad = Smaller(phi_, f0_);
      if (phi_ <= fquad && Wolfe(alpha_, phi_, dphi_)) return 0;
    }
    if (phi_ <= fpert_) {
      a = alpha_;
      da = dphi_;
      if (++ngrow > nexpand_) return kGrowthExhausted;
      SlopeAt(rho_ * alpha_);
      continue;
    }
    // The step overshot in value: bisect until the slope turns or the
    // value drops below the bound.
    double b = alpha_;
    for (;;) {
      if (++nshrink > nexpand_) return kBisectionExhausted;
      SlopeAt(0.5 * (a + b));
      if (dphi_ >= 0.0) break;
      phi_ = Value(xtemp_);
      if (quadOk_ && phi_ <= fquad && Wolfe(alpha_, phi_, dphi_)) return 0;
      if (phi_ <= fpert_) {
        a = alpha_;
        da = dphi_;
      } else {
        b = alpha_;
      }
    }
    break;
  }
  const double b = alpha_;
  const double db = dphi_;
  if (quadOk_) {
    phi_ = Value(xtemp_);
    if (ngrow + nshrink == 0) fquad = Smaller(phi_, f0_);
    if (phi_ <= fquad && Wolfe(alpha_, phi_, dphi_)) return 0;
  }
  return Secant(a, da, b, db);
}

int ConjugateGradientMinimiser::Secant(double a, double da, double b, double db) {
  int status = 0;
  for (int iteration = 1; iteration <= nsecant_; ++iteration) {
    const double width = gamma_ * (b - a);
    // Both forms give the zero of the line through the two slopes; starting from the end with the
    // smaller slope keeps the correction small. For a = 0, da = -1, b = 1, db = 3, c is 0.25.
    const double c = db >= -da ? a - da * (a - b) / (da - db) : b - db * (a - b) / (da - db);
    const double a0 = a;
    const double b0 = b;
    const double da0 = da;
    const double db0 = db;
    Update update = BracketUpdate(a, da, b, db, c, status);
    if (update == Update::Accepted) return 0;
    if (update == Update::Failed) return status;
    // A second secant step uses the old and new slopes of the end that moved. It is taken only if
    // that slope changed in the expected direction and the result falls inside the bracket.
    if (update == Update::NewA || update == Update::NewB) {
      double c2 = c;
      if (update == Update::NewA && da > da0) c2 = c - da * (c - a0) / (da - da0);
      if (update == Update::NewB && db0 > db) c2 = c - db * (c - b0) / (db - db0);
      if (a < c2 && c2 < b) {
        update = BracketUpdate(a, da, b, db, c2, status);
        if (update == Update::Accepted) return 0;
        if (update == Update::Failed) return status;
      }
    }
    // Secant steps can keep moving the same end by little; a bisection follows unless the bracket
    // shrank to below 0.66 of its width.
    if (b - a >= width) {
      update = BracketUpdate(a, da, b, db, 0.5 * (a + b), status);
      if (update == Update::Accepted) return 0;
      if (update == Update::Failed) return status;
    } else if (b <= a) {
      return kIntervalCollapsed;
    }
  }
  return kSecantExhausted;
}

ConjugateGradientMinimiser::Update ConjugateGradientMinimiser::BracketUpdate(double& a, double& da, double& b,
                                                                             double& db, double c, int& status) {
  alpha_ = c;
  StepTo(c);
  phi_ = Value(xtemp_);
  Gradient(gtemp_, xtemp_);
  dphi_ = Dot(gtemp_, d_);
  if (Wolfe(c, phi_, dphi_)) return Update::Accepted;
  if (dphi_ >= 0.0) {
    b = c;
    db = dphi_;
    return Update::NewB;
  }
  if (phi_ <= fpert_) {
    a = c;
    da = dphi_;
    return Update::NewA;
  }
  // The slope is still negative but the value is too high, so a minimum lies between a and c. db
  // is left stale here, as b is returned for further use only after a point with nonnegative slope
  // has set both.
  b = c;
  for (int nshrink = 1;; ++nshrink) {
    if (nshrink > nexpand_) {
      status = kUpdateBisectionExhausted;
      return Update::Failed;
    }
    SlopeAt(0.5 * (a + b));
    phi_ = Value(xtemp_);
    if (Wolfe(alpha_, phi_, dphi_)) return Update::Accepted;
    if (dphi_ >= 0.0) {
      b = alpha_;
      db = dphi_;
      return Update::Bisected;
    }
    if (phi_ <= fpert_) {
      a = alpha_;
      da = dphi_;
    } else {
      b = alpha_;
    }
  }
}
