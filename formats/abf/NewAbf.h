// NewAbf: one ABF file opened through the bound ABF library (AbfLibrary.h),
// with the header values and channel reads the document readers use.
// "Usable" means the library is bound, the object is enabled and a file is
// open; every getter returns 0 (or nothing) when it is not.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "formats/abf/AbfLibraryHeader.h"

class ReadBudget;

class NewAbf {
 public:
  explicit NewAbf(bool enabled);
  ~NewAbf();
  NewAbf(const NewAbf&) = delete;
  NewAbf& operator=(const NewAbf&) = delete;

  // False when the library is not bound or a file is already open; true
  // without opening anything for a disabled object. The library's lists of
  // episodes are paid for out of `budget` when one is given.
  bool Open(const std::string& path, ReadBudget* budget = nullptr);
  // True when a file was open and is now closed.
  bool Close();
  bool IsOpen() const { return open_; }
  // The open file is of version 2 or later.
  bool IsAbf2() const { return Usable() && header_.fileVersion >= 2.0f; }
  int GetLastError() const { return error_; }

  int GetOperationMode() const;
  long GetAcquisitionLength() const;
  int GetEpisodeCount() const;
  int GetChannelCount() const;
  unsigned GetMaxSamples() const;
  // True for a file cut short in its data: the whole episodes (gap-free
  // files: samples per channel) it holds and those its header states.
  bool GetCutShort(long long* held, long long* stated) const;
  // What a load says where the synch array, the header's counts and the
  // data section disagree (AbfEpisodeNotice); empty when they agree.
  std::string GetEpisodeNotice(const std::string& path) const;
  // What a load of a gap-free file says where bytes after the samples its
  // header states may be more samples (AbfUnstatedSamplesNotice).
  std::string GetUnstatedNotice(const std::string& path) const;
  // At most min(length, 128) characters of the file comment.
  std::string GetComment(int length) const;
  // The first DAC's holding level in V.
  double GetHoldingLevel() const;

  // Samples of one channel in the episode (0-based).
  int GetNumSamples(int episode);
  // Seconds between two samples of one channel, from the first episode
  // that holds samples; from the header when none does.
  double GetSampleInterval();

  // The first of the four DACs with an active epoch (-1: none) and the
  // number of its active epochs (AbfStimulusOf, as the built-in reader).
  int GetEpochDac(int* dac) const;
  int GetEpochCount() const;
  // The unit of that DAC's levels ("mV", "pA"); empty when there is none.
  std::string GetEpochUnit() const;
  // The first level of those epochs, or the holding level, that is not a
  // finite number, named as the file names it; empty when all are.
  std::string GetUnusableStimulusField() const;
  // Samples per channel before the first epoch of an episode (AbfHoldingSamples).
  long long GetHoldingSamples() const;
  // Samples per channel of an episode as the protocol sets it.
  long long GetEpisodeSamples() const;
  // The i-th active epoch of that DAC: levels in mV, durations in samples.
  // Outputs are left alone for i not below the epoch count.
  void GetEpoch(int i, double* initLevel, double* initDuration, double* levelIncrement,
                double* durationIncrement) const;
  // Its type (1 step, 2 ramp, ...) and its place in the DAC's epoch table
  // (0 is epoch A); 0 and -1 for i not below the epoch count.
  int GetEpochType(int i) const;
  int GetEpochNumber(int i) const;

  // Physical ADC number of the index-th sampled channel, the channels taken
  // in increasing order; -1 when there is no such channel.
  int GetChannelNumber(int index) const;
  // Why physical ADC `channel`'s integer samples cannot be scaled, naming
  // the field (AbfLibHeader::ScaleFault); float samples are stored in the
  // channel's units, and nothing is said of them.
  std::string GetScaleFault(int channel) const;
  // What a load of physical ADC `channel`'s integer samples says of its
  // nTelegraphEnable where it is neither 0 nor 1; empty otherwise.
  std::string GetTelegraphNotice(int channel, const std::string& path) const;
  // Units per stored integer of physical ADC `channel` and its offset.
  void GetChannelScale(int channel, double* scale, double* offset) const;
  // |scale x prefix| with the prefix of the channel's unit where that is
  // amperes or volts (PrefixFactorOf); for float data divided by ADC range
  // x 1000 and multiplied by the ADC resolution.
  double GetScaledChannelScale(int channel, double* prefix) const;
  // The unit text of physical ADC `channel`.
  std::string GetChannelUnit(int channel) const;
  // What a load of physical ADC `channel` says where its unit could not be
  // read or is neither amperes nor volts, with the unit its values were
  // taken in (AbfUnitNotice); empty where it was read.
  std::string GetUnitNotice(int channel, const std::string& path) const;
  // What a load of physical ADC `channel` says where the file holds integer
  // samples and its header states no gain for them (AbfNoGainNotice).
  std::string GetNoGainNotice(int channel, const std::string& path) const;

  // Reads physical ADC `channel` of the episode (0-based) into `buffer`, in
  // the channel's units; the buffer ends up as long as the samples read.
  // A channel that is not sampled is a failure like any other: nothing is
  // read in its place. The failure of episode 0 is shown with its code.
  bool ReadChannel(int episode, int channel, std::vector<float>& buffer);

 private:
  bool Usable() const;
  // The i-th active epoch of the epoch DAC, none when there is none.
  std::optional<AbfEpochValues> ActiveEpoch(int i) const;

  bool open_ = false;
  bool enabled_ = false;
  int handle_ = -1;
  abflib::AbfLibHeader header_;
  unsigned maxSamples_ = 0;
  unsigned maxEpisodes_ = 0;
  int error_ = 0;
};
