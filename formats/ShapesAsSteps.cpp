#include "formats/ShapesAsSteps.h"

#include <cstddef>

#include "core/recording/Recording.h"
#include "core/util/NumberText.h"
#include "formats/Dispatch.h"

namespace {

// Enough to recognise the segments in the stimulus table; the count says the rest.
constexpr std::size_t kNamed = 4;

std::string Millivolts(double volts) { return ShortNumberText(volts * 1000.0, 6) + " mV"; }

// "series 1 segment 3 (epoch C), a ramp from -70 mV to -80 mV, as a step at -80 mV"
std::string Described(const ShapeAsStep& note, const Recording& recording) {
  std::string text = "series " + std::to_string(note.series + 1) + " segment " + std::to_string(note.segment);
  if (!note.name.empty()) text += " (" + note.name + ")";
  text += ", " + note.shape;
  if (note.series < 0 || note.series >= recording.GetSeriesCount()) return text;
  const Series& series = recording.GetSeries(note.series);
  if (note.segment < 0 || note.segment >= series.GetSegmentCount()) return text;
  const double level = series.segments[static_cast<std::size_t>(note.segment)].V;
  if (note.rampFromPrevious) {
    const double from = note.segment > 0 ? series.segments[static_cast<std::size_t>(note.segment) - 1].V : series.VHold;
    text += " from " + Millivolts(from) + " to " + Millivolts(level);
  }
  return text + ", as a step at " + Millivolts(level);
}

}  // namespace

std::string ShapesAsStepsText(const std::vector<ShapeAsStep>& shapes, const Recording& recording,
                              const std::string& path) {
  if (shapes.empty()) return "";
  std::string list;
  for (std::size_t i = 0; i < shapes.size() && i < kNamed; ++i)
    list += (i > 0 ? "; " : "") + Described(shapes[i], recording);
  if (shapes.size() > kNamed) {
    const std::size_t more = shapes.size() - kNamed;
    list += "; and " + std::to_string(more) + (more == 1 ? " more segment" : " more segments");
  }
  return QuotedFileName(path) +
         " holds stimulus segments that are not steps, and Vud reads each as a step at its first level: " + list +
         ". Leak subtraction by segments, IV curves and reversal potentials from segment voltages, and capacity "
         "corrections that take their steps from the protocol use these steps, not the applied waveform.";
}
