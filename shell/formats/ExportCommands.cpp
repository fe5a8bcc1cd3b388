// The export commands of the File menu and the tree's "Export to file":
// the trace export and Fetchex 5.5 (run by the tree pane), the binary trace
// files of the model-fitting program Trenmod, and the float export in pA.
#include <array>

#include "core/recording/Recording.h"
#include "formats/exports/TrenmodFiles.h"
#include "formats/igor/IgorWaveImport.h"
#include "platform/Frames.h"
#include "platform/InputQuery.h"
#include "platform/MessageBoxes.h"
#include "platform/WaitCursor.h"
#include "shell/formats/ExportSupport.h"
#include "shell/frame/FrameCommands.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/tree/Tree.h"
#include "shell/document/VudDoc.h"

namespace export_command {
inline constexpr int kExport = 34005;          // "&File/Export"
inline constexpr int kExportFetchex = 34006;   // "&File/Export Fetchex5.5"
inline constexpr int kExportBinary = 34007;    // "&File/Binary/ExportBinary for Trenmod"
inline constexpr int kLoadBinary = 34008;      // "&File/Binary/LoadBinary (format Trenmod)"
inline constexpr int kExportNewBinary = 34009; // "&File/Binary/Export new binary (for Trenmod)"
inline constexpr int kExportFloat = 34011;     // "&File/Binary/Export Binary float IEEE (in pA)"
}  // namespace export_command

namespace {

// The window of the Trenmod exports: the green and blue cursors as sample
// indexes of the range's first entry.
TrenmodWindow WindowOf(CVudDoc& doc, const VudSettings& live, int entry, int series) {
  // All three cursors are converted on the one entry given, and both Trenmod exports pass the
  // first record. The indexes found there then serve for the whole range.
  return {doc.PositionToIndex(entry, series, live.Cursor[2]), doc.PositionToIndex(entry, series, live.Cursor[3]),
          doc.PositionToIndex(entry, series, live.Cursor[4])};
}

// Takes the longer way through Tree::OnExportToFile, which handles the tree's selection before it
// exports. The File menu's command goes to ExportTraces directly.
void RunExportToFile(Splitt& frame) { frame.GetTreeView()->OnExportToFile(); }

// The array takes its size from its rows, so a new command needs only a row here and its id above.
constexpr std::array kCommands{
    FrameCommand{export_command::kExport, [](Splitt& f) { f.OnExport(); }},
    FrameCommand{export_command::kExportFetchex, [](Splitt& f) { f.OnExportFetchex(); }},
    FrameCommand{export_command::kExportBinary, [](Splitt& f) { f.OnExportBinary(); }},
    FrameCommand{export_command::kLoadBinary, [](Splitt& f) { f.OnLoadBinary(); }},
    FrameCommand{export_command::kExportNewBinary, [](Splitt& f) { f.OnExportNewBinary(); }},
    FrameCommand{export_command::kExportFloat, [](Splitt& f) { f.OnExportFloat(); }},
    FrameCommand{tree_command::kExportToFile, RunExportToFile},
};

}  // namespace

FrameCommandList ExportCommands() { return kCommands; }

// No range is settled here, unlike in the other exports, because Tree::ExportTraces chooses the
// range and sets the command title itself. Without a child window the pane is not activated, but
// the export still runs.
void Splitt::OnExport() {
  if (platform::MdiChild* child = GetChildWindow()) child->SetActivePane(*tree_);
  tree_->ExportTraces();
}

void Splitt::OnExportFetchex() {
  mainFrame_.commandTitle = "Export fetchex 5.5";
  // The range has to be settled before the tree takes over: Tree::ExportFetchex goes straight to
  // its own question about the segments.
  if (!GetRecordRange(1)) return;
  if (platform::MdiChild* child = GetChildWindow()) child->SetActivePane(*tree_);
  tree_->ExportFetchex();
}

void Splitt::OnExportBinary() {
  mainFrame_.commandTitle = "Export binary";
  if (!GetRecordRange(1)) return;
  VudSettings& live = mainFrame_.live;
  // The preset 2 proposes "tail". The limits 0 and 6 span the codes of the prompt, where 4 is
  // listed last.
  int answer = 2;
  InputQuery query;
  if (query.AskInt(answer, "0=IV 1=tail 2=env 3=IVdir, 5=envre, 6=ivreact, 4 = slow gate", 0, 6) != platform::IDOK)
    return;
  // The green rows are left out of the selection (false) because the cursors reach the writer
  // separately, in the window built below.
  const TraceSelection selection = ExportSelection(document_, live, rangeSeries, firstRecord, lastRecord, false);
  if (!selection.Valid()) return;
  const TrenmodWindow window = WindowOf(document_, live, firstRecord, rangeSeries);
  ExportBinary header;
  int shift = 0;
  std::string refusal;
  // Runs before the file dialog, so that a refusal comes before a name is asked or a file is
  // opened. On success it has filled both the header and the shift.
  if (!BuildExportBinary(selection, answer, live.RelevantSegment, window, header, shift, refusal)) {
    MessageBoxText(refusal, "Sorry");
    return;
  }
  const auto path = AskExportFileName(document_.MakeExportFileName(true, firstRecord, "bin"));
  if (!path) return;
  platform::WaitCursor wait;
  ReportExport(WriteExportFile(*path, [&](ExportFile& file) {
    // The header bytes, the point count and the shift come from one BuildExportBinary call and the
    // same window. They describe each other, so none of them may be replaced alone.
    return WriteTrenmodTraces(selection, header.HeaderBytes(), window, header.NPoints, shift, file);
  }));
}

void Splitt::OnExportNewBinary() {
  mainFrame_.commandTitle = "Export new binary";
  if (!GetRecordRange(1)) return;
  VudSettings& live = mainFrame_.live;
  const TraceSelection selection = ExportSelection(document_, live, rangeSeries, firstRecord, lastRecord, false);
  if (!selection.Valid()) return;
  // The series' own segment count is only the proposal; the answer overwrites it, and the check
  // below judges the answer.
  int segments = document_.recording.GetSeries(rangeSeries).GetSegmentCount();
  InputQuery query;
  if (query.AskInt(segments, "Give number of segments") != platform::IDOK) return;
  std::string refusal;
  // Checked before the concentration is asked, so that an unusable count ends the command at once.
  if (!CheckNewBinarySegments(selection, segments, refusal)) return AlertBox(refusal);
  // The value is in mM, so the preset 0.03 stands for 30 µM.
  double concentration = 0.03;
  if (query.AskDouble(concentration, "concentration of CPP in mM") != platform::IDOK) return;
  const TrenmodWindow window = WindowOf(document_, live, firstRecord, rangeSeries);
  NewBinaryExportHeader header;
  if (!BuildNewBinaryHeader(selection, segments, concentration, window, header, refusal)) return AlertBox(refusal);
  const auto path = AskExportFileName(document_.MakeExportFileName(true, firstRecord, "bin"));
  if (!path) return;
  platform::WaitCursor wait;
  ReportExport(WriteExportFile(*path, [&](ExportFile& file) {
    // This format is written with a shift of 0, where OnExportBinary passes the one that
    // BuildExportBinary found.
    return WriteTrenmodTraces(selection, header.HeaderBytes(), window, header.pointsPerTrace, 0, file);
  }));
}

// The traces go to the trace clipboard; a file that cannot be read leaves it as it was.
void Splitt::OnLoadBinary() {
  const auto path = AskImportFileName(mainFrame_, "Binary files (*.bin)|*.bin|All files (*.*)|*.*||");
  if (!path) return;
  Recording traces;
  {
    // The block ends the wait cursor before the panes are redrawn. The traces are read into a
    // local recording, so the early return has nothing to undo.
    platform::WaitCursor wait;
    if (!ImportTrenmodBinary(*path, traces)) return;
  }
  TraceClipboard& clipboard = mainFrame_.traceClipboard;
  // The recording must be moved in before EntryCount is called, so that the flag is worked out
  // from the new traces. One entry gives 1; none or several give 0.
  clipboard.recording = std::move(traces);
  clipboard.clipboardHoldsOneEntry = clipboard.EntryCount() == 1 ? 1 : 0;
  RedrawPanes();
}

void Splitt::OnExportFloat() {
  mainFrame_.commandTitle = "Export binary in format float-ieee in pA";
  if (!GetRecordRange(1)) return;
  const auto path = AskExportFileName(document_.MakeExportFileName(true, firstRecord, "bin"));
  if (!path) return;
  const VudSettings& live = mainFrame_.live;
  platform::WaitCursor wait;
  ReportExport(WriteExportFile(*path, [&](ExportFile& file) {
    // Works from the record range and channel directly, without a TraceSelection. The last
    // argument is true while leak subtraction is on, the opposite sense of addLeak in
    // ExportSelection.
    WriteFloatTraces(file.File(), document_.recording, rangeSeries, firstRecord, lastRecord, live.GetChannel(),
                     live.LeakSubtract != 0);
    return ExportEnd::Complete;
  }));
}
