#include "formats/ascii/AsciiColumnImport.h"

#include <cmath>
#include <cstring>

#include "core/recording/Recording.h"
#include "core/util/TextLines.h"
#include "formats/ScaledTraces.h"

Recording BuildImportRecording(const std::vector<std::vector<double>>& traces, double frequency, double fullScale) {
  const std::size_t points = traces.empty() ? 0 : traces.front().size();
  Recording r;
  FillScaledTraces(r, traces, fullScale);
  Series& series = r.GetSeries(0);
  series.VHold = 0.0;
  series.SampleTime = 1.0 / frequency;
  r.AllocStimSegments(0, 1);
  StimSegment& segment = series.segments.front();
  segment.V = 0.0;
  segment.DV = 0.0;
  segment.T = static_cast<double>(points) / frequency;
  return r;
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

std::size_t CountNumbers(ByteCursor& file, bool commaMode) {
  file.Seek(0);
  std::size_t n = 0;
  double value = 0.0;
  while (ReadNumberFromFile(value, file, commaMode)) ++n;
  return n;
}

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
  std::string rest = line;
  double value = 0.0;
  int count = 0;
  while (TakeLeadingNumber(rest, value)) ++count;
  return count;
}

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
  ColumnTable result;
  result.traces.assign(static_cast<std::size_t>(traces), std::vector<double>(lines.size(), 0.0));
  std::vector<double> times(std::min<std::size_t>(lines.size(), 2), 0.0);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string rest = lines[i];
    for (int k = 0; k < columns; ++k) {
      double value = 0.0;
      if (!TakeLeadingNumber(rest, value)) value = 0.0;
      const bool timeColumn = (organisation == kColumnsTimeFirst && k == 0) ||
                              (organisation == kColumnsTimePairs && k % 2 == 0);
      if (timeColumn) {
        if (k == 0 && i < times.size()) times[i] = value;
        continue;
      }
      const int trace = organisation == kColumnsTimeFirst ? k - 1 : organisation == kColumnsTimePairs ? k / 2 : k;
      result.traces[static_cast<std::size_t>(trace)][i] = value;
    }
  }
  if (organisation != kColumnsDataOnly && times.size() == 2) {
    const double f = 1.0 / (times[1] - times[0]);
    if (std::isfinite(f) && f > 0.0) result.frequency = f;
  }
  table = std::move(result);
  return true;
}
