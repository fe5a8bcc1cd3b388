// tovi: the reader class of Pulse++ files. Big-endian throughout: a
// 5120-byte header, then the sweeps one after the other, each the header's
// samples-per-sweep count of int16 values.
//
// Header (offsets in bytes): 74 int32 sweep count; 78 int8 selected channel;
// 80 double scale value; 100 int32 (unused); 168 double sample interval in
// ms; 184 + 8c double gain of channel c; 288 int32 samples per sweep; 312
// int32 segment count; 512 + 72k the block of stimulus segment k: 0 double
// duration in ms, 26 + 12c int8 kind for channel c (0 constant, 1 ramp),
// 28 + 12c and 30 + 12c int16 first and second value in mV.
#pragma once

#include <array>
#include <cstdint>

class BinaryFile;

class tovi {
 public:
  static constexpr int kHeaderSize = 5120;
  // The header has room for 64 segment blocks of 72 bytes from byte 512,
  // each with sub-records for channels 0 to 3.
  static constexpr int kMaxSegments = 64;
  static constexpr int kMaxChannel = 3;

  tovi() = default;

  // Reads and checks the header: false without a message when the file is
  // not longer than the header or its values cannot describe a recording
  // (no sweep, no sample, interval not above 0, a channel or segment count
  // the header has no room for, a first sweep beyond the end of the file).
  bool ReadHeader(BinaryFile& file);

  int GetSweepCount() const { return sweepCount_; }
  int GetChannel() const { return channel_; }
  double GetScaleFactor() const { return scaleFactor_; }
  int GetHeaderWord100() const { return headerWord100_; }
  double GetSampleInterval() const { return sampleInterval_; }  // ms
  double GetChannelGain() const { return channelGain_; }
  int GetSamplesPerSweep() const { return samplesPerSweep_; }
  int GetSegmentCount() const;
  double GetSegmentDuration(int k) const;  // ms
  int GetSegmentKind(int c, int k) const;

  // Segment k for channel c in V and s: duration for every kind; kind 0
  // gives type 1 when the second value is not 0 (else 0), kind 1 type 2,
  // other kinds type 0 and no values. The duration increment is always 0.
  void GetSegment(int c, int k, std::int16_t& type, double& voltage, double& duration, double& second,
                  double& durationIncrement) const;

  // The samples of sweep s, still big-endian, into buffer (samples-per-sweep
  // values). False without a message for a sweep outside the file's count;
  // a short read shows "could not read sweep in tovi::LoadSweep".
  bool LoadSweep(int s, BinaryFile& file, std::int16_t* buffer) const;

 private:
  bool SegmentInHeader(int c, int k) const { return c >= 0 && c <= kMaxChannel && k >= 0 && k < kMaxSegments; }

  std::int8_t channel_ = 0;
  int sweepCount_ = 0;
  int samplesPerSweep_ = 0;
  int headerWord100_ = 0;
  double scaleFactor_ = 1.0;
  double sampleInterval_ = 1.0;
  double channelGain_ = 1.0;
  std::array<unsigned char, kHeaderSize> header_{};
};
