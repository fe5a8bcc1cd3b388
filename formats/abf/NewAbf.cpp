/*
 * Wraps one ABF file read through the call table that AbfLibrary() returns. Open fills the header
 * copy and the sample and episode limits; nearly all getters then answer from that copy, while
 * sample counts, durations and samples are fetched through the table. The getters test Usable()
 * first and give a neutral value (0, -1, false or an empty string) when it fails. Episodes count
 * from 0 here and from 1 in the library, so each call into it adds 1. The epoch getters rebuild
 * the stimulus from the header each time, so they hold no state of their own.
 */
#include "formats/abf/NewAbf.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/MessageBoxes.h"
#include "formats/ChannelUnit.h"
#include "formats/Dispatch.h"
#include "formats/abf/AbfFaults.h"
#include "formats/abf/AbfHeader.h"
#include "formats/abf/AbfLibrary.h"
#include "formats/abf/AbfStimulus.h"

using abflib::kMaxAdcChannels;

NewAbf::NewAbf(bool enabled) : enabled_(enabled) {}

NewAbf::~NewAbf() { Close(); }

// Tested again on every call, because the binding can go away while the file is still open.
bool NewAbf::Usable() const { return open_ && enabled_ && AbfLibrary() != nullptr; }

bool NewAbf::Open(const std::string& path, ReadBudget* budget) {
  const AbfLibraryCalls* calls = AbfLibrary();
  // There is a single handle, so a second Open is refused until Close has run.
  if (!calls || open_) return false;
  // A disabled object reports success without opening anything: open_ stays false, so the getters
  // give their neutral values and Close returns false.
  if (!enabled_) return true;
  if (!calls->readOpen(path, handle_, 0, header_, maxSamples_, maxEpisodes_, error_, budget)) return false;
  open_ = true;
  return true;
}

bool NewAbf::Close() {
  // Makes a second call do nothing, so the destructor may follow an explicit Close.
  if (!open_) return false;
  // Closed directly, so that a file never stays open when the binding was
  // freed in between.
  abflib::ABF_Close(handle_, error_);
  open_ = false;
  return true;
}

int NewAbf::GetOperationMode() const { return Usable() ? header_.operationMode : 0; }
long NewAbf::GetAcquisitionLength() const { return Usable() ? header_.actualAcqLength : 0; }
int NewAbf::GetEpisodeCount() const { return Usable() ? header_.actualEpisodes : 0; }
int NewAbf::GetChannelCount() const { return Usable() ? header_.adcNumChannels : 0; }
unsigned NewAbf::GetMaxSamples() const { return Usable() ? maxSamples_ : 0; }

// Both outputs are written only when the result is true, and neither may be null.
bool NewAbf::GetCutShort(long long* held, long long* stated) const {
  if (!Usable() || header_.heldCount >= header_.statedCount) return false;
  *held = static_cast<long long>(header_.heldCount);
  *stated = static_cast<long long>(header_.statedCount);
  return true;
}

std::string NewAbf::GetEpisodeNotice(const std::string& path) const {
  return Usable() ? AbfEpisodeNotice(path, header_.episodeCounts, header_.episodeSource) : std::string();
}

std::string NewAbf::GetUnstatedNotice(const std::string& path) const {
  if (!Usable()) return {};
  return AbfUnstatedSamplesNotice(path, header_.actualAcqLength, header_.unstatedBytes, header_.dataFormat == 0 ? 2 : 4,
                                  header_.fileVersion >= 2.0f);
}

std::string NewAbf::GetComment(int length) const {
  if (!Usable() || length <= 0) return {};
  return header_.fileComment.substr(0, static_cast<std::size_t>(std::min(length, 128)));
}

double NewAbf::GetHoldingLevel() const { return Usable() ? header_.dacHoldingLevel[0] / 1000.0 : 0.0; }

// A result of 0 means an empty episode, a negative index or a failed library call alike.
int NewAbf::GetNumSamples(int episode) {
  if (!Usable() || episode < 0) return 0;
  unsigned samples = 0;
  if (!AbfLibrary()->getNumSamples(handle_, header_, static_cast<unsigned>(episode) + 1, samples, error_)) return 0;
  return static_cast<int>(samples);
}

// The first episode that holds samples decides, and the result is in seconds: a duration of 200 ms
// over 2000 samples gives 200 / 2000 / 1000 = 0.0001.
double NewAbf::GetSampleInterval() {
  if (!Usable()) return 0.0;
  // Events may be empty; the interval is that of the samples there are.
  for (int episode = 0; episode < GetEpisodeCount(); ++episode) {
    const int n = GetNumSamples(episode);
    if (n <= 0) continue;
    double duration = 0.0;
    AbfLibrary()->getEpisodeDuration(handle_, header_, static_cast<unsigned>(episode) + 1, duration, error_);
    return duration / n / 1000.0;
  }
  // No episode holds a sample: the header's interval, the same number.
  return header_.channelSampleInterval / 1e6;
}

int NewAbf::GetEpochDac(int* dac) const {
  // Set before the Usable() test, so that GetEpochUnit can take -1 as "no DAC" without looking at
  // the count.
  if (dac) *dac = -1;
  if (!Usable()) return 0;
  const AbfStimulus stimulus = AbfStimulusOf(header_.epochs);
  if (dac) *dac = stimulus.dac;
  return static_cast<int>(stimulus.epochs.size());
}

int NewAbf::GetEpochCount() const { return GetEpochDac(nullptr); }

std::string NewAbf::GetEpochUnit() const {
  int dac = -1;
  GetEpochDac(&dac);
  return dac >= 0 ? header_.dacUnits[static_cast<std::size_t>(dac)] : std::string();
}

// Epoch fields are checked before the holding level, and the first unusable one is named; an empty
// result means that none was found or no file is usable.
std::string NewAbf::GetUnusableStimulusField() const {
  if (!Usable()) return {};
  const AbfStimulus stimulus = AbfStimulusOf(header_.epochs);
  if (const std::string field = UnusableEpochField(stimulus.epochs, stimulus.dac, header_.epochFields); !field.empty())
    return field;
  if (std::isfinite(header_.dacHoldingLevel[0])) return {};
  return header_.epochFields == AbfEpochFields::kAbf2 ? "fDACHoldingLevel of DAC 0" : "fDACHoldingLevel[0]";
}

long long NewAbf::GetEpisodeSamples() const {
  // The header counts the samples of all channels together: 20000 with 4 channels gives 5000 each.
  // The lower bound of 1 keeps a channel count of 0 from dividing by zero.
  return Usable() ? header_.numSamplesPerEpisode / std::max<long long>(header_.adcNumChannels, 1) : 0;
}

long long NewAbf::GetHoldingSamples() const {
  return Usable() ? AbfHoldingSamples(header_.numSamplesPerEpisode, header_.adcNumChannels) : 0;
}

// Here i is a place in the stimulus list, which need not equal the epoch's own number;
// GetEpochNumber returns that. The epoch is returned by value because the list is local.
std::optional<AbfEpochValues> NewAbf::ActiveEpoch(int i) const {
  if (!Usable() || i < 0) return std::nullopt;
  const AbfStimulus stimulus = AbfStimulusOf(header_.epochs);
  if (i >= static_cast<int>(stimulus.epochs.size())) return std::nullopt;
  return stimulus.epochs[static_cast<std::size_t>(i)];
}

void NewAbf::GetEpoch(int i, double* initLevel, double* initDuration, double* levelIncrement,
                      double* durationIncrement) const {
  const std::optional<AbfEpochValues> e = ActiveEpoch(i);
  // The outputs keep their old values when there is no such epoch, so callers must initialise
  // them.
  if (!e) return;
  if (initLevel) *initLevel = e->level;
  if (initDuration) *initDuration = e->duration;
  if (levelIncrement) *levelIncrement = e->levelIncrement;
  if (durationIncrement) *durationIncrement = e->durationIncrement;
}

int NewAbf::GetEpochType(int i) const {
  const std::optional<AbfEpochValues> e = ActiveEpoch(i);
  return e ? e->type : 0;
}

int NewAbf::GetEpochNumber(int i) const {
  const std::optional<AbfEpochValues> e = ActiveEpoch(i);
  // Not 0, which is a valid epoch number.
  return e ? e->number : -1;
}

// The index counts distinct channels in ascending order, not in sampling order: a sequence of 3,
// 1, 3 gives channel 1 for index 0, channel 3 for index 1 and -1 for index 2.
int NewAbf::GetChannelNumber(int index) const {
  if (!Usable() || index < 0) return -1;
  std::vector<int> present;
  for (int k = 0; k < header_.adcNumChannels && k < kMaxAdcChannels; ++k)
    present.push_back(header_.adcSamplingSeq[static_cast<std::size_t>(k)]);
  std::sort(present.begin(), present.end());
  present.erase(std::unique(present.begin(), present.end()), present.end());
  return index < static_cast<int>(present.size()) ? present[static_cast<std::size_t>(index)] : -1;
}

std::string NewAbf::GetScaleFault(int channel) const {
  if (!Usable() || header_.dataFormat != 0) return {};
  return header_.ScaleFault(channel);
}

std::string NewAbf::GetTelegraphNotice(int channel, const std::string& path) const {
  if (!Usable() || header_.dataFormat != 0) return {};
  return header_.TelegraphEnableNotice(channel, path);
}

void NewAbf::GetChannelScale(int channel, double* scale, double* offset) const {
  // Unlike in GetEpoch, the outputs are cleared first, so a rejected channel yields 0 for both.
  if (scale) *scale = 0.0;
  if (offset) *offset = 0.0;
  if (!Usable() || channel < 0 || channel >= kMaxAdcChannels) return;
  if (scale) *scale = header_.ChannelGain(channel);
  if (offset) *offset = header_.ChannelOffset(channel);
}

double NewAbf::GetScaledChannelScale(int channel, double* prefix) const {
  if (prefix) *prefix = 1.0;
  if (!Usable() || channel < 0 || channel >= kMaxAdcChannels) return 0.0;
  double scale = 0.0;
  GetChannelScale(channel, &scale, nullptr);
  const double factor = PrefixFactorOf(GetChannelUnit(channel));
  if (prefix) *prefix = factor;
  // The sign is dropped here; a caller that needs it must take it from GetChannelScale.
  double result = std::fabs(scale * factor);
  // Applies to float data only. With a range of 10 and a resolution of 32768, a value of 2e-12
  // becomes 2e-12 / 10000 * 32768 = 6.5536e-12.
  if (header_.dataFormat != 0) result = result / (header_.adcRange * 1000.0) * header_.adcResolution;
  return result;
}

std::string NewAbf::GetChannelUnit(int channel) const {
  if (!Usable() || channel < 0 || channel >= kMaxAdcChannels) return {};
  return header_.adcUnits[static_cast<std::size_t>(channel)];
}

std::string NewAbf::GetUnitNotice(int channel, const std::string& path) const {
  if (!Usable() || channel < 0 || channel >= kMaxAdcChannels) return {};
  const auto p = static_cast<std::size_t>(channel);
  return AbfUnitNotice(path, channel, header_.adcUnits[p], header_.adcUnitProblem[p]);
}

std::string NewAbf::GetNoGainNotice(int channel, const std::string& path) const {
  // Float samples are stored in the channel's units: no gain scales them.
  if (!Usable() || header_.dataFormat != 0) return {};
  return AbfNoGainNotice(path, channel, header_.NoGainField(channel));
}

bool NewAbf::ReadChannel(int episode, int channel, std::vector<float>& buffer) {
  if (!Usable() || channel < 0 || channel >= kMaxAdcChannels || episode < 0) {
    buffer.clear();
    return false;
  }
  const int n = GetNumSamples(episode);
  // The library writes every value; a buffer reused from episode to episode
  // need not be cleared first.
  buffer.resize(static_cast<std::size_t>(std::max(n, 0)));
  unsigned samples = 0;
  if (AbfLibrary()->readChannel(handle_, header_, channel, static_cast<unsigned>(episode) + 1, buffer, samples,
                                error_)) {
    // The count reported by the read itself is final, whatever size was set beforehand.
    buffer.resize(samples);
    return true;
  }
  buffer.clear();
  // Only the first episode raises a message box, so a file that fails throughout does not show one
  // per episode; later failures show only in the result and the emptied buffer.
  if (episode == 0) MessageBoxInt(error_, "error reading a sweep in NewAbf");
  return false;
}
