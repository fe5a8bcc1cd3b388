/*
 * Turns the live settings and cursor positions into the plain values that the format writers take,
 * and turns their results into message boxes. An export builds a TraceSelection, asks for a path,
 * writes, and hands the result to ReportExport; its answer decides whether a notice about the
 * 16-bit grid may follow. Nothing is kept here between calls: an answer that must last, such as
 * the time scale, is stored in the settings passed in.
 */
#include "shell/formats/ExportSupport.h"

#include "core/settings/VudSettings.h"
#include "core/util/NumberText.h"
#include "formats/Dispatch.h"
#include "platform/Backend.h"
#include "platform/FileDialog.h"
#include "platform/InputQuery.h"
#include "platform/MessageBoxes.h"
#include "shell/document/FileNames.h"
#include "shell/frame/MainFrame.h"
#include "shell/document/VudDoc.h"

std::optional<std::string> AskExportFileName(const std::string& proposed) {
  platform::FileDialogRequest request;
  request.open = false;
  request.overwritePrompt = true;
  request.fileName = proposed;
  request.folder = FolderOf(proposed);
  // A proposal without a folder part opens the dialog in the home folder.
  if (request.folder.empty()) request.folder = platform::HomeFolder();
  return platform::Current().FileDialog(request);
}

std::optional<std::string> AskImportFileName(const CMainFrame& mainFrame, const std::string& filter) {
  platform::FileDialogRequest request;
  request.open = true;
  request.fileMustExist = true;
  request.filter = filter;
  request.folder = mainFrame.initialDirectory;
  return platform::Current().FileDialog(request);
}

TraceSelection ExportSelection(CVudDoc& doc, VudSettings& live, int series, int first, int last, bool green) {
  TraceSelection selection;
  selection.recording = &doc.recording;
  selection.series = series;
  selection.first = first;
  selection.last = last;
  selection.channel = live.GetChannel();
  selection.addLeak = live.LeakSubtract == 0;
  // The reference entry is taken only from a valid selection. An invalid one goes back without
  // green rows, and the callers test Valid() before they use it.
  if (green && selection.Valid()) {
    const int reference = selection.ReferenceEntry();
    selection.green = IndexRange{doc.PositionToIndex(reference, series, live.Cursor[2]),
                                 doc.PositionToIndex(reference, series, live.Cursor[3])};
  }
  return selection;
}

StopPoll ExportStopPoll(CMainFrame& mainFrame) { return StopPoll::ForStopWindow(mainFrame.StopWindowShown()); }

bool ReportExport(const ExportFileResult& result) {
  if (result.status == ExportFileResult::Status::Failed) MessageBoxText(result.message, "Sorry");
  return result.Kept();
}

void ReportSixteenBitGrid(const SixteenBitGrid& grid, double scale, const std::string& unit, bool headerless,
                          const std::string& path) {
  std::string text;
  // A step of 1 means that one unit of the file is one unit of the samples, and needs no notice.
  // With a scale of 0.5 and a step of 4 the text gives 2 for one unit.
  if (headerless && grid.Step() != 1.0)
    text = "The samples were written on the 16-bit grid their range needs: one unit of the file is " +
           ShortNumberText(scale * grid.Step(), 6, 2) + " " + unit + ".";
  if (grid.Changes())
    text += std::string(text.empty() ? "" : " ") +
            "The samples do not fit 16 bits: they were rescaled, and some moved by more than half of their least "
            "step (by up to " +
            ShortNumberText(scale * grid.LargestChange(), 3, 2) + " " + unit + ").";
  if (!text.empty()) MessageBoxText(QuotedFileName(path) + ": " + text, "Alert");
}

bool AskAsciiTimeScale(VudSettings& live) {
  // Without a time column nothing is asked, and the stored time scale stays as it is.
  if (!live.WriteTimeColumn) return true;
  // The time column is the sample time multiplied by it: it must keep time running forward.
  return InputQuery().AskPositive(live.ExportTimeScaling, "scale time") == platform::IDOK;
}

AsciiColumnsOptions ColumnsOptions(const VudSettings& live, int mode, bool toFile) {
  AsciiColumnsOptions options;
  options.mode = mode;
  options.timeColumn = live.WriteTimeColumn != 0;
  if (toFile && mode == 0) {
    options.valueFactor = live.ExportScaling;
    options.timeFactor = live.ExportTimeScaling;
  }
  return options;
}

TextTarget TargetOf(bool toFile, ExportFile* file, std::string* text) {
  // Only the pointer that toFile picks is dereferenced, so that one must not be null; the other
  // may be.
  return toFile ? TextTarget(*file) : TextTarget(*text);
}
