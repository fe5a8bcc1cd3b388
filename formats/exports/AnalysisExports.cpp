/*
 * Turns stored analysis results into rows of numbers on a TextTarget. The variance-mean and
 * Lorentzian row counts are the smallest of the stored count and the array lengths, and the
 * writers loop over that same count, so a record whose counts and arrays disagree is not read past
 * its end. Spectra take two steps: BinSpectrum averages the points, then WriteSpectrumBins prints
 * the bins. STOP is polled at the start of a row, or before each fitted value in WriteFitCurves.
 * The normal end and the stop both flush, because rows may still be collected in the target.
 */
#include "formats/exports/AnalysisExports.h"

#include <algorithm>
#include <cmath>

#include "core/recording/Recording.h"

namespace {

constexpr double kPico = 1e12;
constexpr double kMicro = 1e6;
// The text export's size bound: 13 characters per value at the most.
constexpr double kTextValueEstimate = 13.0;
constexpr double kTextLimit = 2147000000.0;

// Capped at the largest int before the cast, so that a longer vector cannot turn into a negative
// count in the minimums below.
int Size(const std::vector<double>& v) { return static_cast<int>(std::min<std::size_t>(v.size(), 0x7fffffff)); }

// Hands over what was collected before the stop, including the begun row when WriteFitCurves stops
// in the middle of one.
ExportEnd Stopped(TextTarget& out) {
  out.Flush();
  return ExportEnd::Stopped;
}

bool HasFit(const FitCurve& fit) { return fit.present != 0 && fit.Count() > 0; }

}  // namespace

// --- variance-mean ---

namespace {

// Rows of the per-sample arrays 1 and 2, and bins of arrays 3 to 5.
int TraceRows(const Series& series, int referencePoints) {
  const auto& a = series.noiseArrays;
  // The outer maximum turns a negative stored count or reference point number into zero rows.
  return std::max(0, std::min({referencePoints, series.FirstNoiseCount(), Size(a[0]), Size(a[1])}));
}

int BinRows(const Series& series) {
  const auto& a = series.noiseArrays;
  return std::max(0, std::min({series.secondNoiseCount, Size(a[2]), Size(a[3]), Size(a[4])}));
}

}  // namespace

int VarMeanRows(const Series& series, int referencePoints, bool withTrace) {
  if (!series.noisePresent) return 0;
  const int n = TraceRows(series, referencePoints);
  // Without the trace part the bins set the rows, but the reference points still cap them: with
  // 100 trace rows and 30 bins this gives 100 rows with the trace and 30 without; with 20 trace
  // rows it gives 20 both times.
  return withTrace ? n : std::min(n, BinRows(series));
}

ExportEnd WriteVarMean(const Series& series, double scale, int referencePoints, bool withTrace, TextTarget& out,
                       StopPoll& stop) {
  const int rows = VarMeanRows(series, referencePoints, withTrace);
  const int bins = BinRows(series);
  // Amplitudes are multiplied by s once and variances twice, as they are in squared units. A scale
  // of 1e-13 gives s = 0.1, so a stored variance of 50 comes out as 0.5.
  const double s = scale * kPico;
  const double dt = series.SampleTime * 1000.0;
  const auto& a = series.noiseArrays;
  for (int i = 0; i < rows; ++i) {
    if (stop.Pressed()) return Stopped(out);
    const auto k = static_cast<std::size_t>(i);
    if (withTrace) {
      out.ShortDouble(i * dt);
      out.ShortDouble(a[0][k] * s);
      out.ShortDouble(a[1][k] * s * s);
    }
    // Rows after the last bin hold the trace columns alone. Without the trace part the row count
    // is at most the bin count, so this holds in every row.
    if (i < bins) {
      out.ShortDouble(a[2][k] * s);
      out.ShortDouble(a[3][k] * s * s);
      out.ShortDouble(a[4][k] * s * s);
      if (i == 0) out.ShortDouble(series.noiseValue * s * s);
    }
    out.EndRow();
  }
  out.Flush();
  return ExportEnd::Complete;
}

// --- spectrum ---

bool SpectrumHasSecondArray(const Series& series) { return series.spectrumValue2 > 0; }

std::vector<SpectrumBin> BinSpectrum(const Series& series, double scale, double delta) {
  std::vector<SpectrumBin> bins;
  const bool second = SpectrumHasSecondArray(series);
  int n = std::min(series.spectrumCount, Size(series.spectrumArray1));
  if (second) n = std::min(n, Size(series.spectrumArray2));
  // The negated comparison also turns away a delta that is NaN, which `delta <= 0.0` would let
  // through.
  if (!series.spectrumPresent || n < 2 || !(delta > 0.0)) return bins;
  // Frequencies follow the stored count even where a damaged record holds fewer powers.
  const double df = series.spectrumValue / series.spectrumCount;
  // The division before this cannot meet a zero count, since n >= 2 implies a spectrumCount of at
  // least 2. A NaN, infinite or non-positive step ends here, before the logarithms below need a
  // positive frequency.
  if (!(df > 0.0) || !std::isfinite(df)) return bins;
  const double factor = (scale * kPico) * (scale * kPico) * series.SampleTime;
  const auto& p = series.spectrumArray1;
  const auto& q = series.spectrumArray2;

  // Point 1, at index 0 and frequency df, opens the first bin, so the loop starts at 2 and point i
  // is read from index i - 1.
  double sumF = df;
  double sumP = p[0];
  double sumQ = second ? q[0] : 0.0;
  int count = 1;
  double start = df;
  for (int i = 2; i <= n; ++i) {
    const double f = i * df;
    // The point that exceeds delta closes the bin and becomes the first of the next, so count is
    // never 0 at a division. With df = 1, delta = 0.5 and n = 6, point 2 closes {1} (ln 2 = 0.69),
    // point 3 stays (ln 1.5 = 0.41), point 4 closes {2, 3} with mean frequency 2.5, and {4, 5, 6}
    // is still open at the end.
    if (std::log(f) - std::log(start) > delta) {
      bins.push_back({sumF / count, sumP / count * factor, sumQ / count * factor});
      sumF = sumP = sumQ = 0.0;
      count = 0;
      start = f;
    }
    const auto k = static_cast<std::size_t>(i - 1);
    sumF += f;
    sumP += p[k];
    if (second) sumQ += q[k];
    ++count;
  }
  return bins;
}

ExportEnd WriteSpectrumBins(const std::vector<SpectrumBin>& bins, bool second, TextTarget& out, StopPoll& stop) {
  for (const SpectrumBin& bin : bins) {
    if (stop.Pressed()) return Stopped(out);
    out.ShortDouble(bin.frequency);
    out.ShortDouble(bin.power);
    // The caller's flag must match SpectrumHasSecondArray for the series: without a second array
    // the bins hold 0 here.
    if (second) out.ShortDouble(bin.second);
    out.EndRow();
  }
  out.Flush();
  return ExportEnd::Complete;
}

// --- Lorentzian fit ---

int LorentzFitRows(const SpectrumRecord& fit) {
  if (!fit.valid) return 0;
  return std::max(0, std::min({fit.pointCount, Size(fit.frequencies), Size(fit.powers), Size(fit.fitCurve)}));
}

ExportEnd WriteLorentzFit(const SpectrumRecord& fit, TextTarget& out, StopPoll& stop) {
  const int rows = LorentzFitRows(fit);
  for (int i = 0; i < rows; ++i) {
    if (stop.Pressed()) return Stopped(out);
    const auto k = static_cast<std::size_t>(i);
    out.ShortDouble(fit.frequencies[k]);
    out.ShortDouble(fit.powers[k]);
    out.ShortDouble(fit.fitCurve[k]);
    out.EndRow();
  }
  out.Flush();
  return ExportEnd::Complete;
}

// --- fit curves ---

int FitCurveRows(const Recording& recording, int first, int last) {
  int rows = 0;
  // Entry numbers outside the recording are cut off, and a range that is empty or reversed after
  // that gives 0 rows.
  first = std::max(first, 0);
  last = std::min(last, recording.GetEntryCount() - 1);
  for (int e = first; e <= last; ++e) {
    const FitCurve& fit = recording.GetFitCurve(e);
    if (HasFit(fit)) rows = std::max(rows, fit.Count());
  }
  return rows;
}

ExportEnd WriteFitCurves(const Recording& recording, int series, int first, int last, int channel,
                         const AsciiColumnsOptions& options, TextTarget& out, StopPoll& stop) {
  first = std::max(first, 0);
  last = std::min(last, recording.GetEntryCount() - 1);
  const int rows = FitCurveRows(recording, first, last);
  // Refused makes WriteExportFile drop the temporary file, so an existing target is kept.
  if (rows == 0 || series < 0 || series >= recording.GetSeriesCount()) return ExportEnd::Refused;
  if (!out.ToFile()) {
    // Calculated in double, as the product can exceed an int: 1000 entries of 200000 rows are
    // estimated at 2.6e9 characters and give the message instead.
    if (static_cast<double>(last - first + 1) * rows * kTextValueEstimate > kTextLimit) {
      out.ReplaceText("Too many points");
      return ExportEnd::Complete;
    }
    out.ReplaceText("");
  }
  double scale = recording.GetSeriesScale(series, channel) * options.valueFactor;
  double dt = recording.GetSeries(series).SampleTime * options.timeFactor;
  if (options.mode > 0) dt *= 1000.0;
  if (options.mode == 1) scale *= kPico;
  if (options.mode == 2) scale *= kMicro;
  const bool raw = options.mode == 3;
  const bool time = options.timeColumn && !raw;
  // One time column serves all entries, so the first fitted entry's start is its origin. Such an
  // entry exists, because rows is not 0 here.
  int start = 0;
  for (int e = first; e <= last; ++e)
    if (HasFit(recording.GetFitCurve(e))) {
      start = recording.GetFitCurve(e).start;
      break;
    }

  for (int i = 0; i < rows; ++i) {
    if (time) out.Double(dt * (static_cast<double>(start) + i));
    for (int e = first; e <= last; ++e) {
      const FitCurve& fit = recording.GetFitCurve(e);
      const bool fitted = HasFit(fit);
      if (fitted && stop.Pressed()) return Stopped(out);
      // A missing or ended fit still writes a 0, which keeps the later entries in their columns.
      const std::int32_t v = fitted && i < fit.Count() ? fit.values[static_cast<std::size_t>(i)] : 0;
      if (raw) out.Integer(v);
      else out.Double(v * scale);
    }
    out.EndRow();
  }
  out.Flush();
  return ExportEnd::Complete;
}
