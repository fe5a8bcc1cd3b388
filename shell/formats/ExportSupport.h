// What the export and import commands share: the file dialogs they open,
// the traces an export reads as the live settings choose them, the STOP
// poll of their writers and the report of how a written file came out.
#pragma once

#include <optional>
#include <string>

#include "formats/exports/AsciiTraceWriters.h"
#include "formats/exports/ExportFile.h"
#include "formats/exports/SixteenBitSamples.h"
#include "formats/exports/StopPoll.h"
#include "formats/exports/TraceSelection.h"

class CMainFrame;
class CVudDoc;
class VudSettings;

// The save dialog of an export (no filter, no default extension, asking
// before an existing file is replaced), proposing `proposed`.
std::optional<std::string> AskExportFileName(const std::string& proposed);
// The open dialog of an import, in the main frame's last folder, with a
// filter such as "All files (*.*)|*.*||".
std::optional<std::string> AskImportFileName(const CMainFrame& mainFrame, const std::string& filter);

// Entries first..last of `series` on the live settings' channel; the leak
// is added back while "Leak Subtract" is off; with `green` the rows between
// the green cursors (as sample indexes on the range's reference entry).
TraceSelection ExportSelection(CVudDoc& doc, VudSettings& live, int series, int first, int last, bool green);

// The poll of the STOP window, when one is shown.
StopPoll ExportStopPoll(CMainFrame& mainFrame);

// A failed write is shown ("Sorry"); true when the file was written (also
// when the user stopped the writer).
bool ReportExport(const ExportFileResult& result);

// Tells the user when the 16-bit grid moved samples by more than half of
// their least step; for a file without a header (`headerless`), also the
// value of one unit of the file when the grid is not the samples' own.
// `scale` and `unit` are those of the selection's samples; the notice
// names the file written, `path`.
void ReportSixteenBitGrid(const SixteenBitGrid& grid, double scale, const std::string& unit, bool headerless,
                          const std::string& path);

// "scale time" of the ASCII file export in A and s, when it writes a time
// column (the export dialog has asked the scale factor); the answer stays in
// the settings. False on Cancel.
bool AskAsciiTimeScale(VudSettings& live);

// The column options of a text export in `mode` (0 A and s, 1 pA and ms,
// 2 µA and ms, 3 raw) with the settings' time column; a file in A and s
// takes the answers to "scale factor" and "scale time".
AsciiColumnsOptions ColumnsOptions(const VudSettings& live, int mode, bool toFile);
// The file or the text of a writer that writes either.
TextTarget TargetOf(bool toFile, ExportFile* file, std::string* text);
