// The display and cursor commands of a recording window: the cursor keys,
// gain and offset of the traces, the zoom reset, the visibility switches,
// and the arithmetic behind placing cursors on stimulus segments and the
// automatic scaling. The child frame (Splitt) runs them on the live
// settings and then pushes an undo step, redraws or updates the views as
// each command asks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

class Recording;
class VudSettings;

namespace display_command {
inline constexpr int kNextPane = 32857;         // Tab
inline constexpr int kAllCursorsOn = 32816;     // Alt+Left
inline constexpr int kAllCursorsBack = 32817;   // Alt+Right
inline constexpr int kLateCursorsOn = 32882;    // Ctrl+Alt+Left: cursors 2, 3 and 4
inline constexpr int kLateCursorsBack = 32883;  // Ctrl+Alt+Right
inline constexpr int kGainUp = 32796;           // keypad +
inline constexpr int kGainDown = 32797;         // keypad -
inline constexpr int kShiftUp = 32940;          // Ctrl+PgUp
inline constexpr int kShiftDown = 32941;        // Ctrl+PgDn
inline constexpr int kOffsetToZero = 32942;     // Ctrl+0
inline constexpr int kToggleCursors = 32807;    // "&Settings/&Hide /Show Cursors\tCtrl+H"
inline constexpr int kToggleZeroLine = 32812;   // "&Settings/Hide/Show &Zeroline"
inline constexpr int kToggleOnlyGreen = 33003;  // "&View/Toggle OnlyGreenCursors"
inline constexpr int kShowAll = 32934;          // "&View/show &100%\tF1"
inline constexpr int kAutoScale = 33235;        // "&Settings/Auro scale\ta"
inline constexpr int kGreenOnSegment = 32923;   // "&View/Put Green C&ursors on segment:\tCtrl -"
inline constexpr int kRedOnSegment = 32924;     // "&View/Put &Red Cursors on segment:\tCtrl <"
inline constexpr int kBlueOnStart = 32925;      // "&View/Put &Blue Cursor on start of seg\tAlt B"
inline constexpr int kBlueOnEnd = 32926;        // "&View/Put Blue &Cursor on end of seg\tAlt C"
inline constexpr int kCursorAtIndex = 32927;    // "&View/Put 1 Cursor at specific inde&x"
inline constexpr int kLowerTraces = 32884;      // "&View/Lower Window/&Traces"
inline constexpr int kLowerNoise = 32885;       // "&View/Lower Window/&Noise"
inline constexpr int kLowerSpectrum = 32888;    // "&View/Lower Window/&Spectrum"
}  // namespace display_command

// What a display command does after it changed the live settings.
enum class DisplayFollowUp {
  Nothing,            // nothing changed (Ctrl+0 at offset 0)
  UndoAndRedraw,      // push a settings undo step, redraw the panes
  RedrawOnly,         // redraw the panes, no undo step
  UndoAndUpdateViews  // push a settings undo step, update the document's views
};

// Runs one of the commands that only change settings (cursor keys, segment
// steps of the cursors, gain, offset, visibility switches, the zoom reset).
// `segmentFraction` is the segment increment as a fraction of the visible
// window, used by the Alt and Ctrl+Alt keys. Nothing for other ids.
std::optional<DisplayFollowUp> ApplyDisplayCommand(VudSettings& settings, int commandId, double segmentFraction);

// The first sample of segment k of an entry and the sample just after it,
// where Recording::GetSegmentSpans puts the segment. False when the entry
// is not in the series or the series has no segment k.
bool SegmentSampleBounds(const Recording& recording, int entry, int series, int k, int* start, int* end);

// The display gain and offset that make the sample range min .. max fill a
// pane from `top` to `bottom` (client pixels). False, with nothing set,
// when the range is empty (max <= min).
bool AutoScaleValues(int min, int max, int top, int bottom, double* gain, double* offset);

// The bulk of a trace: its 1st and 99th percentiles (the nearest sample
// ranks), so that a transient or a few stray samples do not count.
struct SampleBulk {
  std::int32_t low = 0;
  std::int32_t high = 0;
};
SampleBulk BulkOfSamples(std::span<const std::int32_t> samples);

// Whether a gain and offset show samples well enough to be kept when a
// recording opens: the bulk of them lies inside the pane's height and spans
// at least a tenth of it. Stored scales of other programs can put a trace
// off the pane, clip it from top to bottom, or squash it into a line, while
// a capacitive transient still crosses the pane.
bool ScaleShowsSamples(std::span<const std::int32_t> samples, double gain, double offset);
