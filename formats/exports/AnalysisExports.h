// The text exports of what the analyses stored in a recording: the
// variance-mean arrays of a series' noise analysis, its power spectrum in
// logarithmic bins, the spectrum's Lorentzian fit, and the fit curves of
// entries. Each has a row count that the command asks first, so that an
// export that would write nothing ends before a file is chosen; each polls
// STOP and keeps the rows written when it is pressed.
//
// File rows hold numbers followed by blanks, text rows (the clipboard's)
// tab-separated numbers; rows end with CR LF.
#pragma once

#include <vector>

#include "formats/exports/AsciiTraceWriters.h"

class Recording;
class Series;
class SpectrumRecord;

// --- variance-mean ---
// Rows of the export: the first `referencePoints` rows of the per-sample
// arrays 1 and 2 (with `withTrace`), and the bins of arrays 3 to 5; never
// more than the arrays hold. 0 without noise results.
int VarMeanRows(const Series& series, int referencePoints, bool withTrace);
// Row i: with the trace part the time (ms), array 1 (pA) and array 2 (pA²);
// for a bin i, arrays 3 (pA), 4 and 5 (pA²), and in row 0 also the noise
// value (pA²). `scale` is the value of one sample unit in A.
ExportEnd WriteVarMean(const Series& series, double scale, int referencePoints, bool withTrace, TextTarget& out,
                       StopPoll& stop);

// --- spectrum ---
struct SpectrumBin {
  double frequency = 0.0;  // Hz
  double power = 0.0;      // pA²/Hz
  double second = 0.0;     // the second array's mean, when the series has one
};
// Whether the series' second spectrum array takes part.
bool SpectrumHasSecondArray(const Series& series);
// Logarithmic bins of the series' spectrum: a bin ends where the natural
// logarithm of the frequency has grown by more than `delta` since the bin's
// start; the last, unfinished bin is left out. Means of frequency, power
// and second array; powers times (scale x 1e12)² x the sample time.
// Empty without a spectrum, for fewer than 2 points or delta <= 0.
std::vector<SpectrumBin> BinSpectrum(const Series& series, double scale, double delta);
ExportEnd WriteSpectrumBins(const std::vector<SpectrumBin>& bins, bool second, TextTarget& out, StopPoll& stop);

// --- Lorentzian fit ---
// Points of a valid fit that all three arrays hold; 0 otherwise.
int LorentzFitRows(const SpectrumRecord& fit);
// Per point: frequency, power, fitted curve.
ExportEnd WriteLorentzFit(const SpectrumRecord& fit, TextTarget& out, StopPoll& stop);

// --- fit curves ---
// Units as in the column export (AsciiColumnsOptions: 0 A and s, 1 pA and
// ms, 2 µA and ms, 3 the integer values without a time column).
// The longest fit curve of entries first..last (the rows); 0 when none of
// them holds one.
int FitCurveRows(const Recording& recording, int first, int last);
// Rows 0..R-1: the time of the first fitted entry's start plus the row
// (when asked for), then per entry its fit value times the series' scale,
// 0 where the entry has no fit or its fit has ended. A text target over
// 2147000000 characters by the estimate of 13 per value becomes "Too many
// points".
ExportEnd WriteFitCurves(const Recording& recording, int series, int first, int last, int channel,
                         const AsciiColumnsOptions& options, TextTarget& out, StopPoll& stop);
