// The measured profiles of the pH-gradient model: one per series taken,
// one point per pulse period.
#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "core/recording/Recording.h"
#include "models/ph/PhGradients.h"
#include "platform/MessageBoxes.h"

namespace {

// The whole part of a count computed from durations: 6 s / 0.3 s is 20
// periods even though the doubles give 19.999999999999996.
double WholePart(double x) { return std::trunc(x + 1e-9 * std::max(1.0, std::fabs(x))); }

// Returns false in every case, so a check can show its message and fail in one return statement.
bool Refuse(const std::string& message) {
  AlertBox(message);
  return false;
}

// The pulse protocol of the first series taken: durations, levels, count.
bool TakeProtocol(PhGradientModel& model, const Series& series, int samples) {
  // Copies the durations and levels into the model before the train is checked, so a refusal
  // further down leaves them already changed.
  const std::vector<StimSegment>& segments = series.segments;
  const int count = static_cast<int>(segments.size());
  if (count < 3) return Refuse("Pulse protocol has less than 3 segments - error");
  model.sampleInterval = series.SampleTime;
  model.offDuration = segments[0].T;
  model.onDuration = segments[1].T;
  model.tailDuration = segments.back().T;
  // An off segment and an on segment make one pulse, with the final segment as the tail: 5
  // segments give 2 pulses.
  model.pulseCount = (count - 1) / 2;
  model.reserved = 1;
  model.baseLevel = segments[0].V;
  model.pulseLevel = segments[1].V;
  // The durations must match the first pair exactly, without a tolerance. With 5 segments, k = 0
  // and 1 cover segments 0 to 3 and leave the tail out.
  for (int k = 0; k < count / 2; ++k)
    if (segments[static_cast<std::size_t>(2 * k)].T != model.offDuration ||
        segments[static_cast<std::size_t>(2 * k + 1)].T != model.onDuration)
      return Refuse("Pulse protocol not a simple train");
  const double period = model.onDuration + model.offDuration;
  // A train without a period has no points to take.
  if (!(model.sampleInterval > 0.0) || !(period > 0.0)) return Refuse("Pulse protocol not a simple train");
  // A last period that is only partly recorded gives no point: 1050 samples of 1 ms with a period
  // of 0.2 s give 5.25, so 5 points.
  const double points = WholePart(samples * model.sampleInterval / period);
  // MeasureProfile reads the first point without a check, so at least one must exist.
  if (points < 1.0) return Refuse("Series shorter than one pulse period - error");
  model.pointsPerProfile = static_cast<std::int32_t>(points);
  return true;
}

// Where in each period the electrode voltage is averaged, in samples.
struct Window {
  int period = 0;
  int from = 0;
  int to = 0;
};

// Turns the percentages into sample offsets within a period: 200 samples per period with 50 to 75
// % give from = 100 and to = 150. The range test is written as a negated condition so that a NaN
// limit is refused too.
bool AnalysisWindow(const PhGradientModel& model, Window& w) {
  if (!(model.segmentFrom >= 0.0 && model.segmentFrom <= model.segmentTo && model.segmentTo <= 100.0))
    return Refuse("Analyze segment: 0 <= from <= to <= 100 % needed");
  // MeasureProfile divides by the calibration.
  if (model.calibration == 0.0) return Refuse("Electrode Calibration must not be 0");
  w.period = static_cast<int>(WholePart((model.onDuration + model.offDuration) / model.sampleInterval));
  w.from = static_cast<int>(WholePart(w.period * model.segmentFrom / 100.0));
  w.to = static_cast<int>(WholePart(w.period * model.segmentTo / 100.0));
  return true;
}

// pH per period from the series' electrode voltage, the first point at the
// initial pH.
void MeasureProfile(const PhGradientModel& model, const Window& w, std::span<const std::int32_t> samples,
                    double scale, std::vector<double>& measured) {
  const auto n = static_cast<long long>(samples.size());
  for (std::size_t k = 0; k < measured.size(); ++k) {
    // Computed in long long, since period number times period length can exceed an int in a long
    // recording.
    const long long start = w.from + static_cast<long long>(k) * w.period;
    double sum = 0.0;
    long long used = 0;
    // Both ends of the window are included, so 100 to 150 averages 51 samples. The test against n
    // cuts the window at the end of the data.
    for (long long i = start; i <= w.to + static_cast<long long>(k) * w.period && i < n; ++i, ++used)
      sum += samples[static_cast<std::size_t>(i)];
    // A window with no samples in the data counts as 0 volts instead of dividing by zero.
    const double volts = used > 0 ? scale * sum / static_cast<double>(used) : 0.0;
    measured[k] = volts * -1000.0 / model.calibration;
  }
  // Only differences from the first point survive, so a constant electrode offset drops out: with
  // an initial pH of 7.3 and a first value of 0.5, every point moves up by 6.8.
  const double shift = model.initialPh - measured[0];
  for (double& value : measured) value += shift;
}

}  // namespace

// Works in two passes: the first checks every taken series and collects its index, the second
// measures. The existing profiles are therefore not replaced until all checks have passed.
bool ConstructFromPulseTrain(PhGradientModel& model, const Recording& recording, int settingsChannel) {
  std::vector<int> taken;
  int samples = -1;
  for (int s = 0; s < recording.GetSeriesCount(); ++s) {
    const Series& series = recording.GetSeries(s);
    if (!series.phTake) continue;
    if (series.entryCount > 1) return Refuse("series with more than one entry detected - error");
    if (series.entryCount < 1 || series.firstEntry < 0 || series.firstEntry >= recording.GetEntryCount())
      return Refuse("series without entry detected - error");
    const int n = recording.GetEntry(series.firstEntry).GetNumPoints(settingsChannel);
    if (taken.empty()) {
      if (!TakeProtocol(model, series, n)) return false;
      // Later series must match this count, because all profiles share one pointsPerProfile.
      samples = n;
    } else if (n != samples) {
      return Refuse("Series with not equal number of points detected");
    }
    taken.push_back(s);
  }
  if (taken.empty()) return Refuse("no series selected");
  Window window;
  if (!AnalysisWindow(model, window)) return false;

  model.profileCount = static_cast<std::int32_t>(taken.size());
  model.profiles.assign(taken.size(), PhProfile{});
  // Has to come before the measuring, as MeasureProfile fills as many points as the vector already
  // holds.
  model.ResizeProfiles(model.pointsPerProfile);
  for (std::size_t p = 0; p < taken.size(); ++p) {
    const int s = taken[p];
    const Series& series = recording.GetSeries(s);
    const Entry& entry = recording.GetEntry(series.firstEntry);
    PhProfile& profile = model.profiles[p];
    profile.distance = series.phDistance;
    MeasureProfile(model, window, entry.ChannelSamples(entry.GetCurrentChannel(settingsChannel)),
                   recording.GetSeriesScale(s, settingsChannel), profile.measured);
  }
  model.fitted = 0;
  // Set last, once every profile is filled; FitPhGradients does nothing with a model that lacks
  // it.
  model.present = 1;
  return true;
}
