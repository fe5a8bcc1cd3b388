// The trace pane drawing a loaded recording: the load path of File Open (as
// the `load` harness runs it), then full paints of the trace pane on the
// scripted canvas, with the entry and then its series selected, under view
// settings that the first eight bytes pick; the rest is the file.
//   byte 0  % 6: extension (.abf .dat .pul .axgd .ibw or none); / 6 % 2: the
//           built-in ABF reader instead of our ABF library
//   byte 1  the entry shown (modulo the entry count)
//   byte 2  OffsetXLeft = byte / 200 (beyond 1 the zoom window is empty)
//   byte 3  OffsetXRight = byte / 200
//   byte 4  OffsetY = (signed) byte / 16
//   byte 5  DisplayGain = 2 ^ ((signed) byte / 8), 0 for -128
//   byte 6  bits: leak subtracted, leak shown, cursors, zero line, lines
//           (else points), dimmed overlay, overview strip, filtered
//   byte 7  the channel shown (low 4 bits); the cursors move by
//           (high 4 bits - 8) / 16 of the window, the levels with the byte
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "platform/scripted/RecordingCanvas.h"
#include "platform/scripted/ScriptedBackend.h"
#include "platform/scripted/ScriptedWindows.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/traces/Traces.h"
#include "shell/document/VudDoc.h"

namespace {

constexpr std::size_t kSettingsBytes = 8;
constexpr int kWidth = 640;
constexpr int kHeight = 400;

void ApplyViewSettings(const std::uint8_t* b, VudSettings& live) {
  live.UseAbfLibrary = (b[0] / 6) % 2 ? 0 : 1;
  live.OffsetXLeft = b[2] / 200.0;
  live.OffsetXRight = b[3] / 200.0;
  live.OffsetY = static_cast<std::int8_t>(b[4]) / 16.0;
  const auto gain = static_cast<std::int8_t>(b[5]);
  live.DisplayGain = gain == -128 ? 0.0 : std::exp2(gain / 8.0);
  const unsigned flags = b[6];
  live.LeakSubtract = flags & 1;
  live.ShowLeak = (flags >> 1) & 1;
  live.ShowCursors = (flags >> 2) & 1;
  live.ShowZeroLine = (flags >> 3) & 1;
  live.DrawLines = (flags >> 4) & 1;
  live.DimmedOverlay = (flags >> 5) & 1;
  live.ShowOverviewWindow = (flags >> 6) & 1;
  live.FilterCutoff = (flags >> 7) & 1 ? 0.05 : 0.0;
  live.CurrentChannel = b[7] & 15;
  const double shift = ((b[7] >> 4) - 8) / 16.0;
  for (double& cursor : live.Cursor) cursor += shift;
  live.Level = {static_cast<int>(b[7]) * 1000 - 100000, -static_cast<int>(b[7]) * 3000};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kSettingsBytes) return -1;
  static const char* const kNames[] = {"input.abf", "input.dat", "input.pul", "input.axgd", "input.ibw", "input"};
  platform::ScriptedBackend& ui = fuzz::BeginInput();
  const std::string path = fuzz::WriteInput(kNames[data[0] % 6], data + kSettingsBytes, size - kSettingsBytes);
  CMainFrame& frame = fuzz::MainFrame();
  ApplyViewSettings(data, frame.live);
  CVudDoc doc;
  if (!doc.OnOpenDocument(path) || doc.recording.GetEntryCount() == 0) return 0;

  Splitt splitt(doc, frame);
  Traces& traces = *splitt.GetLowerView();
  ui.Screen().Attach(traces, {kWidth, kHeight});
  const int entry = data[1] % doc.recording.GetEntryCount();
  platform::RecordingCanvas screen(kWidth, kHeight);
  doc.entrySelected = 1;
  doc.seriesSelected = 0;
  doc.selectedIndex = entry;
  traces.SetRecompute();
  traces.OnPaint(screen);

  const int series = doc.recording.FindSeriesOfEntry(entry);
  if (series < 0) return 0;
  doc.entrySelected = 0;
  doc.seriesSelected = 1;
  doc.selectedIndex = series;
  doc.currentSeries = series;
  traces.SetRecompute();
  traces.OnPaint(screen);
  return 0;
}
