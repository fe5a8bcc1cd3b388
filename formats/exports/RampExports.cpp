/*
 * Both exports build their rows from stored samples without leak. WriteEnvelopeRamps takes one
 * view of every entry up front and sends each row straight to the target, flushing on either way
 * out. RampSegmentText first gathers a RampColumn per entry, because the row count is the longest
 * ramp among them, and then has Cell format each position. Views and columns hold pointers to the
 * recording's samples, so the recording must stay unchanged meanwhile.
 */
#include "formats/exports/RampExports.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/recording/Recording.h"
#include "core/util/NumberText.h"

ExportEnd WriteEnvelopeRamps(const TraceSelection& selection, const EnvelopeRampPlan& plan, TextTarget& out,
                             StopPoll& stop) {
  const double scale = selection.Scale() * plan.unitFactor;
  // Computed in double, so hi - lo cannot overflow an int. With lo = 10, hi = 13 and a ramp from 0
  // to 100 mV the width is 4 and the rows read 0, 25, 50 and 75.
  const double width = static_cast<double>(plan.hi) - plan.lo + 1.0;
  std::vector<TraceView> traces;
  for (int e = selection.first; e <= selection.last; ++e) traces.push_back(selection.View(e, false));
  for (int j = plan.lo; j <= plan.hi; ++j) {
    // Polled between rows, so a stopped export still ends on a whole row.
    if (stop.Pressed()) {
      out.Flush();
      return ExportEnd::Stopped;
    }
    const double row = static_cast<double>(j) - plan.lo;
    out.ShortDouble(plan.v1 + row * (plan.v2 - plan.v1) / width);
    for (std::size_t q = 0; q < traces.size(); ++q) {
      // 64 bits: a large increment times many entries must not wrap into the trace.
      const long long index = j + static_cast<long long>(q) * plan.increment;
      // With increment 100, row j = 50 reads sample 250 of the third entry. An entry without
      // samples has count 0 and is passed over before its null pointer is read.
      if (index < 0 || index >= traces[q].count) continue;
      out.ShortDouble(traces[q].samples[index] * scale);
    }
    out.EndRow();
  }
  out.Flush();
  return ExportEnd::Complete;
}

namespace {

double UnitFactor(int unit) {
  if (unit == kRampMicroAmpere) return 1e6;
  if (unit == kRampPicoAmpere) return 1e12;
  return 1.0;
}

// The defaults stand for an entry that lacks the segment: length 0 makes Cell return its filler
// for every row.
struct RampColumn {
  int start = 0;
  int length = 0;  // samples of the segment that the ramp covers
  double v0 = 0.0;
  double v1 = 0.0;
  const std::int32_t* samples = nullptr;
  int count = 0;
  double scale = 1.0;
};

RampColumn ColumnOf(const Recording& recording, int series, int e, int k, int channel, int unit) {
  RampColumn c;
  const Series& ser = recording.GetSeries(series);
  const std::vector<SegmentSpan> spans = recording.GetSegmentSpans(e);
  if (k < static_cast<int>(spans.size())) {
    const SegmentSpan& span = spans[static_cast<std::size_t>(k)];
    // Only a ramp that begins where an int reaches can be read.
    if (span.End() <= INT32_MAX) {
      c.start = static_cast<int>(span.first);
      c.length = static_cast<int>(span.length);
    }
  }
  // Before segment 0 the cell sits at the holding voltage.
  c.v0 = k > 0 ? recording.GetXValue(e, ser.firstEntry, series, XValueChoice{k - 1, true}) : ser.VHold * 1000.0;
  c.v1 = recording.GetXValue(e, ser.firstEntry, series, XValueChoice{k, true});
  const Entry& entry = recording.GetEntry(e);
  c.samples = entry.GetData(channel);
  // A missing trace keeps count 0, which stops Cell from reading the null pointer.
  c.count = c.samples ? entry.GetNumPoints(channel) : 0;
  c.scale = entry.GetScale(channel) * UnitFactor(unit);
  return c;
}

std::string Cell(const RampColumn& c, int i) {
  // A segment that runs past its entry's samples is filled like a shorter one.
  if (i >= c.length || static_cast<long long>(c.start) + i >= c.count) return "0\t 0";
  // Dividing by length - 1 puts v1 on the last sample: 5 samples from -100 to 100 mV give -100,
  // -50, 0, 50, 100. A single sample divides by 1 instead of 0 and sits at v0.
  const double d = c.length > 1 ? c.length - 1 : c.length;
  const double x = c.v0 + (i / d) * (c.v1 - c.v0);
  const double y = c.scale * c.samples[c.start + i];
  return SignificantText(x, 7) + "\t" + SignificantText(y, 7);
}

}  // namespace

std::string RampSegmentText(const Recording& recording, int series, int first, int last, int k, int channel,
                            int unit) {
  std::string text;
  if (series < 0 || series >= recording.GetSeriesCount() || k < 0 ||
      k >= recording.GetSeries(series).GetSegmentCount())
    return text;
  first = std::max(first, 0);
  last = std::min(last, recording.GetEntryCount() - 1);
  std::vector<RampColumn> columns;
  int rows = 0;
  for (int e = first; e <= last; ++e) {
    columns.push_back(ColumnOf(recording, series, e, k, channel, unit));
    // Rows follow the segment lengths, not the stored points, so a segment running past all data
    // still yields filler lines.
    rows = std::max(rows, columns.back().length);
  }
  for (int i = 0; i < rows; ++i)
    for (std::size_t c = 0; c < columns.size(); ++c) {
      text += Cell(columns[c], i);
      text += c + 1 < columns.size() ? "\t" : "\r\n";
    }
  return text;
}
