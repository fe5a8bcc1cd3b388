/*
 * Manages the channel table of a sweep: sample arrays, optional leak traces and a cached summary
 * per channel. The accessors reach a channel through Channel(), which clamps the index and, in its
 * non-const form, drops the summary because the samples may change. Clamping needs at least one
 * channel, so the constructor, AllocChannels, ReleaseChannels and AdoptChannels each leave one.
 * Methods that change the samples' length or the leak flag also adjust the leak trace, keeping
 * both arrays equally long.
 */
#include "core/recording/Entry.h"

#include <algorithm>
#include <cstring>

Entry::Entry() : channels_(1) {}
Entry::Entry(const Entry&) = default;
Entry::Entry(Entry&&) noexcept = default;
Entry& Entry::operator=(const Entry&) = default;
Entry& Entry::operator=(Entry&&) noexcept = default;
Entry::~Entry() = default;
bool Entry::operator==(const Entry&) const = default;

void Entry::AllocChannels(int count) { channels_.assign(static_cast<std::size_t>(std::max(count, 1)), EntryChannel{}); }

int Entry::ClampChannel(int channel) const {
  if (channel < 0) return 0;
  // With 3 channels, index 7 becomes 2. An empty table would give -1 here.
  return std::min(channel, GetChannelCount() - 1);
}

int Entry::GetChannelNumPoints(int channel) const { return static_cast<int>(Channel(channel).samples.size()); }

void Entry::SetChannelNumPoints(int channel, int count) {
  EntryChannel& c = Channel(channel);
  std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;
  c.samples.resize(n, 0);
  // The leak trace follows the samples, because samples + leak is formed point by point.
  if (c.leakFlag) c.leak.resize(n, 0);
}

double Entry::GetChannelScale(int channel) const { return Channel(channel).scale; }

void Entry::SetChannelScale(int channel, double scale) { Channel(channel).scale = scale; }

// The summary is dropped when the pointer is handed out, not when it is written through. After a
// call to ChannelSummary, fetch the pointer again before changing samples. Resizing the channel
// can also invalidate it.
std::int32_t* Entry::GetChannelData(int channel) {
  auto& s = Channel(channel).samples;
  return s.empty() ? nullptr : s.data();
}

const std::int32_t* Entry::GetChannelData(int channel) const {
  const auto& s = Channel(channel).samples;
  return s.empty() ? nullptr : s.data();
}

std::span<std::int32_t> Entry::ChannelSamples(int channel) { return Channel(channel).samples; }

std::span<const std::int32_t> Entry::ChannelSamples(int channel) const { return Channel(channel).samples; }

void Entry::SetChannelData(int channel, std::vector<std::int32_t> samples) {
  EntryChannel& c = Channel(channel);
  c.samples = std::move(samples);
  if (c.leakFlag) c.leak.resize(c.samples.size(), 0);
}

std::int32_t* Entry::GetChannelLeak(int channel) {
  EntryChannel& c = Channel(channel);
  return c.leakFlag && !c.leak.empty() ? c.leak.data() : nullptr;
}

const std::int32_t* Entry::GetChannelLeak(int channel) const {
  const EntryChannel& c = Channel(channel);
  return c.leakFlag && !c.leak.empty() ? c.leak.data() : nullptr;
}

std::span<std::int32_t> Entry::ChannelLeak(int channel) {
  EntryChannel& c = Channel(channel);
  return c.leakFlag ? std::span<std::int32_t>(c.leak) : std::span<std::int32_t>();
}

std::span<const std::int32_t> Entry::ChannelLeak(int channel) const {
  const EntryChannel& c = Channel(channel);
  return c.leakFlag ? std::span<const std::int32_t>(c.leak) : std::span<const std::int32_t>();
}

void Entry::SetChannelLeak(int channel, std::vector<std::int32_t> leak) {
  EntryChannel& c = Channel(channel);
  c.leak = std::move(leak);
  c.leak.resize(c.samples.size(), 0);
  // A flag that is already nonzero keeps its stored bits; only 0 becomes 1.
  if (!c.leakFlag) c.leakFlag = 1;
}

bool Entry::ChannelHasLeak(int channel) const { return Channel(channel).leakFlag != 0; }

void Entry::SetChannelHasLeak(int channel, int flag) {
  // Only the low byte counts: 257 is stored as 1, while 256 becomes 0 and drops the leak trace.
  SetChannelLeakFlag(channel, static_cast<std::int16_t>(flag & 0xFF));
}

std::int16_t Entry::GetChannelLeakFlag(int channel) const { return Channel(channel).leakFlag; }

void Entry::SetChannelLeakFlag(int channel, std::int16_t flag) {
  EntryChannel& c = Channel(channel);
  c.leakFlag = flag;
  if (flag) {
    // An existing trace of the right length is kept; only missing points are filled with 0.
    c.leak.resize(c.samples.size(), 0);
  } else {
    c.leak.clear();
    c.leak.shrink_to_fit();
  }
}

namespace {

// 16-bit values at the start of an int32 array, widened from the last down so
// that no value is overwritten before it is read.
void WidenInPlace(std::vector<std::int32_t>& values) {
  auto* bytes = reinterpret_cast<unsigned char*>(values.data());
  // For three values, the last is read from bytes 4-5 and written to 8-11, the next read from 2-3
  // and written to 4-7. Going upwards, writing value 0 to bytes 0-3 would destroy value 1.
  for (std::size_t i = values.size(); i-- > 0;) {
    std::int16_t v;
    // Copying the bytes avoids reading the int32 array through an int16 pointer, which the
    // language's aliasing rules forbid.
    std::memcpy(&v, bytes + 2 * i, sizeof v);
    values[i] = v;
  }
}

}  // namespace

const SampleSummary& Entry::ChannelSummary(int channel) const {
  // The const Channel leaves the cached summary in place, so repeated calls can reuse it.
  const EntryChannel& c = Channel(channel);
  return c.summary.Get(c.samples);
}

void Entry::WidenSamples(int channel) {
  // The index is checked, not clamped: widening twice garbles the values, and a clamped index
  // could hit a channel that is already converted.
  if (channel < 0 || channel >= GetChannelCount()) return;
  EntryChannel& c = Channel(channel);
  WidenInPlace(c.samples);
  if (c.leakFlag) WidenInPlace(c.leak);
}

void Entry::CopyChannelSlot(int from, int to) {
  // Compares the clamped indices, since different numbers can mean one slot: with 2 channels, 1
  // and 5 are both the last.
  if (ClampChannel(from) == ClampChannel(to)) return;
  Channel(to) = Channel(from);
}

std::vector<EntryChannel> Entry::ReleaseChannels() {
  std::vector<EntryChannel> out = std::move(channels_);
  // Restores the one channel that the clamped accessors rely on after the move.
  channels_.assign(1, EntryChannel{});
  return out;
}

void Entry::AdoptChannels(std::vector<EntryChannel> channels) {
  channels_ = std::move(channels);
  if (channels_.empty()) channels_.emplace_back();
  // The table may have been written while it was out.
  for (EntryChannel& c : channels_) c.summary.Drop();
}

// Scale and leak flag stay. A flagged channel then has samples and leak both of length 0, which
// still match.
void Entry::FreeData() {
  for (EntryChannel& c : channels_) {
    c.samples = {};
    c.leak = {};
    c.summary.Drop();
  }
}

void Entry::CopyBaselinePointsTo(Entry& other) const {
  if (&other == this) return;
  // Any marker other than kHasBaselinePoints counts as having none.
  if (baselineMarker != kHasBaselinePoints) {
    other.baselineMarker = kNoBaselinePoints;
    other.baselinePoints.valid = 0;
    return;
  }
  baselinePoints.CopyTo(other.baselinePoints);
  other.baselineMarker = kHasBaselinePoints;
}
