/*
 * Rewrites the integer samples of a recording's entries in place. The scaling commands build a
 * list of LinearMap, whose spans refer to the samples themselves, and hand it to ApplyLinearMaps,
 * which tests the whole list before it writes. Factors taken from means, result slots or scales
 * are therefore complete before a sample changes. AddScaledTrace keeps the same order of check,
 * backup and write on its own, while the noise and zeroing commands write directly.
 */
#include "editing/TraceArithmetic.h"

#include <algorithm>
#include <cmath>

#include "core/numerics/RandomNumbers.h"
#include "editing/SampleValue.h"

namespace {

// Shared by the checking and the writing pass of ApplyLinearMaps, so the value tested is exactly
// the value stored.
double Mapped(const LinearMap& map, std::int32_t sample) { return sample * map.factor + map.addend; }

// Entries are indexed from 0 but shown to the user from 1, hence the + 1.
std::string ZeroDivisorMessage(const char* what, int entry) {
  return std::string("The ") + what + " of entry " + std::to_string(entry + 1) + " is 0: cannot divide by it";
}

// The current-channel samples of entries first..last times their factors.
std::vector<LinearMap> FactorMaps(Recording& recording, int first, const std::vector<double>& factors,
                                  int settingsChannel) {
  // factors[k] belongs to entry first + k, so callers must supply one factor per entry, in entry
  // order and without gaps.
  std::vector<LinearMap> maps;
  for (std::size_t k = 0; k < factors.size(); ++k)
    maps.push_back({factors[k], 0.0, recording.GetEntry(first + static_cast<int>(k)).ChannelSamples(settingsChannel)});
  return maps;
}

std::vector<LinearMap> ScaleMaps(Recording& recording, int first, int last, double factor, double addend,
                                 int settingsChannel) {
  std::vector<LinearMap> maps;
  for (int e = first; e <= last; ++e) {
    // Looked up for each entry because the range may cross into a series with another scale. An
    // addend of 10 physical units at a scale of 0.5 becomes 20 sample units.
    const double scale = recording.GetSeriesScale(recording.FindSeriesOfEntry(e), settingsChannel);
    maps.push_back({factor, addend / scale,
                    recording.GetEntry(e).ChannelSamples(settingsChannel)});
  }
  return maps;
}

}  // namespace

std::string ApplyLinearMaps(const std::vector<LinearMap>& maps, const Backup& backup) {
  // The check has to finish over the whole list before the first write; merging the two loops
  // would leave earlier samples changed when a later one is refused. The spans must not overlap
  // either, since the check sees each sample mapped only once.
  for (const LinearMap& map : maps)
    for (const std::int32_t sample : map.samples)
      if (!FitsInSample(Mapped(map, sample))) return kSampleRangeMessage;
  // An empty std::function throws when called, and callers such as ScaleWholeFile pass no backup.
  if (backup) backup();
  for (const LinearMap& map : maps)
    for (std::int32_t& sample : map.samples) sample = ToSample(Mapped(map, sample));
  return {};
}

std::string ScaleTraces(Recording& recording, int first, int last, double factor, double addend, int settingsChannel,
                        const Backup& backup) {
  return ApplyLinearMaps(ScaleMaps(recording, first, last, factor, addend, settingsChannel), backup);
}

std::string ScaleWholeFile(Recording& recording, double factor, double addend, int settingsChannel) {
  return ApplyLinearMaps(ScaleMaps(recording, 0, recording.GetEntryCount() - 1, factor, addend, settingsChannel));
}

std::string ScaleToReference(Recording& recording, int first, int last, const std::function<double(int entry)>& mean,
                             int reference, int settingsChannel, const Backup& backup) {
  // The target and the factors are fixed before anything is written, so the reference may lie
  // inside the range: its own factor is then m / m = 1, and the others don't depend on the order
  // of entries.
  const double target = mean(reference);
  std::vector<double> factors;
  for (int e = first; e <= last; ++e) {
    const double m = mean(e);
    if (m == 0.0) return ZeroDivisorMessage("mean between the green cursors", e);
    factors.push_back(target / m);
  }
  return ApplyLinearMaps(FactorMaps(recording, first, factors, settingsChannel), backup);
}

double EqualizedGain(const Recording& recording, int settingsChannel) {
  std::vector<double> scales;
  // Series without entries are left out, so they count neither toward the minimum of two nor as a
  // differing scale.
  for (int s = 0; s < recording.GetSeriesCount(); ++s)
    if (recording.GetSeries(s).entryCount > 0) scales.push_back(recording.GetSeriesScale(s, settingsChannel));
  if (scales.size() < 2) return 0.0;
  if (std::all_of(scales.begin(), scales.end(), [&](double g) { return g == scales[0]; })) return 0.0;
  double gain = scales[0];
  // Magnitudes are compared but the signed scale is kept, and the strict comparison lets the first
  // of equals win: 1, -2, 2 gives -2.
  for (const double g : scales)
    if (std::fabs(g) > std::fabs(gain)) gain = g;
  return gain;
}

std::string EqualizeGain(Recording& recording, double gain, int settingsChannel) {
  std::vector<int> changed;
  std::vector<LinearMap> maps;
  for (int s = 0; s < recording.GetSeriesCount(); ++s) {
    const Series& series = recording.GetSeries(s);
    // A series whose scale is the gain with opposite sign is skipped too, and keeps both its
    // samples and its sign.
    if (series.entryCount < 1 || std::fabs(recording.GetSeriesScale(s, settingsChannel)) == std::fabs(gain)) continue;
    changed.push_back(s);
    for (int e = series.firstEntry; e < series.firstEntry + series.entryCount; ++e) {
      Entry& entry = recording.GetEntry(e);
      // Going from scale 1 to gain 2 gives a factor of 0.5: a sample of 100 becomes 50, and 100 x
      // 1 equals 50 x 2 in physical units. The leak trace needs the same factor because it shares
      // the scale.
      const double factor = entry.GetScale(settingsChannel) / gain;
      maps.push_back({factor, 0.0, entry.ChannelSamples(settingsChannel)});
      maps.push_back({factor, 0.0, entry.ChannelLeak(settingsChannel)});
    }
  }
  std::string refusal = ApplyLinearMaps(maps);
  if (!refusal.empty()) return refusal;
  // The scales change only after the samples were accepted; setting them earlier would alter the
  // physical values of a recording whose rescaling was then refused.
  for (const int s : changed) recording.SetSeriesScale(s, gain, settingsChannel);
  return {};
}

std::string AddWhiteNoise(Recording& recording, int first, int last, double sd, int settingsChannel,
                          const Backup& backup) {
  if (!std::isfinite(sd)) return kSampleRangeMessage;
  if (backup) backup();
  // The noise is truncated before it is added, so a draw smaller than one sample unit, such as 0.5
  // x 1.5 = 0.75, leaves the sample as it is.
  for (int e = first; e <= last; ++e)
    for (std::int32_t& sample : recording.GetEntry(e).ChannelSamples(settingsChannel))
      sample = ToSample(sample + std::trunc(sd * GaussRandom()));
  return {};
}

void ZeroPositiveSamples(Recording& recording, int first, int last, int settingsChannel) {
  for (int e = first; e <= last; ++e)
    for (std::int32_t& sample : recording.GetEntry(e).ChannelSamples(settingsChannel)) sample = std::min(sample, 0);
}

std::string MultiplyWithI0OverMean(Recording& recording, int first, int last, int settingsChannel,
                                   const Backup& backup) {
  std::vector<double> factors;
  for (int e = first; e <= last; ++e) {
    // The factors come from stored results, not from the samples, so those results must already
    // have been computed for each entry of the range.
    const EntryResults& results = recording.GetResults(e);
    if (results[1] == 0.0) return ZeroDivisorMessage("mean (result 1)", e);
    factors.push_back(results[3] / results[1]);
  }
  return ApplyLinearMaps(FactorMaps(recording, first, factors, settingsChannel), backup);
}

std::string AddScaledTrace(Recording& recording, int target, int source, double factor, int lo, int hi,
                           int settingsChannel, const Backup& backup) {
  const std::span<std::int32_t> to = recording.GetEntry(target).ChannelSamples(settingsChannel);
  const std::span<const std::int32_t> fromSpan = recording.GetEntry(source).ChannelSamples(settingsChannel);
  const std::vector<std::int32_t> from(fromSpan.begin(), fromSpan.end());
  const int n = static_cast<int>(std::min(to.size(), from.size()));
  // Without shared points the clamps below would get an upper bound of -1, under their lower
  // bound, which std::clamp does not allow. Nothing is changed and no backup runs.
  if (n == 0) return {};
  // The source's sample units into the target's: the two may lie in series
  // of different gain.
  factor *= SampleUnitRatio(recording.GetSeriesScale(recording.FindSeriesOfEntry(source), settingsChannel),
                            recording.GetSeriesScale(recording.FindSeriesOfEntry(target), settingsChannel));
  // hi is limited first because it then bounds lo. With 100 shared points, lo = 50 and hi = 20
  // give 20..20, so at least one sample is always covered.
  hi = std::clamp(hi, 0, n - 1);
  lo = std::clamp(lo, 0, hi);
  // Reads the target live: the check and the write agree because each index is written once, after
  // its own sum was taken.
  const auto sum = [&](int i) {
    const auto k = static_cast<std::size_t>(i);
    return to[k] + factor * from[k];
  };
  for (int i = lo; i <= hi; ++i)
    if (!FitsInSample(sum(i))) return kSampleRangeMessage;
  if (backup) backup();
  for (int i = lo; i <= hi; ++i) to[static_cast<std::size_t>(i)] = ToSample(sum(i));
  return {};
}
