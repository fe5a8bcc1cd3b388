// The parameters of the gating cell (a whole cell whose gating charge moves
// between two states) that the settings file carries: the cell, its rates
// and the simplex of its fits. The cell itself, its simulation and fits,
// live with the kinetic models and build on these fields.
//
// Units: voltages in mV, Rs and Rm in MOhm, Cm in pF, charges in C, rates in
// 1/s.
#pragma once

#include <cstdint>
#include <vector>

// The values of one recorded family of test pulses that copies between
// sets carry: cell parameters and fit flags, leak values, where the traces
// lie and the pulse voltages. Units: mV, MOhm, pF, s.
struct GatingSetScalars {
  int kind = 0;  // 0 "Direct IV", 1 "Tail"
  double cm = 30.0;
  double rs = 2.0;
  double rm = 200000.0;
  int fitCm = 0;
  int fitRs = 0;
  int fitRm = 0;
  int leakSubtraction = 1;  // "Do leak subtraction"
  int series = 0;
  int firstEntry = 0;
  int traceCount = 0;
  int sampleOffset = 0;   // first used sample of each entry
  int firstCompared = 0;  // first point of a trace in the sum of squares
  int pointCount = 0;
  double vHold = 0.0;
  double firstVTest = 200.0;  // test potential of trace 0
  double deltaV = 0.0;        // increment per trace
  double dt = 0.00001;        // s
  double vHoldLeak = 0.0;     // "VHold leak subtr"
  double vTestLeak = -100.0;  // "VTest leak subtr"
};

// One recorded family and its simulation: data and fit hold traceCount rows
// of pointCount currents (A) while hasArrays is set. The settings file
// carries only the cell parameters, the kind and the leak values.
struct GatingDataSet : GatingSetScalars {
  std::uint8_t hasArrays = 0;
  double scale = 0.0;  // A per sample unit of the entries
  double reserved = 0.0;
  std::vector<double> data;  // row-major, traceCount x pointCount
  std::vector<double> fit;

  void CopyScalars(const GatingSetScalars& from) { static_cast<GatingSetScalars&>(*this) = from; }
  // Both matrices for traceCount x pointCount, zeroed; hasArrays set.
  void AllocArrays() {
    const std::size_t n = traceCount > 0 && pointCount > 0
                              ? static_cast<std::size_t>(traceCount) * static_cast<std::size_t>(pointCount)
                              : 0;
    data.assign(n, 0.0);
    fit.assign(n, 0.0);
    hasArrays = n > 0 ? 1 : 0;
  }
  void FreeArrays() {
    data = {};
    fit = {};
    hasArrays = 0;
  }
  bool HasMatrices() const {
    return hasArrays && traceCount > 0 && pointCount > 0 &&
           data.size() == static_cast<std::size_t>(traceCount) * static_cast<std::size_t>(pointCount) &&
           fit.size() == data.size();
  }
  double* DataRow(int i) { return data.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(pointCount); }
  double* FitRow(int i) { return fit.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(pointCount); }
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
