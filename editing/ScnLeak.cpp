/*
 * Corrects recorded sweeps by subtracting a scaled leak signal. The segment-based routines share
 * one path: ScnSegmentsOf supplies a sweep's layout and levels, the ratio of two voltage steps
 * gives the factor, and a WorkTrace copy takes the arithmetic. SubtractLeakSingles instead scales
 * the mean traces of whole leak series. Fits() has to be asked before a result is stored, because
 * WorkTrace carries on after an overflow and just remembers it. Corrected traces are gathered
 * first and stored last, so a refusal on a late sweep leaves the earlier ones unchanged. Functions
 * that take a TraceClipboard read a const recording; the in-place ones write back to it.
 */
#include "editing/ScnLeak.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <span>

#include "editing/EditRange.h"
#include "editing/LeakSubtraction.h"
#include "editing/SampleValue.h"
#include "editing/TraceArithmetic.h"

namespace {

// Levels closer than 1 uV are one level.
constexpr double kNoStepMilliVolt = 1e-3;

// A trace being corrected: reads beyond it give 0, writes beyond it are
// skipped, and a value beyond 32 bits spoils the whole change.
class WorkTrace {
 public:
  // Copies the samples, so corrections stay private until the caller stores the result of Take().
  explicit WorkTrace(std::span<const std::int32_t> samples) : x_(samples.begin(), samples.end()) {}
  WorkTrace(std::size_t points, std::int32_t value) : x_(points, value) {}

  // Segment arithmetic may point before or past the trace; the signed index lets such a position
  // be tested instead of wrapping round.
  long double operator[](long long i) const {
    return i >= 0 && i < static_cast<long long>(x_.size()) ? x_[static_cast<std::size_t>(i)] : 0;
  }
  void Set(long long i, long double value) {
    if (i < 0 || i >= static_cast<long long>(x_.size())) return;
    // The flag is never set back, so one overflow anywhere in the work is still known at the end.
    // The sample is written all the same, which is why the trace must not be used when Fits() is
    // false.
    if (!FitsInSample(value)) fits_ = false;
    x_[static_cast<std::size_t>(i)] = ToSample(value);
  }
  // x[i] -= trunc(F y)
  void SubtractTruncated(long long i, long double product) { Set(i, (*this)[i] - std::trunc(product)); }
  // Never above the former count.
  void Shorten(long long count) {
    // A trace already shorter than the target keeps its length, and so does one given a negative
    // count.
    if (count >= 0 && count < static_cast<long long>(x_.size())) x_.resize(static_cast<std::size_t>(count));
  }
  bool Fits() const { return fits_; }
  // Moves the samples out, so it has to be the last use of the trace's contents.
  std::vector<std::int32_t> Take() { return std::move(x_); }

 private:
  std::vector<std::int32_t> x_;
  bool fits_ = true;
};

// num / den, or nothing when the leak step den is none.
bool Ratio(double num, double den, double& factor) {
  // Only the size of the step counts, so steps in either direction pass. On failure factor keeps
  // its former value, and callers must not use it.
  if (std::fabs(den) < kNoStepMilliVolt) return false;
  factor = num / den;
  return true;
}

std::string SegmentCountMessage(int count) { return "NSeg != " + std::to_string(count); }

// 10 BIS - B: segments 3..14 repeat the lengths of 0, 1, 2 four times.
bool GroupsMatch(const ScnSegments& g) {
  // Reads up to segment 14, so the segment count has to be checked before this is called.
  for (std::size_t k = 3; k < 15; ++k)
    if (g.len[k] != g.len[k % 3]) return false;
  return true;
}

// The factor F of the protocol for entry j (f: the first entry of the range).
bool Factor(ScnProtocol p, const ScnSegments& f, const ScnSegments& j, double& factor) {
  // U holds the levels of the range's first entry, j those of the entry being corrected. Where a
  // case mixes them, the step that varies from sweep to sweep comes from j and the reference level
  // from the first entry, so the same sweep can get another factor when the range starts
  // elsewhere.
  const auto& U = f.level;
  switch (p) {
    case ScnProtocol::kSsi:
      // The one protocol that isn't refused for a missing leak step: with factor 0 the pulse is
      // cut out and moved as usual, but nothing is subtracted.
      if (!Ratio(U[2] - j.level[1], j.level[4] - U[0], factor)) factor = 0.0;
      return true;
    case ScnProtocol::kRfi:
      return Ratio(U[1] - U[0], U[5] - U[0], factor);
    case ScnProtocol::kSssi:
      return Ratio(U[1] - U[0], U[7] - U[0], factor);
    case ScnProtocol::kRfi2:
      return Ratio(U[1] - U[0], U[4] - U[1], factor);
    case ScnProtocol::kBis10:
      if (!Ratio(j.level[1] - U[0], U[3] - U[2], factor)) return false;
      // Correct adds up four leak pulses for this protocol, so the factor takes a quarter of the
      // ratio. A test step of 100 mV and a leak step of 25 mV give 4 * 0.25 = 1: the sum of the
      // four is subtracted once.
      factor *= 0.25;
      return true;
    case ScnProtocol::kBis10B:
      if (!Ratio(j.level[1] - U[0], U[4] - U[3], factor)) return false;
      factor *= 0.25;
      return true;
    case ScnProtocol::kOnsetCsi:
      return Ratio(U[2] - U[1], U[4] - U[0], factor);
    case ScnProtocol::kNewSssi:
      return Ratio(U[3] - U[2], U[5] - U[0], factor);
    case ScnProtocol::kNewSlowInact:
      return Ratio(j.level[3] - j.level[2], j.level[5] - j.level[0], factor);
  }
  return false;
}

// The protocol's operation on one trace. f: segments of the range's first
// entry; j: of the entry itself.
void Correct(ScnProtocol p, const ScnSegments& f, const ScnSegments& j, long double F, WorkTrace& x) {
  // Lengths and starts come from the first entry unless a case reads j. Source and target are the
  // same trace, so the moves below rely on each sample being read before its place is overwritten.
  const auto& len = f.len;
  const auto& S = f.start;
  switch (p) {
    case ScnProtocol::kSsi: {
      // A quarter of the pulse length is kept as baseline from just before the pulse. With len[2]
      // = 400, q is 100 and the finished trace has 500 samples: 100 of baseline, uncorrected, then
      // 400 of corrected pulse.
      const long long q = len[2] / 4;
      for (long long i = 0; i < q; ++i) x.Set(i, x[S[2] - q + i]);
      // The product is cut towards zero before the subtraction: a sample of 10 with a product of
      // 2.5 gives 8, and with -2.5 gives 12.
      for (long long i = 0; i < len[2]; ++i) x.Set(q + i, x[S[2] + i] - std::trunc(F * x[S[4] + i]));
      x.Shorten(len[2] + q);
      return;
    }
    case ScnProtocol::kRfi:
    case ScnProtocol::kRfi2: {
      // The recovery interval (segment 2) may grow from sweep to sweep.
      const long long T = S[2] + j.len[2];
      const bool rfi = p == ScnProtocol::kRfi;
      // T is where the second test pulse starts in this sweep and L where its leak pulse starts;
      // both move with the sweep's own interval. If S[2] is 600, an interval of 1000 samples puts
      // T at 1600 and one of 2000 puts it at 2600. kRfi has one more segment between pulse and
      // leak than kRfi2.
      const long long L = rfi ? T + len[3] + len[4] : T + len[3];
      const long long m = rfi ? len[5] : len[3];
      for (long long i = 0; i < m; ++i) {
        // One leak pulse serves both test pulses, with the same factor.
        x.SubtractTruncated(S[1] + i, F * x[L + i]);
        x.SubtractTruncated(T + i, F * x[L + i]);
      }
      // Closes the recovery gap by placing the second pulse right behind the first. Copying
      // upwards is right while S[1] + m does not pass T.
      for (long long i = 0; i < m; ++i) x.Set(S[1] + m + i, x[T + i]);
      x.Shorten(S[1] + 2 * len[3]);
      return;
    }
    case ScnProtocol::kSssi: {
      // The shortest of the three pulses sets the window, so no pulse is read past its own segment
      // and the second piece, written from S[1] + m, can't reach a pulse still to be read.
      const long long m = std::min({len[1], len[5], len[7]});
      for (long long i = 0; i < m; ++i) {
        x.SubtractTruncated(S[1] + i, F * x[S[7] + i]);
        // Here the product is not truncated first, unlike the line above: with a sample of 10 and
        // a product of 2.5, ToSample gets 7.5 rather than 8. Swapping the two forms can change
        // results by one count.
        x.Set(S[1] + m + i, x[S[5] + i] - F * x[S[7] + i]);
      }
      x.Shorten(S[1] + 2 * m);
      return;
    }
    case ScnProtocol::kBis10: {
      // The window covers the test pulse and the segment after it; each of the four leak repeats,
      // from segments 3, 5, 7 and 9, is read over the same width. The sum is truncated once, not
      // per repeat.
      const long long w = len[1] + len[2];
      for (long long i = 0; i < w; ++i)
        x.SubtractTruncated(S[1] + i, F * (x[S[3] + i] + x[S[5] + i] + x[S[7] + i] + x[S[9] + i]));
      x.Shorten(len[0] + len[1] + len[2]);
      return;
    }
    case ScnProtocol::kBis10B: {
      // The whole group of segments 0 to 2 is corrected where it stands. One offset i fits all
      // four leak groups only because GroupsMatch has passed.
      const long long w = len[0] + len[1] + len[2];
      for (long long i = 0; i < w; ++i)
        x.SubtractTruncated(i, F * (x[S[3] + i] + x[S[6] + i] + x[S[9] + i] + x[S[12] + i]));
      x.Shorten(w);
      return;
    }
    case ScnProtocol::kOnsetCsi: {
      // Segment 1 varies in length between sweeps, so the test position T and the leak position L
      // are counted from this sweep's own length.
      const long long T = S[1] + j.len[1];
      const long long L = T + len[2] + len[3];
      const long long m = 2 * len[4];
      for (long long i = 0; i < m; ++i) x.SubtractTruncated(T + i, F * x[L + i]);
      // The corrected window moves down over segment 1, so every finished trace has its pulse at
      // S[1] however long that segment was.
      for (long long i = 0; i < m; ++i) x.Set(S[1] + i, x[T + i]);
      x.Shorten(S[1] + 2 * len[4]);
      return;
    }
    case ScnProtocol::kNewSssi: {
      // Same scheme as kSssi with the second pulse in segment 3 and the leak pulse in segment 5,
      // including the untruncated product for the second piece.
      const long long m = std::min(len[3], len[5]);
      for (long long i = 0; i < m; ++i) {
        x.SubtractTruncated(S[1] + i, F * x[S[5] + i]);
        x.Set(S[1] + m + i, x[S[3] + i] - F * x[S[5] + i]);
      }
      x.Shorten(S[1] + 2 * m);
      return;
    }
    case ScnProtocol::kNewSlowInact: {
      // Every sweep at its own segment positions.
      const long long m = std::min(j.len[3], j.len[5]);
      // Only the pulse of segment 3 survives, moved to the start of segment 1; what stood there is
      // overwritten, and the samples before it stay as recorded.
      for (long long i = 0; i < m; ++i) x.Set(j.start[1] + i, x[j.start[3] + i] - std::trunc(F * x[j.start[5] + i]));
      x.Shorten(j.start[1] + m);
      return;
    }
  }
}

// The series' first entry, or -1 when it has none.
int FirstEntryOf(const Recording& recording, int s) {
  int first = 0, count = 0;
  return SeriesEntries(recording, s, first, count) && count > 0 ? first : -1;
}

// The span owns nothing: it views the entry's samples, so it must not be used after that entry's
// data is replaced.
std::span<const std::int32_t> SamplesOf(const Recording& recording, int entry, int channel) {
  return recording.GetEntry(entry).ChannelSamples(channel);
}

// Fills the rebuilt clipboard's entries with the finished traces.
void StoreResults(TraceClipboard& clipboard, const Recording& recording, int series, std::size_t points,
                  std::vector<std::vector<std::int32_t>>& results, const TraceClipboard::Context& context) {
  // The scale is taken from the source series on the settings channel, while the results go into
  // channel 0 of the clipboard's entries. StartResultSeries has to come first, since it sets up
  // the entries filled below. The traces are moved out of results.
  const double scale = recording.GetSeriesScale(series, context.settingsChannel);
  StartResultSeries(clipboard, recording, series, static_cast<int>(results.size()), static_cast<int>(points), scale,
                    context);
  for (std::size_t k = 0; k < results.size(); ++k)
    clipboard.recording.GetEntry(static_cast<int>(k)).SetChannelData(0, std::move(results[k]));
}

}  // namespace

// Factor, GroupsMatch and Correct use fixed segment numbers without checking them; comparing a
// series with this count is what keeps those numbers in range. A new protocol needs its count here
// as well as a case in both Factor and Correct.
int ScnSegmentCount(ScnProtocol protocol) {
  switch (protocol) {
    case ScnProtocol::kSsi:
    case ScnProtocol::kOnsetCsi:
      return 6;
    case ScnProtocol::kRfi:
    case ScnProtocol::kRfi2:
    case ScnProtocol::kNewSssi:
    case ScnProtocol::kNewSlowInact:
      return 7;
    case ScnProtocol::kSssi:
      return 9;
    case ScnProtocol::kBis10:
      return 11;
    case ScnProtocol::kBis10B:
      return 15;
  }
  return 0;
}

ScnSegments ScnSegmentsOf(const Recording& recording, int s, int e) {
  const Series& ser = recording.GetSeries(s);
  const int n = ser.GetSegmentCount();
  ScnSegments g;
  // All three vectors end up with one element per segment of the series, even when the entry has
  // fewer spans, so callers can index them by the series' segment count.
  g.len.assign(static_cast<std::size_t>(n), 0);
  g.start.assign(static_cast<std::size_t>(n), 0);
  const std::vector<SegmentSpan> spans = recording.GetSegmentSpans(e);
  for (std::size_t k = 0; k < spans.size() && k < g.len.size(); ++k) {
    g.len[k] = spans[k].length;
    g.start[k] = spans[k].first;
  }
  for (int k = 0; k < n; ++k) g.level.push_back(recording.GetXValue(e, ser.firstEntry, s, {k, true}));
  return g;
}

std::string ScnSubtractRange(Recording& recording, ScnProtocol protocol, int first, int last, int settingsChannel) {
  const int s = recording.FindSeriesOfEntry(first);
  // An unusable range returns an empty message, which callers can't tell from success; nothing is
  // changed.
  if (s < 0 || s >= recording.GetSeriesCount() || last < first || last >= recording.GetEntryCount()) return {};
  const Series& ser = recording.GetSeries(s);
  if (ser.GetSegmentCount() != ScnSegmentCount(protocol)) return SegmentCountMessage(ScnSegmentCount(protocol));
  const ScnSegments f = ScnSegmentsOf(recording, s, first);
  if (protocol == ScnProtocol::kBis10B && !GroupsMatch(f)) return "incompatible segment length";
  std::vector<std::vector<std::int32_t>> results;
  // The first pass only reads the recording. Storing inside this loop would leave the range half
  // corrected if a later sweep were refused.
  for (int e = first; e <= last; ++e) {
    const ScnSegments j = ScnSegmentsOf(recording, s, e);
    double factor = 0.0;
    if (!Factor(protocol, f, j, factor)) return kNoLeakStepMessage;
    WorkTrace x(SamplesOf(recording, e, settingsChannel));
    Correct(protocol, f, j, factor, x);
    if (!x.Fits()) return kSampleRangeMessage;
    results.push_back(x.Take());
  }
  // Reached only when every sweep has passed, so results holds exactly one trace per entry, in
  // entry order.
  for (int e = first; e <= last; ++e)
    recording.GetEntry(e).SetData(settingsChannel, std::move(results[static_cast<std::size_t>(e - first)]));
  return {};
}

std::string ScnOnsetSlowInactSeries(Recording& recording, int series, int settingsChannel) {
  if (series < 0 || series >= recording.GetSeriesCount()) return {};
  const Series& ser = recording.GetSeries(series);
  if (ser.GetSegmentCount() != 11) return SegmentCountMessage(11);
  const int a = FirstEntryOf(recording, series);
  if (a < 0) return {};
  const ScnSegments g = ScnSegmentsOf(recording, series, a);
  double factor = 0.0;
  // One factor serves both pulse pairs. Levels of -100, -20 and -80 mV in segments 0, 1 and 3 give
  // 80 / 20 = 4.
  if (!Ratio(g.level[1] - g.level[0], g.level[3] - g.level[0], factor)) return kNoLeakStepMessage;
  const long double F = factor;
  const auto& S = g.start;
  const long long m = std::min(g.len[1], g.len[3]);
  WorkTrace x(SamplesOf(recording, a, settingsChannel));
  for (long long i = 0; i < m; ++i) {
    // Segment 1 is corrected with leak segment 3 and stays in place; segment 7 is corrected with
    // leak segment 9 and lands at the start of segment 2. Since m is at most len[1], the first
    // window ends before the second begins.
    x.SubtractTruncated(S[1] + i, F * x[S[3] + i]);
    x.Set(S[2] + i, x[S[7] + i] - std::trunc(F * x[S[9] + i]));
  }
  x.Shorten(S[2] + m);
  if (!x.Fits()) return kSampleRangeMessage;
  recording.GetEntry(a).SetData(settingsChannel, x.Take());
  return {};
}

std::vector<std::int32_t> SeriesMeanTrace(const Recording& recording, int series, int settingsChannel) {
  int first = 0, count = 0;
  if (!SeriesEntries(recording, series, first, count) || count == 0) return {};
  const auto points = SamplesOf(recording, first, settingsChannel).size();
  // 64-bit sums, because a few large 32-bit samples would already overflow an int.
  std::vector<long long> sums(points, 0);
  for (int e = first; e < first + count; ++e) {
    const auto samples = SamplesOf(recording, e, settingsChannel);
    // An entry shorter than the first adds nothing past its end, yet the division below still uses
    // the full entry count.
    for (std::size_t i = 0; i < points && i < samples.size(); ++i) sums[i] += samples[i];
  }
  std::vector<std::int32_t> mean(points);
  // Integer division cuts towards zero: a sum of -7 over 2 entries gives -3.
  for (std::size_t i = 0; i < points; ++i) mean[i] = static_cast<std::int32_t>(sums[i] / count);
  return mean;
}

ScnClipboardResult SubtractLeakSingles(TraceClipboard& clipboard, const Recording& recording,
                                       const LeakSinglesRequest& request, const TraceClipboard::Context& context) {
  const int L = request.leakSeries;
  const int D = request.dataSeries;
  const int count = recording.GetSeriesCount();
  const int channel = context.settingsChannel;
  if (L == D) return {"data = leak"};
  if (L < 0 || L >= count) return {"leak series not valid"};
  if (D < 0 || D >= count) return {"data series not valid"};
  const int d0 = FirstEntryOf(recording, D);
  if (d0 < 0) return {"not all traces have the same number of data points"};
  const auto points = SamplesOf(recording, d0, channel).size();
  // Checks every series from the lower of the two numbers to the end, leak and data alike. This is
  // what lets the loops below index the mean traces up to points without a bounds check.
  for (int s = std::min(L, D); s < count; ++s) {
    int first = 0, n = 0;
    if (!SeriesEntries(recording, s, first, n) || n == 0)
      return {"not all traces have the same number of data points"};
    for (int e = first; e < first + n; ++e)
      if (SamplesOf(recording, e, channel).size() != points) return {"not all traces have the same number of data points"};
  }
  double factor = request.multiplier;
  if (request.autoScale) {
    const StepRatio step = ProtocolStepRatio(recording.GetSeries(D), recording.GetSeries(L), 1);
    if (!step.message.empty()) return {step.message};
    factor = step.ratio;
  }
  std::vector<std::int32_t> before = SeriesMeanTrace(recording, L, channel);
  // Without a leak series on the far side, the near one counts twice. With leak 0, data 1 and five
  // series, series 1 uses leaks 0 and 2 and series 3 uses 2 and 4; with only four series, series 3
  // uses leak 2 on both sides. If the leak follows the data, the first data series uses that leak
  // alone.
  std::vector<std::int32_t> after = L < D && L + 2 < count ? SeriesMeanTrace(recording, L + 2, channel) : before;
  std::vector<std::vector<std::int32_t>> results;
  for (int s = D; s < count; s += 2) {
    if (s != D) {
      before = SeriesMeanTrace(recording, s - 1, channel);
      after = s + 1 < count ? SeriesMeanTrace(recording, s + 1, channel) : before;
    }
    const Series& ser = recording.GetSeries(s);
    for (int e = ser.firstEntry; e < ser.firstEntry + ser.entryCount; ++e) {
      WorkTrace x(SamplesOf(recording, e, channel));
      for (std::size_t i = 0; i < points; ++i) {
        // Half the sum of both means times the factor: 10 and 14 with factor 2 take 24 off the
        // sample. The cast comes before the addition so that it can't overflow 32 bits.
        const long double leak = (static_cast<long double>(before[i]) + after[i]) * factor * 0.5L;
        x.SubtractTruncated(static_cast<long long>(i), leak);
      }
      if (!x.Fits()) return {kSampleRangeMessage};
      results.push_back(x.Take());
    }
  }
  StoreResults(clipboard, recording, D, points, results, context);
  return {};
}

ScnClipboardResult ScnRsi(TraceClipboard& clipboard, const Recording& recording, int first, int last,
                          const TraceClipboard::Context& context) {
  // The range must name existing series, as they are read straight away. Series 3 to 8 make two
  // triplets and so two result traces, from series 3 with 5 and 6 with 8; the middle series of a
  // triplet is not read.
  const int n = last - first + 1;
  const int channel = context.settingsChannel;
  if (n % 3 != 0) return {"number of series must be multiple of 3", "Alert"};
  const double dt = recording.GetSeries(first).SampleTime;
  for (int s = first; s <= last; s += 3)
    if (recording.GetSeries(s).SampleTime != dt || recording.GetSeries(s + 2).SampleTime != dt)
      return {"the releant series must have the same sample time", "Alert"};
  if (recording.GetSeries(first).GetSegmentCount() != 5) return {SegmentCountMessage(5), "Alert"};
  for (int s = first; s <= last; s += 3)
    if (FirstEntryOf(recording, s) < 0 || FirstEntryOf(recording, s + 2) < 0 ||
        recording.GetSeries(s + 2).GetSegmentCount() < 5)
      return {"Series " + std::to_string(s + 1) + " or " + std::to_string(s + 3) + " has no sweep of 5 segments",
              "Alert"};
  const int e0 = FirstEntryOf(recording, first);
  // Layout and factor come from the first triplet's first series and serve all triplets; only the
  // third series of each triplet uses its own segment starts, through gc.
  const ScnSegments g = ScnSegmentsOf(recording, first, e0);
  double factor = 0.0;
  if (!Ratio(g.level[1] - g.level[0], g.level[3] - g.level[0], factor)) return {kNoLeakStepMessage, "Alert"};
  const long double F = factor;
  const std::size_t width = SamplesOf(recording, e0, channel).size();
  const long long m = std::min(g.len[1], g.len[3]);
  std::vector<std::vector<std::int32_t>> results;
  for (int a = first; a <= last; a += 3) {
    const int c = a + 2;
    const auto xs = SamplesOf(recording, FirstEntryOf(recording, a), channel);
    const WorkTrace x(xs);
    const WorkTrace y(SamplesOf(recording, FirstEntryOf(recording, c), channel));
    const ScnSegments gc = ScnSegmentsOf(recording, c, FirstEntryOf(recording, c));
    WorkTrace result(width, 0);
    // Starts from the whole sweep, so samples outside the two corrected windows stay as recorded.
    // A sweep shorter than width is filled up with zeros.
    for (std::size_t i = 0; i < width; ++i) result.Set(static_cast<long long>(i), x[static_cast<long long>(i)]);
    for (long long i = 0; i < m; ++i) {
      // Leak samples are read from x, not from result, so the windows written here can't disturb a
      // later read. The third series' pulse goes directly behind the first, and whatever passes
      // width is dropped.
      result.SubtractTruncated(g.start[1] + i, F * x[g.start[3] + i]);
      result.Set(g.start[1] + m + i, y[gc.start[1] + i] - F * y[gc.start[3] + i]);
    }
    if (!result.Fits()) return {kSampleRangeMessage};
    results.push_back(result.Take());
  }
  StoreResults(clipboard, recording, first, width, results, context);
  return {};
}

ScnClipboardResult ScnOnsetSlowInactEqualSampleT(TraceClipboard& clipboard, const Recording& recording, int first,
                                                 int last, const TraceClipboard::Context& context) {
  const int channel = context.settingsChannel;
  const double dt = recording.GetSeries(first).SampleTime;
  for (int s = first; s <= last; ++s)
    if (recording.GetSeries(s).GetSegmentCount() != 11 || FirstEntryOf(recording, s) < 0)
      return {SegmentCountMessage(11), "Alert"};
  for (int s = first; s <= last; ++s)
    if (recording.GetSeries(s).SampleTime != dt) return {"not all sample times equal", "Alert"};
  const ScnSegments g = ScnSegmentsOf(recording, first, FirstEntryOf(recording, first));
  double factor = 0.0;
  if (!Ratio(g.level[1] - g.level[0], g.level[3] - g.level[0], factor)) return {kNoLeakStepMessage, "Alert"};
  const long double F = factor;
  // Room for the samples before segment 2 plus one pulse: a start of 300 and a pulse of 200
  // samples give 500 points. The first series sets the width for all results.
  const long long width = std::max(0LL, g.start[2] + g.len[1]);
  std::vector<std::vector<std::int32_t>> results;
  for (int s = first; s <= last; ++s) {
    const int e = FirstEntryOf(recording, s);
    const WorkTrace x(SamplesOf(recording, e, channel));
    // Each series is cut by its own segment positions, but with the factor of the first series.
    const ScnSegments h = ScnSegmentsOf(recording, s, e);
    const long long m = std::min(h.len[1], h.len[3]);
    // Outside the two corrected windows the result reads 1.
    WorkTrace result(static_cast<std::size_t>(width), 1);
    for (long long i = 0; i < m; ++i) {
      // Both windows keep the places they have in ScnOnsetSlowInactSeries: the first pulse in
      // segment 1, the second at the start of segment 2.
      result.Set(h.start[1] + i, x[h.start[1] + i] - std::trunc(F * x[h.start[3] + i]));
      result.Set(h.start[2] + i, x[h.start[7] + i] - std::trunc(F * x[h.start[9] + i]));
    }
    if (!result.Fits()) return {kSampleRangeMessage};
    results.push_back(result.Take());
  }
  StoreResults(clipboard, recording, first, static_cast<std::size_t>(width), results, context);
  return {};
}

AccumulatedRecovery ScnAccumulatedRecovery(TraceClipboard& clipboard, const Recording& recording, int entry,
                                           const TraceClipboard::Context& context) {
  AccumulatedRecovery out;
  out.caption = "Alert";
  const int s = recording.FindSeriesOfEntry(entry);
  const Series& ser = recording.GetSeries(s);
  const int n = ser.GetSegmentCount();
  if (n < 7) return out.message = "NSeg < 7", out;
  // Test pulses sit in the odd segments from 3 and the leak pulse in segment n - 2, so the layout
  // works only for an odd count.
  if (n % 2 == 0) return out.message = "even number of segments", out;
  if (n > 1000) return out.message = "NSEG>1000", out;
  const double dt = ser.SampleTime;
  const ScnSegments g = ScnSegmentsOf(recording, s, entry);
  double factor = 0.0;
  // The step into the first test pulse sets the factor for all of them.
  if (!Ratio(g.level[3] - g.level[2], g.level[n - 2] - g.level[n - 3], factor))
    return out.message = kNoLeakStepMessage, out;
  const long double F = factor;
  // With 11 segments there are 3 tests, in segments 3, 5 and 7, each preceded by its interval in
  // segments 2, 4 and 6; segment 9 is the leak pulse.
  const int tests = (n - 5) / 2;
  for (int t = 0; t < tests; ++t)
    if (g.len[static_cast<std::size_t>(3 + 2 * t)] != g.len[3]) return out.message = "not all tests same lenght", out;

  long long sum = 0;
  for (int t = 0; t < tests; ++t) {
    const long long interval = g.len[static_cast<std::size_t>(2 + 2 * t)];
    sum += interval;
    std::array<char, 64> line{};
    std::snprintf(line.data(), line.size(), "%.6g\t%.6g", static_cast<double>(interval) * dt,
                  dt * static_cast<double>(sum));
    if (t > 0) out.text += "\r\n";
    out.text += line.data();
    out.runningSums.push_back(dt * static_cast<double>(sum));
  }
  const WorkTrace x(SamplesOf(recording, entry, context.settingsChannel));
  const long long points = std::max(0LL, g.len[3]);
  const long long leakStart = g.start[static_cast<std::size_t>(n - 2)];
  std::vector<std::vector<std::int32_t>> results;
  for (int t = 0; t < tests; ++t) {
    WorkTrace result(static_cast<std::size_t>(points), 0);
    const long long testStart = g.start[static_cast<std::size_t>(3 + 2 * t)];
    for (long long i = 0; i < points; ++i) result.Set(i, x[testStart + i] - std::trunc(F * x[leakStart + i]));
    // Text and runningSums are already filled by now, so callers have to ask Failed() before using
    // them.
    if (!result.Fits()) return out.message = kSampleRangeMessage, out;
    results.push_back(result.Take());
  }
  // The traces take the entry's scale, whatever the series says.
  const double scale = recording.GetEntry(entry).GetScale(context.settingsChannel);
  StartResultSeries(clipboard, recording, s, tests, static_cast<int>(points), scale, context);
  for (int t = 0; t < tests; ++t)
    clipboard.recording.GetEntry(t).SetChannelData(0, std::move(results[static_cast<std::size_t>(t)]));
  return out;
}

int TenPulseShift(int k) {
  // The ten pulse durations (ms) of the protocol, each 1.6 times the last.
  static constexpr double kDurations[10] = {0.25,    0.4,    0.64,    1.024,   1.6384,
                                            2.62144, 4.1943, 6.71089, 10.7374, 17.1799};
  // The index must lie in 0..9. Entry 0 gives (17.1799 - 0.25) * 0.001 / 0.00005 = 338.598, cut to
  // 338 samples; entry 9 gives 0.
  return static_cast<int>(std::trunc((kDurations[9] - kDurations[k]) * 0.001 / 0.00005));
}

std::string TenPulseOverlayEnvelope(Recording& recording, int series, int settingsChannel) {
  int first = 0, count = 0;
  // The count has to be exactly ten, as the entry's place in the series picks its pulse duration.
  if (!SeriesEntries(recording, series, first, count) || count != 10) return "must have 10 pulses";
  for (int k = 0; k < 10; ++k) {
    const int z = TenPulseShift(k);
    // Holds only for the longest pulse, the last entry, which stays as it is.
    if (z < 1) continue;
    Entry& entry = recording.GetEntry(first + k);
    const auto samples = entry.ChannelSamples(settingsChannel);
    std::vector<std::int32_t> shifted(samples.size(), 0);
    // Starting at z keeps i - z from going below zero. For entry 0, sample 338 takes the old
    // sample 0; the first 338 read zero and the last 338 are lost, as the length stays the same. A
    // trace of z samples or fewer becomes all zeros. Running the command twice shifts twice.
    for (std::size_t i = static_cast<std::size_t>(z); i < shifted.size(); ++i) shifted[i] = samples[i - z];
    // SetData keeps the leak trace as it was.
    entry.SetData(settingsChannel, std::move(shifted));
  }
  return {};
}
