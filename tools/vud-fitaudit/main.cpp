// vud-fitaudit FILE ENTRY A B KIND N [TAU] [--samples OUT] [--channel C]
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
// KIND: multi (Fit Exponential), cg (Fit exps cg_descent), zs (zero initial
// slope), fixed (first time constant fixed at TAU samples), prod (product of
// two exponentials), prodfix (product, tauA fixed at TAU samples).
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
#include "fitting/FitLoop.h"
#include "fitting/MultiExpFits.h"
#include "fitting/PoorMinimum.h"
#include "fitting/ProductExpFit.h"
#include "shell/document/VudDoc.h"
#include "shell/frame/MainFrame.h"

namespace {

constexpr const char* kUsage =
    "usage: vud-fitaudit FILE ENTRY A B KIND N [TAU] [--samples OUT] [--channel C]\n"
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
  std::snprintf(buffer, sizeof buffer, "%.10g", v);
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

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  std::string samplesOut;
  int channel = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--samples" && i + 1 < argc) samplesOut = argv[++i];
    else if (arg == "--channel" && i + 1 < argc) channel = std::stoi(argv[++i]);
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
    if (!doc.OnOpenDocument(path)) return 1;
    if (entry < 0 || entry >= doc.recording.GetEntryCount()) {
      std::fprintf(stderr, "vud-fitaudit: no entry %d\n", entry);
      return 1;
    }
    const Entry& e = doc.recording.GetEntry(entry);
    if (a < 0 || b < a || b >= e.GetNumPoints(channel)) {
      std::fprintf(stderr, "vud-fitaudit: samples %d..%d outside the entry\n", a, b);
      return 1;
    }
    const std::int32_t* all = e.GetData(channel);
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

    double value = 0.0;
    std::string note;
    FitEnd end = FitEnd::Converged;
    std::vector<double> taus;
    const auto started = std::chrono::steady_clock::now();
    if (kind == "prod" || kind == "prodfix") {
      double out[2] = {}, c[3] = {};
      ProductExpFit fit(kind == "prodfix" ? 1 : 0, tau, N, N, t.data(), y.data(), curve.data(), out, c, io);
      value = fit.Run(kind == "prodfix" ? 250 : 350);
      note = JoinFitNotes(fit.EndWarning(), fit.PoorMinimumNoteOf());
      end = fit.End();
      taus = {out[0], out[1], c[2]};
    } else {
      std::unique_ptr<SharedRateExpFit> fit;
      if (kind == "multi")
        fit = std::make_unique<MultiExpFit>(n, N, N, 1, 1, t.data(), data, curves, rates.data(), coefs, &weight, io);
      else if (kind == "cg")
        fit = std::make_unique<CgExpFit>(n, N, N, 1, t.data(), data, curves, rates.data(), coefs, &weight, io);
      else if (kind == "zs")
        fit = std::make_unique<ZeroSlopeExpFit>(n, N, N, 1, t.data(), data, curves, rates.data(), coefs, &weight, io);
      else if (kind == "fixed") {
        rates[0] = tau;
        fit = std::make_unique<FixedTauExpFit>(n, N, N, 1, 1, t.data(), data, curves, rates.data(), coefs, &weight,
                                               io);
      } else {
        return Usage();
      }
      if (!fit->Valid()) return 1;
      value = fit->Run(ExpFitIterationLimit(n));
      note = JoinFitNotes(fit->EndWarning(), fit->PoorMinimumNoteOf(0));
      end = fit->End();
      for (int j = 0; j < n; ++j) taus.push_back(1.0 / rates[static_cast<std::size_t>(j)]);
    }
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
