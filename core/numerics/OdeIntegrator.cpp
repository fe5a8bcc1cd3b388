/*
 * Integrates a system of first-order differential equations from x1 to x2, choosing each step from
 * an error estimate. Setup must run first: it sizes the work vectors and keeps the caller's
 * pointers, which must stay valid through the integration. The driver odeint then loops: it
 * evaluates the slopes, builds an error scale and hands a trial step to rkqs, which repeats
 * CashKarpStep with smaller steps until the error fits, then advances x and the solution. Because
 * the work vectors belong to the object, one instance can run only one integration at a time.
 */
#include "core/numerics/OdeIntegrator.h"

#include <algorithm>
#include <cmath>

#include "platform/MessageBoxes.h"

namespace {

// Added to every error scale, so that a component at 0 does not demand an exact step.
constexpr double kTiny = 1e-12;
constexpr double kSafety = 0.9;
constexpr double kGrowPower = -0.2;
constexpr double kShrinkPower = -0.25;
// (5 / kSafety)^(1 / kGrowPower): below this error the step grows by the limit of 5.
constexpr double kErrorCondition = 1.89e-4;

bool AllFinite(const std::vector<double>& v) {
  return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

}  // namespace

OdeIntegrator::OdeIntegrator() = default;

void OdeIntegrator::Release() {
  for (auto* v : {&yscal_, &y_, &dydx_, &yerr_, &ytrial_, &ak2_, &ak3_, &ak4_, &ak5_, &ak6_, &ystage_}) {
    v->clear();
    v->shrink_to_fit();
  }
}

bool OdeIntegrator::Setup(int n, double* xp, double** yp, int* kount, double dxsav, double eps, double h1,
                          double hmin, OdeDerivatives derivs, void* user) {
  // This path also resets kmax_, so SetMaxSavedPoints has to be called again after it.
  if (n <= 0) {
    Release();
    n_ = 0;
    kmax_ = 0;
    xp_ = nullptr;
    yp_ = nullptr;
    dxsav_ = eps_ = h1_ = hmin_ = 0.0;
    showErrors_ = showOnce_ = true;
    return false;
  }
  // An unchanged n keeps the storage and the current error-display setting; a new n turns message
  // boxes back on.
  if (n != n_) {
    for (auto* v : {&yscal_, &y_, &dydx_, &yerr_, &ytrial_, &ak2_, &ak3_, &ak4_, &ak5_, &ak6_, &ystage_})
      v->assign(static_cast<size_t>(n), 0.0);
    n_ = n;
    showErrors_ = showOnce_ = true;
  }
  xp_ = xp;
  yp_ = yp;
  kount_ = kount;
  dxsav_ = dxsav;
  eps_ = eps;
  h1_ = h1;
  hmin_ = hmin;
  derivs_ = derivs;
  user_ = user;
  return true;
}

void OdeIntegrator::ReportError(const std::string& text) {
  if (!showErrors_) return;
  AlertBox(text);
  if (showOnce_) showErrors_ = false;
}

// Values are stored by equation first and point second. The count advances even when there are no
// arrays to fill.
void OdeIntegrator::SavePoint(double x, const double* y) {
  if (xp_ && yp_) {
    xp_[saved_] = x;
    for (int i = 0; i < n_; ++i) yp_[i][saved_] = y[i];
  }
  ++saved_;
  if (kount_) *kount_ = saved_;
}

// The caller supplies the first slope, so each attempt costs five derivative calls. Inputs y and
// dydx stay untouched, which lets rkqs retry from the same point.
void OdeIntegrator::CashKarpStep(const double* y, const double* dydx, double x, double h, double* yout,
                                 double* yerr) {
  static constexpr double a2 = 0.2, a3 = 0.3, a4 = 0.6, a5 = 1.0, a6 = 0.875;
  static constexpr double b21 = 0.2, b31 = 3.0 / 40.0, b32 = 9.0 / 40.0, b41 = 0.3, b42 = -0.9, b43 = 1.2;
  static constexpr double b51 = -11.0 / 54.0, b52 = 2.5, b53 = -70.0 / 27.0, b54 = 35.0 / 27.0;
  static constexpr double b61 = 1631.0 / 55296.0, b62 = 175.0 / 512.0, b63 = 575.0 / 13824.0;
  static constexpr double b64 = 44275.0 / 110592.0, b65 = 253.0 / 4096.0;
  static constexpr double c1 = 37.0 / 378.0, c3 = 250.0 / 621.0, c4 = 125.0 / 594.0, c6 = 512.0 / 1771.0;
  // Fifth-order weights minus the embedded fourth-order ones, so yerr is the difference of the two
  // solutions without computing the second.
  static constexpr double dc1 = c1 - 2825.0 / 27648.0, dc3 = c3 - 18575.0 / 48384.0;
  static constexpr double dc4 = c4 - 13525.0 / 55296.0, dc5 = -277.0 / 14336.0, dc6 = c6 - 0.25;
  const int n = n_;
  double* t = ystage_.data();
  double *k2 = ak2_.data(), *k3 = ak3_.data(), *k4 = ak4_.data(), *k5 = ak5_.data(), *k6 = ak6_.data();
  for (int i = 0; i < n; ++i) t[i] = y[i] + b21 * h * dydx[i];
  derivs_(x + a2 * h, t, k2, user_);
  for (int i = 0; i < n; ++i) t[i] = y[i] + h * (b31 * dydx[i] + b32 * k2[i]);
  derivs_(x + a3 * h, t, k3, user_);
  for (int i = 0; i < n; ++i) t[i] = y[i] + h * (b41 * dydx[i] + b42 * k2[i] + b43 * k3[i]);
  derivs_(x + a4 * h, t, k4, user_);
  for (int i = 0; i < n; ++i) t[i] = y[i] + h * (b51 * dydx[i] + b52 * k2[i] + b53 * k3[i] + b54 * k4[i]);
  derivs_(x + a5 * h, t, k5, user_);
  for (int i = 0; i < n; ++i)
    t[i] = y[i] + h * (b61 * dydx[i] + b62 * k2[i] + b63 * k3[i] + b64 * k4[i] + b65 * k5[i]);
  derivs_(x + a6 * h, t, k6, user_);
  for (int i = 0; i < n; ++i) yout[i] = y[i] + h * (c1 * dydx[i] + c3 * k3[i] + c4 * k4[i] + c6 * k6[i]);
  for (int i = 0; i < n; ++i)
    yerr[i] = h * (dc1 * dydx[i] + dc3 * k3[i] + dc4 * k4[i] + dc5 * k5[i] + dc6 * k6[i]);
}

OdeStatus OdeIntegrator::rkqs(double* y, const double* dydx, double& x, double htry, const double* yscal,
                              double& hdid, double& hnext) {
  double h = htry;
  double errmax = 0.0;
  for (;;) {
    CashKarpStep(y, dydx, x, h, ytrial_.data(), yerr_.data());
    errmax = 0.0;
    for (int i = 0; i < n_; ++i) {
      const double e = std::fabs(yerr_[i] / yscal[i]);
      // A NaN would compare false everywhere and shrink the step for ever.
      if (!std::isfinite(e) || !std::isfinite(ytrial_[i])) {
        ReportError("The derivatives are not finite in odeint");
        return OdeStatus::NotFinite;
      }
      errmax = std::max(errmax, e);
    }
    errmax /= eps_;
    if (errmax <= 1.0) break;
    // An errmax of 16 gives 0.9 * 16^-0.25 = 0.45 of the step; the next line limits any cut to a
    // tenth, in either direction of integration.
    const double htemp = kSafety * h * std::pow(errmax, kShrinkPower);
    h = h >= 0.0 ? std::max(htemp, 0.1 * h) : std::min(htemp, 0.1 * h);
    if (x + h == x) {
      // A step that no longer moves x cannot succeed however often it is retried.
      ReportError("stepsize underflow in rkqs");
      return OdeStatus::StepUnderflow;
    }
  }
  // The limit of 5 also covers a zero error, whose negative power would be infinite.
  hnext = errmax > kErrorCondition ? kSafety * h * std::pow(errmax, kGrowPower) : 5.0 * h;
  hdid = h;
  x += h;
  std::copy(ytrial_.begin(), ytrial_.end(), y);
  return OdeStatus::Ok;
}

OdeStatus OdeIntegrator::odeint(double* ystart, double x1, double x2, int* nok, int* nbad) {
  int okSteps = 0, badSteps = 0;
  if (nok) *nok = 0;
  if (nbad) *nbad = 0;
  saved_ = 0;
  if (kount_) *kount_ = 0;
  if (n_ <= 0 || !derivs_) return OdeStatus::NotSetUp;
  double x = x1;
  double h = x2 - x1 >= 0.0 ? std::fabs(h1_) : -std::fabs(h1_);
  std::copy(ystart, ystart + n_, y_.begin());
  // Starting two intervals back lets the starting point pass the spacing test when dxsav is not
  // zero.
  double xsav = kmax_ > 0 ? x - 2.0 * dxsav_ : 0.0;
  for (int step = 0; step < kMaxSteps; ++step) {
    derivs_(x, y_.data(), dydx_.data(), user_);
    if (!AllFinite(dydx_)) {
      ReportError("The derivatives are not finite in odeint");
      return OdeStatus::NotFinite;
    }
    for (int i = 0; i < n_; ++i) yscal_[i] = std::fabs(y_[i]) + std::fabs(dydx_[i] * h) + kTiny;
    // Stopping intermediates at kmax - 2 leaves room for the final point: with kmax 10 they fill
    // indices 0 to 7 and the end goes to 8.
    if (kmax_ > 0 && saved_ < kmax_ - 2 && std::fabs(x - xsav) > std::fabs(dxsav_)) {
      SavePoint(x, y_.data());
      xsav = x;
    }
    // The product is positive only when the step leaves the interval. From 0 to 1 at x = 0.9 with
    // h = 0.3 it is 0.2 * 1.2, so h becomes 0.1.
    if ((x + h - x2) * (x + h - x1) > 0.0) h = x2 - x;
    double hdid = 0.0, hnext = 0.0;
    const OdeStatus status = rkqs(y_.data(), dydx_.data(), x, h, yscal_.data(), hdid, hnext);
    if (status != OdeStatus::Ok) return status;
    if (hdid == h)
      ++okSteps;
    else
      ++badSteps;
    if (nok) *nok = okSteps;
    if (nbad) *nbad = badSteps;
    // Multiplying by the direction makes one test serve both ways; equal limits give 0 and finish
    // after one zero-length step.
    if ((x - x2) * (x2 - x1) >= 0.0) {
      std::copy(y_.begin(), y_.end(), ystart);
      if (kmax_ > 0) SavePoint(x, y_.data());
      return OdeStatus::Ok;
    }
    if (std::fabs(hnext) <= hmin_) ReportError("Step size too small in odeint");
    h = hnext;
  }
  ReportError("Too many steps in routine odeint");
  return OdeStatus::TooManySteps;
}
