// What the analyses stored in the recording, as text: the results table of
// the File menu, the noise, spectrum and Lorentzian-fit records of a series,
// envelope ramps, the fit curves of entries and the entries' means; and the
// commands that move fit results into the parameter array A[].
//
// Every question and every refusal comes before the file is created, and
// an export that would write nothing ends before the file dialog, so that
// Cancel or an empty record leaves an existing file as it was.
#include <algorithm>
#include <string>

#include "core/recording/Recording.h"
#include "formats/exports/AnalysisExports.h"
#include "formats/exports/RampExports.h"
#include "formats/exports/ResultTables.h"
#include "platform/Clipboard.h"
#include "platform/InputQuery.h"
#include "platform/MessageBoxes.h"
#include "platform/WaitCursor.h"
#include "shell/document/EntryResultsCompute.h"
#include "shell/formats/ExportSupport.h"
#include "shell/frame/IndexDiag.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/StopButtonGuard.h"
#include "shell/tree/Tree.h"

namespace {

constexpr int kFirstTauSlot = 14;
constexpr int kFirstCoefficientSlot = 44;
// Parameter-array commands take at most this many components.
constexpr int kMaxComponents = 30;
// "Copy coefficients into parameter array" copies slots 44..104.
constexpr int kCopiedCoefficients = 61;

// The tree's selection decoded; `reference` is the selected entry, or the
// first entry of the selected series.
struct SeriesChoice {
  int series = -1;
  int reference = 0;
  int first = 0;
  int last = -1;
  bool isSeries = false;
};

// The series of the tree's selection (a series, or the series of an
// entry); false for the root or nothing.
bool ChooseSeries(Tree& tree, SeriesChoice& choice) {
  int index = 0, isEntry = 0, isSeries = 0, isRoot = 0;
  tree.GetSelection(index, isEntry, isSeries, isRoot);
  const Recording& rec = tree.GetDocument().recording;
  if (isSeries && index >= 0 && index < rec.GetSeriesCount()) {
    const Series& ser = rec.GetSeries(index);
    if (ser.entryCount < 1 || ser.firstEntry < 0 || ser.firstEntry + ser.entryCount > rec.GetEntryCount()) return false;
    choice = {index, ser.firstEntry, ser.firstEntry, ser.firstEntry + ser.entryCount - 1, true};
    return true;
  }
  if (isEntry && index >= 0 && index < rec.GetEntryCount()) {
    choice = {rec.FindSeriesOfEntry(index), index, index, index, false};
    return choice.series >= 0 && choice.series < rec.GetSeriesCount();
  }
  return false;
}

// Writes the rows of `write` into the chosen file, with the STOP window.
void WriteRows(CMainFrame& mainFrame, const std::string& path,
               const std::function<ExportEnd(TextTarget&, StopPoll&)>& write) {
  platform::WaitCursor wait;
  StopButtonGuard guard(&mainFrame);
  ReportExport(WriteExportFile(path, [&](ExportFile& file) {
    TextTarget out(file);
    StopPoll stop = ExportStopPoll(mainFrame);
    return write(out, stop);
  }));
}

double UnitFactor(int kind) {
  if (kind == 1) return 1e12;
  if (kind == 2) return 1e6;
  return 1.0;
}

}  // namespace

// --- results table ---

void Tree::WriteAnalysisResults() {
  int index = 0, isEntry = 0, isSeries = 0, isRoot = 0;
  GetSelection(index, isEntry, isSeries, isRoot);
  GetMainFrame().commandTitle = "Write analysis results";
  if (!ChooseRecordRange()) return;
  const int first = Live().FirstRecord;
  const int last = Live().LastRecord;
  const auto path = AskExportFileName(GetDocument().MakeExportFileName(isSeries != 0, first, "dat"));
  if (!path) return;
  platform::WaitCursor wait;
  // The cursor measurements exist only for entries computed since the last
  // change; an entry never shown would otherwise be written as zeros.
  ComputeRangeResults(GetDocument(), Live(), first, last, GetDocument().recording.FindSeriesOfEntry(first));
  ReportExport(WriteExportFile(*path, [&](ExportFile& file) {
    for (int e = first; e <= last; ++e) WriteResultsLine(e, file);
    return ExportEnd::Complete;
  }));
}

void Tree::WriteResultsLine(int entry, ExportFile& file) {
  file.WriteText(ResultsFileLine(GetDocument().recording, entry, Live()));
}

// --- series records ---

void Tree::ExportVarMean() {
  SeriesChoice c;
  if (!ChooseSeries(*this, c)) return;
  const Recording& rec = GetDocument().recording;
  const Series& ser = rec.GetSeries(c.series);
  if (!ser.noisePresent) return;
  const int channel = Live().GetChannel();
  const int points = rec.GetEntry(c.reference).GetNumPoints(channel);
  const bool trace = AskYesNo("Write trace (else only averaged var-mean)?", "Please confirm") == platform::IDYES;
  if (VarMeanRows(ser, points, trace) == 0) return;
  const auto path = AskExportFileName(GetDocument().MakeExportFileName(true, c.reference, "asc"));
  if (!path) return;
  const double scale = rec.GetSeriesScale(c.series, channel);
  WriteRows(GetMainFrame(), *path,
            [&](TextTarget& out, StopPoll& stop) { return WriteVarMean(ser, scale, points, trace, out, stop); });
}

void Tree::ExportSpectrum() {
  SeriesChoice c;
  if (!ChooseSeries(*this, c)) return;
  const Recording& rec = GetDocument().recording;
  const Series& ser = rec.GetSeries(c.series);
  if (!ser.spectrumPresent || ser.spectrumCount < 2)
    return AlertBox("Series " + std::to_string(c.series + 1) + " holds no spectrum: calculate one first.");
  VudSettings& live = Live();
  double delta = live.DeltaForBinning;
  InputQuery query;
  if (query.AskPositive(delta, "delta for binning") != platform::IDOK) return;
  live.DeltaForBinning = delta;
  const std::vector<SpectrumBin> bins = BinSpectrum(ser, rec.GetSeriesScale(c.series, live.GetChannel()), delta);
  if (bins.empty()) return AlertBox("The spectrum of series " + std::to_string(c.series + 1) + " gives no bins.");
  const auto path = AskExportFileName(GetDocument().MakeExportFileName(true, c.reference, "dat"));
  if (!path) return;
  const bool second = SpectrumHasSecondArray(ser);
  WriteRows(GetMainFrame(), *path,
            [&](TextTarget& out, StopPoll& stop) { return WriteSpectrumBins(bins, second, out, stop); });
}

void Tree::ExportLorentzFit() {
  SeriesChoice c;
  if (!ChooseSeries(*this, c)) return;
  const SpectrumRecord& fit = GetDocument().recording.GetSeries(c.series).spectrumFit;
  if (LorentzFitRows(fit) == 0) return;
  const auto path = AskExportFileName(GetDocument().MakeExportFileName(true, c.reference, "dat"));
  if (!path) return;
  WriteRows(GetMainFrame(), *path, [&](TextTarget& out, StopPoll& stop) { return WriteLorentzFit(fit, out, stop); });
}

// --- envelope ramps ---

void Tree::ExportEnvelopeRamps(int kind) {
  VudSettings& live = Live();
  CVudDoc& doc = GetDocument();
  const Recording& rec = doc.recording;
  const int first = live.FirstRecord;
  const int last = live.LastRecord;
  const int series = live.SeriesOfRange;
  if (last < first) return Sorry("Less than 1 trace");
  const TraceSelection selection = ExportSelection(doc, live, series, first, last, false);
  if (!selection.Valid()) return;
  const int points = rec.GetEntry(first).GetNumPoints(live.GetChannel());
  if (points < 1) return;

  IndexDiag window;
  window.first = doc.PositionToIndex(first, series, live.Cursor[2]);
  window.last = doc.PositionToIndex(first, series, live.Cursor[3]);
  window.minimum = 0;
  window.maximum = points - 1;
  if (window.DoModal() != platform::IDOK) return;
  EnvelopeRampPlan plan;
  plan.lo = std::min(window.first, window.last);
  plan.hi = std::max(window.first, window.last);
  doc.GetSegmentIncrement(nullptr, &plan.increment);
  plan.unitFactor = UnitFactor(kind);

  // The ramp runs from the segment after the relevant one to the next.
  const Series& ser = rec.GetSeries(series);
  const int k = std::min(live.RelevantSegment + 1, ser.GetSegmentCount() - 2);
  if (k >= 0) {
    plan.v1 = ser.segments[static_cast<std::size_t>(k)].V * 1000.0;
    plan.v2 = ser.segments[static_cast<std::size_t>(k) + 1].V * 1000.0;
  }
  InputQuery query;
  if (query.AskDouble(plan.v1, "v1") != platform::IDOK) return;
  if (query.AskDouble(plan.v2, "v2") != platform::IDOK) return;

  const auto path = AskExportFileName(doc.MakeExportFileName(false, first, "dat"));
  if (!path) return;
  WriteRows(GetMainFrame(), *path,
            [&](TextTarget& out, StopPoll& stop) { return WriteEnvelopeRamps(selection, plan, out, stop); });
}

// --- fit curves ---

ExportEnd Tree::ExportFitCurves(int series, int first, int last, int kind, bool toFile, ExportFile* file,
                                std::string* text) {
  platform::WaitCursor wait;
  const Recording& rec = GetDocument().recording;
  if (FitCurveRows(rec, first, last) == 0) {
    AlertBox("No fit present");
    return ExportEnd::Refused;
  }
  const VudSettings& live = Live();
  StopPoll stop = ExportStopPoll(GetMainFrame());
  TextTarget target = TargetOf(toFile, file, text);
  return WriteFitCurves(rec, series, first, last, live.GetChannel(), ColumnsOptions(live, kind, toFile), target, stop);
}

void Tree::ExportFitCurvesToFile(int series, int first, int last, int kind) {
  if (FitCurveRows(GetDocument().recording, first, last) == 0) return AlertBox("No fit present");
  VudSettings& live = Live();
  if (kind == 0) {
    InputQuery query;
    if (query.AskFactor(live.ExportScaling, "scale factor") != platform::IDOK) return;
    if (query.AskPositive(live.ExportTimeScaling, "scale time") != platform::IDOK) return;
  }
  const auto path = AskExportFileName(GetDocument().MakeExportFileName(false, first, "dat"));
  if (!path) return;
  StopButtonGuard guard(&GetMainFrame());
  ReportExport(WriteExportFile(
      *path, [&](ExportFile& file) { return ExportFitCurves(series, first, last, kind, true, &file, nullptr); }));
}

// --- means ---

void Tree::ExportMeanToClipboard() {
  SeriesChoice c;
  if (!ChooseSeries(*this, c)) return;
  VudSettings& live = Live();
  const bool dotFirst = live.DecimalDot != 0;
  const int answer = AskYesNo(dotFirst ? "Use dot as decimal separator - otherwise use comma"
                                       : "Use comma as decimal separator - otherwise use dot",
                              "Please confirm");
  const bool yes = answer == platform::IDYES;
  live.DecimalDot = dotFirst == yes ? 1 : 0;
  platform::WaitCursor wait;
  CopyTextToClipboard(EntryMeansText(GetDocument().recording, c.first, c.last, live.DecimalDot == 0));
}

// --- parameter array ---

namespace {

// The results of the selected entry, or null.
const EntryResults* SelectedEntryResults(Tree& tree) {
  int index = 0, isEntry = 0, isSeries = 0, isRoot = 0;
  tree.GetSelection(index, isEntry, isSeries, isRoot);
  const Recording& rec = tree.GetDocument().recording;
  if (!isEntry || index < 0 || index >= rec.GetEntryCount()) return nullptr;
  return &rec.GetResults(index);
}

int Components(const VudSettings& live) { return std::clamp(live.NumberOfComponents, 0, kMaxComponents); }

}  // namespace

void Tree::PutCoeffsInParamsArray() {
  int index = 0, isEntry = 0, isSeries = 0, isRoot = 0;
  GetSelection(index, isEntry, isSeries, isRoot);
  if (isSeries) return Sorry("Not an entry but a series selected");
  const EntryResults* r = SelectedEntryResults(*this);
  if (!r) return Sorry("No entry selected");
  auto& a = Live().A;
  for (int i = 0; i < StoredParameterCount(*r); ++i)
    a[static_cast<std::size_t>(i)] = (*r)[kFirstCoefficientSlot + i];
}

void Tree::PutTausAndCoeffsInArray() {
  const EntryResults* r = SelectedEntryResults(*this);
  if (!r) return Sorry("You have to select a single entry");
  auto& a = Live().A;
  const int n = Components(Live());
  for (int i = 0; i < n; ++i) a[static_cast<std::size_t>(i)] = (*r)[kFirstTauSlot + i];
  for (int i = 0; i <= n; ++i) a[static_cast<std::size_t>(n + i)] = (*r)[kFirstCoefficientSlot + i];
}

void Tree::PutCoeffsInArray() {
  const EntryResults* r = SelectedEntryResults(*this);
  if (!r) return Sorry("You have to select a single entry");
  auto& a = Live().A;
  const int n = Components(Live());
  for (int i = 0; i <= n; ++i) a[static_cast<std::size_t>(i)] = (*r)[kFirstCoefficientSlot + i];
}

void Tree::CopyCoefficientsToParamArray() {
  int index = 0, isEntry = 0, isSeries = 0, isRoot = 0;
  if (!GetSelection(index, isEntry, isSeries, isRoot)) return Sorry("Nothing selected");
  const EntryResults* r = SelectedEntryResults(*this);
  if (!r) return Sorry("You have to select a single entry");
  platform::WaitCursor wait;
  SaveExpandState(index, isEntry, isSeries, isRoot);
  auto& a = Live().A;
  for (int i = 0; i < kCopiedCoefficients; ++i) a[static_cast<std::size_t>(i)] = (*r)[kFirstCoefficientSlot + i];
  // After the change, so that Undo returns to the array as it was and Redo
  // brings the copy back.
  GetMainFrame().PushSettingsUndo();
}
