// Adaptive-step integration of dy/dx = f(x, y): embedded fifth-order
// Cash-Karp Runge-Kutta steps with error control, and a driver that can save
// intermediate points. Failures are shown as message boxes (the first one
// only, by default) and returned as a status; they never end the program.
#pragma once

#include <string>
#include <vector>

// Computes dydx[0..n-1] at (x, y); `user` is passed through unchanged.
using OdeDerivatives = void (*)(double x, const double* y, double* dydx, void* user);

enum class OdeStatus {
  Ok,
  NotSetUp,        // no equations: Setup was not called or was given n <= 0
  TooManySteps,    // "Too many steps in routine odeint"
  StepUnderflow,   // "stepsize underflow in rkqs": the step no longer moves x
  NotFinite,       // the derivatives or the solution became NaN or infinite
};

class OdeIntegrator {
 public:
  static constexpr int kMaxSteps = 20000;

  OdeIntegrator();

  // Prepares n equations. xp (kmax abscissae) and yp (n arrays of kmax values)
  // receive the saved points, *kount their number; all three may be null,
  // which saves nothing. Saving also needs SetMaxSavedPoints. n <= 0 releases
  // the work storage and returns false.
  bool Setup(int n, double* xp, double** yp, int* kount, double dxsav, double eps, double h1, double hmin,
             OdeDerivatives derivs, void* user);

  // At most kmax - 2 intermediate points and the final point are saved, at
  // least dxsav apart. 0 (the default) saves none.
  void SetMaxSavedPoints(int kmax) { kmax_ = kmax; }

  // Integrates from x1 to x2 starting at ystart. On success ystart holds y(x2)
  // and the result is OdeStatus::Ok; on failure ystart keeps its start values
  // and the status says why. nok and nbad (may be null) count the steps taken
  // with the trial step and with a reduced one.
  OdeStatus odeint(double* ystart, double x1, double x2, int* nok, int* nbad);

  // Whether the next failure is shown, and whether showing one stops the rest.
  bool ShowErrors() const { return showErrors_; }
  void SetShowErrors(bool show, bool once) {
    showErrors_ = show;
    showOnce_ = once;
  }
  int EquationCount() const { return n_; }

 private:
  // One accepted step from x, with hdid the step taken and hnext the proposal for the next.
  OdeStatus rkqs(double* y, const double* dydx, double& x, double htry, const double* yscal, double& hdid,
                 double& hnext);
  void CashKarpStep(const double* y, const double* dydx, double x, double h, double* yout, double* yerr);
  void SavePoint(double x, const double* y);
  void ReportError(const std::string& text);
  void Release();

  bool showErrors_ = true;
  bool showOnce_ = true;
  void* user_ = nullptr;
  int n_ = 0;
  int kmax_ = 0;
  int* kount_ = nullptr;
  int saved_ = 0;
  double* xp_ = nullptr;
  double** yp_ = nullptr;
  double dxsav_ = 0.0;
  double eps_ = 0.0;
  double h1_ = 0.0;
  double hmin_ = 0.0;
  OdeDerivatives derivs_ = nullptr;
  // Driver: yscal, y, dydx; step: yerr, ytemp; Cash-Karp: ak2..ak6, ytemp.
  std::vector<double> yscal_, y_, dydx_, yerr_, ytrial_, ak2_, ak3_, ak4_, ak5_, ak6_, ystage_;
};
