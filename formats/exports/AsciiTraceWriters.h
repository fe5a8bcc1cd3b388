// The text exports of traces: number columns (one per entry, optionally a
// time column), the BIO-PATCH ASCII file (a keyword header, then one value
// per line), and the table of autocovariance traces aligned at their ends.
//
// The column and autocovariance writers write either a file, with each
// field followed by blanks as the file writers of the program always did,
// or a text (the analysis pane's clipboard export), with fields separated by
// tabs. Rows end with CR LF in both. Numbers never depend on the locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/numerics/FilterDispatch.h"
#include "formats/exports/ExportFile.h"
#include "formats/exports/StopPoll.h"
#include "formats/exports/TraceSelection.h"

// Where the rows go.
class TextTarget {
 public:
  explicit TextTarget(ExportFile& file) : file_(&file) {}
  explicit TextTarget(std::string& text) : text_(&text) {}

  bool ToFile() const { return file_ != nullptr; }
  // File: 10 significant digits and a blank; text: the same after a tab
  // unless it is the row's first field.
  void Double(double value);
  // File: 5 significant digits and two blanks; text: as Double.
  void ShortDouble(double value);
  // File: decimal and two blanks; text: decimal after a tab unless first.
  void Integer(std::int64_t value);
  void EndRow();
  // Hands the collected bytes to the file (rows are collected in memory).
  void Flush();
  // The text target's whole text becomes `text`.
  void ReplaceText(const std::string& text);

 private:
  void Separator();
  ExportFile* file_ = nullptr;
  std::string* text_ = nullptr;
  std::string pending_;
  bool firstField_ = true;
};

// Units of the column export: 0 A and s, 1 pA and ms, 2 uA and ms, 3 the
// integer samples (no time column).
struct AsciiColumnsOptions {
  int mode = 0;
  bool timeColumn = false;
  // Factors of the file export in mode 0 (the answers to "scale factor" and
  // "scale time"); 1 elsewhere.
  double valueFactor = 1.0;
  double timeFactor = 1.0;
};

// Rows of the selection's Rows(); per row the time (when asked for and the
// mode is not 3), then each entry's value (its sample plus leak as the
// selection says, 0 beyond its end). A text target over 2147000000
// characters by the estimate of 13 per field becomes "Too many points".
// STOP is polled per value.
ExportEnd WriteAsciiColumns(const TraceSelection& selection, const AsciiColumnsOptions& options, TextTarget& out,
                            StopPoll& stop);

// The low-pass filter of "Export filtered data": the settings' filter at
// the normalised corner frequency fc.
struct ExportFilter {
  DigitalFilterSettings settings;
  double fc = 0.0;
};

// "BIO-PATCH ASCII FILE" and six keyword lines, then for each entry its
// stored samples (no leak; filtered first when asked) over the selection's
// rows, in pA, one per line; rows beyond an entry's end write nothing.
ExportEnd WriteBioPatchAscii(const TraceSelection& selection, const std::optional<ExportFilter>& filter,
                             ExportFile& out, StopPoll& stop);

// Rows 0..N-1 (cursors and filter do not apply): the time in ms, then each
// entry's stored samples aligned at the last row, times scale x 1e24, 0
// before an entry's first sample. STOP is polled per row.
ExportEnd WriteAsciiAutocovariance(const TraceSelection& selection, TextTarget& out, StopPoll& stop);
