// Minimises a smooth function of n real parameters by the nonlinear
// conjugate-gradient method of Hager and Zhang (CG_DESCENT): a direction
// with guaranteed descent and a line search that accepts the Wolfe or the
// approximate Wolfe conditions. The gradient comes from the caller's routine
// or, without one, from Ridders' extrapolated central differences (dfridr).
//
//   ConjugateGradientMinimiser cg;              // usually a member of a fit object
//   if (!cg.Setup(n, &Value, nullptr, this)) ...  // n >= 1 and a value routine
//   double f = 0;
//   cg.Minimise(x, &f);                         // x: start in, result out
//   if (cg.Status() != ConjugateGradientMinimiser::kConverged) ...
//
// The minimiser calls back only the routines it was given, with the
// caller's user data, and changes nothing but x and f. All its parameters
// are fixed. Work arrays are allocated by Setup and reused by later set-ups
// with a smaller or equal n; a run allocates nothing.
#pragma once

#include <array>
#include <functional>
#include <vector>

class ConjugateGradientMinimiser {
 public:
  // *f = f(x).
  using ValueRoutine = void (*)(double* f, const double* x, void* userData);
  // g[0..n-1] = the partial derivatives of f at x.
  using GradientRoutine = void (*)(double* g, const double* x, void* userData);
  // Asked once per iteration; true ends the run at the last accepted point.
  using StopPredicate = std::function<bool()>;

  // Status of the last run.
  enum Status : int {
    kConverged = 0,             // largest |gradient component| <= kGradientTolerance
    kNoDecrease = 1,            // the predicted decrease -alpha * dphi0 was <= 0
    kTooManyIterations = 2,     // more than 500 n iterations
    kGrowthExhausted = 3,       // the slope stayed negative through 50 growth steps
    kSecantExhausted = 4,       // 50 secant iterations without acceptance
    kNotDescent = 5,            // the new direction is no descent direction
    kBisectionExhausted = 6,    // 50 bisections of the initial bracketing
    kIntervalCollapsed = 7,     // the bracketing interval collapsed (b <= a)
    kUpdateBisectionExhausted = 8,  // 50 bisections within one bracket update
    kStopped = 9,               // the stop predicate answered true
  };
  static constexpr double kGradientTolerance = 1e-10;
  // Step of the numerical derivative, in the parameters' own units.
  static constexpr double kDerivativeStep = 0.2;

  ConjugateGradientMinimiser();

  // Prepares runs on n parameters with the value routine and, when given,
  // the gradient routine (else the gradient is numerical). False, changing
  // nothing, when n < 1 or value is null.
  bool Setup(int n, ValueRoutine value, GradientRoutine gradient, void* userData);

  // Runs the descent from x. On return x holds the last accepted point
  // (after a failed line search, statuses 3 to 8, the last trial point) and
  // *f the last function value computed; Status() tells why it ended. With
  // `stop` given it is asked at the start of every iteration; a yes ends the
  // run with kStopped, x at the last accepted point and *f its value. False,
  // leaving x and *f alone, before a successful Setup; true otherwise.
  bool Minimise(double* x, double* f, const StopPredicate& stop = {});

  // Ridders' derivative of f along parameter i at x, starting from the
  // difference step h (nonzero); after a successful Setup.
  double dfridr(int i, const double* x, double h);

  int Status() const { return status_; }
  // Largest absolute gradient component at the end of the last run.
  double GradientNorm() const { return gradientNorm_; }
  int Iterations() const { return iterations_; }
  // Iterations whose next direction was reset to the steepest descent.
  int Restarts() const { return restarts_; }
  // Calls of the value and gradient routines by the descent; a numerical
  // gradient counts as one gradient evaluation.
  int ValueEvaluations() const { return valueCount_; }
  int GradientEvaluations() const { return gradientCount_; }
  int Dimension() const { return n_; }
  // Number of parameters the work arrays hold.
  int Capacity() const { return capacity_; }
  bool Ready() const { return ready_; }

 private:
  // What a bracket update did: accepted the trial point, made it the new
  // left or right end (a plain step), ended a bisection, or gave up.
  enum class Update { Accepted, NewA, NewB, Bisected, Failed };

  void ResetParameters();
  double Value(const double* x);
  void Gradient(double* g, const double* x);
  double Dot(const double* a, const double* b) const;
  // xtemp = x + alpha d
  void StepTo(double alpha);
  // gtemp and the slope dphi at xtemp = x + alpha d.
  void SlopeAt(double alpha);
  bool Wolfe(double alpha, double phi, double dphi) const;
  int Descent(double* x, double* f, const StopPredicate& stop);
  // 0 when accepted, else the failure status.
  int LineSearch();
  int Secant(double a, double da, double b, double db);
  Update BracketUpdate(double& a, double& da, double& b, double& db, double c, int& status);

  // Fixed parameters of the method (see ResetParameters).
  double delta_, sigma_, eps_, gamma_, rho_, eta_, qdecay_, quadCutOff_, feps_;
  double psi0_, psi1_, psi2_;
  int nexpand_, nsecant_;

  // State of a run.
  int status_ = 0;
  int iterations_ = 0;
  int restarts_ = 0;
  int valueCount_ = 0;
  int gradientCount_ = 0;
  double gradientNorm_ = 0.0;
  double fpert_ = 0.0, f0_ = 0.0, ck_ = 0.0;
  double wolfeHi_ = 0.0, wolfeLo_ = 0.0, awolfeHi_ = 0.0;
  bool quadOk_ = false;
  // The line search's step, value and slope at xtemp.
  double alpha_ = 0.0, phi_ = 0.0, dphi_ = 0.0, dphi0_ = 0.0;
  const double* x_ = nullptr;

  // Set-up.
  int n_ = 0;
  bool ready_ = false;
  ValueRoutine value_ = nullptr;
  GradientRoutine gradient_ = nullptr;
  bool numericalGradient_ = false;
  void* userData_ = nullptr;

  // Work arrays: n doubles each, in one block of six.
  int capacity_ = 0;
  std::vector<double> work_;
  double* d_ = nullptr;
  double* g_ = nullptr;
  double* xtemp_ = nullptr;
  double* gtemp_ = nullptr;
  double* xplus_ = nullptr;
  double* xminus_ = nullptr;
  // Ridders' extrapolation table, a[j][k] for j, k = 1..10 at [j-1][k-1].
  std::array<std::array<double, 10>, 10> table_{};
};
