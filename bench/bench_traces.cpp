// Redrawing the trace pane: one entry of 10^5 to 10^8 samples, mapped to
// pixels and reduced to one vertical span per pixel column
// (CMainFrame::DrawPolyline) on a 1000 x 600 pane. The canvas only counts
// the primitives, so that the figure is the pane's own work and not the
// window system's.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "CountingCanvas.h"
#include "platform/Canvas.h"
#include "platform/Window.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/traces/Traces.h"
#include "shell/document/VudDoc.h"

namespace {

constexpr int kWidth = 1000;
constexpr int kHeight = 600;

using bench::CountingCanvas;

// A pane of a fixed size, shown nowhere.
class FixedHost : public platform::WindowHost {
 public:
  explicit FixedHost(platform::Window& window) : window_(&window) { Bind(window); }
  ~FixedHost() override {
    if (window_) Release(*window_);
  }
  void Invalidate(const platform::Rect*, bool) override {}
  void Update() override {}
  void SetCapture() override {}
  void ReleaseCapture() override {}
  bool HasCapture() const override { return false; }
  platform::Rect ClientRect() const override { return {0, 0, kWidth, kHeight}; }
  void SetTimer(int, int) override {}
  void KillTimer(int) override {}
  void SetCursor(platform::CursorShape) override {}
  void SetFocus() override {}
  bool HasFocus() const override { return false; }
  void ShowWindow(bool) override {}
  bool IsWindowVisible() const override { return true; }
  platform::Point ClientToScreen(platform::Point point) const override { return point; }
  void MoveWindow(const platform::Rect&) override {}

 protected:
  void WindowGone() override { window_ = nullptr; }

 private:
  platform::Window* window_;
};

// A noisy sine of n samples, every column spanning many values, in a
// recording of one entry.
void LoadNoisySine(Recording& rec, int n) {
  rec.AllocTables(1, 1);
  std::vector<std::int32_t> samples(static_cast<std::size_t>(n));
  std::uint32_t noise = 12345;
  for (int i = 0; i < n; ++i) {
    noise = noise * 1664525u + 1013904223u;
    samples[static_cast<std::size_t>(i)] =
        static_cast<std::int32_t>(8000 * std::sin(i * 1e-5) + static_cast<int>(noise >> 22) - 512);
  }
  rec.GetEntry(0).SetChannelData(0, std::move(samples));
  rec.GetEntry(0).SetChannelScale(0, 1e-12);
}

// The trace pane of a child frame showing entry 0 of a recording, painted
// once (which sizes the work arrays and the picture, and builds the
// summary of a long trace).
struct PaintedPane {
  explicit PaintedPane(Recording recording, bool fromSummary = true) {
    doc.recording = std::move(recording);
    doc.entrySelected = 1;
    doc.selectedIndex = 0;
    traces.drawFromSummary = fromSummary;
    traces.firstDrawing = false;  // no quick-slot buttons or overview strip without a window system
    traces.OnPaint(screen);
  }
  void Redraw() {
    traces.SetRecompute();
    traces.OnPaint(screen);
    benchmark::DoNotOptimize(screen.calls);
  }

  CMainFrame mainFrame;
  CVudDoc doc;
  Splitt frame{doc, mainFrame};
  Traces& traces = *frame.GetLowerView();
  FixedHost host{traces};
  CountingCanvas screen{kWidth, kHeight};
};

Recording NoisySine(int n) {
  Recording rec;
  LoadNoisySine(rec, n);
  return rec;
}

// Arguments: samples, and 1 to draw from the entry's min/max summary (the
// program's way; built by the first paint, outside the timing) or 0 to read
// every sample (the way before the summary), so that both come from one run.
void BM_RedrawLongTrace(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  PaintedPane pane(NoisySine(n), state.range(1) != 0);
  for (auto _ : state) pane.Redraw();
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RedrawLongTrace)
    ->ArgNames({"samples", "summary"})
    ->ArgsProduct({{100'000, 1'000'000, 10'000'000, 100'000'000}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

// The first paint of a long trace: the summary is built from every sample.
void BM_FirstDrawLongTrace(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  PaintedPane pane(NoisySine(n));
  for (auto _ : state) {
    // Reaching the samples for writing drops the summary, as an edit does.
    benchmark::DoNotOptimize(pane.doc.recording.GetEntry(0).GetChannelData(0));
    pane.Redraw();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_FirstDrawLongTrace)->Arg(100'000'000)->Unit(benchmark::kMillisecond);

// The same trace seen through the picture cache: what an uncovered pane costs.
void BM_RepaintFromCache(benchmark::State& state) {
  Recording rec;
  rec.AllocTables(1, 1);
  rec.GetEntry(0).SetChannelData(0, std::vector<std::int32_t>(10'000'000, 7));
  PaintedPane pane(std::move(rec));
  for (auto _ : state) {
    pane.traces.OnPaint(pane.screen);
    benchmark::DoNotOptimize(pane.screen.calls);
  }
}
BENCHMARK(BM_RepaintFromCache)->Unit(benchmark::kMicrosecond);

}  // namespace
