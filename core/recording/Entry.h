// One stored sweep of one or more channels. The entry owns its samples and
// leak traces; copies are deep. Where a later command hands the channels of
// one entry to another, it moves them with ReleaseChannels/AdoptChannels.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/recording/BaselinePoints.h"
#include "core/recording/GapFreeParams.h"
#include "core/recording/ItemTextRecord.h"
#include "core/recording/SampleSummary.h"
#include "core/recording/ValuePtr.h"

// One channel of an entry. The samples are stored with the leak already
// subtracted; samples + leak is the trace as recorded. The leak trace exists
// exactly while the leak flag is nonzero and is as long as the samples.
struct EntryChannel {
  std::vector<std::int32_t> samples;  // the point count is samples.size()
  double scale = 1.0;                 // physical units per sample unit (A for currents)
  std::int16_t leakFlag = 0;
  std::vector<std::int32_t> leak;
  // Whether the reader stored the samples from single-precision floats
  // scaled to integers (off an even grid by the floats' rounding), rather
  // than as exact integers. Set by the reader; not part of any file.
  bool fromFloats = false;
  // Extremes of the samples for drawing; dropped whenever the entry hands
  // out its channel for writing.
  SampleSummaryCache summary;

  bool operator==(const EntryChannel&) const = default;
};

class Entry {
 public:
  static constexpr std::int32_t kHasBaselinePoints = 1234;
  static constexpr std::int32_t kNoBaselinePoints = 123;

  // Defined in Entry.cpp: the copies and the comparison of a record this
  // size are compiled there once, not in every file that copies one.
  Entry();  // one empty channel
  Entry(const Entry&);
  Entry(Entry&&) noexcept;
  Entry& operator=(const Entry&);
  Entry& operator=(Entry&&) noexcept;
  ~Entry();
  bool operator==(const Entry&) const;

  std::int32_t firstChannelValue = 0;
  double timer = 0.0;
  double time = 0.0;  // recording time, s
  std::int16_t mark = 0;
  std::int32_t baselineMarker = kNoBaselinePoints;
  BaselinePoints baselinePoints;
  std::int32_t gapFreePresent = 0;
  ValuePtr<GapFreeParams> gapFree;
  std::int32_t entryValue = 0;
  std::array<double, 3> entryDoubles{};
  ItemTextRecord itemText;
  std::int32_t treeState = 0;
  std::int32_t treeMark = 0;
  std::int32_t changed = 0;

  // --- channel table ---
  int GetChannelCount() const { return static_cast<int>(channels_.size()); }
  // Replaces the channel table by `count` empty channels (at least one).
  void AllocChannels(int count);
  // A negative index is 0, an index of the channel count or more the last channel.
  int ClampChannel(int channel) const;

  // Per-channel accessors; the channel index is clamped.
  int GetChannelNumPoints(int channel) const;
  // Resizes the samples (and the leak trace when there is one); new values 0.
  void SetChannelNumPoints(int channel, int count);
  double GetChannelScale(int channel) const;
  void SetChannelScale(int channel, double scale);
  // Null for a channel without samples.
  std::int32_t* GetChannelData(int channel);
  const std::int32_t* GetChannelData(int channel) const;
  std::span<std::int32_t> ChannelSamples(int channel);
  std::span<const std::int32_t> ChannelSamples(int channel) const;
  // Takes the samples over; the point count follows them, a leak trace is
  // cut or padded with zeros to their length.
  void SetChannelData(int channel, std::vector<std::int32_t> samples);
  // Null when the channel has no leak trace.
  std::int32_t* GetChannelLeak(int channel);
  const std::int32_t* GetChannelLeak(int channel) const;
  std::span<std::int32_t> ChannelLeak(int channel);
  std::span<const std::int32_t> ChannelLeak(int channel) const;
  // Takes the leak trace over (cut or padded to the point count) and sets the flag.
  void SetChannelLeak(int channel, std::vector<std::int32_t> leak);
  bool ChannelHasLeak(int channel) const;
  // Stores the low byte of the flag; a set flag gives the channel a zero leak
  // trace when it has none, a cleared flag drops the trace.
  void SetChannelHasLeak(int channel, int flag);
  // The flag as stored (the file keeps all 16 bits).
  std::int16_t GetChannelLeakFlag(int channel) const;
  void SetChannelLeakFlag(int channel, std::int16_t flag);
  bool ChannelFromFloats(int channel) const { return Channel(channel).fromFloats; }
  void SetChannelFromFloats(int channel, bool fromFloats) { Channel(channel).fromFloats = fromFloats; }

  // --- current channel ---
  // `settingsChannel` is the settings' current channel (VudSettings::GetChannel);
  // the entry uses it limited to its last channel.
  int GetCurrentChannel(int settingsChannel) const { return ClampChannel(settingsChannel); }
  int GetNumPoints(int settingsChannel) const { return GetChannelNumPoints(settingsChannel); }
  void SetNumPoints(int settingsChannel, int count) { SetChannelNumPoints(settingsChannel, count); }
  std::int32_t* GetData(int settingsChannel) { return GetChannelData(settingsChannel); }
  const std::int32_t* GetData(int settingsChannel) const { return GetChannelData(settingsChannel); }
  void SetData(int settingsChannel, std::vector<std::int32_t> samples) {
    SetChannelData(settingsChannel, std::move(samples));
  }
  std::int32_t* GetLeak(int settingsChannel) { return GetChannelLeak(settingsChannel); }
  const std::int32_t* GetLeak(int settingsChannel) const { return GetChannelLeak(settingsChannel); }
  void SetLeak(int settingsChannel, std::vector<std::int32_t> leak) {
    SetChannelLeak(settingsChannel, std::move(leak));
  }
  bool HasLeak(int settingsChannel) const { return ChannelHasLeak(settingsChannel); }
  void SetHasLeak(int settingsChannel, int flag) { SetChannelHasLeak(settingsChannel, flag); }
  double GetScale(int settingsChannel) const { return GetChannelScale(settingsChannel); }
  void SetScale(int settingsChannel, double scale) { SetChannelScale(settingsChannel, scale); }

  // The min/max summary of the channel's samples (made on first use).
  const SampleSummary& ChannelSummary(int channel) const;

  // Converts the 16-bit samples a reader placed at the start of the channel's
  // arrays (samples, and leak when there is one) into 32-bit values in place.
  // A channel outside 0 .. count-1 is left alone.
  void WidenSamples(int channel);

  // Copies channel `from` (samples, scale, leak flag and trace) into `to`.
  void CopyChannelSlot(int from, int to);
  // Hands the channel table to the caller; the entry keeps one empty channel.
  std::vector<EntryChannel> ReleaseChannels();
  // Takes a channel table over (an empty one gives one empty channel).
  void AdoptChannels(std::vector<EntryChannel> channels);
  // Releases all samples and leak traces; the channels stay, with 0 points.
  void FreeData();

  // Gives `other` this entry's baseline points (or none when this entry has none).
  void CopyBaselinePointsTo(Entry& other) const;

 private:
  // Whoever reaches a channel for writing may change its samples, so the
  // summary goes.
  EntryChannel& Channel(int channel) {
    EntryChannel& c = channels_[static_cast<std::size_t>(ClampChannel(channel))];
    c.summary.Drop();
    return c;
  }
  const EntryChannel& Channel(int channel) const { return channels_[static_cast<std::size_t>(ClampChannel(channel))]; }
  std::vector<EntryChannel> channels_;
};
