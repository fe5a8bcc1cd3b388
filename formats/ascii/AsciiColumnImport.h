// The ASCII column imports: one column of numbers from a text or a file,
// or a table of columns from a text (one trace per column, with or without
// time columns). They build the recording that goes into the trace
// clipboard; the commands in the shell ask the questions and show the
// messages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/recording/Recording.h"
#include "formats/NonFiniteSamples.h"
#include "formats/ascii/AsciiNumberReaders.h"

// Full-scale sample value of the largest magnitude.
inline constexpr double kSingleColumnFullScale = 16000.0;
inline constexpr double kMultiColumnFullScale = 4194304.0;  // 2^22

// One series of one-channel entries, one per trace (all as long as the
// first), sampled at `frequency` Hz with one stimulus segment of 0 V as long
// as the traces (`points` each when above 0, a trace's missing values
// being 0, else as long as the first). The values are scaled as
// FillScaledTraces scales them, with G `fullScale`: sample x scale gives
// every finite number as it stood in the text to half a step. Numbers that
// are not finite ("nan", "inf", "1e999") are read as 0 and counted; values
// too small to scale leave the recording empty, with the reason.
struct ImportedRecording {
  Recording recording;
  std::string refusal;  // empty when the recording was built
  NonFiniteSamples nonFinite;
};
ImportedRecording BuildImportRecording(const std::vector<std::vector<double>>& traces, double frequency,
                                       double fullScale, std::size_t points = 0);

// --- one column ---
bool HasComma(std::string_view text);
// The numbers of the text or file (comma mode when either holds a comma).
std::size_t CountNumbers(std::string_view text, bool commaMode);
std::size_t CountNumbers(ByteCursor& file, bool commaMode);
// Reads `count` numbers from the start; false when fewer are there.
bool ReadNumbers(std::string_view text, bool commaMode, std::size_t count, std::vector<double>& values);
bool ReadNumbers(ByteCursor& file, bool commaMode, std::size_t count, std::vector<double>& values);

// --- a table of columns ---
// 0 every column is a trace, 1 a time column then the traces, 2 time and
// trace columns alternating.
inline constexpr int kColumnsDataOnly = 0;
inline constexpr int kColumnsTimeFirst = 1;
inline constexpr int kColumnsTimePairs = 2;

// The lines of the text up to its end or its first empty line.
std::vector<std::string> TableLines(const std::string& text);
// The numbers of the line as the table takes them: separated by blanks or
// tabs, whatever their length.
int CountColumns(const std::string& line);

struct ColumnTable {
  // One per trace, holding its values up to the last line that has one;
  // the lines after that are 0.
  std::vector<std::vector<double>> traces;
  std::size_t points = 0;  // the lines: every trace's length
  // 1 / (t1 - t0) of the first time column when the organisation has one,
  // else 0 (also when it is not a finite positive number).
  double frequency = 0.0;
};

// Splits the lines into traces. False, with the message captioned "Sorry",
// for a table the organisation does not fit ("less than 1 sweep found",
// "uneven number of columns found") and for one whose traces would cost
// more than its text can justify (ReadBudget of the text's bytes): a long
// first line over many short lines would otherwise make traces x lines
// samples out of a few numbers.
bool ReadColumnTable(const std::vector<std::string>& lines, int columns, int organisation, ColumnTable& table,
                     std::string& refusal);
