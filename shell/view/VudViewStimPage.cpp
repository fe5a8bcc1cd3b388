// The stimulus table page: the acquisition parameters of the current series
// and its pulse protocol, one column per segment, in a fixed-pitch font.
#include <charconv>
#include <cmath>
#include <string>

#include "core/util/NumberText.h"
#include "shell/frame/MainFrame.h"
#include "core/settings/VudSettings.h"
#include "shell/view/VudView.h"

using platform::Canvas;

namespace {

constexpr int kCellWidth = 9;

// Two decimals, whatever the user's locale says about the decimal point.
template <typename T>
std::string Fixed2(T value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  if (result.ec != std::errc()) return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
  return std::string(buffer, result.ptr);
}

// Tiny values are written as 0, so that rounding noise shows neither as
// "-0.00" nor in exponent form.
double Zeroed(double value) { return std::fabs(value) < 0.00001 ? 0.0 : value; }

std::string Cell(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  std::string cell = first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(' ') - first + 1);
  if (cell.size() < kCellWidth) cell.append(kCellWidth - cell.size(), ' ');
  return cell;
}

std::string SampleTimeText(double sampleTime) {
  const auto ms = static_cast<float>(sampleTime * 1000.0);
  if (ms >= 1.0f) return Fixed2(ms) + " ms";
  return Fixed2(1000.0f * ms) + " µs";
}

std::string IntervalText(double interval) {
  const auto s = static_cast<float>(interval);
  if (s >= 1.0f) return Fixed2(s) + " s";
  return Fixed2(1000.0f * s) + " ms";
}

}  // namespace

void CVudView::DrawStimWavePage(Canvas& dc) {
  const int s = SelectedSeries();
  if (s < 0) return;
  const Recording& rec = GetDocument().recording;
  const Series& ser = rec.GetSeries(s);
  const VudSettings& live = Live();

  dc.SelectFont(tableFont);
  const int h = dc.GetTextHeight();
  const int w = dc.GetAverageCharWidth();
  const int right = ClientArea(dc).right;

  dc.TextOut(5, 5,
             "Series " + std::to_string(s + 1) + "  Data points (max) " +
                 std::to_string(rec.GetMaxNumPoints(s, live.GetChannel())));
  dc.TextOut(5, h + 5,
             std::to_string(ser.entryCount) + (ser.entryCount < 2 ? " pulse; naverage " : " pulses; nverage = ") +
                 std::to_string(ser.NumAveraged) + "; SampleTime = " + SampleTimeText(ser.SampleTime));
  dc.TextOut(5, 2 * h + 5,
             "VHold = " + Fixed2(static_cast<float>(1000.0 * ser.VHold)) + " mV" + "; StimInterval= " +
                 IntervalText(ser.StimInterval));

  // The header row decides how many segment columns fit the pane.
  const int segments = ser.GetSegmentCount();
  int visible = segments;
  std::string header(kCellWidth, ' ');
  int width = 0;
  for (int k = 0; k < segments && visible == segments; ++k) {
    for (char c : Cell(std::to_string(k))) {
      if (width + w >= right - 5) {
        visible = k;
        break;
      }
      header += c;
      width += w;
    }
  }
  int y = 4 * h + 5;
  dc.TextOut(5, y, header);

  auto row = [&](const std::string& label, auto valueText) {
    y += h;
    std::string line = Cell(label);
    for (int k = 0; k < visible; ++k) line += Cell(valueText(ser.segments[static_cast<std::size_t>(k)]));
    dc.TextOut(5, y, line);
  };
  row("V", [](const StimSegment& seg) { return Fixed2(Zeroed(1000.0 * seg.V)); });
  row("Step V", [](const StimSegment& seg) { return Fixed2(Zeroed(1000.0 * seg.DV)); });
  row("Fact V", [](const StimSegment& seg) { return SignificantText(Zeroed(seg.FV), 9); });
  y += h;
  row("T", [](const StimSegment& seg) { return Fixed2(Zeroed(1000.0 * seg.T)); });
  row("Step T", [](const StimSegment& seg) { return Fixed2(Zeroed(1000.0 * seg.DT)); });
  row("Fact T", [](const StimSegment& seg) { return SignificantText(Zeroed(seg.FT), 9); });
  y += h;

  // The type row runs over every segment; the window clips what does not fit.
  y += h;
  std::string types = Cell("");
  for (const StimSegment& seg : ser.segments) types += Cell(seg.type == 0 ? "step" : seg.type == 1 ? "ramp" : " ");
  dc.TextOut(5, y, types);
}
