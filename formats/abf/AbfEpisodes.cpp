/*
 * Decides where the episodes or events of an ABF recording lie and whether the file must be
 * refused. ReadSynchArray pulls records from an AbfSynchReader, which loads the array in pieces,
 * and feeds them to an AbfSynchScan, which keeps running counts and flags instead of the entries.
 * Plan then hands the counts to ChooseEpisodeSource and turns the flags into one fault code.
 * PlanWithoutSynchArray makes the same choice from the header's counts alone.
 */
#include "formats/abf/AbfEpisodes.h"

#include <algorithm>

#include "core/util/BinaryFile.h"
#include "core/util/ByteOrder.h"

namespace {

constexpr int kVariableLengthEvents = 1;
constexpr int kFixedLengthEvents = 2;
constexpr int kHighSpeedOscilloscope = 4;
constexpr int kEpisodic = 5;

// Bytes of a synch array read at a time.
constexpr std::uint64_t kPieceBytes = 1 << 16;

}  // namespace

bool AbfEventMode(int mode) {
  return mode == kVariableLengthEvents || mode == kFixedLengthEvents || mode == kHighSpeedOscilloscope;
}

AbfSynchScan::AbfSynchScan(const AbfEpisodeFacts& facts) : facts_(facts) {
  counts_.abf2 = facts.abf2;
  // Variable-length events may differ in length, so only the other modes let the header's one
  // episode length stand for all of them.
  counts_.uniform = facts.mode != kVariableLengthEvents;
  counts_.statedEpisodes = facts.statedEpisodes;
  counts_.episodeSamples = facts.episodeSamples;
  counts_.dataSamples = facts.dataSamples;
}

void AbfSynchScan::Add(const AbfSynchEntry& e) {
  if (counts_.listed == 0) firstLength_ = e.length;
  oneLength_ = oneLength_ && e.length == firstLength_;
  ++counts_.listed;
  // Events may be empty; an episode holds at least one frame.
  if (e.length < 0 || (e.length == 0 && facts_.mode == kEpisodic)) badLength_ = true;
  else if (facts_.channels > 0 && e.length % facts_.channels != 0) partFrame_ = true;
  counts_.listedFit = !badLength_ && !partFrame_;
  // Beyond the data section any larger sum says the same.
  if (counts_.listedSamples <= counts_.dataSamples) counts_.listedSamples += std::max(e.length, 0);

  if (!AbfEventMode(facts_.mode)) return;
  // A fixed-length event file marks an event at the start as -1; it may
  // follow any event.
  const bool atStart = facts_.mode != kVariableLengthEvents && e.start == -1;
  const std::int64_t start = atStart ? 0 : e.start;
  if (start < 0) negativeStart_ = true;
  // An event marked -1 skips the order test but sets lastStart_ to 0: starts of 500, -1, 200 count
  // as in order, while 500, 200 do not.
  if (counts_.listed > 1 && !atStart && start < lastStart_) outOfOrder_ = true;
  lastStart_ = start;
}

AbfEpisodePlan AbfSynchScan::Plan() const {
  AbfEpisodePlan plan;
  plan.counts = counts_;
  // 0 stands for no entries and -1 for mixed lengths; AbfEpisodeNotice names a common length only
  // when it is above 0.
  plan.counts.listedLength = counts_.listed == 0 ? 0 : oneLength_ ? firstLength_ : -1;
  plan.source = ChooseEpisodeSource(counts_);
  switch (plan.source) {
    case AbfEpisodeSource::kSynchArray:
      // Where the synch array places the events, their starts must make sense.
      if (negativeStart_) plan.fault = kAbfFaultSynchStart;
      else if (outOfOrder_) plan.fault = kAbfFaultSynchOrder;
      break;
    case AbfEpisodeSource::kHeader: break;
    case AbfEpisodeSource::kSynchBad:
      // The array is called bad for a misfit length or for too large a sum, so with neither flag
      // set the sum is the cause.
      plan.fault = badLength_ ? kAbfFaultSynchLength : partFrame_ ? kAbfFaultSynchFrames : kAbfFaultSynchBeyondData;
      break;
    case AbfEpisodeSource::kDisagree: plan.fault = kAbfFaultEpisodesDisagree; break;
    // Only a file without a synch array has these.
    case AbfEpisodeSource::kDataSection:
    case AbfEpisodeSource::kNoWholeEpisode: plan.fault = kAbfFaultNoSynchArray; break;
  }
  plan.fault = AbfFaultOf(plan.fault, facts_.abf2);
  return plan;
}

AbfEpisodePlan PlanWithoutSynchArray(const AbfEpisodeFacts& facts) {
  AbfEpisodePlan plan;
  plan.counts.abf2 = facts.abf2;
  plan.counts.statedEpisodes = facts.statedEpisodes;
  plan.counts.episodeSamples = facts.episodeSamples;
  plan.counts.dataSamples = facts.dataSamples;
  if (AbfEventMode(facts.mode)) {
    plan.source = AbfEpisodeSource::kNoWholeEpisode;
    plan.fault = AbfFaultOf(kAbfFaultNoSynchArray, facts.abf2);
    return plan;
  }
  plan.source = ChooseEpisodeSource(plan.counts);
  if (plan.source == AbfEpisodeSource::kNoWholeEpisode) plan.fault = AbfFaultOf(kAbfFaultNoWholeEpisode, facts.abf2);
  return plan;
}

AbfSynchReader::AbfSynchReader(BinaryFile& file, std::uint64_t position, std::uint64_t count, std::uint32_t stride)
    : file_(file), position_(position), left_(count), stride_(std::max<std::uint32_t>(stride, 1)) {}

const unsigned char* AbfSynchReader::Next() {
  if (at_ < piece_.size()) {
    const unsigned char* record = piece_.data() + at_;
    at_ += stride_;
    return record;
  }
  if (left_ == 0 || failed_) return nullptr;
  // A piece holds whole records, 8192 of them at a stride of 8, and at least one where the stride
  // exceeds kPieceBytes, so at_ ends exactly at the piece's end.
  const std::uint64_t records = std::min<std::uint64_t>(left_, std::max<std::uint64_t>(kPieceBytes / stride_, 1));
  const std::uint64_t bytes = records * stride_;
  const std::uint64_t length = file_.GetLength();
  // Testing position_ first keeps the subtraction from wrapping below zero.
  if (position_ > length || bytes > length - position_) {
    failed_ = true;
    return nullptr;
  }
  piece_.resize(static_cast<std::size_t>(bytes));
  file_.Seek(position_);
  if (file_.Read(piece_.data(), piece_.size()) != piece_.size()) {
    failed_ = true;
    return nullptr;
  }
  position_ += bytes;
  left_ -= records;
  // The first record is returned at once, so the next call begins at the second. A refill
  // overwrites the piece, so a record must be used before the next call.
  at_ = stride_;
  return piece_.data();
}

AbfSynchEntry AbfSynchReader::Entry(const unsigned char* record) {
  return {LoadLE<std::int32_t>(record), LoadLE<std::int32_t>(record + 4)};
}

AbfSynchReading ReadSynchArray(AbfSynchReader& synch, const AbfEpisodeFacts& facts,
                               const std::function<void(const AbfSynchEntry&)>& each) {
  AbfSynchScan scan(facts);
  while (const unsigned char* record = synch.Next()) {
    const AbfSynchEntry e = AbfSynchReader::Entry(record);
    scan.Add(e);
    each(e);
  }
  // An array that is cut off still gets a plan, judged from the entries read so far, so complete
  // must be looked at along with it.
  return {scan.Plan(), !synch.Failed(), scan.OneLength()};
}
