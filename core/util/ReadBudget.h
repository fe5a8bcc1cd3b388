// The memory one read may spend on the records of what it reads. It promises:
// - No read costs more than four bytes for every byte of the files it reads
//   plus 128 MB: four bytes per byte and 16 MB for whatever it holds, and up
//   to 112 MB more for the fixed part of its entries alone.
// - A whole file is not refused for the fixed cost of its entries: an entry
//   holds some 1.4 KB however few samples it has, so a file of many short
//   sweeps (tens of thousands of sweeps of a few samples) stores far less
//   than they cost; the entries' own allowance pays for them.
// - A reader takes its share before it sizes a table by a count read from
//   the file, so a count that asks for more than is left is refused before
//   anything is made, and a refused take takes nothing. A count that fits
//   the allowances but not the file is for the reader to refuse (it compares
//   the count with the bytes the file holds before it sizes anything).
#pragma once

#include <cstdint>
#include <limits>

class ReadBudget {
 public:
  static constexpr std::uint64_t kBytesPerFileByte = 4;
  static constexpr std::uint64_t kAllowance = std::uint64_t{16} << 20;
  static constexpr std::uint64_t kEntryAllowance = std::uint64_t{112} << 20;

  explicit ReadBudget(std::uint64_t fileBytes)
      : left_(fileBytes > (kLimit - kAllowance) / kBytesPerFileByte ? kLimit
                                                                    : fileBytes * kBytesPerFileByte + kAllowance) {}

  // Takes `count` items of `itemBytes` each. False, taking nothing, for a
  // negative count or one that would exceed what is left.
  bool Take(long long count, std::uint64_t itemBytes) {
    if (count < 0) return false;
    const auto n = static_cast<std::uint64_t>(count);
    if (itemBytes != 0 && n > left_ / itemBytes) return false;
    left_ -= n * itemBytes;
    return true;
  }

  // Takes the fixed part of `count` entries of `entryBytes` each: out of the
  // entries' allowance while it lasts, then out of what Take draws on. False,
  // taking nothing, as Take.
  bool TakeEntries(long long count, std::uint64_t entryBytes) {
    if (count < 0) return false;
    const auto n = static_cast<std::uint64_t>(count);
    if (entryBytes != 0 && n > (entriesLeft_ + left_) / entryBytes) return false;
    const std::uint64_t bytes = n * entryBytes;
    const std::uint64_t fromEntries = bytes < entriesLeft_ ? bytes : entriesLeft_;
    entriesLeft_ -= fromEntries;
    left_ -= bytes - fromEntries;
    return true;
  }

  // A recording read from several files (a .dat with its trees beside it)
  // may spend four bytes for each byte of each; the allowances come once.
  void AddFile(std::uint64_t fileBytes) {
    const std::uint64_t room = kLimit - left_;
    left_ += fileBytes > room / kBytesPerFileByte ? room : fileBytes * kBytesPerFileByte;
  }

  // What Take may still take; TakeEntries may take EntriesLeft() more.
  std::uint64_t Left() const { return left_; }
  std::uint64_t EntriesLeft() const { return entriesLeft_; }

 private:
  static constexpr std::uint64_t kLimit = std::numeric_limits<std::uint64_t>::max() / 2;
  std::uint64_t left_;
  std::uint64_t entriesLeft_ = kEntryAllowance;
};
