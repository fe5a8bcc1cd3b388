// Writes Atari acquisition files (big-endian) whose every field the test chooses.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace atarifix {

// The defaults give a small acquisition that loads: four samples, no leak, two segments in use.
// Sizes and counts here are what the file claims, and Build writes them even when they disagree
// with the data.
struct Acq {
  float time = 1.0f;
  float timer = 5.0f;
  float holdingVoltage = -0.08f;
  float scale = 1e-12f;
  float sampleInterval = 1e-4f;
  std::int32_t storedSamples = -1;  // -1: the number of samples written
  float filter = 3000.0f;
  float stimInterval = 2.0f;
  float stimValue4 = 0.0f;
  std::int16_t numAveraged = 1;
  std::int16_t leakFlag = 0;
  float leakHold = -0.12f;
  std::int16_t segmentCount = 2;
  // Build writes all six slots whatever segmentCount says, so a test can claim 7 or -1 segments
  // without reading past these arrays.
  std::array<float, 6> voltage{-0.08f, -0.02f, -0.08f, 0, 0, 0};
  std::array<float, 6> duration{0.005f, 0.01f, 0.005f, 0, 0, 0};
  std::vector<std::int16_t> samples{1, 2, 3, 4};
  std::vector<std::int16_t> leak;  // written when not empty
  std::int32_t acqSize = 44;       // sizes as the entry table states them
  std::int32_t stimSize = 84;
};

struct File {
  std::int16_t version = 200;
  std::int16_t secondVersion = 200;
  std::vector<Acq> acqs{Acq{}};
};

struct Field {
  std::size_t offset;
  const char* what;
};

// A cut of data at a record start drops the whole record; a cut at its last byte leaves it one
// byte short.
struct Bytes {
  std::string data;
  std::vector<std::size_t> bounds;  // record starts and last bytes
  std::vector<Field> counts;        // int32 positions and sizes
};

// Reversing the bytes gives big-endian order on a little-endian host. The string grows with zeros
// when the field ends past it and is otherwise overwritten in place, so the same call appends a
// record or patches a finished file.
template <typename T>
void PutBE(std::string& b, std::size_t offset, T value) {
  unsigned char raw[sizeof(T)];
  std::memcpy(raw, &value, sizeof(T));
  std::reverse(raw, raw + sizeof(T));
  if (b.size() < offset + sizeof(T)) b.resize(offset + sizeof(T), '\0');
  std::memcpy(b.data() + offset, raw, sizeof(T));
}

// Lays out a 284-byte header, the records of each acquisition, then the entry table. The table's
// position and size go into the header last, because they are known only once the records are in
// place.
inline Bytes Build(const File& f) {
  Bytes out;
  std::string& b = out.data;
  b.assign(284, '\0');
  PutBE<std::int16_t>(b, 18, f.version);
  PutBE<std::int16_t>(b, 20, f.secondVersion);
  out.bounds = {0, 283};
  struct Entry {
    std::int32_t position, size;
  };
  std::vector<Entry> table;
  for (const Acq& a : f.acqs) {
    std::size_t p = b.size();
    table.push_back({static_cast<std::int32_t>(p), a.acqSize});
    out.bounds.insert(out.bounds.end(), {p, p + 43});
    PutBE<float>(b, p + 0, a.time);
    PutBE<float>(b, p + 4, a.timer);
    PutBE<float>(b, p + 8, a.holdingVoltage);
    PutBE<float>(b, p + 12, a.scale);
    PutBE<float>(b, p + 16, a.sampleInterval);
    PutBE<std::int32_t>(b, p + 20, a.storedSamples < 0 ? static_cast<std::int32_t>(a.samples.size()) : a.storedSamples);
    PutBE<float>(b, p + 24, a.filter);
    // A stated size below 44 still leaves 44 bytes in the file, so acqSize 40 tests the table's
    // claim and not missing data; 60 adds 16 zero bytes.
    b.resize(p + static_cast<std::size_t>(std::max(a.acqSize, 44)), '\0');
    p = b.size();
    table.push_back({static_cast<std::int32_t>(p), a.stimSize});
    out.bounds.insert(out.bounds.end(), {p, p + 75});
    PutBE<float>(b, p + 0, a.stimInterval);
    PutBE<float>(b, p + 4, a.stimValue4);
    PutBE<std::int16_t>(b, p + 8, a.numAveraged);
    PutBE<std::int16_t>(b, p + 20, a.leakFlag);
    PutBE<float>(b, p + 22, a.leakHold);
    PutBE<std::int16_t>(b, p + 26, a.segmentCount);
    for (std::size_t j = 0; j < 6; ++j) {
      PutBE<float>(b, p + 28 + 8 * j, a.voltage[j]);
      PutBE<float>(b, p + 32 + 8 * j, a.duration[j]);
    }
    b.resize(p + static_cast<std::size_t>(std::max(a.stimSize, 76)), '\0');
    p = b.size();
    table.push_back({static_cast<std::int32_t>(p), static_cast<std::int32_t>(2 * a.samples.size())});
    out.bounds.insert(out.bounds.end(), {p, p + 2 * a.samples.size() - 1});
    for (std::size_t i = 0; i < a.samples.size(); ++i) PutBE<std::int16_t>(b, p + 2 * i, a.samples[i]);
    p = b.size();
    table.push_back({static_cast<std::int32_t>(p), static_cast<std::int32_t>(2 * a.leak.size())});
    if (!a.leak.empty()) out.bounds.insert(out.bounds.end(), {p, p + 2 * a.leak.size() - 1});
    for (std::size_t i = 0; i < a.leak.size(); ++i) PutBE<std::int16_t>(b, p + 2 * i, a.leak[i]);
    // An empty fifth entry completes the group: five entries of 8 bytes, 40 bytes of table per
    // acquisition.
    table.push_back({0, 0});
  }
  const std::size_t tablePosition = b.size();
  PutBE<std::int32_t>(b, 22, static_cast<std::int32_t>(tablePosition));
  PutBE<std::int32_t>(b, 26, static_cast<std::int32_t>(8 * table.size()));
  out.counts = {{22, "table position"}, {26, "table size"}};
  out.bounds.insert(out.bounds.end(), {tablePosition, tablePosition + 8 * table.size() - 1});
  for (std::size_t k = 0; k < table.size(); ++k) {
    PutBE<std::int32_t>(b, tablePosition + 8 * k, table[k].position);
    PutBE<std::int32_t>(b, tablePosition + 8 * k + 4, table[k].size);
    // Entries 4, 9, 14 and so on are the empty ones, so their fields are not offered for
    // corruption.
    if (k % 5 < 4) {
      out.counts.push_back({tablePosition + 8 * k, "entry position"});
      out.counts.push_back({tablePosition + 8 * k + 4, "entry size"});
    }
  }
  return out;
}

}  // namespace atarifix
