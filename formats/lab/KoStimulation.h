// The pulse protocol of one series of a lab acquisition file: a stimulation
// record with its list of stimulus segments. Some values are checked while
// the file is read; one outside its plausible range is shown to the user,
// who decides whether loading goes on.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/util/BinaryFile.h"
#include "core/util/ReadBudget.h"
#include "formats/lab/ListObject.h"

namespace lab {

// Little-endian: type, use-holding flag (int32), voltage (mV), duration
// (ms), voltage factor, voltage increment (mV), duration factor, duration
// increment (ms) (doubles), table length n, four ints, and from file
// version 3 on, when n > 0, n doubles.
class KoStimSegment {
 public:
  std::int32_t type = 0;  // 4 and 5 count as 3 in the recording
  std::int32_t useHolding = 0;
  double voltage = 0.0;
  double duration = 0.0;
  double voltageFactor = 1.0;
  double voltageIncrement = 0.0;
  double durationFactor = 1.0;
  double durationIncrement = 0.0;
  std::int32_t tableLength = 0;
  std::array<std::int32_t, 4> ints{};
  std::vector<double> table;

  // False on a short read, and for a table longer than the bytes left.
  bool ReadFromFile(BinaryFile& file, int version);
};

class KoStimulation {
 public:
  struct ChannelEntry {
    std::int32_t index = 0;
    std::uint8_t first = 65;
    std::uint8_t second = 0;
  };

  KoStimulation();

  std::int32_t NumberOfSegments = 0;
  ListObject<KoStimSegment> segments;
  std::string name = "EMPTY";
  double SampleInterval = 0.1;  // ms
  double value1 = 3.0;
  double value2 = 0.0;  // stimulus interval
  std::int32_t NumberSweeps = 1;
  std::int32_t NumberRepeats = 1;
  double RepeatWait = 0.0;
  std::string secondText = "NIL";
  double value3 = 0.0;
  std::int32_t leakCount = 0;  // above 0: the sweeps carry leak traces
  double value4 = 0.25;
  double value5 = 0.0;  // holding potential of the P/n pulses
  std::array<std::int32_t, 2> ints1{};
  double value6 = 0.0;
  std::array<std::int32_t, 13> ints3{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0};
  std::array<ChannelEntry, 16> channels{};
  double value7 = 0.0;
  std::array<std::int32_t, 3> ints16{};

  // Reads the record in file order with the range checks; false on a short
  // read, a declined range warning or a segment list shorter than its count.
  // Each segment is charged to `budget` (ReadBudget) before it is kept.
  bool ReadFromFile(BinaryFile& file, int version, ReadBudget& budget);
};

// Up to `count` segments; stops at the first that cannot be read or paid
// for (it is not added). A segment costs its record here and its copy in
// the recording.
ListObject<KoStimSegment> ReadSegmentList(BinaryFile& file, int count, int version, ReadBudget& budget);

// Inside [low, high]: true without a question. Outside: asks "Warning:
// Parameter <name>has a value of <value> - This seems to be incorrect" and
// whether to go on loading (caption "Please confirm"); true for Yes.
bool CheckSettingRange(double value, double low, double high, const std::string& name);
bool CheckSettingRangeInt(int value, int low, int high, const std::string& name);

}  // namespace lab
