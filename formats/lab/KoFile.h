// The lab's own acquisition format ("KoPulse" files), little-endian
// throughout, records one after the other without padding; a text is an
// int32 length and that many characters.
//
// File: "KoPulse" (7 bytes), version, file value, series count, the series,
// the file time, two texts and 100 int32. The version selects optional
// blocks: sweeps carry gap-free lists below version 2, series from version 2
// on, and stimulus segments carry value tables from version 3 on.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/recording/GapFreeParams.h"
#include "core/util/BinaryFile.h"
#include "core/util/ReadBudget.h"
#include "formats/lab/KoStimulation.h"
#include "formats/lab/KoTime.h"
#include "formats/lab/ListObject.h"

namespace lab {

// A sweep's channels are limited to this many.
constexpr int kMaxChannels = 16;

// Gap-free flag and list (below version 2), time, 3 int32, leak-present
// flag, label, points, bytes per point, 7 doubles, 2 int32, a double,
// 18 int32, then per channel its samples and, with leak present, its leak
// samples (points x bytes per point bytes each).
class Sweep {
 public:
  Sweep();

  int channelCount = 1;  // set from the series before the sweep is read
  std::int32_t gapFreeFlag = 0;
  ListObject<GapFreeParams> gapFree;
  SystemTime time;
  std::array<std::int32_t, 3> values{0, 0, 1};
  std::int32_t leakPresent = 0;
  std::string label;
  std::int32_t points = 0;
  std::int32_t bytesPerPoint = 2;
  std::array<double, 7> doubles{};  // the first is the membrane capacitance
  std::array<std::int32_t, 2> ints{};
  double value = 0.0;
  std::array<std::int32_t, 18> ints2{};
  std::vector<std::vector<std::int16_t>> data;  // per channel
  std::vector<std::vector<std::int16_t>> leak;  // per channel, with leak present

  double MembraneCapacitance() const { return doubles[0]; }
  // `budget`: the memory the rest of the file may still cost (ReadBudget).
  bool ReadFromFile(BinaryFile& file, int version, ReadBudget& budget);
};

// Gap-free flag and list (from version 2 on), channel count, sweep count,
// the sweeps, the stimulation (after a nonzero present flag), time,
// 10 doubles, 14 + 2 byte pairs, 16 channel scales, number averaged,
// polarity code, label, amplifier value, 19 int32.
class KoSeries {
 public:
  KoSeries();

  std::int32_t gapFreeFlag = 0;  // 1: the entries take their sweeps' labels
  ListObject<GapFreeParams> gapFree;
  std::int32_t channelCount = 1;
  std::int32_t sweepCount = 0;
  ListObject<Sweep> sweeps;
  std::int32_t stimulationPresent = 0;
  KoStimulation stimulation;  // defaults when the file has none
  SystemTime time;
  std::array<double, 10> values{};  // [0] filter, [2] holding potential (mV)
  std::array<std::array<std::uint8_t, 2>, 14> flagPairs{};
  std::array<std::array<std::uint8_t, 2>, 2> flagPairs2{};
  std::array<double, kMaxChannels> scales{};  // physical units per sample unit
  std::int32_t numberAveraged = 1;
  std::int32_t polarity = 0;  // below 2: the samples are stored inverted
  std::string label;
  std::int32_t amplifierValue = 0;
  std::int32_t int3 = 0;
  std::array<std::int32_t, 18> ints4{};

  double FilterValue() const { return values[0]; }
  double HoldingPotential() const { return values[2]; }  // mV
  bool ReadFromFile(BinaryFile& file, int version, ReadBudget& budget);
};

class KoFile {
 public:
  KoFile();

  std::int32_t version = 0;
  std::int32_t fileValue = 2;
  std::int32_t seriesCount = 0;
  ListObject<KoSeries> series;
  SystemTime time;
  std::string text1;
  std::string text2;
  std::array<std::int32_t, 100> trailer{};

  // The probe: more than 9 bytes long and "KoPulse" at the file's position.
  static bool IsKoPulse(BinaryFile& file);
  // The whole file from the position (the caller seeks to 0); false at the
  // first failure, after the messages of the records. `outVersion` is 3 on
  // success. Every record is charged to `budget` (the read's ReadBudget;
  // without one, that of the file) with its counterpart in the recording.
  bool ReadFromFile(BinaryFile& file, int& outVersion, ReadBudget& budget);
  bool ReadFromFile(BinaryFile& file, int& outVersion);
  int CountSweeps() const;
  void Release();
};

}  // namespace lab
