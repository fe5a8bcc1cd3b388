// Tables of per-entry results as text: the columns the "Write/Show what
// parameters" switches choose (written to the results file with blanks and
// shown on the results page with tabs), the entries' means for the
// clipboard, and the points of a series fit beside the fitted curve.
#pragma once

#include <functional>
#include <string>
#include <vector>

class EntryResults;
class Recording;
class SeriesFitRecord;
class VudSettings;

// The stored fit parameters an entry's block really holds: the 16-bit count
// of slot 13, limited to the 81 slots from 44 to the end; 0 for a count of
// 0 or less. The count comes from the file and can be anything.
int StoredParameterCount(const EntryResults& results);

// The values that follow the x value on an entry's line, in column order.
// The results page has six columns more than the file (Erev, absolute time,
// Cm, Rs, Rm, final fit value), after the file's.
enum class ResultColumnSet { File, Page };
std::vector<double> ResultColumnValues(const Recording& recording, int entry, const VudSettings& settings,
                                       ResultColumnSet set);

// The results file's line: x with 4 significant digits and a blank, then
// each value with 8 and two blanks, then CR LF.
std::string ResultsFileLine(const Recording& recording, int entry, const VudSettings& settings);
// The results page's line: x with 4 significant digits, then a tab and each
// value with 8, then CR LF.
std::string ResultsPageLine(const Recording& recording, int entry, const VudSettings& settings);

// The mean (slot 1) of entries first..last with 10 significant digits, one
// per line, lines joined by CR LF; with `comma` every '.' becomes ','.
std::string EntryMeansText(const Recording& recording, int first, int last, bool comma);

// Exclusion flags of a series fit's points: a point with x above `limit`
// is left out; with `keepOthers` the other points keep their flags, else
// they are taken in.
void ExcludeSeriesFitPointsAbove(SeriesFitRecord& fit, double limit, bool keepOthers);
// One line per point: x, y, x and fit(x), each with 8 significant digits and
// tab-separated; lines joined by CR LF.
std::string SeriesFitPointsText(const SeriesFitRecord& fit, const std::function<double(double)>& evaluate);
