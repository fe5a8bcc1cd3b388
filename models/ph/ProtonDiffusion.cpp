/*
 * Advances proton and buffer concentrations around a sphere in fixed time steps. Setup must come
 * first: it builds the radii, sizes the work vectors and sets the equilibrium state that each Step
 * then updates. A step looks up its current by step number, turns the charge into a rise of shell
 * 0, diffuses u, and derives H and B from the result.
 */
#include "models/ph/ProtonDiffusion.h"

#include <cmath>

#include "core/numerics/LinearSolvers.h"

bool ProtonDiffusion::Setup() {
  if (!(dr > 0.0) || !(rmax > r0) || !std::isfinite(rmax) || !std::isfinite(r0)) return false;
  if ((rmax - r0) / dr > kMaxShells) return false;
  // The last radius may lie past rmax: r0 = 0 and rmax = 2.5 dr give 0, dr, 2 dr, 3 dr, so n_ is
  // 3, the index of the last shell.
  r_.assign(1, r0);
  while (r_.back() < rmax) r_.push_back(r_.back() + dr);
  n_ = static_cast<int>(r_.size()) - 1;
  hInf_ = std::pow(10.0, -pH0);
  bInf_ = FreeBuffer(hInf_);
  const double r1 = r_[1];
  v0_ = kSphereFactor * (r1 * r1 * r1 - r0 * r0 * r0) * kLitresPerCubicMetre;
  const std::size_t size = r_.size();
  H_.assign(size, hInf_);
  B_.assign(size, bInf_);
  u_.assign(size, hInf_ + K);
  for (std::vector<double>* v : {&a_, &b_, &c_, &d_, &work_, &next_}) v->assign(size, 0.0);
  steps_ = 0;
  t_ = 0.0;
  charge_ = 0.0;
  return true;
}

double ProtonDiffusion::CurrentAt(double t) const {
  const double period = offDuration + onDuration;
  const double k = std::trunc(t / period);
  if (pulseLimit > 0 && k >= pulseLimit) return 0.0;
  if (t - k * period < offDuration) return 0.0;
  return I;
}

long long ProtonDiffusion::FirstStepAtOrAfter(double t) const {
  // The tolerance absorbs rounding: a quotient of 100.0000001 gives step 100, while 100.2 gives
  // 101.
  return static_cast<long long>(std::ceil(t / dt - kStepTolerance));
}

// With 0.1 s off, 0.1 s on and dt = 1 ms, steps 0 to 99 carry no current, 100 to 199 carry I, and
// step 200 opens period 1.
double ProtonDiffusion::CurrentAtStep(long long step) const {
  const double period = offDuration + onDuration;
  if (!(period > 0.0) || !(dt > 0.0)) return CurrentAt(static_cast<double>(step) * dt);
  // The period index from the quotient, then settled on the step edges, so
  // that a step lying on an edge up to rounding counts on the edge's far side.
  auto k = static_cast<long long>(std::floor(static_cast<double>(step) * dt / period));
  while (k > 0 && step < FirstStepAtOrAfter(static_cast<double>(k) * period)) --k;
  while (step >= FirstStepAtOrAfter(static_cast<double>(k + 1) * period)) ++k;
  if (pulseLimit > 0 && k >= pulseLimit) return 0.0;
  return step >= FirstStepAtOrAfter(static_cast<double>(k) * period + offDuration) ? I : 0.0;
}

// Positive root of R^2 + (u0 - s) R - (T K + s u0) = 0, the proton balance with B = T K / u. At
// equilibrium x = 0 gives R = 0.
double ProtonDiffusion::InjectionIncrement(double x) const {
  const double u0 = H_[0] + K;
  const double s = x - B_[0];
  const double e = (u0 - s) / 2.0;
  return std::sqrt(T * K + s * u0 + e * e) - e;
}

bool ProtonDiffusion::SolveBuffered() {
  const double TK = T * K;
  const double outer = hInf_ + K;
  for (int i = 0; i <= n_; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const double e = i == 0 ? dr : r_[k] - r_[k - 1];
    const double g = i < n_ ? H_[k + 1] - H_[k] : hInf_ - H_[k];
    const double u = u_[k];
    // Taken from the old u, which keeps the system linear, so one tridiagonal solve is enough.
    const double D = (TK * DB + u * u * DH) / (TK + u * u);
    const double o = dt * D / (e * e);
    const double rho = o / 2.0;
    const double m = (2.0 * D / r_[k] - 2.0 * TK * DB * g / (e * u * (TK + u * u))) * dt / (2.0 * e);
    // Shell 0 has no inner neighbour and uses its own value, so nothing diffuses into the cell.
    const double below = i == 0 ? u : u_[k - 1];
    const double above = i < n_ ? u_[k + 1] : outer;
    a_[k] = i == 0 ? 0.0 : -rho;
    b_[k] = i == 0 ? 1.0 + rho + m : 1.0 + o + m;
    c_[k] = i == n_ ? 0.0 : -(rho + m);
    d_[k] = rho * below + (1.0 - o - m) * u + (rho + m) * above;
    // The fixed outer value on the new time level.
    if (i == n_) d_[k] += (rho + m) * outer;
  }
  if (!tridiagWork(a_.data(), b_.data(), c_.data(), d_.data(), next_.data(), n_ + 1, work_.data())) return false;
  u_.swap(next_);
  return true;
}

void ProtonDiffusion::Step() {
  const double current = CurrentAtStep(steps_);
  charge_ += current * dt;
  const double x = current * dt / kFaraday / v0_;
  // Needs H and B from before the diffusion, which are refreshed only in the loop below.
  const double R = InjectionIncrement(x);
  SolveBuffered();
  u_[0] += R;
  for (std::size_t i = 0; i < u_.size(); ++i) {
    const double h = u_[i] - K;
    H_[i] = h < 0.0 ? 0.0 : h;
    B_[i] = FreeBuffer(H_[i]);
  }
  // Counted, not summed, so that long runs keep their times exact.
  t_ = static_cast<double>(++steps_) * dt;
}
