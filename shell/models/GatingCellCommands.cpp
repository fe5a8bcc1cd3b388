// The "Gating Cell" menu: the single-family fit of a record range, adding a
// range as the IV or the tail family, the combined fits (two-state and
// Markov), and saving and loading the families with their fits (.gat).
#include <string>
#include <vector>

#include "core/util/BinaryFile.h"
#include "fitting/CurveValue.h"
#include "formats/exports/ExportFile.h"
#include "shell/models/GatingDialogs.h"
#include "models/model/Model.h"
#include "platform/Backend.h"
#include "platform/FileDialog.h"
#include "platform/Keys.h"
#include "platform/MessageBoxes.h"
#include "platform/WaitCursor.h"
#include "shell/formats/ExportSupport.h"
#include "shell/document/FileNames.h"
#include "shell/frame/FrameCommands.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/tree/Tree.h"
#include "shell/document/VudDoc.h"

namespace {

constexpr int kFitGatingCell = 34187;       // "Gating Cell/Fit Gating Cell"
constexpr int kAddTraces = 34188;           // "Gating Cell/Add Traces for gating cell fit"
constexpr int kFitIVAndTail = 34189;        // "Gating Cell/Fit IV and Tails - Gating cell"
constexpr int kFitMarkovIVAndTail = 34190;  // "Gating Cell/Fit Markov Model to IV and Tail"
constexpr int kSaveGat = 34191;             // "Gating Cell/Save IV and Tail Fit on File"
constexpr int kLoadGat = 34192;             // "Gating Cell/Load IV and Tail Fit from File"

// Entry results slots of the last single-family fit: alpha0, beta0, zTotal,
// zAlpha, qMax, Rs, Rm, Cm.
constexpr int kFirstCoefficientSlot = 44;

// The record range and the cursors as sample indexes of its first entry.
struct GatingRange {
  // Entry indexes count from 0 and both ends belong to the range, so first 4 and last 6 mean three
  // traces. Messages to the user add 1.
  int first = 0;
  int last = 0;
  int series = 0;
  int cursor[5] = {};
  int start = 0;  // the smaller of the third and the fifth cursor
  // Offset of the third cursor within the window that begins at start; it is 0 unless the fifth
  // cursor lies further left.
  int firstCompared = 0;
  int pointCount = 0;
};

// Settles the range for the two commands that read a recorded family. False means that
// GetRecordRange gave no range, and the caller then stops before it touches the gating cell.
bool AskRange(Splitt& frame, const char* title, GatingRange& range) {
  frame.GetMainFrame().commandTitle = title;
  // A series or entry highlighted in the tree but not yet activated is the
  // family the user means.
  const CVudDoc& doc = *frame.GetDoc();
  if (!doc.entrySelected && !doc.seriesSelected && frame.GetTreeView())
    frame.GetTreeView()->OnSelectionChanged(false, false);
  if (!frame.GetRecordRange(1)) return false;
  range.first = frame.firstRecord;
  range.last = frame.lastRecord;
  range.series = frame.rangeSeries;
  frame.GetDoc()->CursorIndexes(range.first, range.cursor);
  // The window begins at whichever of the two cursors lies further left, and firstCompared tells
  // how far into it the third cursor is. With the third, fourth and fifth cursor at 200, 500 and
  // 150, start is 150, firstCompared is 50 and pointCount is 500 - 150 + 1 = 351. A fourth cursor
  // left of start gives a pointCount below 1, which ReadFamily has to expect.
  range.start = std::min(range.cursor[2], range.cursor[4]);
  range.firstCompared = range.cursor[2] - range.start;
  range.pointCount = range.cursor[3] - range.start + 1;
  return true;
}

// The pulse voltages of the relevant segment (mV): false after the message
// when the segment is unusable.
bool SegmentVoltages(const Recording& rec, int series, int relevant, GatingDataSet& set) {
  const Series& s = rec.GetSeries(series);
  // Segment 0 is refused because vHold is taken from the segment before the relevant one. The
  // upper limit is the last index: with three segments 1 and 2 pass and 3 is refused.
  if (relevant <= 0) {
    AlertBox("The relevant segment is <=0  - BAD");
    return false;
  }
  if (relevant > s.GetSegmentCount() - 1) {
    AlertBox("The relevant segment is > NSeg -  BAD");
    return false;
  }
  // Other kinds must pass the segment check too, but keep the voltages they had.
  if (set.kind != 0 && set.kind != 1) return true;
  const StimSegment& before = s.segments[static_cast<std::size_t>(relevant - 1)];
  const StimSegment& pulse = s.segments[static_cast<std::size_t>(relevant)];
  // The factor turns volts into mV: a V of -0.08 becomes -80, a DV of 0.01 becomes a deltaV of 10.
  set.vHold = 1000.0 * before.V;
  set.firstVTest = 1000.0 * pulse.V;
  set.deltaV = 1000.0 * pulse.DV;
  return true;
}

// data[i][j] = scale x sample start + j of entry first + i. False (after a
// message) when an entry is too short for the window.
bool ReadFamily(const Recording& rec, const GatingRange& range, int channel, double scale, std::vector<double>& data) {
  const int traces = range.last - range.first + 1;
  // An empty window is not treated as an error: data comes back empty with true, so true alone
  // does not promise samples.
  if (range.pointCount < 1 || range.start < 0) {
    data.clear();
    return true;
  }
  // One flat block, trace after trace: trace i begins at i * pointCount, so with 351 points the
  // third trace begins at 702. The fitted curves are read back in the same layout.
  data.assign(static_cast<std::size_t>(traces) * static_cast<std::size_t>(range.pointCount), 0.0);
  for (int i = 0; i < traces; ++i) {
    const Entry& entry = rec.GetEntry(range.first + i);
    // This test keeps the copy loop inside the entry: a start of 150 with 351 points needs 501
    // samples. On false, data may be partly filled and the caller has to drop it.
    if (entry.GetNumPoints(channel) < range.start + range.pointCount) {
      AlertBox("Entry " + std::to_string(range.first + i + 1) + " is shorter than the span of the cursors");
      return false;
    }
    const std::int32_t* samples = entry.GetData(channel) + range.start;
    double* row = data.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(range.pointCount);
    for (int j = 0; j < range.pointCount; ++j) row[j] = scale * samples[j];
  }
  return true;
}

// The dialog works on a copy, so Cancel leaves the cell as it was. Taking the parameters ends
// after CopyParameters, and only "Fit now" goes on to the recording.
void FitGatingCell(Splitt& frame) {
  GatingRange range;
  if (!AskRange(frame, "Fit Gating Cell", range)) return;
  CMainFrame& main = frame.GetMainFrame();
  CVudDoc& doc = *frame.GetDoc();
  Recording& rec = doc.recording;
  GatingCell& cell = main.gatingCell;
  double coefficients[8];
  // The first entry of the range holds the coefficients for the whole family, in the slots that
  // the end of this function writes, so the next call can offer the last fit again. The array must
  // outlive the dialog, which keeps just the pointer.
  for (int i = 0; i < 8; ++i) coefficients[i] = rec.GetResults(range.first)[kFirstCoefficientSlot + i];
  DiagGatingCharge dialog(cell, coefficients);
  const int result = dialog.DoModal();
  if (result == DiagGatingCharge::kResultCancel) return;
  cell.CopyParameters(dialog.cell);
  if (result == DiagGatingCharge::kResultTakeParams) return;
  if (!SegmentVoltages(rec, range.series, main.live.RelevantSegment, cell.dataSet)) return;
  doc.ClearFitCurves(range.first, range.last);
  const int channel = main.live.GetChannel();
  const double scale = rec.GetEntry(range.first).GetScale(channel);
  std::vector<double> data, fit;
  if (!ReadFamily(rec, range, channel, scale, data)) return;
  fit.assign(data.size(), 0.0);
  const int traces = range.last - range.first + 1;
  platform::WaitCursor wait;
  const GatingDataSet& s = cell.dataSet;
  if (!cell.PerformFit(s.kind, traces, range.pointCount, range.firstCompared, rec.GetSeries(range.series).SampleTime,
                       s.vHold, s.firstVTest, s.deltaV, data, fit))
    return;
  for (int i = 0; i < traces; ++i) {
    const int e = range.first + i;
    rec.AllocFitCurve(e, range.pointCount);
    FitCurve& curve = rec.GetFitCurve(e);
    curve.present = kFitCurveWithoutResults;
    curve.start = range.start;
    const double* row = fit.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(range.pointCount);
    // Curves are held in sample units, so the scale applied by ReadFamily is divided out again:
    // with a scale of 1e-12 a fitted 5e-10 becomes 500. A scale of 0 gives a flat 0 instead of a
    // division by zero.
    for (int j = 0; j < range.pointCount; ++j)
      curve.values[static_cast<std::size_t>(j)] = scale != 0.0 ? ClampedCurveValue(row[j] / scale) : 0;
  }
  // Read after PerformFit, s being a reference into the cell. The order must agree with
  // kFirstCoefficientSlot and with the targets in DiagGatingCharge::OnCommand, or values come back
  // in the wrong parameters.
  const double values[8] = {cell.alpha0, cell.beta0, cell.zTotal, cell.zAlpha,
                            cell.qMax,   s.rs,        s.rm,        s.cm};
  for (int i = 0; i < 8; ++i) rec.GetResults(range.first)[kFirstCoefficientSlot + i] = values[i];
  doc.SetModifiedFlag();
  frame.RedrawPanes();
}

void AddTraces(Splitt& frame) {
  GatingRange range;
  if (!AskRange(frame, "Add traces to Gating Cell", range)) return;
  CMainFrame& main = frame.GetMainFrame();
  const Recording& rec = frame.GetDoc()->recording;
  GatingCell& cell = main.gatingCell;
  DiagAddTracesToGatingCell dialog(cell);
  if (dialog.DoModal() != platform::IDOK) return;
  cell.CopyParameters(dialog.cell);
  // The kind chosen in the dialog picks the set that is replaced: 0 the IV set, 1 the tail set.
  // With another kind the command ends here.
  GatingDataSet* target = cell.dataSet.kind == 0 ? &cell.ivSet : cell.dataSet.kind == 1 ? &cell.tailSet : nullptr;
  if (!target) return;
  // The scalars go first, so that the voltages SegmentVoltages takes from this recording are
  // written last and stand.
  target->CopyScalars(cell.dataSet);
  if (!SegmentVoltages(rec, range.series, main.live.RelevantSegment, *target)) return;
  const int channel = main.live.GetChannel();
  const double scale = rec.GetEntry(range.first).GetScale(channel);
  std::vector<double> data;
  platform::WaitCursor wait;
  // The samples go into a local vector first, so an entry that is too short leaves the target's
  // arrays in place.
  if (!ReadFamily(rec, range, channel, scale, data)) return;
  target->FreeArrays();
  // AllocArrays is given no sizes, so the counts have to be set before it. The first entry, series
  // and sample offset note where the family came from; StoreFitTraces receives just the set, the
  // recording and the channel.
  target->pointCount = range.pointCount;
  target->traceCount = range.last - range.first + 1;
  target->firstCompared = range.firstCompared;
  target->firstEntry = range.first;
  target->series = range.series;
  target->sampleOffset = range.start;
  target->AllocArrays();
  if (target->HasMatrices()) target->data = std::move(data);
  target->dt = rec.GetSeries(range.series).SampleTime;
  target->scale = scale;
}

// Shared by the combined fits and by loading. The document counts as modified only if a curve was
// stored, while the panes are redrawn either way.
void StoreBothFits(Splitt& frame) {
  CMainFrame& main = frame.GetMainFrame();
  CVudDoc& doc = *frame.GetDoc();
  const int channel = main.live.GetChannel();
  int stored = GatingCell::StoreFitTraces(main.gatingCell.ivSet, doc.recording, channel);
  stored += GatingCell::StoreFitTraces(main.gatingCell.tailSet, doc.recording, channel);
  if (stored > 0) doc.SetModifiedFlag();
  frame.RedrawPanes();
}

void FitIVAndTail(Splitt& frame, bool withModel) {
  CMainFrame& main = frame.GetMainFrame();
  Model* model = main.kineticModel;
  // Only the Markov fit needs the kinetic model, so the two-state fit runs without one. The test
  // comes before the dialog, and model is not null where it is dereferenced below.
  if (withModel && (!model || !model->IsReady())) {
    MessageBoxText(NotReadyText(model), "Sorry");
    return;
  }
  GatingCell& cell = main.gatingCell;
  DiagIVAndTailGating dialog(cell, withModel);
  if (dialog.DoModal() != platform::IDOK) return;
  cell.CopyParameters(dialog.cell);
  cell.CopyIVAndTailScalars(dialog.cell);
  {
    // The inner block ends the wait cursor before the curves are stored and the panes redrawn.
    platform::WaitCursor wait;
    BeginPolling();
    if (withModel) cell.FitMarkovIVAndTail(*model);
    else cell.FitIVAndTail();
  }
  StoreBothFits(frame);
}

// Proposes the recording's own path with its extension replaced: "a.vud" gives "a.gat", and a path
// without an extension just gets ".gat" added.
std::string GatFileName(const CVudDoc& doc) {
  const std::string& path = doc.GetPathName();
  const std::size_t dot = ExtensionDot(path);
  return (dot == std::string::npos ? path : path.substr(0, dot)) + ".gat";
}

void SaveGat(Splitt& frame) {
  platform::FileDialogRequest request;
  request.open = false;
  request.overwritePrompt = true;
  request.fileName = GatFileName(*frame.GetDoc());
  request.folder = FolderOf(request.fileName);
  const auto path = platform::Current().FileDialog(request);
  if (!path) return;
  const GatingCell& cell = frame.GetMainFrame().gatingCell;
  // The callback runs inside WriteExportFile, which provides the file, and ReportExport receives
  // the outcome. The cell is captured by reference and is not changed by saving.
  ReportExport(WriteExportFile(*path, [&cell](ExportFile& file) {
    cell.SaveToFile(file.File());
    return ExportEnd::Complete;
  }));
}

void LoadGat(Splitt& frame) {
  platform::FileDialogRequest request;
  request.open = true;
  request.fileMustExist = true;
  request.filter = "Gat Files (*.gat) |*.gat| All Files (*.*) |*.*||";
  request.defaultExtension = "gat";
  request.fileName = GatFileName(*frame.GetDoc());
  request.folder = FolderOf(request.fileName);
  const auto path = platform::Current().FileDialog(request);
  if (!path) return;
  BinaryFile file;
  if (!file.Open(*path, BinaryFile::Mode::Read)) {
    MessageBoxText("could not open " + *path, "Sorry");
    return;
  }
  // A refused file has said why and left the cell as it was.
  if (!frame.GetMainFrame().gatingCell.LoadFromFile(file)) return;
  // The loaded sets bring their fits along, so these are stored in the open recording just as
  // after a fit.
  StoreBothFits(frame);
}

constexpr FrameCommand kGatingCellCommands[] = {
    {kFitGatingCell, FitGatingCell},
    {kAddTraces, AddTraces},
    {kFitIVAndTail, [](Splitt& frame) { FitIVAndTail(frame, false); }},
    {kFitMarkovIVAndTail, [](Splitt& frame) { FitIVAndTail(frame, true); }},
    {kSaveGat, SaveGat},
    {kLoadGat, LoadGat},
};

}  // namespace

FrameCommandList GatingCellCommands() { return kGatingCellCommands; }
