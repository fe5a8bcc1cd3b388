/*
 * Turns text holding numbers into traces and traces into a one-series recording. Text takes one of
 * two paths: a single column is counted with CountNumbers and then read with ReadNumbers, while a
 * table is split by TableLines, measured by CountColumns and sorted into traces by
 * ReadColumnTable. BuildImportRecording takes traces and a sampling frequency from its caller. The
 * readers hand over their results only on success, so a failed read leaves the caller's output as
 * it was.
 */
#include "formats/ascii/AsciiColumnImport.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/recording/Recording.h"
#include "core/util/ReadBudget.h"
#include "core/util/TextLines.h"
#include "formats/ScaledTraces.h"

// The frequency must not be 0, since the sample time and the segment's length are both divided by
// it.
ImportedRecording BuildImportRecording(const std::vector<std::vector<double>>& traces, double frequency,
                                       double fullScale, std::size_t points) {
  // Traces from ReadColumnTable can be shorter than the table's point count, so the first trace's
  // length stands in only when no count is given.
  if (points == 0) points = traces.empty() ? 0 : traces.front().size();
  ImportedRecording imported;
  Recording& r = imported.recording;
  if (!FillScaledTraces(r, traces, fullScale, points, imported.nonFinite, imported.refusal)) return imported;
  Series& series = r.GetSeries(0);
  series.VHold = 0.0;
  series.SampleTime = 1.0 / frequency;
  r.AllocStimSegments(0, 1);
  StimSegment& segment = series.segments.front();
  segment.V = 0.0;
  segment.DV = 0.0;
  segment.T = static_cast<double>(points) / frequency;
  return imported;
}

// --- one column ---

bool HasComma(std::string_view text) { return std::memchr(text.data(), ',', text.size()) != nullptr; }

std::size_t CountNumbers(std::string_view text, bool commaMode) {
  std::size_t position = 0;
  std::size_t n = 0;
  double value = 0.0;
  while (ReadNumberFromText(position, value, text, commaMode)) ++n;
  return n;
}

// Rewinds first, and so does the matching ReadNumbers, so both passes start from the same byte.
std::size_t CountNumbers(ByteCursor& file, bool commaMode) {
  file.Seek(0);
  std::size_t n = 0;
  double value = 0.0;
  while (ReadNumberFromFile(value, file, commaMode)) ++n;
  return n;
}

// Fails when the text yields fewer than count numbers; further numbers are ignored.
bool ReadNumbers(std::string_view text, bool commaMode, std::size_t count, std::vector<double>& values) {
  std::vector<double> read(count);
  std::size_t position = 0;
  for (double& v : read)
    if (!ReadNumberFromText(position, v, text, commaMode)) return false;
  values = std::move(read);
  return true;
}

bool ReadNumbers(ByteCursor& file, bool commaMode, std::size_t count, std::vector<double>& values) {
  file.Seek(0);
  std::vector<double> read(count);
  for (double& v : read)
    if (!ReadNumberFromFile(v, file, commaMode)) return false;
  values = std::move(read);
  return true;
}

// --- a table of columns ---

std::vector<std::string> TableLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t position = 0;
  std::string line;
  while (NextLine(text, line, position)) lines.push_back(line);
  return lines;
}

int CountColumns(const std::string& line) {
  std::size_t position = 0;
  double value = 0.0;
  int count = 0;
  while (NextNumberField(line, position, value)) ++count;
  return count;
}

namespace {

// For time pairs, columns 0 and 2 give -1 (a time, not stored), and columns 1 and 3 give traces 0
// and 1.
int TraceOfColumn(int organisation, int column) {
  if (organisation == kColumnsTimeFirst) return column - 1;
  if (organisation == kColumnsTimePairs) return column % 2 == 0 ? -1 : column / 2;
  return column;
}

}  // namespace

bool ReadColumnTable(const std::vector<std::string>& lines, int columns, int organisation, ColumnTable& table,
                     std::string& refusal) {
  int traces = columns;
  if (organisation == kColumnsTimeFirst) {
    traces = columns - 1;
    if (traces < 1) {
      refusal = "less than 1 sweep found";
      return false;
    }
  } else if (organisation == kColumnsTimePairs) {
    if (columns % 2 != 0) {
      refusal = "uneven number of columns found";
      return false;
    }
    traces = columns / 2;
  }
  std::uint64_t textBytes = 0;
  for (const std::string& line : lines) textBytes += line.size() + 1;
  ReadBudget budget(textBytes);
  const auto cells = static_cast<long double>(traces) * static_cast<long double>(lines.size());
  // The comparison in long double comes before the cast, which a huge product would overflow.
  if (cells > static_cast<long double>(budget.Left()) ||
      !budget.Take(static_cast<long long>(cells), sizeof(std::int32_t))) {
    refusal = "too few numbers for a table of " + std::to_string(traces) + " traces and " +
              std::to_string(lines.size()) + " lines";
    return false;
  }
  ColumnTable result;
  result.points = lines.size();
  result.traces.resize(static_cast<std::size_t>(traces));
  double times[2] = {0.0, 0.0};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::size_t position = 0;
    double value = 0.0;
    // The numbers a line lacks stay 0; the traces grow only with numbers found.
    for (int k = 0; k < columns && NextNumberField(lines[i], position, value); ++k) {
      if (k == 0 && i < 2 && organisation != kColumnsDataOnly) times[i] = value;
      const int trace = TraceOfColumn(organisation, k);
      if (trace < 0) continue;
      std::vector<double>& values = result.traces[static_cast<std::size_t>(trace)];
      values.resize(i, 0.0);
      values.push_back(value);
    }
  }
  if (organisation != kColumnsDataOnly && lines.size() >= 2) {
    // Times 0 and 0.0001 give 10000; equal times give an infinity and falling times a negative
    // value, and both leave the table's initial frequency.
    const double f = 1.0 / (times[1] - times[0]);
    if (std::isfinite(f) && f > 0.0) result.frequency = f;
  }
  table = std::move(result);
  return true;
}
