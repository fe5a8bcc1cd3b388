// Child-frame commands that combine the tree's selection, the settings and
// the results: settings files named after the selected series or entry
// (context sets), the mean current of chosen stimulus segments of every
// entry for current-voltage relations, and the series fit refitted to its
// points at small x.
#include <algorithm>
#include <array>
#include <cmath>

#include "core/recording/Recording.h"
#include "core/settings/SettingsFile.h"
#include "core/util/NumberText.h"
#include "formats/exports/ResultTables.h"
#include "platform/Clipboard.h"
#include "platform/FileDialog.h"
#include "platform/MessageBoxes.h"
#include "platform/WaitCursor.h"
#include "shell/formats/DiagSelectSegsForAverage.h"
#include "shell/traces/DisplayCommands.h"
#include "shell/formats/ExportSupport.h"
#include "shell/document/FileNames.h"
#include "shell/frame/FrameCommands.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/tree/Tree.h"
#include "shell/document/VudDoc.h"
#include "shell/view/VudView.h"

namespace context_command {
inline constexpr int kSaveContextSet = 32928;     // "&Settings/Save Conte&xt Set\tX"
inline constexpr int kLoadContextSet = 32929;     // "&Settings/LoadC&ontextSet\tY"
inline constexpr int kExportSegmentMeans = 33244; // "Eve&n More Analysis/Export mean of several segments to clipboard"
inline constexpr int kMc3 = 33249;               // "&MoreAnalysis/rarely used/mc3"
inline constexpr int kExportLinFit = 33256;      // "Eve&n More Analysis/rarely used/Export LinFit"
}  // namespace context_command

namespace {

using namespace context_command;

constexpr std::array kCommands{
    FrameCommand{kSaveContextSet, [](Splitt& f) { f.SaveContextSet(); }},
    FrameCommand{kLoadContextSet, [](Splitt& f) { f.LoadContextSet(); }},
    FrameCommand{kExportSegmentMeans, [](Splitt& f) { f.ExportSegmentMeans(); }},
    FrameCommand{kMc3, [](Splitt& f) { f.ExportMaskedSeriesFit(f.SeriesFitOfView()); }},
    FrameCommand{kExportLinFit, [](Splitt& f) { f.ExportLinFit(f.SeriesFitOfView()); }},
};

// More segments than this are not looked at (the selection flags end there).
constexpr int kMaxSegments = 1000;
// Series fits are refitted to the points up to this x.
constexpr double kMaskLimit = 0.1;

}  // namespace

FrameCommandList ContextSetCommands() { return kCommands; }

// --- context sets ---

std::string Splitt::ContextSetFileName() {
  if (document_.recording.GetEntryCount() == 0) return {};
  int index = 0, isEntry = 0, isSeries = 0, isRoot = 0;
  if (!tree_->GetSelection(index, isEntry, isSeries, isRoot)) {
    index = 0;
    isSeries = 0;
  }
  if (isRoot) return {};
  return ExportFileName(document_.GetPathName(), isSeries != 0, index + 1, settings_file::kExtension);
}

void Splitt::SaveContextSet() {
  const std::string name = ContextSetFileName();
  if (name.empty()) return;
  const auto path = AskExportFileName(name);
  if (!path) return;
  const VudSettings& live = mainFrame_.live;
  ReportExport(WriteExportFile(*path, [&](ExportFile& file) {
    live.WriteWithinRanges(file.File(), mainFrame_.gatingCell);
    return ExportEnd::Complete;
  }));
  RedrawPanes();
}

void Splitt::LoadContextSet() {
  const std::string name = ContextSetFileName();
  if (name.empty()) return;
  platform::FileDialogRequest request;
  request.open = true;
  request.fileMustExist = true;
  request.filter = settings_file::kFilter;
  request.fileName = name;
  request.folder = FolderOf(name);
  const auto path = platform::Current().FileDialog(request);
  if (!path) return;
  if (mainFrame_.live.LoadFromPath(*path, mainFrame_.gatingCell) != kSettingsCommandDone) return;
  mainFrame_.PushSettingsUndo();
  RedrawPanes();
  document_.UpdateViews(nullptr);
}

// --- segment means ---

namespace {

// Where the green cursors land when they are put on segment j of entry e:
// its first sample and the sample after it, as positions, ordered, the
// active one kept inside the window. False when the series has no segment j.
bool GreenCursorsOnSegment(const CVudDoc& doc, const VudSettings& live, int e, int s, int j, double& c2,
                           double& c3) {
  int start = 0;
  int end = 0;
  if (!SegmentSampleBounds(doc.recording, e, s, j, &start, &end)) return false;
  c2 = doc.IndexToPosition(e, s, start);
  c3 = doc.IndexToPosition(e, s, end);
  if (live.ActiveCursor == 2) c2 = std::clamp(c2, 0.0, 1.0);
  if (live.ActiveCursor == 3) c3 = std::clamp(c3, 0.0, 1.0);
  if (c3 < c2) std::swap(c2, c3);
  return true;
}

// The current that would flow at the command voltage V (mV) without the
// drop I·Rs over the series resistance, for a linear current-voltage
// relation through the reversal potential E (mV).
double CorrectedForSeriesResistance(double current, double v, double rs, double e) {
  const double vm = v - current * rs * 1000.0;
  if (std::fabs(vm - e) <= 1e-6) return current;
  return current * (v - e) / (vm - e);
}

// The mean current of the chosen part of segment j of entry e (A).
double SegmentMean(CVudDoc& doc, const VudSettings& live, int e, int s, int j) {
  double c2 = live.Cursor[2];
  double c3 = live.Cursor[3];
  GreenCursorsOnSegment(doc, live, e, s, j, c2, c3);
  const double w = c3 - c2;
  double from = c2 + w * live.MeanFromPercent / 100.0;
  double to = c3 - w * (100.0 - live.MeanToPercent) / 100.0;
  if (from > to) {
    from = live.Cursor[2];
    to = live.Cursor[3];
  }
  double current = doc.MeanBetweenPositions(e, from, to, nullptr);
  if (live.ZeroSubtract) current -= doc.MeanBetweenPositions(e, live.Cursor[0], live.Cursor[1], nullptr);
  if (!live.CorrectForRs) return current;
  const Series& ser = doc.recording.GetSeries(s);
  const double v = doc.recording.GetXValue(e, ser.firstEntry, s, XValueChoice{j, true});
  double rs = live.SeriesResistance;
  const double fitted = doc.recording.GetResults(e)[106];
  if (live.UseFittedRs && fitted > 0) rs = fitted;
  return CorrectedForSeriesResistance(current, v, rs, live.RsReversalPotential);
}

}  // namespace

void Splitt::ExportSegmentMeans() {
  int index = 0, isEntry = 0, isSeries = 0, isRoot = 0;
  tree_->GetSelection(index, isEntry, isSeries, isRoot);
  const Recording& rec = document_.recording;
  int s = 0, first = 0, last = -1;
  if (isSeries && index >= 0 && index < rec.GetSeriesCount()) {
    s = index;
    first = rec.GetSeries(s).firstEntry;
    last = first + rec.GetSeries(s).entryCount - 1;
  } else if (isEntry && index >= 0 && index < rec.GetEntryCount()) {
    s = rec.FindSeriesOfEntry(index);
    first = last = index;
  } else {
    return;
  }
  int n = rec.GetSeries(s).GetSegmentCount();
  DiagSelectSegsForAverage dialog;
  dialog.settings = mainFrame_.live;
  dialog.segmentCount = n;
  if (dialog.DoModal() != platform::IDOK) return;
  VudSettings& live = mainFrame_.live;
  live = dialog.settings;
  live.MeanFromPercent = std::clamp(live.MeanFromPercent, 0.0, 100.0);
  live.MeanToPercent = std::clamp(live.MeanToPercent, 0.0, 100.0);
  if (live.MeanToPercent < live.MeanFromPercent) live.MeanFromPercent = live.MeanToPercent - 0.01;

  const auto selected = [&live](int j) { return live.SegmentSelected[static_cast<std::size_t>(j)] != 0; };
  bool any = false;
  for (int j = 0; j < std::min(n, kMaxSegments); ++j) any = any || selected(j);
  if (!any) return;
  if (n > kMaxSegments) {
    AlertBox("More than 1000 segments present. Only the first 1000 will be considered");
    n = kMaxSegments;
  }

  std::string text;
  {
    platform::WaitCursor wait;
    first = std::max(first, 0);
    last = std::min(last, rec.GetEntryCount() - 1);
    const int seriesFirst = rec.GetSeries(s).firstEntry;
    const XValueChoice xChoice{live.RelevantSegment, live.SegmentVoltageAxis != 0};
    for (int e = first; e <= last; ++e) {
      text += SignificantText(rec.GetXValue(e, seriesFirst, s, xChoice), 8) + "\t";
      for (int j = 0; j < n; ++j)
        if (selected(j)) text += SignificantText(SegmentMean(document_, live, e, s, j), 8) + "\t";
      text += "\r\n";
    }
  }
  CopyTextToClipboard(text);
  tree_->OnShowTraces();
}

// --- series-fit points ---

void Splitt::ExportMaskedSeriesFit(const SeriesFitCalls& calls) {
  mainFrame_.commandTitle = "mC3";
  if (!GetRecordRange(1)) return;
  calls.fit(false);
  SeriesFitRecord& fit = document_.recording.GetSeries(rangeSeries).seriesFit;
  ExcludeSeriesFitPointsAbove(fit, kMaskLimit, false);
  calls.fit(true);
  CopyTextToClipboard(SeriesFitPointsText(fit, calls.evaluate));
}

void Splitt::ExportLinFit(const SeriesFitCalls& calls) {
  mainFrame_.commandTitle = "Lin Fit pH";
  if (!GetRecordRange(1)) return;
  calls.fit(false);
  view_->SetSeriesRecordPointers();
  SeriesFitRecord* fit = view_->seriesFit;
  if (!fit || fit->pointCount <= 0) return;
  ExcludeSeriesFitPointsAbove(*fit, kMaskLimit, true);
  calls.fit(true);
  CopyTextToClipboard(SeriesFitPointsText(*fit, calls.evaluate));
}
