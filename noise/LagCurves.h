// Lag curves of current fluctuations: the autocovariance of the chosen
// records' deviations from their mean (non-stationary), the autocovariance
// of the differences of consecutive chosen records, and the plain
// autocorrelation of each record. Values are in sample units squared.
#pragma once

#include <cstdint>
#include <vector>

class Recording;
struct VarMeanDefaults;

using LagCurveSet = std::vector<std::vector<double>>;

struct CovarianceSections {
  int start = 0;     // a: the first sample of the first section
  int end = 0;       // M: every section's lags reach this sample
  int sections = 1;  // S
  int averaging = 1;
};

// One curve per section l: section start q = trunc(l·L/S + a) with
// L = green-cursor index − a + 1 (passed as `span`), M − q + 1 lags. The
// mean of the chosen records (n points) is left in `mean`. Differences:
// curves of e = x_r − x_r′ over consecutive chosen records, divided by
// (2k − 2)·t; otherwise of x_r − mean, divided by k·t.
LagCurveSet Autocovariance(const Recording& rec, int channel, int first, int last,
                           const std::vector<std::int32_t>& flags, const CovarianceSections& sections, int span,
                           bool differences, std::vector<double>& mean);

// One curve per record of first..last: R[i] = (1/L) Σ_{j<L} y[j]·y[j+i],
// i < L, over the samples between the green cursors (L = half their
// stretch) or over the whole record (L = half its length). Empty when a
// record has no data there; `emptyRecord` then names it.
LagCurveSet Autocorrelation(const Recording& rec, int channel, int first, int last, bool betweenCursors, int c3,
                            int c4, int& emptyRecord);

// The trace clipboard recording `target` becomes one series (a copy of
// series s of `source` without its analysis results) with one entry per
// curve. Samples are trunc(value·d), d = 16000 / (largest value, or largest
// magnitude when absolute), and the series scale u²/d, so that a sample
// times the scale is the value in the recording's unit squared. Curves
// whose largest value is not positive are scaled by their largest
// magnitude instead (d = 1 when all are 0).
void StoreLagCurves(Recording& target, const Recording& source, int s, int channel, const LagCurveSet& curves,
                    bool absolute, const VarMeanDefaults& defaults);
