// One acquisition of an Atari acquisition file as the reader keeps it, and
// the series that consecutive acquisitions form.
#pragma once

#include <array>
#include <cstdint>

struct AtariAcqRecord {
  static constexpr int kMaxSegments = 6;

  // Acquisition record.
  float time = 0;
  float timer = 0;
  float holdingVoltage = 0;
  float scale = 0;           // physical units per sample unit
  float sampleInterval = 0;
  std::int32_t storedSamples = 0;
  float filter = 0;
  std::array<float, 4> acqExtra{};
  // Stimulus record.
  float stimInterval = 0;
  float stimValue4 = 0;
  std::int16_t numAveraged = 0;
  std::int16_t stimValue10 = 0;
  float stimValue12 = 0;
  std::int16_t stimValue16 = 0;
  std::int16_t stimValue18 = 0;
  std::int16_t leakFlag = 0;  // nonzero: the acquisition has P/4 leak samples
  float leakHold = 0;
  std::int16_t segmentCount = 0;
  std::array<float, kMaxSegments> voltage{};
  std::array<float, kMaxSegments> duration{};
  // Where the samples are.
  std::int64_t numSamples = 0;
  std::int64_t samplePosition = 0;
  std::int64_t leakPosition = -1;  // -1: no leak samples stored
};

struct AtariSeriesGroup {
  int first = 0;
  int count = 0;
  int stepType = 0;  // 0 none, 1 voltage step, 2 duration step
  float step = 0;
  int segment = 0;   // the stepped segment
};
