// One exponential fit through the document's routine, and nothing else:
// what valgrind's callgrind counts inside that routine (bench/expfit-
// instructions) and what /usr/bin/time -v gives as the process's peak.
//   one_expfit KIND [POINTS [COMPONENTS [SHAPE]]]
// KIND: plain, cg, zeroslope, fixed (first time constant 100 samples),
// product, fixedproduct (tauA 75 samples). Without POINTS the trace of
// bench_expfits' benchmark of that kind (plain: 2 x 10^4 samples, 10^5 for
// two components; products 5000); with POINTS the long decay
// (ExpFitTraces.h), or the product's shape, over that many samples.
// With VUD_REPEAT=R in the environment the fit runs R times and the median
// of its CPU times is printed ("cpu_ms"). COMPONENTS: 3 by default. SHAPE: the trace of the plain fit's benchmark
// of that many components instead, over POINTS samples.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "ExpFitTraces.h"
#include "platform/Backend.h"
#include "platform/System.h"
#include "platform/scripted/ScriptedBackend.h"
#include "shell/document/VudDoc.h"
#include "shell/frame/MainFrame.h"

namespace {

double CpuMs() { return 1e3 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// The scripted desktop on the process's CPU clock: the fits pass events by
// it, and the longest stretch between two passes is what the window waits.
class CpuGapBackend : public platform::ScriptedBackend {
 public:
  double NowMilliseconds() override { return CpuMs(); }
  void ProcessEvents() override {
    ScriptedBackend::ProcessEvents();
    const double now = CpuMs();
    longest_ = std::max(longest_, now - last_);
    last_ = now;
  }
  double LongestMs() const { return std::max(longest_, CpuMs() - last_); }
  void Restart() { last_ = CpuMs(), longest_ = 0.0; }

 private:
  double last_ = CpuMs();
  double longest_ = 0.0;
};

int Usage() {
  std::fprintf(stderr, "usage: one_expfit plain|cg|zeroslope|fixed|product|fixedproduct [POINTS [COMPONENTS]]\n");
  return 2;
}

double (*BenchShape(int n))(int) {
  switch (n) {
    case 1: return bench::OneExponential;
    case 2: return bench::TwoExponentials;
    case 4: return bench::FourExponentials;
    default: return bench::ThreeExponentials;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  platform::KeepFreedMemory();
  const std::string kind = argv[1];
  const bool product = kind == "product" || kind == "fixedproduct";
  const int n = argc > 3 ? std::atoi(argv[3]) : 3;
  int points = argc > 2 ? std::atoi(argv[2]) : product ? 5000 : n == 2 ? 100000 : 20000;
  if (points < 10 || n < 1 || n > 12) return Usage();
  CpuGapBackend ui;
  std::optional<platform::ScopedBackend> guard;
  const bool gaps = std::getenv("VUD_EVENT_GAPS") != nullptr;
  if (gaps) guard.emplace(ui);
  CMainFrame frame;
  CVudDoc doc;
  double (*shape)(int) = product ? bench::Product : argc > 4 ? BenchShape(std::atoi(argv[4])) : argc > 2 ? bench::LongDecay : BenchShape(n);
  bench::MakeEntry(doc, points, shape);
  const double interval = doc.recording.GetSeries(0).SampleTime;
  frame.scaleHundred = (product ? 75 : 100) * interval * 1e3;
  if (kind != "plain" && kind != "cg" && kind != "zeroslope" && kind != "fixed" && !product) return Usage();
  const char* repeat = std::getenv("VUD_REPEAT");
  const int runs = std::max(1, repeat ? std::atoi(repeat) : 1);
  bool done = false;
  std::vector<double> cpu;
  ui.Restart();
  for (int run = 0; run < runs; ++run) {
    int cursors[5] = {0, 1, 0, points - 1, 0};
    const double started = CpuMs();
    if (kind == "plain") done = doc.FitExponential(0, cursors, n);
    else if (kind == "cg") done = doc.FitExpsCgDescent(0, cursors, n);
    else if (kind == "zeroslope") done = doc.FitExpsZeroInitialDerivative(0, 0, cursors, n);
    else if (kind == "fixed") done = doc.FitMultiExponential(true, 0, cursors, n);
    else done = doc.FitProductTwoExps(0, cursors, kind == "fixedproduct");
    cpu.push_back(CpuMs() - started);
  }
  std::sort(cpu.begin(), cpu.end());
  const double longest = ui.LongestMs();
  const EntryResults& r = doc.recording.GetResults(0);
  std::printf("%s %d points: %s, sum of squares %.10g, tau (samples)", kind.c_str(), points, done ? "fitted" : "refused",
              doc.lastFitError);
  for (int j = 0; j < (product ? 2 : n) && j < 4; ++j) std::printf(" %.6g", r[14 + j] / interval);
  std::printf("\ncpu_ms %.2f", cpu[cpu.size() / 2]);
  if (gaps) std::printf("; longest stretch without events: %.0f ms of CPU", longest);
  std::printf("\n%s\n",
              doc.recording.GetFitCurve(0).warning.c_str());
  return done ? 0 : 1;
}
