// A correction that adds to the samples of several entries works on
// copies: every result is kept exactly (64 bits) until all of them are
// known, so that one result that would not fit in a sample refuses the
// whole change before the first sample, or the trace clipboard, is
// touched. Reads and writes stay inside each entry: an index beyond an
// entry's last sample is read as absent and never written.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/recording/Recording.h"

class SampleEdit {
 public:
  // Entries first..last of the recording, current channel.
  SampleEdit(Recording& recording, int first, int last, int settingsChannel);

  int Points(int entry) const;
  bool Has(int entry, int i) const { return i >= 0 && i < Points(entry); }
  // The sample as the recording holds it (none outside the entry).
  std::optional<std::int32_t> Before(int entry, int i) const;
  // The sample as the correction has made it so far.
  std::optional<long long> Current(int entry, int i) const;

  // sample += trunc(addend); nothing outside the entry.
  void Add(int entry, int i, double addend);
  // sample = trunc(value); nothing outside the entry.
  void Set(int entry, int i, double value);

  // Whether any sample was written (even to its old value).
  bool Touched() const;
  // The results into the recording, `backup` running first; when one
  // result does not fit in a sample: kSampleRangeMessage, and neither the
  // recording nor the backup touched.
  std::string Commit(const std::function<void()>& backup);

 private:
  std::vector<long long>& Work(int entry);
  static bool Representable(long double value);

  Recording& recording_;
  int first_;
  int channel_;
  // One working copy per entry of the range, made on the first write.
  std::vector<std::vector<long long>> work_;
  bool outOfRange_ = false;
};
