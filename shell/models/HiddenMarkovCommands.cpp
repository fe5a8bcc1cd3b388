// "Hidden Markov": Idealize writes, for every sample of the chosen entries,
// the level of the model state most probable given the whole trace into
// the entry's fit curve; Fit adjusts the model's flagged parameters to the
// largest likelihood of the traces and says where it ended.
#include <string>
#include <vector>

#include "shell/models/HMIdealizeDiag.h"
#include "models/markov/HiddenMarkov.h"
#include "models/model/Model.h"
#include "platform/Backend.h"
#include "platform/Keys.h"
#include "platform/MessageBoxes.h"
#include "platform/WaitCursor.h"
#include "shell/frame/FrameCommands.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/StopButtonGuard.h"
#include "shell/frame/Splitt.h"
#include "shell/document/VudDoc.h"
#include "shell/view/VudView.h"

namespace {

constexpr int kHiddenMarkovIdealize = 33109;  // "Hidden Markov/Idealize"
constexpr int kHiddenMarkovFit = 33110;       // "Hidden Markov/Fit"

// What both commands settle before they start: the entries, where each
// trace lies, and the model's conditions.
struct HmRun {
  // Zero-based entry indexes, both ends included; PrepareRun converts from the dialog's 1-based
  // numbers.
  int first = 0;
  int last = 0;
  int series = 0;
  double voltage = 0.0;  // mV
  double gain = 0.0;     // A per sample unit
  double dt = 0.0;
  bool concatenate = false;
  bool betweenCursors = false;
  int maxIterations = 0;
  double stepSize = 0.0;
  // Per entry of the range: first sample and count (0: skipped).
  std::vector<int> start;
  // Indexed by entry minus first, like start. Skipped entries keep their place with a count of 0,
  // so the two lists always line up with the range.
  std::vector<int> count;
};

// The selection, the model's readiness and the dialog; false when the
// command ends there.
bool PrepareRun(CVudView& view, bool idealize, HmRun& run) {
  CVudDoc& doc = view.GetDocument();
  CMainFrame& frame = view.GetMainFrame();
  VudSettings& live = frame.live;
  const Recording& rec = doc.recording;
  int root = 0, isSeries = 0, isEntry = 0, index = 0;
  if (!view.GetTreeSelection(&root, &isSeries, &isEntry, &index)) {
    MessageBoxText("nothing selected", "Sorry");
    return false;
  }
  if (!isSeries && !isEntry) {
    MessageBoxText("no series or entry selected", "Sorry");
    return false;
  }
  // Tested before the dialog, so the user does not fill it in for nothing. Both commands rely on
  // it when they use the model without a test of their own.
  if (!frame.kineticModel || !frame.kineticModel->IsReady()) {
    MessageBoxText(NotReadyText(frame.kineticModel), "Sorry");
    return false;
  }
  // The index counts series or entries depending on what is selected, so it is held against the
  // matching total.
  if (isSeries ? index < 0 || index >= rec.GetSeriesCount() : index < 0 || index >= rec.GetEntryCount()) return false;
  run.series = isSeries ? index : rec.FindSeriesOfEntry(index);
  const Series& series = rec.GetSeries(run.series);
  // A selected series proposes all its entries, a selected entry just itself. A series with
  // firstEntry 10 and 5 entries gives 10 to 14, shown in the dialog as 11 to 15.
  run.first = isSeries ? series.firstEntry : index;
  run.last = isSeries ? series.firstEntry + series.entryCount - 1 : index;

  HMIdealizeDiag dialog;
  dialog.first = run.first + 1;
  dialog.last = run.last + 1;
  // Volts to mV: a VHold of -0.07 is proposed as -70.
  dialog.voltage = series.VHold * 1000.0;
  dialog.maxIterations = live.MaxIter;
  dialog.stepSize = live.StepSize;
  dialog.betweenCursors = live.IdealizeGreenOnly != 0;
  dialog.concatenate = live.ConcatenateEntries != 0;
  dialog.idealizeMode = idealize;
  if (dialog.DoModal() != platform::IDOK) return false;

  // Settings are kept for the next call only after OK; a cancelled dialog leaves them alone. The
  // voltage is not kept, it is proposed from the series each time.
  live.MaxIter = dialog.maxIterations;
  live.StepSize = dialog.stepSize;
  live.ConcatenateEntries = dialog.concatenate ? 1 : 0;
  const int seriesFirst = series.firstEntry;
  const int seriesLast = series.firstEntry + series.entryCount - 1;
  // Back to indexes, with the lower end held at the start of the series and the upper at its end.
  // For entries 10 to 14, typing 3 and 13 gives max(2, 10) = 10 and min(12, 14) = 12.
  run.first = dialog.allEntries ? seriesFirst : std::max(dialog.first - 1, seriesFirst);
  run.last = dialog.allEntries ? seriesLast : std::min(dialog.last - 1, seriesLast);
  // An end before the beginning is taken as the first entry alone. The limit by the entry count
  // comes afterwards, so the test below still catches a range that lies past the recording.
  if (run.last < run.first) run.last = run.first;
  run.last = std::min(run.last, rec.GetEntryCount() - 1);
  if (run.first > run.last) return false;
  live.IdealizeGreenOnly = dialog.betweenCursors ? 1 : 0;
  live.FirstRecord = run.first;
  live.LastRecord = run.last;
  live.SeriesOfRange = run.series;

  // Levels the engine would refuse are refused once, before any entry.
  Model& model = *frame.kineticModel;
  // The voltage has to be set first, because StateLevelFault is given only the state and judges
  // the model as it stands. The first state with a fault ends the command before a fit curve is
  // touched.
  model.SetVoltage(dialog.voltage, true);
  for (int i = 0; i < model.NStates(); ++i)
    if (const std::string fault = model.StateLevelFault(i); !fault.empty()) {
      MessageBoxText(fault, "Sorry");
      return false;
    }

  const int channel = live.GetChannel();
  run.voltage = dialog.voltage;
  run.gain = rec.GetSeriesScale(run.series, channel);
  run.dt = series.SampleTime;
  run.betweenCursors = dialog.betweenCursors;
  // Joining needs at least two entries and whole traces; with the cursors chosen each entry stays
  // on its own even if the box is ticked. HiddenMarkovFit depends on this, as it joins entries
  // from their first to their last sample.
  run.concatenate = dialog.concatenate && run.last > run.first && !run.betweenCursors;
  run.maxIterations = dialog.maxIterations;
  run.stepSize = dialog.stepSize;
  int from = 0, to = 0;
  if (run.betweenCursors) {
    // The cursors are converted once, on the first entry, and the same sample indexes serve for
    // the whole range.
    from = doc.PositionToIndex(run.first, run.series, live.Cursor[2]);
    to = doc.PositionToIndex(run.first, run.series, live.Cursor[3]);
  }
  for (int e = run.first; e <= run.last; ++e) {
    const int n = rec.GetEntry(e).GetNumPoints(channel);
    int start = 0, count = n;
    if (run.betweenCursors) {
      start = from;
      // The right cursor is included but held to the entry's last sample. With from 200 and to
      // 499, an entry of 1000 points gives 300 samples, one of 300 points gives 299 - 200 + 1 =
      // 100, and one of 150 points gives -50, which is stored as 0.
      count = std::min(to, n - 1) - from + 1;
    }
    run.start.push_back(start);
    run.count.push_back(count > 0 ? count : 0);
  }
  return true;
}

// Adds up the counts of the separate traces, so that the user gets one warning at the end and not
// one per entry.
void AddLevelCheck(HiddenMarkov::LevelCheck& sum, const HiddenMarkov::LevelCheck& one) {
  sum.far += one.far;
  sum.total += one.total;
}

// Points at the entry's first sample; callers add the start of the range themselves.
const std::int32_t* EntrySamples(CVudDoc& doc, int entry, int channel) {
  return doc.recording.GetEntry(entry).GetData(channel);
}

}  // namespace

void CVudView::HiddenMarkovIdealize() {
  HmRun run;
  if (!PrepareRun(*this, true, run)) return;
  platform::WaitCursor wait;
  CVudDoc& doc = GetDocument();
  CMainFrame& frame = GetMainFrame();
  Model* model = frame.kineticModel;
  HiddenMarkov& hmm = frame.hiddenMarkov;
  Recording& rec = doc.recording;
  const int channel = frame.live.GetChannel();
  // Old curves of the range go first, so an entry skipped below does not keep showing an earlier
  // result.
  doc.ClearFitCurves(run.first, run.last);
  HiddenMarkov::LevelCheck checked;
  std::vector<std::int32_t> joined;
  for (int e = run.first; e <= run.last; ++e) {
    const std::size_t k = static_cast<std::size_t>(e - run.first);
    const int count = run.count[k];
    if (count <= 0) continue;
    // The curve must have room for count values before the engine runs, because IdealizeAll writes
    // straight into it.
    rec.AllocFitCurve(e, count);
    FitCurve& curve = rec.GetFitCurve(e);
    curve.start = run.start[k];
    curve.present = kFitCurveIdealised;
    const std::int32_t* samples = EntrySamples(doc, e, channel) + run.start[k];
    // When joining, this loop just prepares the curves and collects the samples; the levels are
    // filled in after it, from one run over the joined trace.
    if (run.concatenate) {
      joined.insert(joined.end(), samples, samples + count);
      continue;
    }
    double logL = 0.0;
    if (hmm.SetSingleTrace(model, run.voltage, count, samples, run.gain, run.dt) &&
        hmm.IdealizeAll(curve.values.data(), logL))
      AddLevelCheck(checked, hmm.LastLevelCheck());
  }
  if (run.concatenate && !joined.empty()) {
    std::vector<std::int32_t> levels(joined.size(), 0);
    double logL = 0.0;
    if (hmm.SetSingleTrace(model, run.voltage, static_cast<int>(joined.size()), joined.data(), run.gain, run.dt) &&
        hmm.IdealizeAll(levels.data(), logL)) {
      AddLevelCheck(checked, hmm.LastLevelCheck());
      // Deals the levels out in the order the samples were joined. Counts of 1000, 0 and 500 give
      // offsets 0, 1000 and 1000, so a skipped entry takes nothing and shifts nothing.
      std::size_t offset = 0;
      for (int e = run.first; e <= run.last; ++e) {
        FitCurve& curve = rec.GetFitCurve(e);
        const std::size_t count = static_cast<std::size_t>(run.count[static_cast<std::size_t>(e - run.first)]);
        std::copy_n(levels.begin() + static_cast<std::ptrdiff_t>(offset), count, curve.values.begin());
        offset += count;
      }
    }
  }
  doc.SetModifiedFlag();
  doc.UpdateViews(nullptr);
  // Asked last, so the new curves are already on the screen behind the message; an empty text
  // means there is nothing to warn of.
  const std::string warning = LevelMismatchWarning(checked);
  if (!warning.empty()) AlertBox(warning);
}

void CVudView::HiddenMarkovFit() {
  HmRun run;
  if (!PrepareRun(*this, false, run)) return;
  CVudDoc& doc = GetDocument();
  CMainFrame& frame = GetMainFrame();
  const int channel = frame.live.GetChannel();
  Model* model = frame.kineticModel;
  HiddenMarkov& hmm = frame.hiddenMarkov;
  // Declared outside the branches so that the samples handed to the engine by pointer stay alive
  // until the fit is over.
  std::vector<std::int32_t> joined;
  std::vector<int> counts;
  std::vector<const std::int32_t*> data;
  if (run.concatenate) {
    for (int e = run.first; e <= run.last; ++e) {
      const std::int32_t* samples = EntrySamples(doc, e, channel);
      joined.insert(joined.end(), samples, samples + doc.recording.GetEntry(e).GetNumPoints(channel));
    }
    hmm.SetSingleTrace(model, run.voltage, static_cast<int>(joined.size()), joined.data(), run.gain, run.dt);
  } else {
    for (int e = run.first; e <= run.last; ++e) {
      const std::size_t k = static_cast<std::size_t>(e - run.first);
      // Skipped entries are left out of both lists, so counts and data stay in step: counts of
      // 1000, 0 and 500 become two traces.
      if (run.count[k] <= 0) continue;
      counts.push_back(run.count[k]);
      data.push_back(EntrySamples(doc, e, channel) + run.start[k]);
    }
    // The engine takes a voltage and a gain per trace; here they are the same for the whole range,
    // which lies in one series.
    const std::vector<double> voltages(counts.size(), run.voltage), gains(counts.size(), run.gain);
    // No entry with samples in the range: the engine holds no data, and the
    // fit says so.
    if (counts.empty()) hmm.SetSingleTrace(model, run.voltage, 0, nullptr, run.gain, run.dt);
    else
      hmm.SetData(model, static_cast<int>(counts.size()), voltages.data(), counts.data(), data.data(), gains.data(),
                  run.dt);
  }
  // The window repaints while the fit polls; STOP and Esc end it at its
  // best point so far. A key pressed before the fit began (an Esc that
  // closed an earlier dialog or stopped the fit before) ends nothing: the
  // guard forgets STOP and the keys.
  StopButtonGuard stop(&frame);
  HiddenMarkov::FitHooks hooks;
  // Window events are handled before the key is read, so that repainting and a click on STOP get
  // their turn while the fit keeps the thread busy.
  hooks.pollKey = [] {
    platform::Current().ProcessEvents();
    return PollKey();
  };
  // The hooks capture the frame by reference or nothing at all, and are used only within this
  // call.
  hooks.stop = [&frame] { return frame.StopPressed() != 0; };
  hooks.show = [](int x, int y, const std::string& text) { platform::Current().ShowMainWindowText(x, y, text); };
  double logL = 0.0;
  const bool ran = hmm.Fit(run.maxIterations, run.stepSize, logL, hooks);
  // The views are refreshed whether or not the fit ran, but the report appears only if it did. Its
  // text is made from the engine's last fit and the model as the fit left it.
  doc.UpdateViews(nullptr);
  if (ran) MessageBoxText(HiddenMarkovFitText(hmm.LastFit(), *model, run.voltage), "Hidden Markov Fit");
}

namespace {

// The lambdas capture nothing, so they can stand in a constant table. They pass the command on to
// the main view, whose tree selection decides what is worked on.
constexpr FrameCommand kHiddenMarkovCommands[] = {
    {kHiddenMarkovIdealize, [](Splitt& frame) { frame.GetMainView()->HiddenMarkovIdealize(); }},
    {kHiddenMarkovFit, [](Splitt& frame) { frame.GetMainView()->HiddenMarkovFit(); }},
};

}  // namespace

FrameCommandList HiddenMarkovCommands() { return kHiddenMarkovCommands; }
