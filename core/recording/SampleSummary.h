// The smallest and largest sample of blocks of a trace, on several levels
// (blocks of 64 samples, of 64 such blocks, and so on), so that the extremes
// of any run of samples cost a few hundred reads however long the run is.
// The trace pane draws long traces from it: one pixel column can cover a
// million samples.
//
// A summary describes the samples it was built from; the entry that keeps it
// drops it whenever its samples may change (SampleSummaryCache).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class SampleSummary {
 public:
  // Samples per block of the first level, and blocks per block of the next.
  static constexpr std::size_t kFanOut = 64;

  explicit SampleSummary(std::span<const std::int32_t> samples);

  std::size_t SampleCount() const { return count_; }

  // The smallest and largest of samples[first, end), first < end <=
  // SampleCount(); `samples` are the samples the summary was built from.
  void Extremes(const std::int32_t* samples, std::size_t first, std::size_t end, std::int32_t& low,
                std::int32_t& high) const;

 private:
  struct Level {
    std::vector<std::int32_t> low;
    std::vector<std::int32_t> high;
  };
  std::size_t count_ = 0;
  std::vector<Level> levels_;
};

// The summary of one channel's samples, made on first use. It is part of no
// entry's value: copies of an entry share it while their samples are equal,
// and comparisons ignore it.
class SampleSummaryCache {
 public:
  SampleSummaryCache() = default;
  SampleSummaryCache(const SampleSummaryCache& other) = default;
  SampleSummaryCache(SampleSummaryCache&& other) noexcept = default;
  SampleSummaryCache& operator=(const SampleSummaryCache& other) = default;
  SampleSummaryCache& operator=(SampleSummaryCache&& other) noexcept = default;

  bool operator==(const SampleSummaryCache&) const { return true; }

  // The summary of `samples`, built when there is none (or one of another length).
  const SampleSummary& Get(std::span<const std::int32_t> samples) const;
  // Called before the samples change.
  void Drop() { summary_.reset(); }
  bool Holds() const { return summary_ != nullptr; }

 private:
  mutable std::shared_ptr<const SampleSummary> summary_;
};
