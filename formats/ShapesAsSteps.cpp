#include "formats/ShapesAsSteps.h"

#include <cmath>
#include <cstddef>

#include "core/recording/Recording.h"
#include "core/util/NumberText.h"
#include "formats/Dispatch.h"

namespace {

// Enough to recognise the segments in the stimulus table; the count says the rest.
constexpr std::size_t kNamed = 4;

// A level as the file gives it: the segment holds it as volts, x 1000.
std::string Level(double volts, const std::string& unit) {
  return ShortNumberText(volts * 1000.0, 6) + " " + (unit.empty() ? std::string("mV") : unit);
}

// "rising by 10 pA", "falling by 5 mV"
std::string Change(double volts, const std::string& unit) {
  return std::string(volts > 0 ? "rising by " : "falling by ") + Level(std::fabs(volts), unit);
}

// "series 1 segment 3 (epoch C), a ramp from -70 mV to -80 mV, as a step at
// -80 mV, the level it reaches"; of a ramp whose levels change from sweep to
// sweep, "a ramp flat at 0 pA in the first sweep, its end rising by 10 pA
// each sweep, as a step at 0 pA in the first sweep, the level it reaches".
std::string Described(const ShapeAsStep& note, const Recording& recording) {
  std::string text = "series " + std::to_string(note.series + 1) + " segment " + std::to_string(note.segment);
  if (!note.name.empty()) text += " (" + note.name + ")";
  text += ", " + note.shape;
  if (note.series < 0 || note.series >= recording.GetSeriesCount()) return text;
  const Series& series = recording.GetSeries(note.series);
  if (note.segment < 0 || note.segment >= series.GetSegmentCount()) return text;
  const StimSegment& segment = series.segments[static_cast<std::size_t>(note.segment)];
  const double level = segment.V;
  const double increment = segment.DV;
  if (!note.rampFromPrevious) return text + ", as a step at " + Level(level, note.unit);
  // The ramp runs from the level of the segment before it to its own; from
  // sweep to sweep each end moves by its segment's increment.
  const std::size_t k = static_cast<std::size_t>(note.segment);
  const double from = k > 0 ? series.segments[k - 1].V : series.VHold;
  const double fromIncrement = k > 0 ? series.segments[k - 1].DV : 0.0;
  const bool changes = increment != 0 || fromIncrement != 0;
  const std::string first = changes ? " in the first sweep" : "";
  text += from == level ? " flat at " + Level(level, note.unit)
                        : " from " + Level(from, note.unit) + " to " + Level(level, note.unit);
  text += first;
  if (changes) {
    if (increment != 0) text += ", its end " + Change(increment, note.unit);
    if (fromIncrement != 0)
      text += std::string(increment != 0 ? " and" : ",") + " its start " + Change(fromIncrement, note.unit);
    text += " each sweep";
  }
  return text + ", as a step at " + Level(level, note.unit) + first + ", the level it reaches";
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
         " holds stimulus segments that are not steps, and Vud reads each as a step at one level: " + list +
         ". Leak subtraction by segments, IV curves and reversal potentials from segment voltages, and capacity "
         "corrections that take their steps from the protocol use these steps, not the applied waveform.";
}
