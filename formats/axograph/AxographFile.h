// AxographFile: an AxoGraph X data file ("axgx"). After the signature come
// the version and the column count, then every column: its point count,
// type, title length and title, and the data of its type (4 int16, 5 int32,
// 6 float, 7 double values; 9 a start and an increment; 10 a scale, an
// offset and int16 values). Files are big-endian when the version read
// little-endian is above 100 or negative.
//
// Column 0 is the time column; so is any series column (type 9) and any
// column titled like column 0. The other columns are data columns, and an
// episodic file repeats the titles of one episode's signals ("Time",
// "V (mV)", "I (pA)", "V (mV)", "I (pA)", ..; AxoGraph leaves the titles of
// later episodes empty) and may give each episode a time column of its
// own. The signals are found from that repetition: the shortest period of
// the data columns that their titles and time columns agree with. Signal s
// has the data columns s, s + period, s + 2 period, .. as its episodes,
// which become the traces when that signal is read.
//
// Titles are UTF-16 and are read as UTF-8: "µ" (U+00B5) and "μ" (U+03BC)
// both name micro, and so does "Âµ", the bytes of a UTF-8 "µ" widened one
// by one. A title of an odd number of bytes would put its column's values
// a byte off, and refuses the file, naming the column. A column's title names its unit in parentheses, as in
// "Current (pA)"; trace values are brought to the base unit of an ampere or
// volt unit and scaled so that the signal's largest magnitude becomes 32000; `gain`, the
// value of one integer unit, brings them back. A signal whose prefix takes
// a value beyond the doubles, or whose values are all too small to scale
// (ScaledTraces.h), is refused; values that are not finite are read as 0.
//
// The column table is read first, every column's stated size checked
// against the bytes left in the file before anything is allocated for it;
// samples are read only for the signal that is loaded, a bounded piece of
// the file at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "formats/NonFiniteSamples.h"

class BinaryFile;

struct AxographColumn {
  // File position of the column's data: the start and increment of a series
  // column, the scale and offset before the values of a scaled column. Its
  // title's bytes lie just before it.
  std::uint64_t dataStart = 0;
  // 0 for a title without readable characters.
  std::uint64_t titleHash = 0;
  std::int32_t points = 0;
  std::int32_t type = 0;
  std::uint32_t titleBytes = 0;
};

class AxographFile {
 public:
  double sampleInterval = 1.0;
  double gain = 1.0;
  // Episodes of the signal read.
  int traceCount = 0;
  bool swap = true;
  bool seriesColumn = false;
  // The time column's values per second, as its title names their unit:
  // 1 for "(s)", "(sec)" or "(Seconds)", 1e3 for "(ms)" or "(msec)", 1e6
  // for "(us)", "(µs)" or "(μs)", 1e9 for "(ns)" (TimeUnitsPerSecond).
  double timeUnitsPerSecond = 1000.0;
  // The time column's title names no unit of time: its values are taken as
  // ms. Its title and the unit it names (empty for none), for the notice
  // that says so.
  bool timeUnitTaken = false;
  std::string timeTitle;
  std::string timeUnit;
  // The values of the signal read that were not finite numbers (read as 0).
  NonFiniteSamples nonFinite;
  // The unit of the signal read ("pA"); empty when its title names none.
  std::string traceUnit;

  // Four bytes at the current position are "axgx".
  static bool IsAxographFile(BinaryFile& file);
  // Four bytes at the current position are "AxGr", the older AxoGraph format
  // that this reader refuses with a message of its own.
  static bool IsOldAxographFile(BinaryFile& file);

  // Reads the column table from the current position and the episodes of
  // signal `signal` (0-based; the first signal when there is no such one).
  // False for a file it cannot read, with the reason in Error().
  // `admitEpisodes`, when given, is asked with the signal's episode count
  // before anything is made for them; false refuses the file, and Error()
  // gives `refusal` as the reason.
  using EpisodeCheck = std::function<bool(int episodes, std::string& refusal)>;
  bool ReadFile(BinaryFile& file, int signal = 0, const EpisodeCheck& admitEpisodes = nullptr);
  // Trace values rounded to the nearest integer unit (handed over: a trace is taken once);
  // false for a trace outside 0 .. count-1.
  bool GetTraceAsInts(int trace, std::vector<std::int32_t>& out);

  const std::vector<AxographColumn>& Columns() const { return columns_; }
  int SignalCount() const { return period_; }
  // The data columns of signal s, one per episode, in order.
  std::vector<int> EpisodeColumns(int signal) const;
  // The first title among the signal's columns ("Current (pA)"), or empty.
  std::string SignalTitle(BinaryFile& file, int signal) const;
  // The signal that ReadFile read.
  int SignalRead() const { return signalRead_; }
  // Why ReadFile failed; empty after success.
  const std::string& Error() const { return error_; }

 private:
  bool Fail(const std::string& reason);
  bool ReadInt(BinaryFile& file, std::int32_t& value);
  bool ReadDoubles(BinaryFile& file, std::uint64_t position, double& first, double& second);
  bool ReadColumn(BinaryFile& file, int index);
  std::string TitleOf(BinaryFile& file, const AxographColumn& column) const;
  bool IsTimeColumn(std::size_t index) const;
  void FindSignals();
  bool ReadInterval(BinaryFile& file);
  bool ReadSignal(BinaryFile& file, int signal, const EpisodeCheck& admitEpisodes);

  std::vector<AxographColumn> columns_;
  std::vector<int> dataColumns_;
  int period_ = 0;
  std::vector<std::vector<std::int32_t>> traces_;
  int signalRead_ = 0;
  std::string error_;
};
