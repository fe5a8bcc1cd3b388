// WriteAbf: the parameter object of the ABF 1.8 writer. WriteHeader fills the
// process-wide header template (AbfHeaderTemplate.h) with the fields that
// describe the file and writes it; WriteData writes one episode of 2-byte
// samples from byte 8192 on, channels interleaved sample by sample.
//
// Episodic files also get the synch array that other ABF readers need to
// find the episodes; it lies behind the data, from the next 512-byte block.
#pragma once

#include <array>
#include <cstdint>

class BinaryFile;

constexpr int MAXCHANNELSINWRTEABF = 16;

class WriteAbf {
 public:
  static constexpr int kMaxEpochs = 10;

  int mode = 0;              // 1 gap-free, anything else episodic
  double holding = 0.0;      // V
  double interval = 0.001;   // s
  std::array<double, MAXCHANNELSINWRTEABF> channelScale;  // value of one integer unit (A or V)
  // 'V' for a voltage channel, written in mV; anything else is a current, written in pA.
  std::array<char, MAXCHANNELSINWRTEABF> channelBaseUnit;
  int channels = 1;
  int episodes = 1;
  int samplesPerEpisode = 1;  // per channel
  int epochs = 1;
  int adcResolution = 1;
  std::array<double, kMaxEpochs> epochLevel{};              // V
  std::array<double, kMaxEpochs> epochLevelIncrement{};     // V per episode
  std::array<double, kMaxEpochs> epochDuration;             // s
  std::array<double, kMaxEpochs> epochDurationIncrement{};  // s per episode

  WriteAbf();

  // Samples wider than 16 bits are not cut to their low bits: before the
  // header is written, a channel whose samples reach `largestMagnitude` gets
  // a whole divisor that brings them into range, and its scale grows by the
  // same factor. Returns the divisor (1 when they fit already).
  int FitChannelTo16Bits(int channel, std::int64_t largestMagnitude);

  // Checks the parameters, fills the template and writes the 8192-byte
  // header (and the synch array of an episodic file). False after an alert
  // box; nothing is written then.
  bool WriteHeader(BinaryFile& file);

  // Episode `episode` (0-based) from one sample array per channel holding
  // `count` <= samplesPerEpisode values; the rest of the episode is zeros.
  // Nothing is written for invalid arguments.
  bool WriteData(BinaryFile& file, int episode, const std::int16_t* const* channelSamples, int count);
  // The same from 32-bit samples, each divided by its channel's divisor
  // (rounded to nearest). A value that still does not fit 16 bits refuses
  // the episode with an alert box; nothing is written then.
  bool WriteData(BinaryFile& file, int episode, const std::int32_t* const* channelSamples, int count);

 private:
  bool ValidEpisode(int episode, int count) const;
  std::array<int, MAXCHANNELSINWRTEABF> divisor_;
};
