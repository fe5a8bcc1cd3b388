#include "shell/traces/DisplayCommands.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/recording/Recording.h"
#include "core/settings/SettingsHistory.h"
#include "core/settings/VudSettings.h"

namespace {

int Toggled(int flag) { return flag == 0 ? 1 : 0; }

void MoveCursors(VudSettings& s, int from, double delta) {
  for (int i = from; i < static_cast<int>(s.Cursor.size()); ++i) s.Cursor[static_cast<std::size_t>(i)] += delta;
  s.ClampCursors();
}

}  // namespace

std::optional<DisplayFollowUp> ApplyDisplayCommand(VudSettings& s, int commandId, double f) {
  using namespace display_command;
  using F = DisplayFollowUp;
  // Space, the arrow steps of the active cursor and the level keys.
  if (ApplyCursorKeyCommand(s, commandId)) return F::UndoAndRedraw;
  switch (commandId) {
    // The left arrows move towards later times, as Shift+L moves the zoom window.
    case kAllCursorsOn: MoveCursors(s, 0, f); return F::UndoAndRedraw;
    case kAllCursorsBack: MoveCursors(s, 0, -f); return F::UndoAndRedraw;
    case kLateCursorsOn: MoveCursors(s, 2, f); return F::UndoAndRedraw;
    case kLateCursorsBack: MoveCursors(s, 2, -f); return F::UndoAndRedraw;
    // Factors of two, so that up and down restore gain and offset exactly.
    case kGainUp:
      s.DisplayGain *= 2.0;
      s.OffsetY *= 2.0;
      return F::UndoAndRedraw;
    case kGainDown:
      s.DisplayGain *= 0.5;
      s.OffsetY *= 0.5;
      return F::UndoAndRedraw;
    case kShiftUp: s.OffsetY += 0.2; return F::UndoAndRedraw;
    case kShiftDown: s.OffsetY -= 0.2; return F::UndoAndRedraw;
    case kOffsetToZero:
      if (s.OffsetY == 0.0) return F::Nothing;
      s.OffsetY = 0.0;
      return F::UndoAndRedraw;
    case kToggleCursors: s.ShowCursors = Toggled(s.ShowCursors); return F::RedrawOnly;
    case kToggleZeroLine: s.ShowZeroLine = Toggled(s.ShowZeroLine); return F::RedrawOnly;
    case kToggleOnlyGreen: s.OnlyGreenCursors = Toggled(s.OnlyGreenCursors); return F::RedrawOnly;
    case kShowAll:
      s.OffsetXLeft = 0.0;
      s.OffsetXRight = 0.0;
      return F::UndoAndUpdateViews;
    default: return std::nullopt;
  }
}

bool SegmentSampleBounds(const Recording& recording, int entry, int series, int k, int* start, int* end) {
  if (series < 0 || series >= recording.GetSeriesCount() || recording.FindSeriesOfEntry(entry) != series) return false;
  const std::vector<SegmentSpan> spans = recording.GetSegmentSpans(entry);
  if (k < 0 || k >= static_cast<int>(spans.size())) return false;
  const SegmentSpan& span = spans[static_cast<std::size_t>(k)];
  if (span.End() > 2'000'000'000LL) return false;
  *start = static_cast<int>(span.first);
  *end = static_cast<int>(span.End());
  return true;
}

bool AutoScaleValues(int min, int max, int top, int bottom, double* gain, double* offset) {
  if (max <= min) return false;
  const double range = static_cast<double>(max) - min;
  *gain = 65000.0 / range;
  if (bottom == top) {
    // The pane has no height yet: the offset that centres the range, as for
    // any pane whose client area starts at 0.
    *offset = -(static_cast<double>(max) + min) / range;
    return true;
  }
  *offset = 1.0 - 2.0 * (top - max * *gain * (top - bottom) / 65000.0) / (bottom - top);
  return true;
}

SampleBulk BulkOfSamples(std::span<const std::int32_t> samples) {
  if (samples.empty()) return {};
  std::vector<std::int32_t> sorted(samples.begin(), samples.end());
  const double last = static_cast<double>(sorted.size() - 1);
  const auto low = sorted.begin() + static_cast<std::ptrdiff_t>(std::lround(0.01 * last));
  const auto high = sorted.begin() + static_cast<std::ptrdiff_t>(std::lround(0.99 * last));
  std::nth_element(sorted.begin(), high, sorted.end());
  // Everything before `high` is now no larger than it: the low percentile
  // lies there.
  std::nth_element(sorted.begin(), low, high);
  return {*low, *high};
}

bool ScaleShowsSamples(std::span<const std::int32_t> samples, double gain, double offset) {
  if (samples.empty()) return true;
  const SampleBulk bulk = BulkOfSamples(samples);
  // The trace pane draws sample v at the fraction 1/2 - gain v / 65000 -
  // offset / 2 of its height from the top, so v is inside when
  // |2 gain v / 65000 + offset| <= 1, whatever the pane's height.
  auto inside = [&](std::int32_t v) { return std::fabs(2.0 * gain * v / 65000.0 + offset) <= 1.0; };
  const double filled = std::fabs(gain) * (static_cast<double>(bulk.high) - bulk.low) / 65000.0;
  return inside(bulk.low) && inside(bulk.high) && filled >= 0.1;
}
