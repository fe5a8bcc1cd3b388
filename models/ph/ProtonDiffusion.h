// Protons injected into the first shell around a spherical cell, bound at
// once to a mobile buffer and spreading outward by diffusion; the outer edge
// of the simulated region stays at the initial pH. The grid is radial with
// shells of one thickness; each shell holds the free protons H and the
// unprotonated buffer B (M). The state is stepped by Crank-Nicolson in
// u = H + K, for which the buffered diffusion is one equation with the
// effective coefficient (T K D_B + u^2 D_H) / (T K + u^2).
//
//   ProtonDiffusion engine;
//   engine.r0 = 5e-4;  ...              // parameters, SI units, M
//   if (engine.Setup()) while (engine.Time() < 1.0) engine.Step();
//   double pH = -std::log10(engine.H()[s]);
#pragma once

#include <vector>

class ProtonDiffusion {
 public:
  static constexpr double kFaraday = 96485.30929;          // C/mol
  static constexpr double kProtonDiffusion = 9.3e-9;       // m^2/s, free protons in water
  static constexpr double kSphereFactor = 4.1887902047863905;  // 4 pi / 3
  // Litres per cubic metre: concentrations are molar.
  static constexpr double kLitresPerCubicMetre = 1000.0;
  // More shells than this are refused: a grid that would not fit in memory.
  static constexpr double kMaxShells = 1e6;
  // Times within this fraction of a step of a step's time are on it.
  static constexpr double kStepTolerance = 1e-6;

  // --- parameters (set before Setup) ---
  double r0 = 5e-4;     // m, cell radius
  double rmax = 1e-3;   // m, outer edge of the region
  double dr = 1e-6;     // m, shell thickness
  double DH = kProtonDiffusion;
  double DB = 5e-10;    // m^2/s, buffer
  double pH0 = 7.3;
  double T = 5e-4;      // M, total buffer
  double K = 3.1622776601683795e-8;  // M, 10^-pK
  double I = 1e-6;      // A, injected current
  double offDuration = 0.1;  // s, current off at the start of each period
  double onDuration = 0.1;   // s, current on for the rest of the period
  // Periods with current: the first pulseLimit ones; 0 (or less): all.
  int pulseLimit = 24;
  double dt = 1e-3;     // s

  // Builds the grid (r_0 = r0, r_{k+1} = r_k + dr until rmax is reached or
  // passed) and puts every shell at equilibrium. False when the grid cannot
  // be built: dr not positive, rmax not above r0, or more than kMaxShells.
  bool Setup();
  // One time step: the current's protons into shell 0, the buffered
  // diffusion of all shells.
  void Step();
  // The injected current at time t (A).
  double CurrentAt(double t) const;
  // The current of the step that starts at step x dt. The pulse edges are
  // whole steps: a pulse starts at the first step at or after its time, so
  // every pulse of a protocol whose durations are whole multiples of dt
  // has the same number of on-steps, whatever the rounding of the times.
  double CurrentAtStep(long long step) const;
  // The first step whose time is at or after t (up to rounding).
  long long FirstStepAtOrAfter(double t) const;
  // Unprotonated buffer in equilibrium with H.
  double FreeBuffer(double H) const { return T * K / (K + H); }
  // How much u_0 rises when the proton concentration x is added to shell 0
  // and the buffer re-equilibrates at once.
  double InjectionIncrement(double x) const;
  // Solves the Crank-Nicolson system for the new u of every shell.
  bool SolveBuffered();

  int LastShell() const { return n_; }
  const std::vector<double>& Radii() const { return r_; }
  const std::vector<double>& H() const { return H_; }
  const std::vector<double>& B() const { return B_; }
  const std::vector<double>& U() const { return u_; }
  double Time() const { return t_; }
  double Charge() const { return charge_; }  // C injected so far
  double HInfinity() const { return hInf_; }
  double BInfinity() const { return bInf_; }
  double FirstShellVolume() const { return v0_; }  // litres

 private:
  int n_ = 0;
  std::vector<double> r_, H_, B_, u_;
  std::vector<double> a_, b_, c_, d_, work_, next_;
  long long steps_ = 0;
  double t_ = 0.0;
  double charge_ = 0.0;
  double hInf_ = 0.0;
  double bInf_ = 0.0;
  double v0_ = 0.0;
};
