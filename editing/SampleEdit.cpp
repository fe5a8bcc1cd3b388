/*
 * Collects changes to samples in 64-bit working copies and writes them to the recording in one
 * step. Add and Set copy an entry on its first write, Current reads the copy once there is one,
 * and Before keeps reading the recording. A value too large for the copies sets a flag that makes
 * Commit refuse, whatever is written later.
 */
#include "editing/SampleEdit.h"

#include <cmath>

#include "editing/SampleValue.h"
#include "editing/TraceArithmetic.h"

namespace {

// Sums of truncated addends stay far inside 64 bits as long as each
// addend does; anything larger is out of a sample's range anyway.
constexpr long double kWorkLimit = 4.0e18L;

}  // namespace

SampleEdit::SampleEdit(Recording& recording, int first, int last, int settingsChannel)
    : recording_(recording), first_(first), channel_(settingsChannel) {
  work_.resize(static_cast<std::size_t>(last >= first ? last - first + 1 : 0));
}

int SampleEdit::Points(int entry) const {
  // Entries outside the range count as having no points, so Has turns them away before work_ is
  // indexed.
  if (entry < first_ || entry - first_ >= static_cast<int>(work_.size())) return 0;
  return recording_.GetEntry(entry).GetNumPoints(channel_);
}

std::optional<std::int32_t> SampleEdit::Before(int entry, int i) const {
  if (!Has(entry, i)) return std::nullopt;
  return recording_.GetEntry(entry).GetData(channel_)[i];
}

std::optional<long long> SampleEdit::Current(int entry, int i) const {
  if (!Has(entry, i)) return std::nullopt;
  const std::vector<long long>& work = work_[static_cast<std::size_t>(entry - first_)];
  // An empty copy means the entry has not been written; an entry without points cannot get this
  // far.
  if (!work.empty()) return work[static_cast<std::size_t>(i)];
  return recording_.GetEntry(entry).GetData(channel_)[i];
}

// Callers check Has first, so the index is valid and the new copy is not empty.
std::vector<long long>& SampleEdit::Work(int entry) {
  std::vector<long long>& work = work_[static_cast<std::size_t>(entry - first_)];
  if (work.empty()) {
    const auto samples = recording_.GetEntry(entry).ChannelSamples(channel_);
    work.assign(samples.begin(), samples.end());
  }
  return work;
}

// NaN fails both comparisons and so counts as not representable.
bool SampleEdit::Representable(long double value) { return value > -kWorkLimit && value < kWorkLimit; }

void SampleEdit::Add(int entry, int i, double addend) {
  if (!Has(entry, i)) return;
  long long& sample = Work(entry)[static_cast<std::size_t>(i)];
  // Each addend is truncated by itself: 10 plus 2.7 twice gives 14, not 15. A sum may leave the
  // 32-bit range for a while, since only the final value is checked against it.
  const long double sum = static_cast<long double>(sample) + std::trunc(static_cast<long double>(addend));
  if (!Representable(sum)) {
    outOfRange_ = true;
    return;
  }
  sample = static_cast<long long>(sum);
}

void SampleEdit::Set(int entry, int i, double value) {
  if (!Has(entry, i)) return;
  const long double v = std::trunc(static_cast<long double>(value));
  if (!Representable(v)) {
    outOfRange_ = true;
    return;
  }
  Work(entry)[static_cast<std::size_t>(i)] = static_cast<long long>(v);
}

bool SampleEdit::Touched() const {
  for (const auto& work : work_)
    if (!work.empty()) return true;
  return false;
}

std::string SampleEdit::Commit(const std::function<void()>& backup) {
  if (outOfRange_) return kSampleRangeMessage;
  for (const auto& work : work_)
    for (const long long v : work)
      if (!FitsInSample(static_cast<long double>(v))) return kSampleRangeMessage;
  // Runs after every value has passed and before the first write, so it sees the old samples. It
  // must not change the entries' lengths, because the copies are written back by index.
  if (backup) backup();
  for (std::size_t k = 0; k < work_.size(); ++k) {
    if (work_[k].empty()) continue;
    std::int32_t* samples = recording_.GetEntry(first_ + static_cast<int>(k)).GetData(channel_);
    for (std::size_t i = 0; i < work_[k].size(); ++i) samples[i] = ToSample(static_cast<long double>(work_[k][i]));
    // Clearing marks the entry as unwritten again, so later reads come from the recording.
    work_[k].clear();
  }
  return {};
}
