// The parameters of the gating cell (a whole cell whose gating charge moves
// between two states) that the settings file carries: the cell, its rates
// and the simplex of its fits. The cell itself, its simulation and fits,
// live with the kinetic models and build on these fields.
//
// Units: voltages in mV, Rs and Rm in MOhm, Cm in pF, charges in C, rates in
// 1/s.
#pragma once

// One recorded family of test pulses with its cell parameters.
struct GatingDataSet {
  int kind = 0;  // 0 "Direct IV", 1 "Tail"
  double cm = 30.0;
  double rs = 2.0;
  double rm = 200000.0;
  int fitCm = 0;
  int fitRs = 0;
  int fitRm = 0;
  int leakSubtraction = 1;  // "Do leak subtraction"
  double vHoldLeak = 0.0;   // "VHold leak subtr"
  double vTestLeak = -100.0;  // "VTest leak subtr"
};

struct GatingCellSettings {
  // The working set: the family of the single-family fit and the template
  // of the cell parameters.
  GatingDataSet dataSet;

  double qMax = 1e-12;  // total gating charge
  int fitQMax = 1;
  double alpha0 = 100.0;   // forward rate at 0 mV
  double zAlpha = 0.5;     // charge of the forward transition
  double beta0 = 10000.0;  // backward rate at 0 mV
  double zTotal = 1.3;     // total charge
  int fitAlpha0 = 0;
  int fitZAlpha = 0;
  int fitBeta0 = 0;
  int fitZTotal = 0;

  // Simplex of the fits.
  int maxIterations = 100;
  double stepSize = 0.2;
};
