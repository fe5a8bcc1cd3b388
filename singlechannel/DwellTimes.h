// Dwell times of idealised traces: a dwell is a maximal run of samples of an
// entry's idealised trace (its fit curve) that share one level. The dwells of
// a range of entries are collected per level into the series' dwell-time
// record, turned into cumulative distributions (the fraction of dwells
// longer than a time), and written out as text.
#pragma once

#include <string>

class DwellTimeRecord;
class Recording;

// Builds the dwell-time record of the series holding entries first..last
// from their idealised traces. minDwell is in samples, minDwellMs the same
// time in ms (kept in the record); channel is the settings' channel, whose
// scale the record keeps. False with the reason in `message`; the series'
// record then stays as it was.
bool ConstructDwellTimes(Recording& recording, int first, int last, int minDwell, double minDwellMs, int channel,
                         std::string& message);

// 0 for dwell <= minDwell, else the k with minDwell + k binWidth < dwell <=
// minDwell + (k + 1) binWidth.
int DwellBinIndex(int dwell, int minDwell, double binWidth);

// sum of amplitudes[k] exp(-t / taus[k]), k < n; 0 for n <= 0.
double SumOfExponentials(double t, int n, const double* taus, const double* amplitudes);

// What building the distributions told the user; each text is shown in a
// "Sorry" box when not empty, the note before the error.
struct DwellHistogramOutcome {
  bool built = false;
  // The bin width was below one sample interval and became 5 intervals;
  // binWidthMs is the new width, which the caller writes into the settings.
  std::string note;
  double binWidthMs = 0.0;
  // Why nothing was built.
  std::string error;
};

// The cumulative distributions of every level of a valid record (of the
// dwells of known length), with the bin width (ms) and the smallest value
// of the log scale from the settings.
DwellHistogramOutcome BuildDwellTimeHistograms(DwellTimeRecord& record, double binWidthMs, double minLogValue);

// One line per level: the level index, a tab and its share of the total
// dwell time with 6 significant digits; lines separated by CR LF, none
// after the last. Empty for a record that is not valid.
std::string LevelProbabilityLines(const DwellTimeRecord& record);

// The text of the "-DWELL" export: per level one line per bin (time in ms,
// distribution value, fitted sum when fitted), an empty line after each level.
std::string DwellHistogramText(const DwellTimeRecord& record);
// The text of the "-LIST" export: one row per dwell index, one column per
// level, separated by tabs: the dwell times in s of the dwells of known
// length (not the two cut by the ends of the range); where a level has
// fewer, its field is empty.
std::string DwellListText(const DwellTimeRecord& record);

