// The unit a channel's values are shown in, from the channel's unit text
// (RecordingHeader::GetUnitText): pA for amperes, mV for volts, any other
// unit as it is.
#pragma once

#include <string>

struct ShownUnit {
  std::string name;
  double perUnit = 1.0;  // shown values per value in the channel's unit
};

ShownUnit ShownUnitOf(const std::string& unit);
