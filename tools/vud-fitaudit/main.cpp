// vud-fitaudit FILE ENTRY A B KIND N [TAU] [--samples OUT] [--channel C] [--origin K]
// vud-fitaudit FILE ENTRY A B filt N HZ --red R0 R1 --blue S [--samples OUT]
// vud-fitaudit FILE ENTRY A B filt N HZ --red R0 R1 --blue S --at START TAU...
//
// Runs one exponential fit engine on samples A..B (inclusive, counted from
// 0) of entry ENTRY (from 0) of FILE, loaded as the program opens it, the
// way the fit commands run it with the blue cursor on the left green one:
// time 0 at sample A, in samples. Prints one JSON line: the sum of squares
// (the engine's value, in the recording's raw sample units squared), the
// time constants in samples, the note the result carries, how the engine
// ended and the engine's time in ms. With --samples it also writes the
// fitted samples, one a line, for an independent reference to fit.
//
// FILE may also be a generated trace, FILE.samples with one integer a line
// (ENTRY 0; not for filt). --origin K puts time 0 K samples before A, as
// the blue cursor K samples left of the left green one does.
//
// KIND: multi (Fit Exponential), cg (Fit exps cg_descent), zs (zero initial
// slope), fixed (first time constant fixed at TAU samples), prod (product of
// two exponentials), prodfix (product, tauA fixed at TAU samples). filt
// runs Filtered Exp through the document with the cursors on the samples
// given (red R0 R1, green A B, blue S) at HZ; it also prints the offset and
// amplitudes (raw units), the baseline and the start's range, and --samples
// writes the window the fit sees (from the first cursor to B).
//
// filt with --at values, instead of fitting, the point of the command's
// model that starts at START (an index of the window the fit sees) with the
// N time constants TAU (samples), its offset and amplitudes solved: what
// this build's objective gives to the end of another build (whose own sum
// of squares may be of another objective). It prints that sum of squares
// ("at") and the point settled from there at that start and beside it
// ("settled", its "tau" and "s").
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "fitting/CgExpFit.h"
#include "fitting/ExpFitSlots.h"
#include "fitting/FilteredExpFit.h"
#include "fitting/FitLoop.h"
#include "fitting/FixedTauExpFit.h"
#include "fitting/MultiExpFit.h"
#include "fitting/PoorMinimum.h"
#include "fitting/ProductExpFit.h"
#include "fitting/ZeroSlopeExpFit.h"
#include "shell/document/VudDoc.h"
#include "shell/frame/MainFrame.h"

namespace {

constexpr const char* kUsage =
    "usage: vud-fitaudit FILE ENTRY A B KIND N [TAU] [--samples OUT] [--channel C] [--origin K]\n"
    "       vud-fitaudit FILE ENTRY A B filt N HZ --red R0 R1 --blue S [--samples OUT]\n"
    "  KIND: multi | cg | zs | fixed | prod | prodfix (TAU in samples for fixed, prodfix)\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

std::string Quoted(const std::string& s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string Number(double v) {
  if (!std::isfinite(v)) return v > 0 ? "1e999" : v < 0 ? "-1e999" : "null";
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.15g", v);
  return buffer;
}

const char* EndName(FitEnd end) {
  switch (end) {
    case FitEnd::Converged: return "converged";
    case FitEnd::IterationLimit: return "limit";
    case FitEnd::Stalled: return "stalled";
    case FitEnd::Stopped: return "stopped";
    case FitEnd::Unevaluable: return "unevaluable";
  }
  return "?";
}

// Filtered Exp on `entry` through the document, the cursors on the samples
// given (red, red, green, green, blue).
struct AuditResult {
  bool valid = true;
  double value = 0.0;
  std::string note;
  FitEnd end = FitEnd::Converged;
  std::vector<double> taus;
};

// The fit and the notes it gives, apart from loading and printing: valgrind's
// callgrind counts instructions inside this routine alone
// (--toggle-collect='*AuditedFit*'), the same in any build of the tool.
[[gnu::noinline]] AuditResult AuditedFit(const std::string& kind, int n, double tau, int N, const double* t,
                                         std::int32_t* y, const std::int32_t* const* data, std::int32_t* const* curves,
                                         double* rates, double* const* coefs, const double* weight, FitLoopIo& io) {
  AuditResult r;
  std::vector<std::int32_t> curve(static_cast<std::size_t>(N));
  if (kind == "prod" || kind == "prodfix") {
    double out[2] = {}, c[3] = {};
    ProductExpFit fit(kind == "prodfix" ? 1 : 0, tau, N, N, t, y, curve.data(), out, c, io);
    r.value = fit.Run(kind == "prodfix" ? 250 : 350);
    r.note = JoinFitNotes(fit.EndWarning(), fit.PoorMinimumNoteOf());
    r.end = fit.End();
    r.taus = {out[0], out[1], c[2]};
    return r;
  }
  std::unique_ptr<SharedRateExpFit> fit;
  if (kind == "multi")
    fit = std::make_unique<MultiExpFit>(n, N, N, 1, 1, t, data, curves, rates, coefs, weight, io);
  else if (kind == "cg")
    fit = std::make_unique<CgExpFit>(n, N, N, 1, t, data, curves, rates, coefs, weight, io);
  else if (kind == "zs")
    fit = std::make_unique<ZeroSlopeExpFit>(n, N, N, 1, t, data, curves, rates, coefs, weight, io);
  else if (kind == "fixed") {
    rates[0] = tau;
    fit = std::make_unique<FixedTauExpFit>(n, N, N, 1, 1, t, data, curves, rates, coefs, weight, io);
  }
  if (!fit || !fit->Valid()) {
    r.valid = false;
    return r;
  }
  r.value = fit->Run(ExpFitIterationLimit(n));
  r.note = JoinFitNotes(fit->EndWarning(), fit->PoorMinimumNoteOf(0));
  r.end = fit->End();
  for (int j = 0; j < n; ++j) r.taus.push_back(1.0 / rates[static_cast<std::size_t>(j)]);
  return r;
}

// The filtered fit's own model, valued at a point of the caller's.
class FilteredProbe : public FilteredExpFit {
 public:
  using FilteredExpFit::FilteredExpFit;
  // The sum of squares at the start index s with these rates, the offset
  // and amplitudes solved; then x settled from there (value *settled).
  double At(int s, const std::vector<double>& rates, std::vector<double>& x, double* settled) {
    x.assign(static_cast<std::size_t>(Dimension()), 0.0);
    std::copy(rates.begin(), rates.end(), x.begin());
    *settled = kInvalidValue;
    if (!InRange(s) || !LinearPartsAt(s, x)) return kInvalidValue;
    const double value = UnroundedValue(x);
    SettleAndWalk(x, settled, true);
    return value;
  }
};

// --at: the command's model on the window the fit would see, valued at
// `start` with `taus` (FilteredProbe).
int FilteredAt(CMainFrame& frame, CVudDoc& doc, int entry, const std::array<int, 5>& cursors, int n, double hz,
               int start, const std::vector<double>& taus) {
  int c[5] = {cursors[0], cursors[1], cursors[2], cursors[3], cursors[4]};
  if (c[2] < c[0]) c[0] = c[1] = c[2];
  if (c[2] < c[1]) c[1] = c[2];
  if (c[3] < c[4]) c[4] = c[3];
  const int N = c[3] - c[0] + 1;
  if (static_cast<int>(taus.size()) != n || N < 2) return Usage();
  const int series = doc.recording.FindSeriesOfEntry(entry);
  const double dt = doc.recording.GetSeries(series).SampleTime;
  const double scale = doc.recording.GetSeriesScale(series, 0);
  const std::int32_t* samples = doc.GetAnalysisSamples(entry, c[0]);
  const std::vector<std::int32_t> data(samples, samples + N);
  std::vector<double> t(static_cast<std::size_t>(N));
  std::iota(t.begin(), t.end(), 0.0);
  const double baseline = doc.MeanBetweenPositions(entry, frame.live.Cursor[0], frame.live.Cursor[1], nullptr) / scale;
  std::vector<double> rates(static_cast<std::size_t>(n)), coef(static_cast<std::size_t>(n) + 1);
  FitLoopIo io;
  io.settings = &frame.live;
  FilteredProbe probe(n, N, baseline, c[2] - c[0], std::abs(c[4] - c[2]), t.data(), data.data(), nullptr,
                      rates.data(), coef.data(), 0, nullptr, 1.0, 1.0, dt * hz, DigitalFilterOf(frame.live), io);
  if (!probe.Valid()) return 1;
  std::vector<double> inverse;
  for (const double tau : taus) inverse.push_back(1.0 / tau);
  std::vector<double> x;
  double settled = 0.0;
  const double at = probe.At(start, inverse, x, &settled);
  std::string line = "{\"at\": " + Number(at) + ", \"settled\": " + Number(settled) + ", \"tau\": [";
  for (int j = 0; j < n; ++j) line += (j ? ", " : "") + Number(1.0 / x[static_cast<std::size_t>(j)]);
  line += "], \"s\": " + Number(std::floor(x.back())) + "}\n";
  std::fputs(line.c_str(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int FilteredFit(CMainFrame& frame, CVudDoc& doc, int entry, int channel, std::array<int, 5> cursors, int n,
                double hz, const std::string& samplesOut, int atStart, const std::vector<double>& atTaus) {
  const Entry& e = doc.recording.GetEntry(entry);
  const int points = e.GetNumPoints(channel);
  for (const int c : cursors) {
    if (c < 0 || c >= points) {
      std::fprintf(stderr, "vud-fitaudit: filt needs --red R0 R1 and --blue S inside the entry\n");
      return 1;
    }
  }
  if (channel != 0) {
    std::fprintf(stderr, "vud-fitaudit: filt runs on the channel the document shows, the first\n");
    return 1;
  }
  // Cursor positions are fractions of the series' longest entry, not of
  // this one: the red cursors must land on the samples named.
  const int cursorSeries = doc.recording.FindSeriesOfEntry(entry);
  for (std::size_t c = 0; c < cursors.size(); ++c)
    frame.live.Cursor[c] = doc.IndexToPosition(entry, cursorSeries, cursors[c]);
  frame.live.NumberOfComponents = n;
  if (atStart >= 0) return FilteredAt(frame, doc, entry, cursors, n, hz, atStart, atTaus);
  const int first = std::min(cursors[0], cursors[2]);
  // What the fit sees: the samples plus the entry's leak trace where the
  // leak switch is off.
  const std::int32_t* samples = doc.GetAnalysisSamples(entry, 0);
  if (!samplesOut.empty()) {
    std::ofstream out(samplesOut);
    for (int i = first; i <= cursors[3]; ++i) out << samples[i] << '\n';
  }
  const int series = doc.recording.FindSeriesOfEntry(entry);
  const double dt = doc.recording.GetSeries(series).SampleTime;
  const double scale = doc.recording.GetSeriesScale(series, channel);
  double baseline = 0.0;
  for (int i = cursors[0]; i <= cursors[1]; ++i) baseline += samples[i];
  baseline /= cursors[1] - cursors[0] + 1;
  const int blue = std::min(cursors[4], cursors[3]);
  const auto started = std::chrono::steady_clock::now();
  if (!doc.FitFilteredExponentials(entry, cursors.data(), n, hz, 0)) return 1;
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  const EntryResults& r = doc.recording.GetResults(entry);
  std::string line = "{\"ss\": " + Number(doc.lastFitError) + ", \"tau\": [";
  for (int j = 0; j < n; ++j) line += (j ? ", " : "") + Number(r[exp_fit_slots::kFirstTauSlot + j] / dt);
  line += "], \"coef\": [";
  for (int j = 0; j <= n; ++j) line += (j ? ", " : "") + Number(r[exp_fit_slots::kFirstCoefficientSlot + j] / scale);
  line += "], \"note\": " + Quoted(doc.recording.GetFitCurve(entry).warning) + ", \"end\": \"" +
          (doc.recording.GetFitCurve(entry).warning.find("Not converged") == std::string::npos ? "converged"
                                                                                                : "limit") +
          "\", \"ms\": " + Number(ms) + ", \"points\": " + std::to_string(cursors[3] - first + 1) +
          ", \"first\": " + std::to_string(first) + ", \"baseline\": " + Number(baseline) +
          ", \"t0s\": " + std::to_string(cursors[2] - first) + ", \"shift\": " +
          std::to_string(std::abs(blue - cursors[2])) + ", \"fc\": " + Number(hz * dt) + ", \"start\": " +
          Number(frame.live.A[0]) + ", \"scale\": " + Number(scale) + "}\n";
  std::fputs(line.c_str(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  std::string samplesOut;
  int channel = 0;
  int red[2] = {-1, -1}, blue = -1, origin = 0;
  int atStart = -1;
  std::vector<double> atTaus;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--at" && i + 1 < argc) {
      atStart = std::stoi(argv[++i]);
      while (i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0) atTaus.push_back(std::stod(argv[++i]));
      continue;
    }
    if (arg == "--samples" && i + 1 < argc) samplesOut = argv[++i];
    else if (arg == "--channel" && i + 1 < argc) channel = std::stoi(argv[++i]);
    else if (arg == "--red" && i + 2 < argc) {
      red[0] = std::stoi(argv[++i]);
      red[1] = std::stoi(argv[++i]);
    } else if (arg == "--blue" && i + 1 < argc) blue = std::stoi(argv[++i]);
    else if (arg == "--origin" && i + 1 < argc) origin = std::stoi(argv[++i]);
    else if (arg == "-h" || arg == "--help") return Usage();
    else positional.push_back(arg);
  }
  if (positional.size() < 6) return Usage();
  try {
    const std::string& path = positional[0];
    const int entry = std::stoi(positional[1]);
    const int a = std::stoi(positional[2]);
    const int b = std::stoi(positional[3]);
    const std::string kind = positional[4];
    const int n = std::stoi(positional[5]);
    const double tau = positional.size() > 6 ? std::stod(positional[6]) : 0.0;

    CMainFrame frame;
    frame.live.AllowKeyboardInput = 0;
    CVudDoc doc;
    // A generated trace: FILE.samples, one integer a line (entry 0).
    std::vector<std::int32_t> generated;
    const std::int32_t* all = nullptr;
    int points = 0;
    if (path.size() > 8 && path.compare(path.size() - 8, 8, ".samples") == 0 && kind != "filt") {
      std::ifstream in(path);
      long long v = 0;
      while (in >> v) generated.push_back(static_cast<std::int32_t>(v));
      all = generated.data();
      points = static_cast<int>(generated.size());
    } else {
      if (!doc.OnOpenDocument(path)) return 1;
      if (entry < 0 || entry >= doc.recording.GetEntryCount()) {
        std::fprintf(stderr, "vud-fitaudit: no entry %d\n", entry);
        return 1;
      }
      const Entry& e = doc.recording.GetEntry(entry);
      all = e.GetData(channel);
      points = e.GetNumPoints(channel);
    }
    if (a < 0 || b < a || b >= points) {
      std::fprintf(stderr, "vud-fitaudit: samples %d..%d outside the entry\n", a, b);
      return 1;
    }
    if (kind == "filt") return FilteredFit(frame, doc, entry, channel, {red[0], red[1], a, b, blue}, n, tau,
                                          samplesOut, atStart, atTaus);
    if (kind != "multi" && kind != "cg" && kind != "zs" && kind != "fixed" && kind != "prod" && kind != "prodfix")
      return Usage();
    std::vector<std::int32_t> y(all + a, all + b + 1);
    if (!samplesOut.empty()) {
      std::ofstream out(samplesOut);
      for (const std::int32_t v : y) out << v << '\n';
    }
    const int N = static_cast<int>(y.size());
    std::vector<double> t(y.size());
    std::iota(t.begin(), t.end(), static_cast<double>(origin));
    std::vector<std::int32_t> curve(y.size());
    const std::int32_t* data[] = {y.data()};
    std::int32_t* curves[] = {curve.data()};
    const double weight = 1.0;
    std::vector<double> rates(static_cast<std::size_t>(n) + 2, 0.0), coef(static_cast<std::size_t>(n) + 2, 0.0);
    double* coefs[] = {coef.data()};
    FitLoopIo io;
    io.settings = &frame.live;

    const auto started = std::chrono::steady_clock::now();
    const AuditResult r = AuditedFit(kind, n, tau, N, t.data(), y.data(), data, curves, rates.data(), coefs, &weight,
                                     io);
    if (!r.valid) return 1;
    const double value = r.value;
    const std::string& note = r.note;
    const FitEnd end = r.end;
    const std::vector<double>& taus = r.taus;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    std::string line = "{\"ss\": " + Number(value) + ", \"tau\": [";
    for (std::size_t j = 0; j < taus.size(); ++j) line += (j ? ", " : "") + Number(taus[j]);
    line += "], \"note\": " + Quoted(note) + ", \"end\": \"" + EndName(end) + "\", \"ms\": " + Number(ms) +
            ", \"points\": " + std::to_string(N) + "}\n";
    std::fputs(line.c_str(), stdout);
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "vud-fitaudit: %s\n", ex.what());
    return 1;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
