/*
 * Turns result slots into text in two stages: ResultColumnValues walks the column tables and lets
 * AddColumn append one or more numbers for each column switched on, then the file and page lines
 * only format that list. Both lines therefore share the order of the file's columns. The means and
 * the series fit functions work apart from this path, the latter two bounded by UsablePoints.
 */
#include "formats/exports/ResultTables.h"

#include <algorithm>

#include "core/recording/Recording.h"
#include "core/recording/SeriesFitRecord.h"
#include "core/settings/VudSettings.h"
#include "core/util/NumberText.h"

namespace {

// Coefficients and stored parameters both start here, and the steady state column reads the same
// slot, so these columns repeat values when switched on together.
constexpr int kFirstCoefficientSlot = 44;
// Results lines show at most this many components.
constexpr int kMaxComponents = 30;

// Column kinds that are not one slot.
constexpr int kCoefficients = -1;
// The special kinds are negative so that AddColumn's switch cannot confuse them with a slot
// number.
constexpr int kStoredParameters = -2;
constexpr int kAbsoluteTime = -3;

// A pointer to the settings member lets one loop test every switch; slot is a result slot or one
// of the negative kinds.
struct Column {
  int VudSettings::*on;
  int slot;
};

// The file's columns, in order; the page continues with kPageColumns.
constexpr Column kFileColumns[] = {
    {&VudSettings::ShowMean, 1},
    {&VudSettings::ShowInitialValue, 3},
    {&VudSettings::ShowIntegral, 4},
    {&VudSettings::ShowCursorMeasure, 12},
    {&VudSettings::ShowFastTau, 14},
    {&VudSettings::ShowSlowTau, 15},
    {&VudSettings::ShowVerySlowTau, 16},
    {&VudSettings::ShowCoefficients, kCoefficients},
    {&VudSettings::ShowSteadyState, 44},
    {&VudSettings::ShowIMaxAbsolute, 5},
    {&VudSettings::ShowTMax, 9},
    {&VudSettings::ShowSpecialI, 10},
    {&VudSettings::ShowParamsArray, kStoredParameters},
    {&VudSettings::ShowVariance, 2},
    {&VudSettings::ShowIMaxPositive, 6},
    {&VudSettings::ShowIMin, 7},
    {&VudSettings::ShowIMaxFromData, 8},
};

// Appended after the file's columns, so an addition here leaves the results file unchanged.
constexpr Column kPageColumns[] = {
    {&VudSettings::ShowErev, 105},        {&VudSettings::ShowAbsoluteTime, kAbsoluteTime},
    {&VudSettings::ShowCm, 11},           {&VudSettings::ShowRs, 106},
    {&VudSettings::ShowRm, 107},          {&VudSettings::ShowFinalFitValue, 108},
};

// Expects an entry index the caller has already checked.
void AddColumn(const Column& column, const Recording& recording, int entry, const VudSettings& settings,
               std::vector<double>& values) {
  const EntryResults& r = recording.GetResults(entry);
  switch (column.slot) {
    case kCoefficients: {
      // Coefficient 0 (the steady state) and one per component.
      const int n = std::clamp(settings.NumberOfComponents, 0, kMaxComponents);
      // Two components give three values, slots 44 to 46; the limit of 30 ends at slot 74. A
      // negative setting still writes coefficient 0.
      for (int j = 0; j <= n; ++j) values.push_back(r[kFirstCoefficientSlot + j]);
      break;
    }
    case kStoredParameters:
      // This count comes from the entry, not the settings, so lines of different entries can
      // differ in length.
      for (int j = 0; j < StoredParameterCount(r); ++j) values.push_back(r[kFirstCoefficientSlot + j]);
      break;
    case kAbsoluteTime: values.push_back(recording.GetEntry(entry).time); break;
    default: values.push_back(r[column.slot]); break;
  }
}

}  // namespace

// clamp<int> brings the stored count and both limits to one type; a count of 100 gives 81.
int StoredParameterCount(const EntryResults& results) {
  return std::clamp<int>(results.parameterCount, 0, EntryResults::kSlotCount - kFirstCoefficientSlot);
}

// An entry out of range gives the same empty list as having all columns off, which is why the line
// functions check the index themselves.
std::vector<double> ResultColumnValues(const Recording& recording, int entry, const VudSettings& settings,
                                       ResultColumnSet set) {
  std::vector<double> values;
  if (entry < 0 || entry >= recording.GetEntryCount()) return values;
  for (const Column& column : kFileColumns)
    if (settings.*column.on) AddColumn(column, recording, entry, settings, values);
  if (set == ResultColumnSet::Page)
    for (const Column& column : kPageColumns)
      if (settings.*column.on) AddColumn(column, recording, entry, settings, values);
  return values;
}

std::string ResultsFileLine(const Recording& recording, int entry, const VudSettings& settings) {
  if (entry < 0 || entry >= recording.GetEntryCount()) return {};
  // Slot 0 holds the x value that opens the line.
  std::string line = SignificantText(recording.GetResults(entry)[0], 4) + " ";
  for (double v : ResultColumnValues(recording, entry, settings, ResultColumnSet::File))
    line += SignificantText(v, 8) + "  ";
  return line + "\r\n";
}

std::string ResultsPageLine(const Recording& recording, int entry, const VudSettings& settings) {
  if (entry < 0 || entry >= recording.GetEntryCount()) return {};
  std::string line = SignificantText(recording.GetResults(entry)[0], 4);
  for (double v : ResultColumnValues(recording, entry, settings, ResultColumnSet::Page))
    line += "\t" + SignificantText(v, 8);
  return line + "\r\n";
}

std::string EntryMeansText(const Recording& recording, int first, int last, bool comma) {
  std::string text;
  first = std::max(first, 0);
  last = std::min(last, recording.GetEntryCount() - 1);
  for (int e = first; e <= last; ++e) {
    // Compares with the limited first, so a request from -3 starts at entry 0 without a leading
    // line break.
    if (e > first) text += "\r\n";
    text += SignificantText(recording.GetResults(e)[1], 10);
  }
  // Runs once over the finished text, since the line breaks contain no points to spoil.
  if (comma) std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

namespace {

// Points that every per-point array of the record holds.
std::size_t UsablePoints(const SeriesFitRecord& fit) {
  // A negative count becomes 0 before the cast, which would otherwise turn it into a huge size. A
  // count of 10 with 8 x and 9 y values gives 8 points.
  const std::size_t n = fit.pointCount > 0 ? static_cast<std::size_t>(fit.pointCount) : 0;
  return std::min({n, fit.x.size(), fit.y.size()});
}

}  // namespace

void ExcludeSeriesFitPointsAbove(SeriesFitRecord& fit, double limit, bool keepOthers) {
  // The flags may be shorter than the points; points beyond them are left alone.
  const std::size_t n = std::min(UsablePoints(fit), fit.includeFlags.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Flag 1 leaves a point out. An x equal to the limit is not above it. With keepOthers,
    // repeated calls add up their exclusions.
    if (fit.x[i] > limit) fit.includeFlags[i] = 1;
    else if (!keepOthers) fit.includeFlags[i] = 0;
  }
}

// Excluded points are listed too, as the flags are not read. evaluate must hold a function once
// there is a point, since calling an empty std::function throws.
std::string SeriesFitPointsText(const SeriesFitRecord& fit, const std::function<double(double)>& evaluate) {
  std::string text;
  const std::size_t n = UsablePoints(fit);
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) text += "\r\n";
    const double x = fit.x[i];
    text += SignificantText(x, 8) + "\t" + SignificantText(fit.y[i], 8) + "\t" + SignificantText(x, 8) + "\t" +
            SignificantText(evaluate(x), 8);
  }
  return text;
}
