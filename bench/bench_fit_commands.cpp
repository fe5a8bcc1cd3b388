// Fit commands as the window runs them, not only their engines: the menu
// command through the tree pane and the document (the fit, its curve, its
// results), then the paint of the trace pane and of the results page that
// the command's update asks for. One entry of a long recording (10^6 and
// 10^7 samples): a baseline, a voltage step, and exponentials after it with
// integer noise; the fit window holds 10^4 samples after the step (Fit
// Exponential, the conjugate-gradient fit, the fit with zero slope at the
// start and with the first time constant fixed, 1 to 4 components; both
// products) or 2000 (Filtered Exp at 2 kHz, the start of the response
// sought over 20 samples or over the whole window). Last, Filtered Exp on
// a real recording as it opens, and the conjugate-gradient fit on a long
// tail of another (skipped where the shared test data are absent).
// Window events are answered by the scripted backend; the canvases only
// count what is drawn.
#include <array>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CountingCanvas.h"
#include "ZeroSlopeOverPlain.h"
#include "core/settings/VudSettings.h"
#include "core/util/BinaryFile.h"
#include "formats/Dispatch.h"
#include "platform/Frames.h"
#include "platform/InputQuery.h"
#include "platform/Profile.h"
#include "platform/System.h"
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

// The heap as the program sets it at its start.
const bool kHeapAsInTheProgram = [] {
  platform::KeepFreedMemory();
  return true;
}();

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

// One series of one entry: the step response.
Recording StepRecording(int points) {
  Recording r;
  r.AllocTables(1, 1);
  Series& series = r.GetSeries(0);
  series.firstEntry = 0;
  series.entryCount = 1;
  series.SampleTime = kInterval;
  series.Gain = 1e-12;
  r.GetEntry(0).SetChannelData(0, StepResponse(points));
  r.GetEntry(0).SetChannelScale(0, 1e-12);
  return r;
}

// The scripted desktop, which also measures the longest stretch between two
// passes of the window's events (the window freezes, and STOP goes unseen,
// for as long).
class EventGapBackend : public platform::ScriptedBackend {
 public:
  // The fits pass events by the clock: a real one here.
  double NowMilliseconds() override {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
  void ProcessEvents() override {
    ScriptedBackend::ProcessEvents();
    const auto now = std::chrono::steady_clock::now();
    longest_ = std::max(longest_, now - last_);
    last_ = now;
    // The user's s arrives with the first pass of the events that many ms
    // after the start.
    if (pressAfter_ && !pressed_ && now - started_ >= *pressAfter_) {
      PressKey(platform::KeyCodeOfChar('s'));
      pressed_ = now;
    }
  }
  // Starts a measurement now; with pressAfter, s is pressed that long after.
  void Restart(std::optional<std::chrono::milliseconds> pressAfter = std::nullopt) {
    last_ = started_ = std::chrono::steady_clock::now();
    longest_ = {};
    pressAfter_ = pressAfter;
    pressed_.reset();
  }
  // From the pass that took the user's s to now, in ms (-1: not pressed).
  double SincePressMs() const {
    if (!pressed_) return -1.0;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - *pressed_).count();
  }
  // The longest stretch so far, up to now, in ms.
  double LongestMs() const {
    const auto tail = std::chrono::steady_clock::now() - last_;
    return std::chrono::duration<double, std::milli>(std::max(longest_, tail)).count();
  }

 private:
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point started_ = last_;
  std::chrono::steady_clock::duration longest_{};
  std::optional<std::chrono::milliseconds> pressAfter_;
  std::optional<std::chrono::steady_clock::time_point> pressed_;
};

class CommandFrame {
 public:
  explicit CommandFrame(int points) : CommandFrame(StepRecording(points)) {}
  // The first entry of the recording selected.
  explicit CommandFrame(Recording recording) : points_(recording.GetEntry(0).GetNumPoints(0)) {
    platform::CurrentProfile().FromText("");
    mainFrame = std::make_unique<CMainFrame>();
    mainFrame->OnActivate();
    doc.recording = std::move(recording);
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
  // The red, red, green, green and blue cursors on these samples.
  void PutCursors(const std::array<int, 5>& samples) {
    for (int c = 0; c < 5; ++c) PutCursor(c, samples[static_cast<std::size_t>(c)]);
  }
  void Command(int id) { frame->TriggerCommand(id); }
  // What the window draws after the command's update.
  void Paint() {
    splitt->GetLowerView()->OnPaint(traces);
    splitt->GetMainView()->OnPaint(results);
    benchmark::DoNotOptimize(traces.calls);
    benchmark::DoNotOptimize(results.calls);
  }

  EventGapBackend ui;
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
  state.SetLabel(f.doc.recording.GetFitCurve(0).warning);
}

// The exponential fit commands on a window of 10^4 samples after the step.
enum ExpKind { kPlain, kConjugateGradient, kZeroSlope, kFirstTauFixed, kProduct, kProductTauFixed };
struct ExpCommand {
  int id;
  // Asks "Time constant to fix in milliseconds" (answered 0.06 ms, 6 samples).
  bool asksTau;
};
constexpr ExpCommand kExpCommands[] = {
    {exp_fit_command::kFitExponential, false},   {user_fit_command::kFitExpsCgDescent, false},
    {exp_fit_command::kFitExpsZeroSlope, false}, {exp_fit_command::kFitExpsFixOne, true},
    {exp_fit_command::kFitProductTwoExps, false}, {exp_fit_command::kProductTwoExpsFixOne, true},
};

// Arguments: samples in the trace, the kind (ExpKind), components (the
// products have their own two).
void BM_ExpFitCommand(benchmark::State& state) {
  CommandFrame f(static_cast<int>(state.range(0)));
  const ExpCommand command = kExpCommands[state.range(1)];
  f.Live().NumberOfComponents = static_cast<int>(state.range(2));
  f.PutCursors({kStep - 5000, kStep - 100, kStep + 5, kStep + 5 + kExpWindow - 1, kStep + 5});
  for (auto _ : state) {
    if (command.asksTau) f.ui.AnswerDialogOk({platform::DialogAction::Text(IODiag::kValueId, "0.06")});
    f.Command(command.id);
    f.Paint();
  }
  Report(state, f);
}
BENCHMARK(BM_ExpFitCommand)
    ->ArgNames({"samples", "kind", "components"})
    ->ArgsProduct({{1'000'000, 10'000'000}, {kPlain, kConjugateGradient, kFirstTauFixed}, {1, 2, 3, 4}})
    // Zero slope at the start needs two components at least.
    ->ArgsProduct({{1'000'000, 10'000'000}, {kZeroSlope}, {2, 3, 4}})
    ->ArgsProduct({{1'000'000, 10'000'000}, {kProduct, kProductTauFixed}, {2}})
    ->Unit(benchmark::kMillisecond);

// Arguments: samples in the trace, components, the blue cursor's distance
// from the left green one (the start may move that far either way; 0 pins
// it). The red cursors lie before the step: the window starts at the left
// red one, 10 samples before the left green.
void BM_FilteredExpCommand(benchmark::State& state) {
  CommandFrame f(static_cast<int>(state.range(0)));
  f.Live().NumberOfComponents = static_cast<int>(state.range(1));
  const int green = kStep - 3;
  f.PutCursors({green - 10, green - 1, green, green + kFilteredWindow - 1, green + static_cast<int>(state.range(2))});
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

// A whole decay as a lab fits a slow desensitisation: 200 + 3000 e^(-t/2000)
// + 1500 e^(-t/20000) - 800 e^(-t/200000) (t in samples at 20 kHz) with
// integer noise -50..50, over its whole length. bench/expfit_scipy.py fits
// the same samples with scipy's curve_fit started in the optimum's basin.
std::vector<std::int32_t> LongDecay(int points) {
  std::vector<std::int32_t> samples(static_cast<std::size_t>(points));
  std::uint64_t state = 12345;
  for (int i = 0; i < points; ++i) {
    state = (state * 1103515245u + 12345u) % 2147483648u;
    const int noise = (static_cast<int>((state >> 8) % 401) - 200) / 4;
    const double t = i;
    samples[static_cast<std::size_t>(i)] =
        static_cast<std::int32_t>(200.0 + 3000.0 * std::exp(-t / 2000.0) + 1500.0 * std::exp(-t / 20000.0) -
                                  800.0 * std::exp(-t / 200000.0)) +
        noise;
  }
  return samples;
}

Recording LongDecayRecording(int points) {
  Recording r;
  r.AllocTables(1, 1);
  Series& series = r.GetSeries(0);
  series.firstEntry = 0;
  series.entryCount = 1;
  series.SampleTime = 5e-5;
  series.Gain = 1e-12;
  r.GetEntry(0).SetChannelData(0, LongDecay(points));
  r.GetEntry(0).SetChannelScale(0, 1e-12);
  return r;
}

enum LongKind { kLongPlain, kLongCg, kLongZeroSlope, kLongFiltered, kLongProduct };
int LongCommand(LongKind kind) {
  switch (kind) {
    case kLongPlain: return exp_fit_command::kFitExponential;
    case kLongCg: return user_fit_command::kFitExpsCgDescent;
    case kLongZeroSlope: return exp_fit_command::kFitExpsZeroSlope;
    case kLongFiltered: return user_fit_command::kFilteredExp;
    case kLongProduct: return exp_fit_command::kFitProductTwoExps;
  }
  return 0;
}

// Arguments: samples, the kind (plain, conjugate gradient, zero slope; 3
// components), the filtered fit of 2 at 2 kHz whose start is sought over
// the first 0.5 % of the trace, or the product of two exponentials. Counters: the longest stretch without a
// pass of the window's events, and the results.
void BM_LongDecayFit(benchmark::State& state) {
  const int points = static_cast<int>(state.range(0));
  const auto kind = static_cast<LongKind>(state.range(1));
  CommandFrame f(LongDecayRecording(points));
  f.Live().NumberOfComponents = kind == kLongFiltered ? 2 : 3;
  f.PutCursors({0, 9, 0, points - 1, kind == kLongFiltered ? points / 200 : 0});
  double longest = 0.0;
  for (auto _ : state) {
    if (kind == kLongFiltered) {
      f.ui.AnswerDialogOk({platform::DialogAction::Text(IODiag::kValueId, "2000")});  // "frequency"
      f.ui.AnswerMessage(platform::IDNO);                                              // "Use array for start values"
    }
    f.ui.Restart();
    f.Command(LongCommand(kind));
    longest = std::max(longest, f.ui.LongestMs());
    f.Paint();
  }
  state.counters["longest_without_events_ms"] = longest;
  Report(state, f);
  state.counters["tau1_samples"] = f.doc.recording.GetResults(0)[14] / 5e-5;
  state.counters["tau2_samples"] = f.doc.recording.GetResults(0)[15] / 5e-5;
  state.counters["tau3_samples"] = f.doc.recording.GetResults(0)[16] / 5e-5;
}
BENCHMARK(BM_LongDecayFit)
    ->ArgNames({"samples", "kind"})
    ->ArgsProduct({{100'000, 1'000'000}, {kLongPlain, kLongCg, kLongZeroSlope, kLongFiltered, kLongProduct}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(1);

// The zero-slope fit of 3 against the plain fit of 3 on the same samples
// (10^5 and 10^6 of the long decay), each through its command, run
// alternately: the CPU time of each (medians of three) and their ratio,
// which is to stay within 3.
void BM_LongDecayZeroSlopeOverPlain(benchmark::State& state) {
  const int points = static_cast<int>(state.range(0));
  CommandFrame f(LongDecayRecording(points));
  f.Live().NumberOfComponents = 3;
  f.PutCursors({0, 9, 0, points - 1, 0});
  std::vector<double> plain, zeroSlope;
  const auto run = [&](int command) {
    f.ui.Restart();
    f.Command(command);
  };
  for (auto _ : state) {
    for (int round = 0; round < 3; ++round) {
      plain.push_back(bench::CpuMs([&] { run(exp_fit_command::kFitExponential); }));
      zeroSlope.push_back(bench::CpuMs([&] { run(exp_fit_command::kFitExpsZeroSlope); }));
    }
  }
  bench::ReportZeroSlopeOverPlain(state, plain, zeroSlope);
}
BENCHMARK(BM_LongDecayZeroSlopeOverPlain)
    ->ArgNames({"samples"})
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(1);

// The same fits on 10^6 samples, the user pressing s 0.25 s into each:
// how long the command (the fit, its curve and the repaint) runs on after
// the pass of the window's events that took the key, and whether its
// results say that the user stopped it.
void BM_LongDecayFitStopped(benchmark::State& state) {
  const auto kind = static_cast<LongKind>(state.range(0));
  CommandFrame f(LongDecayRecording(1'000'000));
  f.Live().NumberOfComponents = kind == kLongFiltered ? 2 : 3;
  f.Live().AllowKeyboardInput = 1;
  f.PutCursors({0, 9, 0, 1'000'000 - 1, kind == kLongFiltered ? 1'000'000 / 200 : 0});
  double afterPress = 0.0;
  for (auto _ : state) {
    if (kind == kLongFiltered) {
      f.ui.AnswerDialogOk({platform::DialogAction::Text(IODiag::kValueId, "2000")});  // "frequency"
      f.ui.AnswerMessage(platform::IDNO);                                              // "Use array for start values"
    }
    f.ui.Restart(std::chrono::milliseconds(250));
    f.Command(LongCommand(kind));
    f.Paint();
    afterPress = std::max(afterPress, f.ui.SincePressMs());
  }
  state.counters["after_press_ms"] = afterPress;
  state.counters["stopped"] =
      f.doc.recording.GetFitCurve(0).warning.rfind("Not converged: stopped by the user", 0) == 0 ? 1 : 0;
  state.SetLabel(f.doc.recording.GetFitCurve(0).warning);
}
BENCHMARK(BM_LongDecayFitStopped)
    ->ArgNames({"kind"})
    ->DenseRange(kLongPlain, kLongProduct)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(1);

// The process's peak resident memory, in MB, since the last ResetPeakMemory
// (Linux: VmHWM, reset through clear_refs); 0 where it cannot be read.
double PeakMemoryMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0.0;
}
void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Filtered Exp of 1 to 4 components on the whole decay at 2 kHz, the start
// sought over its first 500 samples: the longest stretch without a pass of
// the window's events, and the process's peak memory from the command's
// start (its own process: memory that earlier benchmarks freed stays with
// it). Arguments: samples, components.
void BM_LongFilteredFit(benchmark::State& state) {
  const int points = static_cast<int>(state.range(0));
  CommandFrame f(LongDecayRecording(points));
  f.Live().NumberOfComponents = static_cast<int>(state.range(1));
  f.PutCursors({0, 9, 0, points - 1, 500});
  double longest = 0.0;
  ResetPeakMemory();
  for (auto _ : state) {
    f.ui.AnswerDialogOk({platform::DialogAction::Text(IODiag::kValueId, "2000")});  // "frequency"
    f.ui.AnswerMessage(platform::IDNO);                                              // "Use array for start values"
    f.ui.Restart();
    f.Command(user_fit_command::kFilteredExp);
    longest = std::max(longest, f.ui.LongestMs());
    f.Paint();
  }
  state.counters["peak_MB"] = PeakMemoryMb();
  state.counters["longest_without_events_ms"] = longest;
  Report(state, f);
  for (int j = 0; j < state.range(1); ++j)
    state.counters["tau" + std::to_string(j + 1) + "_samples"] = f.doc.recording.GetResults(0)[14 + j] / 5e-5;
}
BENCHMARK(BM_LongFilteredFit)
    ->ArgNames({"samples", "components"})
    ->ArgsProduct({{1'000'000}, {1, 2, 3, 4}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

namespace {

// A recording of the shared test data as the program opens it; the
// benchmark is skipped where it is absent.
std::optional<Recording> SharedRecording(benchmark::State& state, const std::string& relative) {
  const std::string path = std::string(VUD_TESTDATA_DIR) + "/" + relative;
  BinaryFile file;
  Recording r;
  if (!file.Open(path, BinaryFile::Mode::Read) || !ReadRecordingFile(file, path, VudSettings(), r).ok) {
    state.SkipWithError(("the shared test data are absent: " + path).c_str());
    return std::nullopt;
  }
  return r;
}

// 05210017_vc_abf1.abf as it opens (red cursors on samples 5999 and 11999,
// the blue one on 14999), the green ones moved onto the capacitive
// transient at 2043 and 4000: the start of the response is sought over the
// whole window of 1958 samples. Arguments: components.
void BM_FilteredExpRecordingAsOpened(benchmark::State& state) {
  std::optional<Recording> r = SharedRecording(state, "abf1/05210017_vc_abf1.abf");
  if (!r) return;
  CommandFrame f(std::move(*r));
  f.Live().NumberOfComponents = static_cast<int>(state.range(0));
  f.PutCursors({5999, 11999, 2043, 4000, 14999});
  for (auto _ : state) {
    f.ui.AnswerDialogOk({platform::DialogAction::Text(IODiag::kValueId, "2000")});  // "frequency"
    f.ui.AnswerMessage(platform::IDNO);                                              // "Use array for start values"
    f.Command(user_fit_command::kFilteredExp);
    f.Paint();
  }
  const double scale = f.doc.recording.GetSeriesScale(0, 0) * 1e12;
  state.counters["sum_of_squares_pA2"] = f.doc.lastFitError * scale * scale;
  state.counters["tau1_ms"] = f.doc.recording.GetResults(0)[14] * 1e3;
  state.counters["tau2_ms"] = f.doc.recording.GetResults(0)[15] * 1e3;
}
BENCHMARK(BM_FilteredExpRecordingAsOpened)->ArgNames({"components"})->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// The conjugate-gradient fit on the tail after a step of File_axon_2.abf
// (entry 0, the green cursors on samples 207476 and 217475: 10^4 samples),
// where a slow component runs out towards a slope and the minimiser's
// numerical gradient costs a score of evaluations a step. Arguments:
// components.
void BM_CgExpRecordingTail(benchmark::State& state) {
  std::optional<Recording> r = SharedRecording(state, "abf1/File_axon_2.abf");
  if (!r) return;
  CommandFrame f(std::move(*r));
  f.Live().NumberOfComponents = static_cast<int>(state.range(0));
  f.PutCursors({200000, 207000, 207476, 217475, 207476});
  for (auto _ : state) {
    f.Command(user_fit_command::kFitExpsCgDescent);
    f.Paint();
  }
  state.counters["sum_of_squares"] = f.doc.lastFitError;
  state.counters["noted"] = f.doc.recording.GetFitCurve(0).warning.empty() ? 0 : 1;
  state.SetLabel(f.doc.recording.GetFitCurve(0).warning);
}
BENCHMARK(BM_CgExpRecordingTail)->ArgNames({"components"})->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
