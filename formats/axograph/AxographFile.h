// AxographFile: the columns of an AxoGraph X data file ("axgx"). After the
// signature come the version and the column count, then every column: its
// point count, type, title length and title, and the data of its type
// (4 int16, 5 int32, 6 float, 7 double values; 9 a start and an increment;
// 10 a scale, an offset and int16 values). Files are big-endian when the
// version read little-endian is above 100 or negative.
//
// The traces are columns 1, 3, 5, ..; column 0 (or a series column) gives
// the sample interval. A column's title names its unit in parentheses, as
// in "Current (pA)"; trace values are brought to the base unit of an ampere
// or volt unit. They are then scaled so that the largest magnitude becomes
// 32000, and `gain` brings them back (in units of 1e-12).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class BinaryFile;

class AxographFile {
 public:
  double sampleInterval = 1.0;
  double gain = 1.0;
  int traceCount = 0;
  bool swap = true;
  bool seriesColumn = false;
  // The time column's title names seconds ("(s)"); otherwise its values are ms.
  bool timeInSeconds = false;
  // The unit of the first trace whose title names one ("pA"); empty when none does.
  std::string traceUnit;
  std::vector<int> pointCounts;
  std::vector<std::vector<double>> columns;

  // Four bytes at the current position are "axgx".
  static bool IsAxographFile(BinaryFile& file);
  // Four bytes at the current position are "AxGr", the older AxoGraph format
  // that this reader refuses with a message of its own.
  static bool IsOldAxographFile(BinaryFile& file);

  // Reads the whole file from its current position; false after a message
  // for a file it cannot read.
  bool ReadFile(BinaryFile& file);
  bool ReadColumn(BinaryFile& file);
  // Trace values truncated toward zero; false for a trace outside 0 .. count-1.
  bool GetTraceAsInts(int trace, std::vector<std::int32_t>& out) const;

 private:
  bool ReadInt(BinaryFile& file, std::int32_t& value);
  bool ReadData(BinaryFile& file, std::uint64_t bytes, std::vector<unsigned char>& out);
  std::vector<std::string> titles_;
};
