// The records of the HEKA Pulse tree files (.pul and .pgf) as the Pulse
// readers keep them: the fields the document readers use, in host byte
// order, and the record's bytes as read (the texts and the fields nobody
// interprets stay there).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct PulseRootRecord {
  static constexpr std::size_t kRootTextSize = 240;

  std::string versionText;  // e.g. "v8.65", up to its NUL
  std::array<char, kRootTextSize> rootText{};
  double rootValue = 0.0;   // the double at .pul byte 454
  std::int32_t groupCount = 0;
  std::vector<unsigned char> bytes;
};

struct PulseStimulation {
  std::string name;
  double sampleInterval = 0.0;  // s
  double stimInterval = 0.0;    // s
  std::int32_t leakCount = 0;   // nonzero: every sweep of this stimulation carries a leak trace
  double leakHold = 0.0;        // V, holding voltage of the leak pulses
  std::int32_t segmentCount = 0;
  int firstSegment = 0;         // index into the segment table
  std::vector<unsigned char> bytes;
};

struct PulseSegment {
  std::uint8_t segmentClass = 0;
  std::uint8_t atHolding = 0;  // nonzero: the segment sits at the series' holding voltage
  double voltage = 0.0;        // V
  double duration = 0.0;       // s
  double voltageFactor = 1.0;
  double voltageIncrement = 0.0;
  double durationFactor = 1.0;
  double durationIncrement = 0.0;
};

struct PulseSeriesRecord {
  double filter = 0.0;
  double holdingVoltage = 0.0;  // V
  double timer = 0.0;
  std::int16_t recordingMode = 0;  // 0 and 1 store the holding voltage with the opposite sign
  std::string comment;
  std::int32_t sweepCount = 0;
  int firstSweep = 0;  // index into the sweep table
  std::vector<unsigned char> bytes;
};

struct PulseSweepRecord {
  double time = 0.0;              // s
  std::int32_t stimulation = 0;   // counted from 1
  std::int32_t numAveraged = 0;
  std::uint8_t secondTrace = 0;   // nonzero: a second trace follows the first (and the leak)
  std::string label;              // v8.07 files only
  std::int32_t points = 0;
  std::uint64_t dataPosition = 0; // byte position of the samples in the .dat file
  double scale = 1.0;             // physical units per sample unit
  std::vector<unsigned char> bytes;
};
