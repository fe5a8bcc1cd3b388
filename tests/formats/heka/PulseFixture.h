// Writes HEKA Pulse triples (.dat, .pul, .pgf) whose every field the test
// chooses, laid out record by record at the offsets of each Pulse version,
// in either byte order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pulsefix {

enum class Flavor {
  k86,        // 8.60 / 8.61: 200-byte sweeps
  k865,       // 8.65, 8.70, 8.74, 8.80: 216-byte sweeps
  kV807,      // v8.07
  kMac,       // .pgf version 7
  kPulsed,    // PULSED 7/8, root text other than v8.41 / v8.53
  kPulsed841,
  kPulsed853,
};

struct Segment {
  std::uint8_t segmentClass = 0;
  std::uint8_t atHolding = 0;
  double voltage = -0.08;
  double duration = 0.01;
  double voltageFactor = 1.0;
  double voltageIncrement = 0.0;
  double durationFactor = 1.0;
  double durationIncrement = 0.0;
};

struct Stim {
  std::string name = "IV";
  double sampleInterval = 1e-4;
  double stimInterval = 2.0;
  std::int32_t leakCount = 0;
  double leakHold = -0.12;
  std::vector<Segment> segments{Segment{}};
};

struct Sweep {
  double time = 1.5;
  std::int32_t stimulation = 1;
  std::int32_t numAveraged = 1;
  std::uint8_t secondTrace = 0;
  std::string label;           // v8.07 only
  double scale = 1e-12;
  std::vector<std::int16_t> first{1, 2, 3};
  std::vector<std::int16_t> leak;    // needed when the stimulation has a leak count
  std::vector<std::int16_t> second;  // needed when secondTrace is set
};

struct PulSeries {
  double filter = 3000.0;
  double holdingVoltage = -0.07;
  double timer = 12.0;
  std::int16_t recordingMode = 3;
  std::string comment = "series comment";
  std::vector<Sweep> sweeps{Sweep{}};
};

struct Group {
  std::vector<PulSeries> series{PulSeries{}};
};

struct Files {
  Flavor flavor = Flavor::k865;
  bool bigEndian = false;
  std::string version = "v8.65";
  std::string rootText = "root text of the pulse file";
  std::int16_t pgfVersion = 8;
  std::vector<Stim> stims{Stim{}};
  std::vector<Group> groups{Group{}};
};

// A field that holds a count or a position, for corruption tests.
struct Field {
  char file;  // 'l' .pul, 'g' .pgf, 'd' .dat
  std::size_t offset;
  int width;  // 2 or 4
  const char* what;
};

struct Bytes {
  std::string dat, pul, pgf;
  // Offsets where records start and end, per file.
  std::vector<std::size_t> datBounds, pulBounds, pgfBounds;
  std::vector<Field> counts;
};

Bytes Build(const Files& files);

// Writes the three files as <dir>/<base>.dat/.pul/.pgf; returns the .dat path.
std::string WriteFiles(const Bytes& bytes, const std::string& dir, const std::string& base = "rec");

// Stores a count in the file's byte order.
void Poke(std::string& bytes, std::size_t offset, int width, std::int64_t value, bool bigEndian);

}  // namespace pulsefix
