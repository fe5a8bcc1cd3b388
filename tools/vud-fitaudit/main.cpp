// vud-fitaudit FILE ENTRY A B KIND N [TAU] [--samples OUT] [--channel C]
// vud-fitaudit FILE ENTRY A B filt N HZ --red R0 R1 --blue S [--samples OUT]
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
// (ENTRY 0; not for filt).
//
// KIND: multi (Fit Exponential), cg (Fit exps cg_descent), zs (zero initial
// slope), fixed (first time constant fixed at TAU samples), prod (product of
// two exponentials), prodfix (product, tauA fixed at TAU samples). filt
// runs Filtered Exp through the document with the cursors on the samples
// given (red R0 R1, green A B, blue S) at HZ; it also prints the offset and
// amplitudes (raw units), the baseline and the start's range, and --samples
// writes the window the fit sees (from the first cursor to B).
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
    "usage: vud-fitaudit FILE ENTRY A B KIND N [TAU] [--samples OUT] [--channel C]\n"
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

int FilteredFit(CMainFrame& frame, CVudDoc& doc, int entry, int channel, std::array<int, 5> cursors, int n,
                double hz, const std::string& samplesOut) {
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
  int red[2] = {-1, -1}, blue = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--samples" && i + 1 < argc) samplesOut = argv[++i];
    else if (arg == "--channel" && i + 1 < argc) channel = std::stoi(argv[++i]);
    else if (arg == "--red" && i + 2 < argc) {
      red[0] = std::stoi(argv[++i]);
      red[1] = std::stoi(argv[++i]);
    } else if (arg == "--blue" && i + 1 < argc) blue = std::stoi(argv[++i]);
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
                                          samplesOut);
    if (kind != "multi" && kind != "cg" && kind != "zs" && kind != "fixed" && kind != "prod" && kind != "prodfix")
      return Usage();
    std::vector<std::int32_t> y(all + a, all + b + 1);
    if (!samplesOut.empty()) {
      std::ofstream out(samplesOut);
      for (const std::int32_t v : y) out << v << '\n';
    }
    const int N = static_cast<int>(y.size());
    std::vector<double> t(y.size());
    std::iota(t.begin(), t.end(), 0.0);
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
