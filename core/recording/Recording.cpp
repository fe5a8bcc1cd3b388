/*
 * Manages the tables behind a recording: entries, their results and their fit curves run in
 * parallel under one entry index, while series have a table of their own and refer to entries by
 * first index and count. Code that resizes or reorders entries must therefore treat the three
 * entry tables alike. Methods that act on a whole series pass its range through EntryRange, which
 * cuts it to the entries that exist. Methods given an entry or series number check it first and do
 * nothing, or return a neutral value, when it is out of range.
 */
#include "core/recording/Recording.h"

#include <algorithm>
#include <utility>

#include "core/recording/LoadInProgress.h"

// --- tables ---

namespace {

// The heap blocks behind each table carry a header of their own.
constexpr std::uint64_t kBlockOverhead = 16;

}  // namespace

// Counts the structures and their block headers, not the samples. Fewer than one channel is
// charged as one.
std::uint64_t Recording::BytesPerEntry(int channels) {
  const auto perChannel = sizeof(EntryChannel) + 2 * kBlockOverhead;
  return sizeof(Entry) + sizeof(EntryResults) + sizeof(FitCurve) + kBlockOverhead +
         static_cast<std::uint64_t>(std::max(channels, 1)) * perChannel;
}

std::uint64_t Recording::BytesPerSeries() { return sizeof(Series) + kBlockOverhead; }

std::uint64_t Recording::BytesPerSegment() { return sizeof(StimSegment); }

// Clear comes first and also ends a load in progress, so a loader that needs the flag afterwards
// has to set it again.
int Recording::AllocTables(int entryCount, int seriesCount) {
  Clear();
  AllocEntryTables(entryCount);
  AllocSeriesTable(seriesCount);
  return 1;
}

// Replaces the three entry tables together to keep their lengths equal; a negative count gives
// empty tables.
int Recording::AllocEntryTables(int entryCount) {
  std::size_t n = entryCount > 0 ? static_cast<std::size_t>(entryCount) : 0;
  entries_.assign(n, Entry{});
  results_.assign(n, EntryResults{});
  fitCurves_.assign(n, FitCurve{});
  return 1;
}

int Recording::AllocSeriesTable(int seriesCount, const VarMeanDefaults& varMeanDefaults) {
  std::size_t n = seriesCount > 0 ? static_cast<std::size_t>(seriesCount) : 0;
  Series fresh;
  // Prepared once and then copied into every slot, so all series start from the same variance-mean
  // defaults.
  fresh.varMean.Reset(varMeanDefaults);
  series_.assign(n, fresh);
  return 1;
}

int Recording::AllocEntryData(int e) {
  if (!ValidEntry(e)) return 0;
  Entry& entry = entries_[static_cast<std::size_t>(e)];
  for (int c = 0; c < entry.GetChannelCount(); ++c) {
    // Re-applying the flag sizes the leak trace to the samples.
    entry.SetChannelLeakFlag(c, entry.GetChannelLeakFlag(c));
  }
  return 1;
}

void Recording::FreeEntryData(int e) {
  if (ValidEntry(e)) entries_[static_cast<std::size_t>(e)].FreeData();
}

// Marks the curve as an ordinary fit, so a caller making another kind sets present afterwards. The
// old warning and fitted range are dropped because they described the previous values; with
// fittedCount 0, BeyondFitted returns 0.
int Recording::AllocFitCurve(int e, int count) {
  if (!ValidEntry(e)) return 0;
  FitCurve& f = fitCurves_[static_cast<std::size_t>(e)];
  f.values.assign(count > 0 ? static_cast<std::size_t>(count) : 0, 0);
  f.present = kFitCurveFitted;
  f.warning.clear();
  f.fittedCount = 0;
  return 1;
}

void Recording::FreeFitCurve(int e) {
  if (!ValidEntry(e)) return;
  FitCurve& f = fitCurves_[static_cast<std::size_t>(e)];
  // Cleared ahead of the present test, so they go even when there is no curve.
  f.warning.clear();
  f.fittedCount = 0;
  if (!f.present) return;
  f.values = {};
  f.present = 0;
}

// Empties the tables but leaves the header, the root flags and the source format as they were.
void Recording::Clear() {
  if (IsLoadInProgress()) SetLoadInProgress(false);
  FreeTables();
}

void Recording::FreeTables() {
  entries_ = {};
  series_ = {};
  results_ = {};
  fitCurves_ = {};
}

// --- transfers ---

void Recording::MoveTablesFrom(Recording& from) {
  if (&from == this) return;
  // Each exchange takes the table and leaves an empty one behind, so the source stays a valid
  // recording without entries. The header is not transferred; a caller who needs it must copy it
  // separately.
  entries_ = std::exchange(from.entries_, {});
  series_ = std::exchange(from.series_, {});
  results_ = std::exchange(from.results_, {});
  fitCurves_ = std::exchange(from.fitCurves_, {});
  rootExpanded = std::exchange(from.rootExpanded, 0);
  rootMarked = std::exchange(from.rootMarked, 0);
  sourceFormat = std::exchange(from.sourceFormat, kSourceOwnFile);
}

// Lists the members by hand, so a new member of the recording has to be added here to be copied.
void Recording::CopyAllButPhModel(const Recording& from) {
  if (&from == this) return;
  header.CopyAllButPhModel(from.header);
  entries_ = from.entries_;
  series_ = from.series_;
  results_ = from.results_;
  fitCurves_ = from.fitCurves_;
  rootExpanded = from.rootExpanded;
  rootMarked = from.rootMarked;
  sourceFormat = from.sourceFormat;
}

// The result has one element per entry, in entry order, so index e still identifies the entry the
// channels came from.
std::vector<std::vector<EntryChannel>> Recording::DetachAllChannels() {
  std::vector<std::vector<EntryChannel>> out;
  out.reserve(entries_.size());
  for (Entry& entry : entries_) out.push_back(entry.ReleaseChannels());
  return out;
}

// --- helpers ---

int Recording::FindSeriesOfEntry(int e) const {
  // The first series that contains the entry wins. A series with firstEntry 10 and entryCount 5
  // covers 10 to 14; the sum is taken in 64 bits so that it cannot overflow. The result 0 can also
  // mean that no series contains the entry.
  for (int s = 0; s < GetSeriesCount(); ++s) {
    const Series& ser = series_[static_cast<std::size_t>(s)];
    if (ser.firstEntry <= e && static_cast<long long>(e) < static_cast<long long>(ser.firstEntry) + ser.entryCount) {
      return s;
    }
  }
  return 0;
}

namespace {

// The entries of a series that exist in a table of `count` entries.
std::pair<int, int> EntryRange(const Series& s, int count) {
  // For firstEntry 8 and entryCount 5 in a table of 10, the end 13 is cut to 10 and the range is 8
  // up to but excluding 10. Using first as the lower bound for end turns a negative entryCount
  // into an empty range.
  long long first = std::clamp<long long>(s.firstEntry, 0, count);
  long long end = std::clamp<long long>(static_cast<long long>(s.firstEntry) + s.entryCount, first, count);
  return {static_cast<int>(first), static_cast<int>(end)};
}

}  // namespace

// Falls back to the recording's unit when the series has none or does not exist.
std::string Recording::UnitOfSeries(int s) const {
  const std::string own = s >= 0 && s < GetSeriesCount() ? GetSeries(s).GetUnitText() : std::string();
  return own.empty() ? header.GetUnitText() : own;
}

// The first entry speaks for the series; Gain is used when that entry does not exist.
double Recording::GetSeriesScale(int s, int settingsChannel) const {
  if (!ValidSeries(s)) return 0.0;
  const Series& ser = series_[static_cast<std::size_t>(s)];
  if (!ValidEntry(ser.firstEntry)) return ser.Gain;
  return entries_[static_cast<std::size_t>(ser.firstEntry)].GetScale(settingsChannel);
}

double Recording::SetSeriesScale(int s, double x, int settingsChannel) {
  if (!ValidSeries(s)) return x;
  Series& ser = series_[static_cast<std::size_t>(s)];
  // Stored even when the series has no entries, so GetSeriesScale can still return it.
  ser.Gain = x;
  auto [first, end] = EntryRange(ser, GetEntryCount());
  for (int e = first; e < end; ++e) entries_[static_cast<std::size_t>(e)].SetScale(settingsChannel, x);
  return x;
}

void Recording::ApplySeriesScales() {
  for (const Series& ser : series_) {
    auto [first, end] = EntryRange(ser, GetEntryCount());
    for (int e = first; e < end; ++e) {
      Entry& entry = entries_[static_cast<std::size_t>(e)];
      // Gives every channel of the entry the series gain, whereas SetSeriesScale goes through the
      // settings channel.
      for (int c = 0; c < entry.GetChannelCount(); ++c) entry.SetChannelScale(c, ser.Gain);
    }
  }
}

int Recording::GetMaxNumPoints(int s, int settingsChannel) const {
  if (!ValidSeries(s)) return 0;
  auto [first, end] = EntryRange(series_[static_cast<std::size_t>(s)], GetEntryCount());
  int most = 0;
  for (int e = first; e < end; ++e)
    most = std::max(most, entries_[static_cast<std::size_t>(e)].GetNumPoints(settingsChannel));
  return most;
}

// Swapping within one series leaves the series ranges valid. Results and curves move with their
// entry, and so do the changed flags; neither entry is marked as changed here.
int Recording::SwapEntries(int a, int b) {
  if (!ValidEntry(a) || !ValidEntry(b)) return 0;
  if (FindSeriesOfEntry(a) != FindSeriesOfEntry(b)) return 0;
  if (a == b) return 1;
  auto ia = static_cast<std::size_t>(a);
  auto ib = static_cast<std::size_t>(b);
  std::swap(entries_[ia], entries_[ib]);
  std::swap(results_[ia], results_[ib]);
  std::swap(fitCurves_[ia], fitCurves_[ib]);
  return 1;
}

void Recording::MarkEntryChanged(int e) {
  if (ValidEntry(e)) entries_[static_cast<std::size_t>(e)].changed = 1;
}

void Recording::ClearEntryChanged(int e) {
  if (ValidEntry(e)) entries_[static_cast<std::size_t>(e)].changed = 0;
}

// Marks the series and its entries, while MarkEntryChanged leaves the series flag untouched.
void Recording::MarkSeriesChanged(int s) {
  if (!ValidSeries(s)) return;
  Series& ser = series_[static_cast<std::size_t>(s)];
  ser.changed = 1;
  auto [first, end] = EntryRange(ser, GetEntryCount());
  for (int e = first; e < end; ++e) entries_[static_cast<std::size_t>(e)].changed = 1;
}

void Recording::ClearSeriesChanged(int s) {
  if (!ValidSeries(s)) return;
  Series& ser = series_[static_cast<std::size_t>(s)];
  ser.changed = 0;
  auto [first, end] = EntryRange(ser, GetEntryCount());
  for (int e = first; e < end; ++e) entries_[static_cast<std::size_t>(e)].changed = 0;
}

// Walks the tables directly and so reaches entries that lie in no series as well.
void Recording::ClearAllChanged() {
  for (Series& s : series_) s.changed = 0;
  for (Entry& e : entries_) e.changed = 0;
}

// --- series arrays ---

int Recording::AllocStimSegments(int s, int count) {
  if (!ValidSeries(s)) return 0;
  // A count above the maximum is cut to it and still reported as success, so callers should take
  // the size from the segments themselves.
  const auto n = static_cast<std::size_t>(std::clamp(count, 0, kMaxStimSegments));
  series_[static_cast<std::size_t>(s)].segments.assign(n, StimSegment::Allocated());
  return 1;
}

void Recording::FreeStimSegments(int s) {
  if (ValidSeries(s)) series_[static_cast<std::size_t>(s)].segments = {};
}

int Recording::AllocNoiseArrays(int s) {
  if (!ValidSeries(s)) return 0;
  Series& ser = series_[static_cast<std::size_t>(s)];
  // Existing arrays are kept with their contents; a caller who wants zeros must free them first.
  if (ser.noisePresent) return 1;
  ser.noisePresent = 1;
  for (auto& a : ser.noiseArrays) a.assign(static_cast<std::size_t>(ser.FirstNoiseCount()), 0.0);
  return 1;
}

void Recording::FreeNoiseArrays(int s) {
  if (!ValidSeries(s)) return;
  Series& ser = series_[static_cast<std::size_t>(s)];
  if (!ser.noisePresent) return;
  for (auto& a : ser.noiseArrays) a = {};
  ser.noisePresent = 0;
}

int Recording::AllocSpectrumArrays(int s, int n) {
  if (!ValidSeries(s)) return 0;
  Series& ser = series_[static_cast<std::size_t>(s)];
  // A different length frees the arrays first, which clears spectrumPresent and lets the
  // allocation below run. With 512 values held, asking for 512 keeps the data, while asking for
  // 1024 starts again with zeros.
  if (ser.spectrumPresent && ser.spectrumCount != n) FreeSpectrumArrays(s);
  if (ser.spectrumPresent) return 1;
  std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
  ser.spectrumPresent = 1;
  ser.spectrumArray1.assign(count, 0.0);
  ser.spectrumArray2.assign(count, 0.0);
  ser.spectrumCount = static_cast<std::int32_t>(count);
  return 1;
}

void Recording::FreeSpectrumArrays(int s) {
  if (!ValidSeries(s)) return;
  Series& ser = series_[static_cast<std::size_t>(s)];
  if (!ser.spectrumPresent) return;
  ser.spectrumArray1 = {};
  ser.spectrumArray2 = {};
  // spectrumCount keeps its last value, so it means something only while spectrumPresent is set.
  ser.spectrumPresent = 0;
}

// Leaves the binomial fit alone; ResetAnalysisRecords clears that itself.
void Recording::FreeSeriesAnalysis(int s) {
  if (!ValidSeries(s)) return;
  Series& ser = series_[static_cast<std::size_t>(s)];
  ser.ampHisto.ClearHead();
  ser.varMean.ClearHead();
  ser.spectrumFit.ClearHead();
  ser.seriesFit.ClearHead();
  ser.dwellTimes.Reset();
}

void Recording::ResetSeriesAnalysis(int s) { FreeSeriesAnalysis(s); }

void Recording::ResetAnalysisRecords() {
  ClearAllChanged();
  for (int s = 0; s < GetSeriesCount(); ++s) {
    FreeSeriesAnalysis(s);
    series_[static_cast<std::size_t>(s)].binomialFit.ClearHead();
  }
  for (Entry& e : entries_) {
    // The points and their marker are reset together so that the marker does not refer to points
    // that are gone.
    e.baselinePoints.Clear();
    e.baselineMarker = Entry::kNoBaselinePoints;
  }
}

// These work member by member and pick up new members by themselves, unlike CopyAllButPhModel and
// MoveTablesFrom.
Recording::Recording() = default;
Recording::Recording(const Recording&) = default;
Recording::Recording(Recording&&) noexcept = default;
Recording& Recording::operator=(const Recording&) = default;
Recording& Recording::operator=(Recording&&) noexcept = default;
Recording::~Recording() = default;
bool Recording::operator==(const Recording&) const = default;
