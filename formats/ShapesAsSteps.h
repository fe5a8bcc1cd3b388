// Stimulus segments that a file gives a shape the stimulus model cannot
// hold: the model has steps only, so a ramp, a sine wave or a pulse train
// becomes a step at one level. A reader notes each such segment; on
// opening the file the load path says once which segments lost their shape
// and which analyses by segments that touches.
#pragma once

#include <string>
#include <vector>

class Recording;

struct ShapeAsStep {
  int series = 0;   // counted from 0
  int segment = 0;  // counted from 0, as the stimulus table and the relevant segment count them
  std::string name;   // the file's own name for it ("epoch C"), or empty
  std::string shape;  // "a ramp", "a sine wave", "a pulse train"
  // The ramp runs from the level of the segment before it (the holding
  // level for the first segment) to its own, as the acquisition programs
  // and the ramp export see ramps.
  bool rampFromPrevious = false;
  // The unit of the levels the file gives the command (its segment values
  // in V x 1000 are numbers of it): "pA" for a current-clamp command. Empty: mV.
  std::string unit{};
};

// The notice for the noted segments of `recording`, read from the file at
// `path`, with each segment's shape and the level of its step; empty when
// nothing was noted.
std::string ShapesAsStepsText(const std::vector<ShapeAsStep>& shapes, const Recording& recording,
                              const std::string& path);
