// Fit commands as the window runs them, not only their engines: the menu
// command through the tree pane and the document (the fit, its curve, its
// results), then the paint of the trace pane and of the results page that
// the command's update asks for. One entry of a long recording (10^6 and
// 10^7 samples): a baseline, a voltage step, and exponentials after it with
// integer noise; the fit window holds 10^4 samples after the step (Fit
// Exponential, 1 to 4 components) or 2000 (Filtered Exp at 2 kHz, the
// start of the response sought over 20 samples or over the whole window).
// Window events are answered by the scripted backend; the canvases only
// count what is drawn.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "CountingCanvas.h"
#include "platform/Frames.h"
#include "platform/InputQuery.h"
#include "platform/Profile.h"
#include "platform/WindowFactory.h"
#include "platform/scripted/RecordingCanvas.h"
#include "platform/scripted/ScriptedBackend.h"
#include "resources/CommandTable.h"
#include "shell/document/VudDoc.h"
#include "shell/fitting/ExpFitCommands.h"
#include "shell/fitting/UserFitCommands.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/traces/Traces.h"
#include "shell/tree/Tree.h"
#include "shell/view/VudView.h"

namespace {

constexpr double kInterval = 1e-5;
constexpr int kStep = 100'000;  // sample of the voltage step
constexpr int kExpWindow = 10'000;
constexpr int kFilteredWindow = 2000;

// Baseline -500 up to the step, then the relaxation, seen through a
// three-point smoothing (the recording filter's rise) with noise -200..200.
std::vector<std::int32_t> StepResponse(int points) {
  std::vector<std::int32_t> samples(static_cast<std::size_t>(points));
  std::uint64_t state = 12345;
  double previous = -500.0, current = -500.0;
  for (int i = 0; i < points; ++i) {
    state = (state * 1103515245u + 12345u) % 2147483648u;
    const int noise = static_cast<int>((state >> 8) % 401) - 200;
    const double t = i - kStep;
    const double next = i < kStep ? -500.0
                                  : 800.0 + 9000.0 * std::exp(-t / 6.0) + 4000.0 * std::exp(-t / 60.0) +
                                        2000.0 * std::exp(-t / 700.0) + 1000.0 * std::exp(-t / 5000.0);
    samples[static_cast<std::size_t>(i)] =
        static_cast<std::int32_t>(0.25 * previous + 0.5 * current + 0.25 * next) + noise;
    previous = current;
    current = next;
  }
  return samples;
}

class CommandFrame {
 public:
  explicit CommandFrame(int points) : points_(points) {
    platform::CurrentProfile().FromText("");
    mainFrame = std::make_unique<CMainFrame>();
    mainFrame->OnActivate();
    Recording& r = doc.recording;
    r.AllocTables(1, 1);
    Series& series = r.GetSeries(0);
    series.firstEntry = 0;
    series.entryCount = 1;
    series.SampleTime = kInterval;
    series.Gain = 1e-12;
    r.GetEntry(0).SetChannelData(0, StepResponse(points));
    r.GetEntry(0).SetChannelScale(0, 1e-12);
    frame = platform::Current().Windows().CreateMdiFrame(owner);
    splitt = std::make_unique<Splitt>(doc, *mainFrame);
    frame->CreateChild(*splitt, "Vud1");
    const auto handled = [this](int id) { return splitt->HandlesCommand(id); };
    frame->SetDocumentMenu(resources::LoadMenu(resources::kDocumentMenu, handled));
    frame->SetAccelerators(resources::LoadAccelerators(handled));
    Tree& tree = *splitt->GetTreeView();
    platform::RecordingCanvas canvas;
    tree.OnPaint(canvas);
    auto* control = ui.Screen().Find<platform::ScriptedTree>(tree, tree_command::kTreeControl);
    control->SelectItem(FindEntry(*control, control->GetRootItem()));
    tree.OnSelectionChanged(false, true);
    Paint();
  }

  VudSettings& Live() { return mainFrame->live; }
  // Cursor c on sample `index` (no zoom).
  void PutCursor(int c, int index) {
    Live().OffsetXLeft = Live().OffsetXRight = 0.0;
    Live().Cursor[static_cast<std::size_t>(c)] = (index + 0.5) / (points_ - 1);
  }
  void Command(int id) { frame->TriggerCommand(id); }
  // What the window draws after the command's update.
  void Paint() {
    splitt->GetLowerView()->OnPaint(traces);
    splitt->GetMainView()->OnPaint(results);
    benchmark::DoNotOptimize(traces.calls);
    benchmark::DoNotOptimize(results.calls);
  }

  platform::ScriptedBackend ui;
  platform::ScopedBackend guard{ui};
  std::unique_ptr<CMainFrame> mainFrame;
  CVudDoc doc;
  class Owner : public platform::Window {};
  Owner owner;
  std::unique_ptr<platform::MdiFrame> frame;
  std::unique_ptr<Splitt> splitt;
  bench::CountingCanvas traces{1000, 400};
  bench::CountingCanvas results{1000, 300};

 private:
  static platform::TreeItem FindEntry(platform::ScriptedTree& tree, platform::TreeItem item) {
    for (; item != 0; item = tree.GetNextSiblingItem(item)) {
      if (tree.GetItemData(item) == 1) return item;
      if (platform::TreeItem found = FindEntry(tree, tree.GetChildItem(item))) return found;
    }
    return 0;
  }
  int points_;
};

void Report(benchmark::State& state, CommandFrame& f) {
  state.counters["sum_of_squares"] = f.doc.lastFitError;
  state.counters["tau1_samples"] = f.doc.recording.GetResults(0)[14] / kInterval;
  state.counters["noted"] = f.doc.recording.GetFitCurve(0).warning.empty() ? 0 : 1;
}

// Arguments: samples in the trace, components.
void BM_FitExponentialCommand(benchmark::State& state) {
  CommandFrame f(static_cast<int>(state.range(0)));
  f.Live().NumberOfComponents = static_cast<int>(state.range(1));
  f.PutCursor(0, kStep - 5000);
  f.PutCursor(1, kStep - 100);
  f.PutCursor(2, kStep + 5);
  f.PutCursor(3, kStep + 5 + kExpWindow - 1);
  f.PutCursor(4, kStep + 5);
  for (auto _ : state) {
    f.Command(exp_fit_command::kFitExponential);
    f.Paint();
  }
  Report(state, f);
}
BENCHMARK(BM_FitExponentialCommand)
    ->ArgNames({"samples", "components"})
    ->ArgsProduct({{1'000'000, 10'000'000}, {1, 2, 3, 4}})
    ->Unit(benchmark::kMillisecond);

// Arguments: samples in the trace, components, the blue cursor's distance
// from the left green one (the start may move that far either way; 0 pins
// it). The red cursors lie before the step: the window starts at the left
// red one, 10 samples before the left green.
void BM_FilteredExpCommand(benchmark::State& state) {
  CommandFrame f(static_cast<int>(state.range(0)));
  f.Live().NumberOfComponents = static_cast<int>(state.range(1));
  const int green = kStep - 3;
  f.PutCursor(0, green - 10);
  f.PutCursor(1, green - 1);
  f.PutCursor(2, green);
  f.PutCursor(3, green + kFilteredWindow - 1);
  f.PutCursor(4, green + static_cast<int>(state.range(2)));
  for (auto _ : state) {
    f.ui.AnswerDialogOk({platform::DialogAction::Text(IODiag::kValueId, "2000")});  // "frequency"
    f.ui.AnswerMessage(platform::IDNO);                                              // "Use array for start values"
    f.Command(user_fit_command::kFilteredExp);
    f.Paint();
  }
  Report(state, f);
}
BENCHMARK(BM_FilteredExpCommand)
    ->ArgNames({"samples", "components", "blue"})
    ->ArgsProduct({{1'000'000}, {1, 2, 3}, {0, 20, kFilteredWindow - 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
