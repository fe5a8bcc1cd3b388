// The notice that opening a recording shows when its protocol holds
// segments that are not steps: the file's name and the segments named as
// the notice names them ("series 1 segment 3 (epoch C), a ramp from -70 mV
// to -80 mV, as a step at -80 mV, the level it reaches; ...").
#pragma once

#include <string>

inline std::string ShapesNotice(const std::string& fileName, const std::string& segments) {
  return "\"" + fileName + "\" holds stimulus segments that are not steps, and Vud reads each as a step at one "
         "level: " + segments + ". Leak subtraction by segments, IV curves and reversal potentials from "
         "segment voltages, and capacity corrections that take their steps from the protocol use these steps, not "
         "the applied waveform.";
}
