/*
 * Demodulates the current of a sine segment and solves a three-element cell from the result, entry
 * by entry. AnalyzeSineCapacitance finds the segment in each entry, sets up a CapacitanceAnalysis
 * with that entry's DC level through Init, and then calls Analyze, which relies on the fields Init
 * filled. Results pass SineResultsUsable before any slot is written. Entries that fail are only
 * counted, and the message functions turn the counts and lists into text for the user.
 */
#include "editing/CapacitanceAnalysis.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/util/NumberText.h"
#include "platform/MessageBoxes.h"

namespace {

// Truncation of a count toward zero, 0 for what is no number; counts
// beyond an int saturate, so that a huge skip leaves nothing to analyse.
int TruncCount(double x) {
  // The limit lies just below the largest 32-bit int, so the cast is always defined. NaN has to be
  // caught first because std::clamp would pass it on to the cast.
  constexpr double kLimit = 2.0e9;
  if (std::isnan(x)) return 0;
  return static_cast<int>(std::clamp(x, -kLimit, kLimit));
}

}  // namespace

void CapacitanceAnalysis::Init(double dt, double f, double scaleValue, double dc, double amp, double offsetPhi,
                               int skip, bool compensate, double rs, double cm) {
  sampleInterval = dt;
  frequency = f;
  scale = scaleValue;
  dcVoltage = dc;
  amplitude = amp;
  // The quarter turn makes -cos(phi) the sine of the stimulus phase and sin(phi) its cosine, so
  // Analyze sums the in-phase part in a0 and the quadrature part in b0.
  phase0 = offsetPhi + std::numbers::pi / 2.0;
  skipCycles = skip;
  compensation = compensate;
  compRs = rs;
  compCm = cm;
  period = 1.0 / f;
  pointsPerCycle = TruncCount(1.0 / (dt * f));
  // Computed from the cycles and not from pointsPerCycle, so the fraction is cut only once: at dt
  // = 20 us and f = 300 Hz a cycle is 166.67 points, and two cycles skip 333 points, not 2 x 166 =
  // 332.
  skipPoints = TruncCount(skipCycles / (dt * f));
  compRe = compIm = 0.0;
  if (!compensation) return;
  // The compensated branch, Rs (MOhm) in series with Cm (pF).
  const double w = 2.0 * std::numbers::pi * f;
  // x is w Rs Cm, where MOhm times pF gives the factor 1e-6, and y is w Cm in siemens. For 5 MOhm,
  // 20 pF and 1000 Hz, x is about 0.628, which gives compIm of about 90 nS and compRe of about 57
  // nS.
  const double x = w * compRs * compCm * 1e-6;
  const double y = w * compCm * 1e-12;
  const double z = y / (1.0 + x * x);
  compIm = z;
  compRe = x * z;
}

bool CapacitanceAnalysis::Analyze(const std::int32_t* samples, int n, double* G, double* A, double* B, double* Ra,
                                  double* Cm, double* Rm) {
  const double fdt = frequency * sampleInterval;
  // With 1000 samples, 333 of them skipped, and 0.006 cycles per sample, 4.002 cycles remain. That
  // makes 4 whole cycles and 666 points. A skip longer than the trace makes the count negative and
  // ends in the refusal below.
  cycles = TruncCount((n - skipPoints) * fdt);
  pointsToAnalyze = cycles > 0 ? TruncCount(cycles / fdt) : 0;
  if (pointsToAnalyze <= 0 || skipPoints < 0) return false;
  // Rounding must not take the last cycle past the samples.
  pointsToAnalyze = std::min(pointsToAnalyze, n - skipPoints);
  const std::int32_t* x = samples + skipPoints;
  const int count = pointsToAnalyze;
  long double sum = 0.0L;
  for (int i = 0; i < count; ++i) sum += x[i];
  // The mean serves twice: it gives the DC conductance, and it is taken off each sample before
  // demodulation, because a truncated number of points does not quite span whole cycles and a
  // constant level would not cancel exactly.
  const double mean = static_cast<double>(sum / count);
  long double a0 = 0.0L, b0 = 0.0L;
  const double w = 2.0 * std::numbers::pi * frequency;
  for (int i = 0; i < count; ++i) {
    const double d = x[i] - mean;
    const double phi = i * w * sampleInterval + phase0;
    a0 -= std::cos(phi) * d;
    b0 += std::sin(phi) * d;
  }
  // A DC level within 1 uV of zero is replaced by 1 uV, which keeps the division for g finite.
  const double v = std::fabs(dcVoltage) < 1e-6 ? 1e-6 : dcVoltage;
  const double g = scale * mean / v;
  // sampleInterval x frequency / cycles is one over the unrounded number of points, so this is the
  // usual 2/N of a demodulation, scaled to current and divided by the amplitude to give an
  // admittance.
  const double gain = 2.0 * sampleInterval * scale * frequency / (amplitude * cycles);
  const double a = gain * static_cast<double>(a0) + compRe;
  const double b = gain * static_cast<double>(b0) + compIm;
  // With a = 3, b = 1 and g = 1, h is 7 and t is 5, so Ra = 2/7 and Rm = 5/7; their sum is 1/g, as
  // the DC path through both resistors requires. A zero in h, b or g is not caught here but shows
  // up as a value that is not finite, which SineResultsUsable rejects.
  const double h = a * a + b * b - a * g;
  const double t = (a - g) * (a - g) + b * b;
  *G = g;
  *A = a;
  *B = b;
  *Ra = (a - g) / h;
  *Cm = h * h / (w * b * t);
  *Rm = t / (g * h);
  return true;
}

std::string SineAmplitudeRefusal(int segment, double millivolts) {
  return "The sine of segment " + std::to_string(segment) + " has an amplitude of " + ShortNumberText(millivolts, 6) +
         " mV: no capacitance can be measured with it. Nothing was analysed.";
}

bool SineResultsUsable(double G, double A, double B, double Ra, double Cm, double Rm) {
  if (B == 0.0) return false;
  for (const double v : {G, A, B, Ra, Cm, Rm})
    if (!std::isfinite(v)) return false;
  return true;
}

std::string SineEntriesLeftOutMessage(int leftOut, int entries) {
  return "Entries left out: " + std::to_string(leftOut) + " of " + std::to_string(entries) +
         ". Their current gives no finite Ra, Cm and Rm at the sine's frequency (no response to the sine, or no DC "
         "current); their results are as they were.";
}

std::string SineImpossibleEntriesMessage(const Recording& recording, const std::vector<int>& entries, int segment) {
  constexpr std::size_t kEntriesNamed = 10;
  if (entries.empty()) return {};
  std::string list;
  // Entry indexes are shown counted from 1, so indexes 3 and 7 read "4, 8". From the eleventh on
  // they are replaced by ", ..".
  for (std::size_t i = 0; i < entries.size() && i < kEntriesNamed; ++i)
    list += (i == 0 ? "" : ", ") + std::to_string(entries[i] + 1);
  if (entries.size() > kEntriesNamed) list += ", ..";
  // The figures are read back from the result slots, so this text must be built after the run has
  // stored them and before anything overwrites them.
  const EntryResults& r = recording.GetResults(entries.front());
  return "Ra, Cm or Rm is not possible (not a positive number) in " +
         std::string(entries.size() == 1 ? "entry " : "entries ") + list + ", from the sine of segment " +
         std::to_string(segment) + "; each is stored as it came out (entry " + std::to_string(entries.front() + 1) +
         ": Ra = " + ShortNumberText(r[kSeriesResistanceSlot] / 1e6, 6) + " MOhm, Cm = " +
         ShortNumberText(r[kCapacitanceSlot] / 1e-12, 6) + " pF, Rm = " +
         ShortNumberText(r[kMembraneResistanceSlot] / 1e6, 6) + " MOhm, G = " +
         ShortNumberText(r[kSineCmPicofaradSlot + 3] / 1e-9, 6) +
         " nS). They come from the DC conductance G (the mean current over the DC level) and the admittances at the "
         "sine's frequency: check the phase offset and the compensation.";
}

int AnalyzeSineCapacitance(Recording& recording, int first, int last, int series, int settingsChannel,
                           const SineSettings& settings, int* alerts, int* leftOut, std::vector<int>* impossible) {
  const Series& ser = recording.GetSeries(series);
  const int r = settings.relevantSegment;
  if (r < 0 || r >= ser.GetSegmentCount()) return 0;
  const StimSegment& sine = ser.segments[static_cast<std::size_t>(r)];
  const double f = sine.FT;
  // The factor field is in mV, while Init takes volts.
  const double amplitude = sine.FV / 1000.0;
  // Every admittance is divided by the amplitude: without one there is no
  // capacitance to give, only NaN.
  if (amplitude == 0.0 || !std::isfinite(amplitude)) {
    Sorry(SineAmplitudeRefusal(r, sine.FV));
    return 0;
  }
  const double dt = ser.SampleTime;
  const double scale = recording.GetSeriesScale(series, settingsChannel);
  int analysed = 0;
  for (int e = first; e <= last; ++e) {
    // The segments before the sine lie where the recording puts them. The
    // sine segment keeps frequency and amplitude in its factor fields, so
    // its level and length step only by its increments.
    const std::vector<SegmentSpan> spans = recording.GetSegmentSpans(e);
    const bool placed = static_cast<int>(spans.size()) > r;
    // The increments count from the first entry of the series, not from the first one analysed:
    // with V = -0.08 and DV = 0.01 the third sweep has w = 2 and a DC level of -0.06, whatever
    // range was chosen.
    const int w = e - ser.firstEntry;
    const double dc = sine.V + w * sine.DV;
    const long long start = placed ? spans[static_cast<std::size_t>(r)].first : 0;
    long long n = placed ? SamplesOfDuration(sine.T + w * sine.DT, dt) : 0;
    const auto samples = recording.GetEntry(e).ChannelSamples(settingsChannel);
    const long long points = static_cast<long long>(samples.size());
    // A protocol whose segments do not lie inside the trace analyses nothing.
    n = start < 0 || start >= points ? 0 : std::min(n, points - start);
    CapacitanceAnalysis analysis;
    analysis.Init(dt, f, scale, dc, amplitude, settings.offsetPhi, settings.skipCycles, settings.compensation,
                  settings.compRs, settings.compCm);
    double G = 0, A = 0, B = 0, Ra = 0, Cm = 0, Rm = 0;
    // The test of n comes first, so samples.data() + start is formed only when start lies inside
    // the trace.
    if (n <= 0 || !analysis.Analyze(samples.data() + start, static_cast<int>(n), &G, &A, &B, &Ra, &Cm, &Rm)) {
      if (alerts) ++*alerts;
      continue;
    }
    if (!SineResultsUsable(G, A, B, Ra, Cm, Rm)) {
      if (leftOut) ++*leftOut;
      continue;
    }
    // Slots are written only from here on, after both tests, so an entry gets a complete new set
    // of results or keeps its old one.
    EntryResults& results = recording.GetResults(e);
    results[kCapacitanceSlot] = Cm;
    results[kSeriesResistanceSlot] = Ra;
    results[kMembraneResistanceSlot] = Rm;
    results[kSineCmPicofaradSlot] = Cm * 1e12;
    results[kSineCmPicofaradSlot + 1] = Ra / 1e6;
    results[kSineCmPicofaradSlot + 2] = Rm / 1e6;
    results[kSineCmPicofaradSlot + 3] = G;
    results[kSineCmPicofaradSlot + 4] = A;
    results[kSineCmPicofaradSlot + 5] = B;
    // Such an entry is still stored and counted as analysed; the list only lets the caller report
    // it.
    if (impossible && !(Ra > 0.0 && Cm > 0.0 && Rm > 0.0)) impossible->push_back(e);
    ++analysed;
  }
  return analysed;
}
