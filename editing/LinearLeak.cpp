/*
 * Turns leak currents into lists of sample spans, one list per entry, and lowers the samples
 * inside them. SubtractOhmicLeak and SubtractSegmentLeak differ in how they make an entry's spans;
 * both hand a span-making function to SubtractSpans, which builds all the lists, tests the
 * results, runs the backup and only then writes. LinearLeakEntryRange and FitLeakLine touch no
 * recording: one picks entries for a leak line, the other computes the line's slope and reversal
 * potential.
 */
#include "editing/LinearLeak.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

#include "core/numerics/LinearSolvers.h"
#include "editing/SampleValue.h"

namespace {

// Voltages closer than 1 uV are one voltage.
constexpr double kNoLeakStepMilliVolts = 1e-3;

// Samples from..to-1 of an entry lose trunc(value).
struct LeakSpan {
  long long from = 0;
  long long to = 0;
  double value = 0.0;
};

using SpanFunction = std::function<std::vector<LeakSpan>(int entry)>;

// The test pass and the write pass of SubtractSpans both go through this walk, so they see the
// same samples and the same truncated leak.
template <typename Visit>
void EachSample(std::span<std::int32_t> samples, const std::vector<LeakSpan>& spans, const Visit& visit) {
  const auto n = static_cast<long long>(samples.size());
  for (const LeakSpan& span : spans) {
    // Truncation is toward zero: a value of 2.7 takes 2 off each sample, -2.7 adds 2.
    const double leak = std::trunc(span.value);
    // A span may begin before sample 0 or run past the entry's end, for instance after an offset;
    // only the part inside the entry is visited.
    for (long long i = std::max(span.from, 0LL); i < std::min(span.to, n); ++i)
      visit(samples[static_cast<std::size_t>(i)], leak);
  }
}

std::string SubtractSpans(Recording& recording, int first, int last, const SpanFunction& spansOf, int channel,
                          const Backup& backup) {
  // Spans for the whole range are made before a sample changes, so a callback that measures the
  // recording still sees the uncorrected traces.
  std::vector<std::vector<LeakSpan>> spans;
  for (int e = first; e <= last; ++e) spans.push_back(spansOf(e));
  bool fits = true;
  for (int e = first; e <= last; ++e)
    EachSample(recording.GetEntry(e).ChannelSamples(channel), spans[static_cast<std::size_t>(e - first)],
               [&](std::int32_t x, double leak) { fits = fits && FitsInSample(x - static_cast<long double>(leak)); });
  if (!fits) return kSampleRangeMessage;
  if (backup) backup();
  for (int e = first; e <= last; ++e)
    EachSample(recording.GetEntry(e).ChannelSamples(channel), spans[static_cast<std::size_t>(e - first)],
               [](std::int32_t& x, double leak) { x = ToSample(x - static_cast<long double>(leak)); });
  return {};
}

// The result is in mV: SubtractOhmicLeak divides it by 1000, SubtractSegmentLeak passes it on
// unchanged.
double SegmentVoltage(const Recording& r, int s, int e, int k) {
  return r.GetXValue(e, r.GetSeries(s).firstEntry, s, {k, true});
}

}  // namespace

std::string SubtractOhmicLeak(Recording& recording, int segment, double erevMilliVolt, int first, int last,
                              int offsetSamples, const std::function<double(int entry)>& current,
                              int settingsChannel, const Backup& backup) {
  const int s = recording.FindSeriesOfEntry(first);
  const Series& ser = recording.GetSeries(s);
  if (ser.GetSegmentCount() == 0) return kNoSegmentsMessage;
  if (segment < 0 || segment >= ser.GetSegmentCount()) return "Leak segment too large";
  const double erev = erevMilliVolt / 1000.0;
  const auto spans = [&](int j) {
    const StimSegment& measured = ser.segments[static_cast<std::size_t>(segment)];
    // Table levels are in volts. With V = -0.08 and DV = 0.01 the third sweep is measured at -0.06
    // V.
    const double vm = measured.V + (j - ser.firstEntry) * measured.DV;
    // Close to Erev the quotient would blow up, so g = 0 leaves the entry as it is. Otherwise -250
    // units at -0.1 V with Erev 0 give g = 2500 per volt, and a segment at 50 mV loses 125 units.
    const double g = std::fabs(vm - erev) > 0.0001 ? current(j) / (vm - erev) : 0.0;
    std::vector<LeakSpan> result;
    // Every boundary moves offsetSamples later; segment 0 still begins at 0.
    long long start = 0;
    const std::vector<SegmentSpan> segments = recording.GetSegmentSpans(j);
    for (std::size_t n = 0; n < segments.size(); ++n) {
      // Each end becomes the next start, so the moved spans stay adjacent: with an offset of 5,
      // samples 0..99 and 100..299 become 0..104 and 105..304.
      const long long end = segments[n].End() + offsetSamples;
      result.push_back({start, end, (SegmentVoltage(recording, s, j, static_cast<int>(n)) / 1000.0 - erev) * g});
      start = end;
    }
    return result;
  };
  return SubtractSpans(recording, first, last, spans, settingsChannel, backup);
}

std::string SubtractSegmentLeak(Recording& recording, int first, int last,
                                const std::function<double(double milliVolt)>& leakAt, int settingsChannel,
                                const Backup& backup) {
  const int s = recording.FindSeriesOfEntry(first);
  const Series& ser = recording.GetSeries(s);
  if (ser.GetSegmentCount() == 0) return kNoSegmentsMessage;
  const auto spans = [&](int e) {
    std::vector<LeakSpan> result;
    const std::vector<SegmentSpan> segments = recording.GetSegmentSpans(e);
    for (std::size_t n = 0; n < segments.size(); ++n)
      result.push_back(
          {segments[n].first, segments[n].End(), leakAt(SegmentVoltage(recording, s, e, static_cast<int>(n)))});
    return result;
  };
  return SubtractSpans(recording, first, last, spans, settingsChannel, backup);
}

// Choices 4 and up count from the front, the others from the back. For entries 10..20, choice 5
// gives 10..12 and choice 2 gives 18..20; a range shorter than the choice asks for is taken whole.
std::pair<int, int> LinearLeakEntryRange(int choice, int first, int last) {
  int a = first, b = last;
  if (choice >= 4) {
    b = first + (7 - choice);
  } else {
    a = last - choice;
  }
  return {std::clamp(a, first, last), std::clamp(b, first, last)};
}

LeakLine FitLeakLine(const std::vector<double>& milliVolts, const std::vector<double>& currents) {
  if (milliVolts.empty() || milliVolts.size() != currents.size()) return {0.0, 0.0, "No entries for the leak line"};
  if (milliVolts.size() == 1) {
    // A line through 0 mV and a point at 0 mV has no slope to speak of.
    if (std::fabs(milliVolts[0]) < kNoLeakStepMilliVolts)
      return {0.0, 0.0,
              "The leak entry is at 0 mV in the relevant segment, so no leak line through 0 mV can be drawn: "
              "make a segment with a voltage step the relevant segment"};
    return {currents[0] / milliVolts[0], 0.0, {}};
  }
  const auto [lowest, highest] = std::minmax_element(milliVolts.begin(), milliVolts.end());
  constexpr const char* kOneVoltage = "All chosen entries are at one voltage: no leak line can be fitted";
  if (*highest - *lowest < kNoLeakStepMilliVolts) return {0.0, 0.0, kOneVoltage};
  double coef[2] = {0.0, 0.0};
  if (PolynomialFit(2, static_cast<int>(milliVolts.size()), milliVolts.data(), currents.data(), coef) != 1)
    return {0.0, 0.0, kOneVoltage};
  // A slope lost in the rounding of the currents is none.
  double largest = 0.0;
  for (const double y : currents) largest = std::max(largest, std::fabs(y));
  // The slope is judged by the current it spans between the lowest and highest voltage, against
  // the largest current. Currents that are all zero end here too (0 <= 0), which keeps the
  // division below from having a zero divisor.
  if (!std::isfinite(coef[1]) || std::fabs(coef[1]) * (*highest - *lowest) <= 1e-9 * largest)
    return {0.0, 0.0, "The leak line fitted to the chosen entries has no slope: no reversal potential"};
  // Erev is where coef[0] + coef[1] V crosses zero: -100 at -80 mV and -60 at -60 mV give slope 2,
  // intercept 60 and Erev -30 mV.
  return {coef[1], -coef[0] / coef[1], {}};
}
