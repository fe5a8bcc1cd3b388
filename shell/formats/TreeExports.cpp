// The trace export of the tree pane (File/Export and the right-click "Export
// to file") and the Fetchex 5.5 export: the tree decides the range, the
// engines in formats/exports write, and every question and every refusal
// comes before the file is created, so that Cancel or a refusal leaves an
// existing file as it was.
#include <string>

#include "core/recording/Recording.h"
#include "formats/exports/AbfTraceExport.h"
#include "formats/exports/AsciiTraceWriters.h"
#include "formats/exports/BinaryTraceWriter.h"
#include "formats/exports/FetchexWriter.h"
#include "platform/InputQuery.h"
#include "platform/MessageBoxes.h"
#include "platform/WaitCursor.h"
#include "shell/formats/DiagExport.h"
#include "shell/formats/ExportSupport.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/StopButtonGuard.h"
#include "shell/tree/Tree.h"

namespace {

// The export codes of DiagExport.
constexpr int kAsciiAmpere = 0;
constexpr int kBioPatch = 1;
constexpr int kAbf = 2;
constexpr int kPulse = 3;
constexpr int kAutocovariance = 4;
constexpr int kAsciiPicoAmpere = 5;
constexpr int kAsciiAveraged = 6;
constexpr int kAsciiMicroAmpere = 7;
// Also the highest code that ExportTraces accepts; a code above it is refused there until that
// test is changed.
constexpr int kAsciiRaw = 12;

// The column mode of an ASCII code; -1 for the other codes. Code 6 has no
// format of its own and writes the columns in A and s, as its clipboard
// export does.
int ColumnMode(int code) {
  // Codes 0 and 6 share mode 0. The value for the other codes must stay negative, because
  // ExportTraces takes any mode from 0 up as a sign to write ASCII columns.
  switch (code) {
    case kAsciiAmpere:
    case kAsciiAveraged: return 0;
    case kAsciiPicoAmpere: return 1;
    case kAsciiMicroAmpere: return 2;
    case kAsciiRaw: return 3;
    default: return -1;
  }
}

// A plain range test, so the binary codes must stay consecutive, with no other format numbered
// between them.
bool IsBinaryCode(int code) { return code >= kBinaryTwoBytes && code <= kBinaryDoublePicoA; }

// The writers' traces, between the green cursors when the settings say so.
TraceSelection Selection(CVudDoc& doc, VudSettings& live, int series, int first, int last) {
  // The cursor option is read at each call. ExportTraces and the writer it starts each build their
  // own selection, and these agree only while the settings stay the same in between.
  return ExportSelection(doc, live, series, first, last, live.ExportBetweenGreenCursors != 0);
}

}  // namespace

void Tree::OnExportToFile() {
  {
    // The inner block ends the wait cursor before ExportTraces opens its dialogs.
    platform::WaitCursor wait;
    OnSelectionChanged(false, false);
  }
  ExportTraces();
}

void Tree::ExportTraces() {
  int index = 0, isEntry = 0, isSeries = 0, isRoot = 0;
  // Of these answers only isSeries is used, for the proposed file name; the records to export come
  // from the range chosen next.
  GetSelection(index, isEntry, isSeries, isRoot);
  GetMainFrame().commandTitle = "Export traces";
  if (!ChooseRecordRange()) return;
  VudSettings& live = Live();
  CVudDoc& doc = GetDocument();
  const int first = live.FirstRecord;
  const int last = live.LastRecord;
  // The first record decides the series for the whole range.
  const int series = doc.recording.FindSeriesOfEntry(first);

  DiagExport dialog;
  dialog.settings = live;
  if (dialog.DoModal() != platform::IDOK) return;
  // The dialog worked on a copy, so Cancel changes nothing. After OK every choice is stored, even
  // when the type is then refused as not implemented.
  live = dialog.settings;
  const int code = live.ExportType;
  if (code == kPulse) return Sorry("Pulse not implemented");
  if (code < 0 || code > kAsciiRaw) return Sorry("Not implemented");

  const TraceSelection selection = Selection(doc, live, series, first, last);
  if (!selection.Valid()) return;
  // Worked out once, before the file exists, and used twice: the writer puts the samples on this
  // grid and the notice at the end describes it. For other codes it stays a default grid that is
  // not reported.
  const SixteenBitGrid twoBytes = code == kBinaryTwoBytes ? SixteenBitGridOf(selection) : SixteenBitGrid{};
  AbfExportPlan abf;
  std::string refusal;
  if (code == kAbf && !PlanAbfExport(selection, abf, refusal)) return Sorry(refusal);

  const auto path = AskExportFileName(doc.MakeExportFileName(isSeries != 0, first, code == kAbf ? "abf" : "dat"));
  if (!path) return;
  const int mode = ColumnMode(code);
  // The export dialog's "Scaling Factor" is the scale factor; only the time scale is asked here.
  if (mode == 0 && !AskAsciiTimeScale(live)) return;

  // Declared outside the block so that it outlives the STOP window's guard and can be reported
  // afterwards.
  ExportFileResult result;
  {
    StopButtonGuard guard(&GetMainFrame());
    result = WriteExportFile(*path, [&](ExportFile& file) {
      // Codes 0, 5, 6, 7 and 12 have a column mode and are all served here; the tests below only
      // see the codes without one.
      if (mode >= 0) return WriteAsciiTraces(series, first, last, mode, true, &file, nullptr);
      if (code == kBioPatch) return WriteBioPatchAscii(series, first, last, file);
      if (code == kAutocovariance) return WriteAsciiAutocovariance(series, first, last, true, &file, nullptr);
      if (code == kAbf) return WriteAbfTraces(series, first, last, abf, file);
      if (IsBinaryCode(code)) return WriteBinaryTraces(series, first, last, code, twoBytes, file);
      return ExportEnd::Complete;
    });
  }
  // What the export says comes once the STOP window has gone, so that no
  // box waits behind it for the click the user meant for the menu.
  if (!ReportExport(result)) return;
  const std::string unit = doc.recording.header.GetUnitText();
  // The ABF file counts as having a header, so only moved samples are reported. The two-byte file
  // has none, so the user may also be told what one unit of it is worth.
  if (code == kAbf) ReportSixteenBitGrid(abf.grid, selection.Scale(), unit, false, *path);
  if (code == kBinaryTwoBytes) ReportSixteenBitGrid(twoBytes, selection.Scale(), unit, true, *path);
}

// Serves both the file export and the analysis pane's text. With toFile the file must be given and
// text may be null; without it, the other way round. The selection is built afresh from the live
// settings, and an invalid one is refused before anything is written.
ExportEnd Tree::WriteAsciiTraces(int series, int first, int last, int mode, bool toFile, ExportFile* file,
                                 std::string* text) {
  platform::WaitCursor wait;
  VudSettings& live = Live();
  const TraceSelection selection = Selection(GetDocument(), live, series, first, last);
  if (!selection.Valid()) return ExportEnd::Refused;
  StopPoll stop = ExportStopPoll(GetMainFrame());
  TextTarget target = TargetOf(toFile, file, text);
  return ::WriteAsciiColumns(selection, ColumnsOptions(live, mode, toFile), target, stop);
}

ExportEnd Tree::WriteAsciiAutocovariance(int series, int first, int last, bool toFile, ExportFile* file,
                                         std::string* text) {
  platform::WaitCursor wait;
  VudSettings& live = Live();
  // These notices do not stop the export, and they appear only for a file; the clipboard text is
  // made without them.
  if (toFile && live.ExportBetweenGreenCursors) Sorry("cursors will be ignored!");
  if (toFile && live.ExportFiltered) Sorry("filter will be ignored!");
  // Calls ExportSelection itself, with false, so that the cursor option cannot narrow the rows as
  // it does for the other writers.
  const TraceSelection selection = ExportSelection(GetDocument(), live, series, first, last, false);
  if (!selection.Valid()) return ExportEnd::Refused;
  StopPoll stop = ExportStopPoll(GetMainFrame());
  TextTarget target = TargetOf(toFile, file, text);
  // The leading :: is needed: without it the name would mean this member function, not the writer
  // in formats/exports. The same holds for the three writers below.
  return ::WriteAsciiAutocovariance(selection, target, stop);
}

ExportEnd Tree::WriteBioPatchAscii(int series, int first, int last, ExportFile& file) {
  platform::WaitCursor wait;
  VudSettings& live = Live();
  const TraceSelection selection = Selection(GetDocument(), live, series, first, last);
  if (!selection.Valid()) return ExportEnd::Refused;
  std::optional<ExportFilter> filter;
  if (live.ExportFiltered)
    filter = ExportFilter{{live.FilterKind, live.FilterOrder, live.MaxFilterCoefficients},
                          live.FilterCutoff * selection.SampleTime()};
  StopPoll stop = ExportStopPoll(GetMainFrame());
  return ::WriteBioPatchAscii(selection, filter, file, stop);
}

// The grid must come from a selection equal to the one built here, which is why ExportTraces
// changes no cursor or range between the two.
ExportEnd Tree::WriteBinaryTraces(int series, int first, int last, int code, const SixteenBitGrid& grid,
                                  ExportFile& file) {
  platform::WaitCursor wait;
  const TraceSelection selection = Selection(GetDocument(), Live(), series, first, last);
  if (!selection.Valid()) return ExportEnd::Refused;
  StopPoll stop = ExportStopPoll(GetMainFrame());
  return ::WriteBinaryTraces(selection, code, grid, file, stop);
}

// The plan was made by ExportTraces before the file was opened, and it fits only a selection with
// the same rows, channel and leak setting.
ExportEnd Tree::WriteAbfTraces(int series, int first, int last, const AbfExportPlan& plan, ExportFile& file) {
  platform::WaitCursor wait;
  const TraceSelection selection = Selection(GetDocument(), Live(), series, first, last);
  if (!selection.Valid()) return ExportEnd::Refused;
  StopPoll stop = ExportStopPoll(GetMainFrame());
  return ::WriteAbfTraces(selection, plan, file, stop);
}

void Tree::ExportFetchex() {
  // Comes before the settings are read, since the range below is taken from FirstRecord and
  // LastRecord.
  StoreSelection();
  VudSettings& live = Live();
  CVudDoc& doc = GetDocument();
  const int first = live.FirstRecord;
  const int last = live.LastRecord;
  const int series = doc.recording.FindSeriesOfEntry(first);
  // Counts blocks of 512 points, so the largest answer, 4, means 2048 points.
  int blocks = 1;
  InputQuery query;
  if (query.AskInt(blocks, "How many 512-points segments? (1 ... 4)", 1, 4) != platform::IDOK) return;

  const TraceSelection selection = ExportSelection(doc, live, series, first, last, false);
  if (!selection.Valid()) return;
  FetchexPlan plan;
  std::string refusal;
  if (!PlanFetchex(selection, blocks, plan, refusal)) return Sorry(refusal);
  // Only a notice, after which the export goes on. The cut described by the next text needs the
  // user's OK, and is asked about only when that text is not empty.
  if (plan.truncated) Sorry("More than 1024 segments. Data will be truncated!");
  if (const std::string cut = FetchexCutText(plan); !cut.empty() && AskOkCancel(cut, "Please confirm") != platform::IDOK)
    return;

  const auto path = AskExportFileName(doc.MakeExportFileName(false, first, "dat"));
  if (!path) return;
  platform::WaitCursor wait;
  const ExportFileResult result =
      WriteExportFile(*path, [&](ExportFile& file) { return WriteFetchex(selection, plan, file); });
  // The grid is described only for a file that was kept.
  if (ReportExport(result))
    ReportSixteenBitGrid(plan.grid, selection.Scale(), doc.recording.header.GetUnitText(), false, *path);
}
