/*
 * Copies series and entries out of a recording into a clipboard recording, pastes or merges them
 * into another one, and deletes them. A fill empties the clipboard, starts one series from the
 * source's record and adds one-channel copies of the entries. Traces that join an existing series
 * first pass a check of their sample interval, then are brought with the series' entries onto one
 * step per channel. Each change of a recording's size moves its tables out, edits the vectors,
 * shifts the first entries of the later series and moves the tables back. Tests that can refuse a
 * join run before the target is touched, and the refusal comes back as text, where an empty string
 * means there is nothing to report.
 */
#include "editing/TraceClipboard.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "core/util/NumberText.h"
#include "editing/EditRange.h"
#include "platform/MessageBoxes.h"
#include "platform/WaitCursor.h"

namespace {

using platform::WaitCursor;

// The tables of a recording while it is rebuilt at a new size.
struct Tables {
  // Entries, results and fit curves are parallel: index i in each of the three belongs to the same
  // entry, so they must grow and shrink together.
  std::vector<Entry> entries;
  std::vector<EntryResults> results;
  std::vector<FitCurve> fitCurves;
  // Series refer to entries by firstEntry and entryCount. The two methods below leave those
  // numbers alone, so whoever inserts or erases entries must correct them before PutTables.
  std::vector<Series> series;

  // The new entry gets empty results and an empty fit curve, which keeps the three vectors the
  // same length.
  void InsertEntry(std::size_t at, Entry entry) {
    const auto i = static_cast<std::ptrdiff_t>(at);
    entries.insert(entries.begin() + i, std::move(entry));
    results.insert(results.begin() + i, EntryResults{});
    fitCurves.insert(fitCurves.begin() + i, FitCurve{});
  }
  void EraseEntries(std::size_t at, std::size_t count) {
    const auto i = static_cast<std::ptrdiff_t>(at);
    const auto n = static_cast<std::ptrdiff_t>(count);
    entries.erase(entries.begin() + i, entries.begin() + i + n);
    results.erase(results.begin() + i, results.begin() + i + n);
    fitCurves.erase(fitCurves.begin() + i, fitCurves.begin() + i + n);
  }
};

// Moves every table out of the recording; header and root flags stay.
Tables TakeTables(Recording& recording) {
  // The recording keeps its slots, but their contents have been moved from. All index checks and
  // reads of its entries must therefore come before this call, and PutTables must follow on every
  // path.
  Tables t;
  const int n = recording.GetEntryCount();
  t.entries.reserve(static_cast<std::size_t>(n));
  for (int e = 0; e < n; ++e) {
    t.entries.push_back(std::move(recording.GetEntry(e)));
    t.results.push_back(std::move(recording.GetResults(e)));
    t.fitCurves.push_back(std::move(recording.GetFitCurve(e)));
  }
  for (int s = 0; s < recording.GetSeriesCount(); ++s) t.series.push_back(std::move(recording.GetSeries(s)));
  return t;
}

// Moves the tables into the recording in place of what it held.
void PutTables(Recording& recording, Tables&& t) {
  // The tables are built at their new size in a scratch recording, because the recording itself
  // still has the old counts and the emptied slots.
  Recording scratch;
  scratch.AllocEntryTables(static_cast<int>(t.entries.size()));
  scratch.AllocSeriesTable(static_cast<int>(t.series.size()));
  for (std::size_t i = 0; i < t.entries.size(); ++i) {
    const int e = static_cast<int>(i);
    scratch.GetEntry(e) = std::move(t.entries[i]);
    scratch.GetResults(e) = std::move(t.results[i]);
    scratch.GetFitCurve(e) = std::move(t.fitCurves[i]);
  }
  for (std::size_t i = 0; i < t.series.size(); ++i) scratch.GetSeries(static_cast<int>(i)) = std::move(t.series[i]);
  // The scratch starts with values of its own for these fields, so it is given the recording's
  // before it takes the recording's place.
  scratch.rootExpanded = recording.rootExpanded;
  scratch.rootMarked = recording.rootMarked;
  scratch.sourceFormat = recording.sourceFormat;
  recording.MoveTablesFrom(scratch);
}

// Empties `target` and fills it with the header of the source, a copy of
// the source series' record and copies of the entries first..first+n-1.
void Fill(Recording& target, int first, int n, int series, const Recording& source,
          const TraceClipboard::Context& context) {
  // This empties the target before anything is read from the source, so the two must be different
  // recordings; the callers test that first.
  StartOneSeries(target, source, series, n);
  for (int k = 0; k < n; ++k) target.GetEntry(k) = ClipboardEntryCopy(source.GetEntry(first + k), context.settingsChannel);
  // The copied series record brings along the source's analysis data, and possibly a "changed"
  // mark that the caller has just set there. Both are removed only now, after the copying.
  ClearAnalysisResults(target, context.varMeanDefaults);
  target.ClearAllChanged();
}

// Copies of all clipboard entries, taken before the target is rebuilt (the
// target may be the clipboard itself).
std::vector<Entry> EntryCopies(const Recording& clip) { return {clip.Entries().begin(), clip.Entries().end()}; }

// The scale with which readers take channel `channel` of an entry of the
// series: that of the series' first entry (its Gain while it has none).
double SeriesChannelScale(const Recording& r, int series, int channel) {
  const Series& ser = r.GetSeries(series);
  if (ser.entryCount < 1 || ser.firstEntry < 0 || ser.firstEntry >= r.GetEntryCount()) return ser.Gain;
  return r.GetEntry(ser.firstEntry).GetChannelScale(channel);
}

// The channel of a series that channel c of an entry of `channels`
// channels is read as: a one-channel entry stands in for whichever channel
// the settings show.
int ReadingChannel(int channels, int c, int settingsChannel) { return channels == 1 ? settingsChannel : c; }

// One scale per channel, in channel order, which is the form ToScales expects.
std::vector<double> ChannelScales(const Entry& entry) {
  std::vector<double> scales;
  for (int c = 0; c < entry.GetChannelCount(); ++c) scales.push_back(entry.GetChannelScale(c));
  return scales;
}

// Whether ToScales (entry, scales) would succeed. Rounding keeps the order
// of values, so the extremes of each channel tell.
bool FitsOnScales(const Entry& entry, const std::vector<double>& scales) {
  // A trial run that changes nothing. It lets InsertIntoSeries test every entry of a series before
  // it rescales the first one, so a misfit in the last entry cannot leave the series half
  // converted.
  for (int c = 0; c < entry.GetChannelCount(); ++c) {
    const double from = entry.GetChannelScale(c);
    const double to = scales[static_cast<std::size_t>(c)];
    // Equal scales leave the values as they are, so they cannot fail, just as in Rescaled.
    if (from == to) continue;
    std::vector<std::int32_t> values;
    for (const auto part : {entry.ChannelSamples(c), entry.ChannelLeak(c)}) {
      if (part.empty()) continue;
      const auto [low, high] = std::minmax_element(part.begin(), part.end());
      values.insert(values.end(), {*low, *high});
    }
    // Baseline points are stored on the scale of the first channel and move with it.
    if (c == 0)
      for (const BaselinePoint& p : entry.baselinePoints.items) values.push_back(p.value);
    // At most two values are left to convert. A negative factor would swap the extremes, but they
    // would still be the extremes.
    if (!values.empty()) {
      const auto [low, high] = std::minmax_element(values.begin(), values.end());
      values = {*low, *high};
    }
    // This is also reached with no values at all, because ToScales fails on an unusable scale even
    // for an empty trace.
    if (!Rescaled(values, from, to)) return false;
  }
  return true;
}

// What keeps entries from joining a series.
struct StepConflict {
  // The values of the series or of the entries would not fit in 32 bits on
  // finer steps that an entry brings; else an entry's values do not fit on
  // the series' own scale.
  bool finer = false;
  int entry = -1;  // the entry of the finest steps, or the one that does not fit; -1: none
  explicit operator bool() const { return entry >= 0; }
};

// Inserts the entries before `at` into the series, on one scale with the
// series per channel: the series' own, made finer (CommonStep) where an
// entry's steps are finer, when the series' entries move with it. Nothing
// changes on a conflict.
StepConflict InsertIntoSeries(std::vector<Entry> entries, int at, int series, Recording& target,
                              int settingsChannel) {
  // Works in three stages: find the common step per channel, test that the series' entries and the
  // new ones fit on it, then change the target. The entries come by value, so rescaling them
  // before a refusal does not touch the caller's data or the target.
  int first = 0, count = 0;
  // This reports no conflict although nothing is inserted. The callers have already made the same
  // test on the series, so they do not take it for a success.
  if (!SeriesEntries(target, series, first, count)) return {};
  std::map<int, double> own, steps;  // per channel the series is read as
  std::map<int, int> finest;         // the entry that made a channel's steps finer
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const Entry& entry = entries[k];
    for (int c = 0; c < entry.GetChannelCount(); ++c) {
      const int channel = ReadingChannel(entry.GetChannelCount(), c, settingsChannel);
      // The first time a channel is met, both maps start from the series' scale. `own` keeps that
      // value for the Gain test below, while `steps` may become finer with each entry.
      if (!own.contains(channel)) own[channel] = steps[channel] = SeriesChannelScale(target, series, channel);
      const double step = CommonStep(steps[channel], entry.GetChannelScale(c));
      // Steps only get finer, so the last entry recorded for a channel is the one that led to its
      // final step.
      if (step == steps[channel]) continue;
      steps[channel] = step;
      finest[channel] = static_cast<int>(k);
    }
  }
  // Where several channels became finer, the refusal names the entry recorded for the lowest
  // channel number.
  const int finer = finest.empty() ? -1 : finest.begin()->second;
  // The new scales of each series entry, in entry order. They are collected here and applied only
  // after the new entries have been found to fit as well.
  std::vector<std::vector<double>> moved;
  if (!finest.empty()) {
    for (int e = first; e < first + count; ++e) {
      const Entry& entry = target.GetEntry(e);
      // Starts from the entry's present scales, so channels that no new entry made finer keep
      // their values unchanged.
      std::vector<double> scales = ChannelScales(entry);
      for (const auto& [channel, k] : finest)
        scales[static_cast<std::size_t>(entry.ClampChannel(channel))] = steps[channel];
      if (!FitsOnScales(entry, scales)) return {true, finer};
      moved.push_back(std::move(scales));
    }
  }
  for (std::size_t k = 0; k < entries.size(); ++k) {
    Entry& entry = entries[k];
    std::vector<double> scales;
    for (int c = 0; c < entry.GetChannelCount(); ++c)
      scales.push_back(steps[ReadingChannel(entry.GetChannelCount(), c, settingsChannel)]);
    if (ToScales(entry, scales)) continue;
    // If any step was made finer, the entry that brought it is blamed, even when it is another
    // entry that fails here. Otherwise the failing entry itself is named.
    return finest.empty() ? StepConflict{false, static_cast<int>(k)} : StepConflict{true, finer};
  }

  // Every value of the series' entries was found to fit above.
  for (std::size_t k = 0; k < moved.size(); ++k) ToScales(target.GetEntry(first + static_cast<int>(k)), moved[k]);
  Series& ser = target.GetSeries(series);
  // Gain follows only if it matched the channel's former scale; a Gain that stood for something
  // else is left alone.
  for (const auto& [channel, k] : finest)
    if (SameScale(ser.Gain, own[channel])) ser.Gain = steps[channel];
  const int added = static_cast<int>(entries.size());
  Tables t = TakeTables(target);
  t.series[static_cast<std::size_t>(series)].entryCount += added;
  // Series are taken to lie in entry order, so all series after this one start later by the number
  // of entries added.
  for (std::size_t i = static_cast<std::size_t>(series) + 1; i < t.series.size(); ++i) t.series[i].firstEntry += added;
  // Inserting at rising positions keeps the order. With `at` 5 and two new entries, they land at 5
  // and 6 and the former entry 5 becomes entry 7.
  for (int k = 0; k < added; ++k)
    t.InsertEntry(static_cast<std::size_t>(at + k), std::move(entries[static_cast<std::size_t>(k)]));
  PutTables(target, std::move(t));
  return {};
}

std::string Capitalized(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

// "Series 3": a series as the subject of a refusal.
std::string SeriesSubject(int series) { return Capitalized(SeriesName(series)); }

// The tolerance depends on the length of a trace, so every channel of every entry is tested with
// its own point count. A series without usable entries gives no refusal.
std::string SeriesIntervalRefusal(const Recording& recording, int from, double intoInterval,
                                  const std::string& intoName) {
  int first = 0, count = 0;
  if (!SeriesEntries(recording, from, first, count)) return {};
  const double interval = recording.GetSeries(from).SampleTime;
  for (int e = first; e < first + count; ++e) {
    const Entry& entry = recording.GetEntry(e);
    for (int c = 0; c < entry.GetChannelCount(); ++c)
      if (!SameSampleInterval(interval, intoInterval, entry.GetChannelNumPoints(c)))
        return IntervalRefusal(interval, intoName, intoInterval, SeriesSubject(from) + " is");
  }
  return {};
}

}  // namespace

// --- traces that join a series or an entry of another recording ---

bool SameSampleInterval(double interval, double seriesInterval, long long points) {
  // Equality is tested first, so two intervals of 0 agree, although 0 is rejected by the range
  // test below.
  if (interval == seriesInterval) return true;
  // Written as a negated comparison so that NaN is turned away too.
  if (!(interval > 0 && seriesInterval > 0) || !std::isfinite(interval) || !std::isfinite(seriesInterval)) return false;
  // The last sample is the one that moves furthest, by the difference of the intervals times
  // (points - 1). For 50 and 50.001 µs, 1000 points drift by 0.999 µs, which is under the limit of
  // 25 µs; 30000 points drift by about 30 µs and are refused.
  const long double drift = std::fabs(static_cast<long double>(interval) - seriesInterval) *
                            static_cast<long double>(points > 1 ? points - 1 : 1);
  return drift < 0.5L * std::fmin(interval, seriesInterval);
}

std::string SampleIntervalText(double seconds) { return ShortNumberText(seconds * 1e6, 6) + " µs"; }

bool ToScales(Entry& entry, const std::vector<double>& scales) {
  const int channels = entry.GetChannelCount();
  if (static_cast<int>(scales.size()) != channels) return false;
  // All new values are worked out in local vectors, and the entry is written only after the last
  // conversion has succeeded. This is what keeps it unchanged on failure.
  std::vector<std::vector<std::int32_t>> samples, leaks;
  for (int c = 0; c < channels; ++c) {
    const double from = entry.GetChannelScale(c);
    const double to = scales[static_cast<std::size_t>(c)];
    auto data = Rescaled(entry.ChannelSamples(c), from, to);
    auto leak = Rescaled(entry.ChannelLeak(c), from, to);
    if (!data || !leak) return false;
    samples.push_back(std::move(*data));
    leaks.push_back(std::move(*leak));
  }
  // The points are converted as a copy, from the scale of channel 0, which has to be read before
  // the loop below replaces it.
  std::vector<BaselinePoint> points = entry.baselinePoints.items;
  if (!points.empty() && channels > 0) {
    std::vector<std::int32_t> values;
    for (const BaselinePoint& p : points) values.push_back(p.value);
    const auto moved = Rescaled(values, entry.GetChannelScale(0), scales.front());
    if (!moved) return false;
    for (std::size_t i = 0; i < points.size(); ++i) points[i].value = (*moved)[i];
  }
  for (int c = 0; c < channels; ++c) {
    const auto k = static_cast<std::size_t>(c);
    // Noted before the samples are replaced, so that a channel without a leak trace is not given
    // an empty one.
    const bool hasLeak = entry.ChannelHasLeak(c);
    entry.SetChannelData(c, std::move(samples[k]));
    if (hasLeak) entry.SetChannelLeak(c, std::move(leaks[k]));
    entry.SetChannelScale(c, scales[k]);
  }
  entry.baselinePoints.items = std::move(points);
  return true;
}

std::optional<std::vector<std::int32_t>> Rescaled(std::span<const std::int32_t> values, double from, double to) {
  // Equal scales need no arithmetic, so the values come back exactly, even if that scale is 0.
  if (from == to) return std::vector<std::int32_t>(values.begin(), values.end());
  if (!std::isfinite(from) || !std::isfinite(to) || to == 0.0) return std::nullopt;
  // A stored value times `from` is the physical value, and dividing by `to` gives the new stored
  // value. Going from 0.5 to 0.25 the factor is 2, so 100 becomes 200; going from 0.5 to 2 it is
  // 0.25, so 100 becomes 25.
  const long double factor = static_cast<long double>(from) / to;
  std::vector<std::int32_t> out(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const long double v = std::round(values[i] * factor);
    // Tested before the cast, which is undefined for values out of range. With a factor of 2,
    // 2000000000 would become 4000000000, above the limit of 2147483647, and the whole conversion
    // is given up.
    if (!(v >= INT32_MIN && v <= INT32_MAX)) return std::nullopt;
    out[i] = static_cast<std::int32_t>(v);
  }
  return out;
}

std::string IntervalRefusal(double interval, const std::string& target, double targetInterval,
                            const std::string& subject) {
  return subject + " sampled every " + SampleIntervalText(interval) + ", " + target + " every " +
         SampleIntervalText(targetInterval) + ".";
}

std::string ScaleRefusal(const std::string& target, const std::string& subject) {
  return subject + " values that the scale of " + target + " cannot store in 32 bits.";
}

// Indices count from 0, but the names shown to the user count from 1.
std::string SeriesName(int series) { return "series " + std::to_string(series + 1); }

std::string FinerStepsRefusal(const std::string& target, const std::string& finer) {
  return target + " cannot take the finer steps of " + finer + ": the values would not fit in 32 bits.";
}

std::string SeriesIntervalRefusal(const Recording& recording, int from, int into) {
  if (into < 0 || into >= recording.GetSeriesCount()) return {};
  return SeriesIntervalRefusal(recording, from, recording.GetSeries(into).SampleTime, SeriesName(into));
}

// Only magnitudes are compared; the result is `step` divided by a positive whole number and so
// keeps its sign.
double CommonStep(double step, double other) {
  const double own = std::fabs(step);
  const double finer = std::fabs(other);
  // Also returns `step` when `other` is zero or NaN or when `step` is zero or not finite, so the
  // ratio below is always greater than 1 or the function has returned.
  if (!(finer < own) || !(finer > 0.0) || !std::isfinite(own)) return step;
  const double ratio = own / finer;
  // Gains of 1/16 and 5/32 pA per unit: 1/32 pA keeps both. Eight parts
  // cover the ratios of the usual gain settings.
  constexpr int kMostParts = 8;
  // Looks for the smallest number of parts of `other` that divides `step` evenly. With `step` 5/32
  // and `other` 1/16 the ratio is 2.5: one part fails, two parts give 5, and the result is 5/32 /
  // 5 = 1/32. Values of `step` are then multiplied by 5 and those of `other` by 2.
  for (int parts = 1; parts <= kMostParts; ++parts) {
    const double whole = std::round(ratio * parts);
    // The tolerance is relative, so the rounding error of decimal scales does not hide a whole
    // ratio.
    if (std::fabs(ratio * parts - whole) <= 1e-9 * ratio * parts) return step / whole;
  }
  // Rounding up makes the result no coarser than `other`. A ratio of 3.1416 divides `step` by 4,
  // so values of `other` are rounded by at most half of their own step.
  return step / std::ceil(ratio);
}

std::string OntoOneScale(std::vector<Entry>& entries, const std::vector<int>& series) {
  if (entries.empty()) return {};
  // The step is settled over all entries before any is converted; otherwise the early ones would
  // stay on a step that a later one makes finer.
  double step = entries.front().GetChannelScale(0);
  int finer = -1;
  for (std::size_t k = 1; k < entries.size(); ++k) {
    const double common = CommonStep(step, entries[k].GetChannelScale(0));
    if (common == step) continue;
    step = common;
    finer = static_cast<int>(k);
  }
  for (std::size_t k = 0; k < entries.size(); ++k) {
    // One scale is passed, and ToScales accepts only as many scales as the entry has channels,
    // hence the need for one-channel entries.
    if (ToScales(entries[k], {step})) continue;
    if (finer >= 0)
      return FinerStepsRefusal(SeriesSubject(series.front()), SeriesName(series[static_cast<std::size_t>(finer)]));
    return ScaleRefusal(SeriesName(series.front()), SeriesSubject(series[k]) + " holds");
  }
  return {};
}

// Copies are gathered from all source series before the target is changed, which is why `source`
// may be the target itself.
std::string AppendSeries(Recording& target, int into, int intoNumber, const Recording& source,
                         std::span<const int> from, int settingsChannel) {
  int first = 0, count = 0;
  if (!SeriesEntries(target, into, first, count)) return {};
  const std::string intoName = "series " + std::to_string(intoNumber);
  std::vector<Entry> entries;
  // Runs parallel to `entries` and leads from an entry back to its source series. For series 2 and
  // 4 with three and two entries it holds 2, 2, 2, 4, 4, so a conflict at entry 3 is reported as
  // "series 5".
  std::vector<int> owners;
  for (const int s : from) {
    const std::string refusal = SeriesIntervalRefusal(source, s, target.GetSeries(into).SampleTime, intoName);
    if (!refusal.empty()) return refusal;
    int sourceFirst = 0, sourceCount = 0;
    if (!SeriesEntries(source, s, sourceFirst, sourceCount)) continue;
    for (int e = sourceFirst; e < sourceFirst + sourceCount; ++e) {
      entries.push_back(ClipboardEntryCopy(source.GetEntry(e), settingsChannel));
      owners.push_back(s);
    }
  }
  // The position one past the last entry appends. The copies are given away here, so only `owners`
  // can be used to word a refusal.
  const StepConflict conflict = InsertIntoSeries(std::move(entries), first + count, into, target, settingsChannel);
  if (!conflict) return {};
  const int owner = owners[static_cast<std::size_t>(conflict.entry)];
  if (conflict.finer) return FinerStepsRefusal(Capitalized(intoName), SeriesName(owner));
  return ScaleRefusal(intoName, SeriesSubject(owner) + " holds");
}

// --- recording helpers ---

Entry ClipboardEntryCopy(const Entry& source, int settingsChannel) {
  Entry copy = source;
  std::vector<EntryChannel> channels = copy.ReleaseChannels();
  // The channel is looked up in the source, because the copy has just given up its channels. It is
  // moved out before the others are dropped.
  EntryChannel kept = std::move(channels[static_cast<std::size_t>(source.GetCurrentChannel(settingsChannel))]);
  channels.clear();
  channels.push_back(std::move(kept));
  copy.AdoptChannels(std::move(channels));
  copy.changed = 0;
  return copy;
}

void ClearAnalysisResults(Recording& recording, const VarMeanDefaults& varMeanDefaults) {
  for (int e = 0; e < recording.GetEntryCount(); ++e) recording.FreeFitCurve(e);
  for (Series& ser : recording.AllSeries()) {
    // Flags, counts and arrays are reset together, so no count is left that speaks of an array
    // already emptied.
    ser.noisePresent = 0;
    for (auto& a : ser.noiseArrays) a = {};
    ser.secondNoiseCount = 0;
    ser.spectrumPresent = 0;
    ser.spectrumArray1 = {};
    ser.spectrumArray2 = {};
    ser.spectrumCount = 0;
    ser.ResetAnalysisRecords(varMeanDefaults);
  }
}

void CopyStimSegments(int sourceSeries, int targetSeries, const Recording& source, Recording& target) {
  if (sourceSeries < 0 || sourceSeries >= source.GetSeriesCount()) return;
  if (targetSeries < 0 || targetSeries >= target.GetSeriesCount()) return;
  if (&source == &target && sourceSeries == targetSeries) return;
  target.GetSeries(targetSeries).segments = source.GetSeries(sourceSeries).segments;
}

void ResetEntryChannels(Recording& recording, int entry, int channels, double scale, int settingsChannel) {
  if (entry < 0 || entry >= recording.GetEntryCount()) return;
  Entry& e = recording.GetEntry(entry);
  // Point count and leak flag are read before AllocChannels replaces the channels that hold them.
  // `channels` must be at least 1, since channel 0 is written right after.
  const int points = e.GetNumPoints(settingsChannel);
  const std::int16_t leakFlag = e.GetChannelLeakFlag(settingsChannel);
  e.AllocChannels(channels);
  e.SetChannelLeakFlag(0, leakFlag);
  e.SetChannelNumPoints(0, points);
  e.SetChannelScale(0, scale);
}

void ResetAllEntryChannels(Recording& recording, int channels, double scale, int settingsChannel) {
  for (int e = 0; e < recording.GetEntryCount(); ++e) ResetEntryChannels(recording, e, channels, scale, settingsChannel);
}

void ClearRecording(Recording& recording) {
  WaitCursor wait;
  recording.ResetAnalysisRecords();
  recording.Clear();
}

Series& StartOneSeries(Recording& target, const Recording& source, int series, int entries) {
  ClearRecording(target);
  target.header = source.header;
  AllocateRecordingTables(target, entries, 1);
  Series& ser = target.GetSeries(0);
  ser = source.GetSeries(series);
  // The copied record still has the source's position and count, which mean nothing in the target,
  // so they are set after the copy.
  ser.firstEntry = 0;
  ser.entryCount = entries;
  return ser;
}

// --- filling the clipboard ---

void TraceClipboard::CopySeries(int series, Recording& source, bool markChanged, const Context& context) {
  int first = 0, count = 0;
  // Copying the clipboard onto itself is turned away, since the fill would empty the source first.
  if (&source == &recording || !SeriesEntries(source, series, first, count)) return;
  WaitCursor wait;
  if (markChanged) source.MarkSeriesChanged(series);
  Fill(recording, first, count, series, source, context);
  // Set after Fill, which overwrites the whole series record.
  recording.GetSeries(0).Gain = source.GetSeriesScale(series, context.settingsChannel);
  clipboardHoldsOneEntry = count == 1;
}

void TraceClipboard::CopyEntries(int first, int last, int series, Recording& source, bool markChanged,
                                 const Context& context) {
  if (&source == &recording || series < 0 || series >= source.GetSeriesCount()) return;
  // The range is checked against the recording, not the series, so the caller has to choose
  // entries that belong with the series' record. Unlike the other two copies, this one leaves Gain
  // as it stands in that record.
  if (first < 0 || last < first || last >= source.GetEntryCount()) return;
  WaitCursor wait;
  if (markChanged)
    for (int e = first; e <= last; ++e) source.MarkEntryChanged(e);
  const int n = last - first + 1;
  Fill(recording, first, n, series, source, context);
  clipboardHoldsOneEntry = n == 1;
}

void TraceClipboard::CopyEntry(int entry, int series, Recording& source, bool markChanged, const Context& context) {
  // The flag is set only after a successful fill, so a refused copy leaves it in step with the old
  // contents.
  if (CopyEntryInto(recording, entry, series, source, markChanged, context)) clipboardHoldsOneEntry = 1;
}

bool CopyEntryInto(Recording& target, int entry, int series, Recording& source, bool markChanged,
                   const TraceClipboard::Context& context) {
  if (&target == &source) return false;
  if (series < 0 || series >= source.GetSeriesCount()) return false;
  if (entry < 0 || entry >= source.GetEntryCount()) return false;
  WaitCursor wait;
  if (markChanged) source.MarkEntryChanged(entry);
  Fill(target, entry, 1, series, source, context);
  Series& ser = target.GetSeries(0);
  ser.Gain = source.GetEntry(entry).GetScale(context.settingsChannel);
  // The protocol as it was applied to this sweep.
  const double k = entry - source.GetSeries(series).firstEntry;
  for (StimSegment& segment : ser.segments) {
    segment.V += k * segment.DV;
    segment.T += k * segment.DT;
  }
  return true;
}

void CopyRangeToClipboard(TraceClipboard& clipboard, Recording& recording, const EntryRange& range, bool markChanged,
                          const TraceClipboard::Context& context) {
  if (range.wholeSeries) clipboard.CopySeries(range.series, recording, markChanged, context);
  else clipboard.CopyEntry(range.first, range.series, recording, markChanged, context);
}

// --- pasting ---

void TraceClipboard::PasteSeriesBefore(int series, Recording& target) {
  if (EntryCount() == 0) return;
  WaitCursor wait;
  // The marks are set on the clipboard itself before the copies are taken, so that the copies
  // carry them into the target.
  for (int s = 0; s < recording.GetSeriesCount(); ++s) recording.MarkSeriesChanged(s);
  for (int e = 0; e < recording.GetEntryCount(); ++e) recording.MarkEntryChanged(e);
  std::vector<Entry> pasted = EntryCopies(recording);
  std::vector<Series> pastedSeries(recording.AllSeries().begin(), recording.AllSeries().end());

  const int seriesCount = target.GetSeriesCount();
  // An index outside the table is clamped: a negative one pastes at the start, one too large at
  // the end.
  int s = series < 0 ? 0 : (series > seriesCount ? seriesCount : series);
  int insertAt = 0;
  if (seriesCount == 0 || s == 0) s = 0;
  else if (s < seriesCount) insertAt = target.GetSeries(s).firstEntry;
  else insertAt = target.GetEntryCount();
  // A first entry that points outside the table would spoil the insertion, so this is tested while
  // the target is still whole.
  if (insertAt < 0 || insertAt > target.GetEntryCount()) return;

  const int added = static_cast<int>(pasted.size());
  Tables t = TakeTables(target);
  // The later series are shifted before the pasted ones are inserted, so the pasted ones are not
  // shifted along. If series 1 starts at entry 3 and two entries are pasted before it, it moves to
  // 5 and the pasted series starts at 3.
  for (std::size_t i = static_cast<std::size_t>(s); i < t.series.size(); ++i) t.series[i].firstEntry += added;
  // Within the clipboard the first entries count from its own start; adding the insertion point
  // makes them valid in the target.
  for (Series& ser : pastedSeries) ser.firstEntry += insertAt;
  t.series.insert(t.series.begin() + s, pastedSeries.begin(), pastedSeries.end());
  for (int k = 0; k < added; ++k)
    t.InsertEntry(static_cast<std::size_t>(insertAt + k), std::move(pasted[static_cast<std::size_t>(k)]));
  PutTables(target, std::move(t));
}

// `series` and `at` must have been checked by the caller, because the series is read here before
// any test.
std::string TraceClipboard::JoinSeries(int at, int series, Recording& target, int settingsChannel, bool mark) {
  const double interval = recording.GetSeriesCount() > 0 ? recording.GetSeries(0).SampleTime : 0.0;
  const double seriesInterval = target.GetSeries(series).SampleTime;
  std::vector<Entry> entries = EntryCopies(recording);
  for (Entry& entry : entries) {
    // The longest channel drifts most, so it decides whether the interval is close enough.
    long long points = 0;
    for (int c = 0; c < entry.GetChannelCount(); ++c)
      points = std::max<long long>(points, entry.GetChannelNumPoints(c));
    if (!SameSampleInterval(interval, seriesInterval, points))
      return IntervalRefusal(interval, SeriesName(series), seriesInterval);
    // Only the local copy is marked here; the clipboard's own marks wait until the join has
    // succeeded, so a refusal leaves them alone.
    if (mark) entry.changed = 1;
  }
  const StepConflict conflict = InsertIntoSeries(std::move(entries), at, series, target, settingsChannel);
  if (conflict) return conflict.finer ? FinerStepsRefusal(SeriesSubject(series)) : ScaleRefusal(SeriesName(series));
  if (mark) {
    recording.MarkSeriesChanged(0);
    recording.MarkEntryChanged(0);
  }
  return {};
}

std::string TraceClipboard::PasteEntryBefore(int entry, int series, Recording& target, int settingsChannel) {
  if (!clipboardHoldsOneEntry || EntryCount() == 0) return {};
  int first = 0, count = 0;
  if (!SeriesEntries(target, series, first, count)) return {};
  // first + count is allowed, since it stands for pasting behind the last entry, which
  // PasteEntryAfter relies on.
  if (entry < first || entry > first + count) return {};
  WaitCursor wait;
  return JoinSeries(entry, series, target, settingsChannel, true);
}

std::string TraceClipboard::MergeEntriesAfter(int entry, int series, Recording& target, int settingsChannel) {
  if (EntryCount() == 0) return {};
  if (recording.GetSeriesCount() > 1) {
    MessageBoxText("More than one series in clipboard", "Sorry");
    // The user has already been told by the box, so no refusal text is returned.
    return {};
  }
  int first = 0, count = 0;
  if (!SeriesEntries(target, series, first, count)) return {};
  // first - 1 is allowed and inserts before the series' first entry. For a series with entries 4
  // to 6, `entry` may be 3 to 6, giving insertion points 4 to 7.
  if (entry < first - 1 || entry >= first + count) return {};
  WaitCursor wait;
  return JoinSeries(entry + 1, series, target, settingsChannel, false);
}

// --- deleting ---

void DeleteSeries(int series, Recording& recording) {
  int first = 0, count = 0;
  if (!SeriesEntries(recording, series, first, count)) return;
  WaitCursor wait;
  Tables t = TakeTables(recording);
  t.EraseEntries(static_cast<std::size_t>(first), static_cast<std::size_t>(count));
  t.series.erase(t.series.begin() + series);
  // After the erase, index `series` names the series that followed. If entries 3 to 6 were
  // removed, a series that began at 7 now begins at 3.
  for (std::size_t i = static_cast<std::size_t>(series); i < t.series.size(); ++i) t.series[i].firstEntry -= count;
  PutTables(recording, std::move(t));
}

void DeleteEntry(int entry, int series, Recording& recording) {
  int first = 0, count = 0;
  if (!SeriesEntries(recording, series, first, count)) return;
  if (entry < first || entry >= first + count) return;
  // Handing over to DeleteSeries avoids leaving a series with no entries, whose first entry would
  // belong to the next series.
  if (count == 1) {
    DeleteSeries(series, recording);
    return;
  }
  WaitCursor wait;
  Tables t = TakeTables(recording);
  t.EraseEntries(static_cast<std::size_t>(entry), 1);
  t.series[static_cast<std::size_t>(series)].entryCount -= 1;
  for (std::size_t i = static_cast<std::size_t>(series) + 1; i < t.series.size(); ++i) t.series[i].firstEntry -= 1;
  PutTables(recording, std::move(t));
}
