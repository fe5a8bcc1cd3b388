/*
 * Replaces the currents of a series fit by those expected at the commanded voltage, had there been
 * no drop across the series resistance. The voltage, reversal potential and resistance used are
 * stored in the record, and new values are gathered apart before they replace y. The record's
 * corrected mark is set but not tested here, so a second call corrects the corrected values again.
 */
#include "editing/SeriesFitRsCorrection.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/recording/Recording.h"
#include "core/recording/SeriesFitRecord.h"

namespace {

// Results slot of an entry's fitted series resistance (ohm).
constexpr int kFittedRsSlot = 106;
constexpr double kNoFittedRs = 1e-10;
constexpr double kSameVoltage = 1e-10;
// mV: a reached voltage this close to the reversal potential keeps y.
constexpr double kAtReversal = 1e-4;

// The smallest of the three sizes bounds every loop here; a negative count means no points.
std::size_t Points(const SeriesFitRecord& r) {
  const std::size_t n = r.pointCount > 0 ? static_cast<std::size_t>(r.pointCount) : 0;
  return std::min({n, r.x.size(), r.y.size()});
}

}  // namespace

bool CanCorrectSeriesFitForRs(const SeriesFitRecord& r) { return r.valid && Points(r) > 0; }

bool CommonVoltageOfPoints(SeriesFitRecord& r, double& voltage) {
  const std::size_t n = Points(r);
  if (!r.xIsVoltage || n == 0) return false;
  for (std::size_t i = 1; i < n; ++i)
    if (std::fabs(r.x[i] - r.x[0]) > kSameVoltage) return false;
  voltage = r.rsVoltage = r.x[0];
  return true;
}

void CorrectSeriesFitForRs(SeriesFitRecord& r, const Recording& recording, const SeriesFitRsCorrection& c) {
  r.rsVoltage = c.voltage;
  r.rsReversal = c.reversal;
  r.seriesResistance = c.resistance;
  r.fittedRsUsed = 0;
  const std::size_t n = Points(r);
  std::vector<double> corrected(n);
  for (std::size_t i = 0; i < n; ++i) {
    double resistance = c.resistance;
    const long long entry = static_cast<long long>(r.firstEntry) + static_cast<long long>(i);
    if (c.useFittedRs && entry >= 0 && entry < recording.GetEntryCount()) {
      // An entry's fitted value replaces the given one when it is above the threshold; a zero or a
      // NaN falls back to c.resistance.
      const double fitted = recording.GetResults(static_cast<int>(entry))[kFittedRsSlot];
      if (fitted > kNoFittedRs) {
        resistance = fitted;
        r.fittedRsUsed = 1;
      }
    }
    const double v = r.xIsVoltage ? r.x[i] : r.rsVoltage;
    const double y = r.y[i];
    // With 10 MOhm and -1 nA the drop is -10 mV, so -20 mV commanded reaches -10 mV; for a
    // reversal at 50 mV, y becomes -1 nA * -70 / -60 = -1.17 nA.
    const double reached = v - 1000.0 * resistance * y;
    const double d = reached - r.rsReversal;
    corrected[i] = std::fabs(d) > kAtReversal ? y * (v - r.rsReversal) / d : y;
  }
  std::copy(corrected.begin(), corrected.end(), r.y.begin());
  r.rsCorrected = 1;
}
