// The gating cell: a whole cell under voltage clamp through a series
// resistance Rs, with membrane capacitance Cm and resistance Rm, whose
// moving gating charge loads the membrane. The charge moves by a two-state
// scheme with exponentially voltage-dependent rates (optionally with a fast
// pre-equilibrium K before the forward or after the backward step), or by
// the kinetic Model with N transporters. The cell simulates the current the
// amplifier measures for a family of test pulses, and fits its parameters
// to recorded families by a simplex.
//
//   GatingCell cell;                         // defaults of a new cell
//   cell.dataSet.pointCount = 500;  cell.dataSet.traceCount = 8;
//   cell.dataSet.AllocArrays();
//   cell.SimulateSet();                      // rows of dataSet.fit, A
//
// Units: voltages in mV, times in s, Rs and Rm in MOhm, Cm in pF, charges
// in C, currents in A; the thermal voltage is taken as 25 mV.
//
// One cell lives for the run (the main frame's); dialogs edit copies, which
// carry the parameters but not the integrator or the work arrays.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/numerics/OdeIntegrator.h"
#include "core/settings/GatingCellSettings.h"

class BinaryFile;
class Model;
class Recording;

class GatingCell : public GatingCellSettings {
 public:
  // Kinetic schemes: two states; pre-equilibrium before the forward step;
  // after the backward step. 4 and 5 (three-state schemes) are kept as
  // codes and simulated as two states.
  static constexpr int kTwoStates = 0;
  static constexpr int kKBeforeForward = 1;
  static constexpr int kKAfterBackward = 2;
  static constexpr double kThermalVoltage = 25.0;  // mV
  static constexpr double kBad = 1e300;
  static constexpr int kMaxGroups = 100;

  GatingCell();
  ~GatingCell();
  // Copies carry every parameter and the three sets (with their matrices);
  // the integrator and the work arrays are the copy's own.
  GatingCell(const GatingCell& other);
  GatingCell& operator=(const GatingCell& other);

  // The scalar parameters and the working set's scalars (the dialogs' copy).
  void CopyParameters(const GatingCell& from);
  // The IV and tail sets' scalars.
  void CopyIVAndTailScalars(const GatingCell& from);

  // ---- simulation (GatingCell.cpp)
  // One test pulse to testVoltage with the working set's cell: currents()
  // and potentials() hold pointCount values. With a model, the Markov variant.
  bool SimulateTrace(Model* model = nullptr);
  // Every trace of the working set into its fit rows (leak-subtracted when
  // the set says so).
  bool SimulateSet(Model* model = nullptr);
  // The IV set, then the tail set, each through the working set.
  bool SimulateIVAndTail(Model* model = nullptr);
  const std::vector<double>& Currents() const { return current_; }
  const std::vector<double>& Potentials() const { return potential_; }
  // Steady charge at V for the two-state variants (C).
  double SteadyCharge(double V) const;

  // ---- fits (GatingCellFit.cpp)
  double SumOfSquares(const GatingDataSet& set) const;
  double ObjectiveSet();
  double ObjectiveIVAndTail();
  double ObjectiveMarkov(Model& model);
  // The single-family fit of the given matrices (traceCount x pointCount,
  // row-major), which the working set borrows for the run; fit receives the
  // best simulation. False after an "Alert" box when the input is unusable.
  bool PerformFit(int kind, int traceCount, int pointCount, int firstCompared, double dt, double vHold,
                  double firstVTest, double deltaV, std::vector<double>& data, std::vector<double>& fit);
  bool FitIVAndTail();
  bool FitMarkovIVAndTail(Model& model);

  // ---- files and fit curves (GatingCellFile.cpp)
  // The .gat format; write failures throw FileException.
  void SaveToFile(BinaryFile& file) const;
  bool LoadFromFile(BinaryFile& file);
  // The set's fit rows as fit curves of its entries, when the set lies
  // inside the recording; the number of curves written.
  static int StoreFitTraces(const GatingDataSet& set, Recording& recording, int channel);

  GatingDataSet ivSet;
  GatingDataSet tailSet;
  double testDuration = 0.005;  // "TTest (sec)"
  double testVoltage = 100.0;   // "VTest (mV)"
  double zBeta = 0.5;           // zTotal - zAlpha, recomputed before every simulation
  double zK = 0.4;
  double k = 1.0;               // pre-equilibrium constant at 0 mV
  double kFraction = 0.0;       // constants of the three-state schemes; nothing sets them
  double kBackward = 0.0;
  int fitZK = 1;
  int fitK = 1;
  int useK = 1;  // stored and edited; the variant decides
  int variant = kTwoStates;
  double bestSD = 0.0;  // "Best SD": smallest sum of squares of the last fit
  int freeCount = 0;

  // The held key that ends a fit early ('s'); the platform's key poll by default.
  std::function<int()> pollKey;

 private:
  struct Derived {
    double gs = 0, gm = 0, cIn = 0, cLeak = 0, cQ = 0;
  };
  static void TwoStateDerivatives(double t, const double* y, double* dydx, void* user);
  static void MarkovDerivatives(double t, const double* y, double* dydx, void* user);
  void RateFactors(double V, double& alpha, double& beta) const;
  bool Prepare(double vHold, Model* model);
  void SimulateRows(GatingDataSet& target, Model* model);
  double ObjectiveBoth(Model* model);
  // Free parameters in fit order; `model` adds its flagged parameters.
  std::vector<double*> FreeParameters(bool combined, Model* model);
  bool RunSimplex(const std::vector<double*>& free, const std::function<double()>& objective);

  OdeIntegrator integrator_;
  Derived d_;
  Model* model_ = nullptr;
  std::vector<double> state_;
  std::vector<double> time_, potential_, current_, leak_;
};
