// The memory a reader may spend on the records of one file: four bytes for
// every byte of the file, plus a fixed allowance for what every recording
// holds however small its file. A reader takes its share before it sizes a
// table by a count read from the file, so a count that a damaged file
// inflates is refused before it costs anything, and no file, however it is
// made, costs much more than four times its size to read.
#pragma once

#include <cstdint>
#include <limits>

class ReadBudget {
 public:
  static constexpr std::uint64_t kBytesPerFileByte = 4;
  static constexpr std::uint64_t kAllowance = std::uint64_t{16} << 20;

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

  // A recording read from several files (a .dat with its trees beside it)
  // may spend four bytes for each byte of each; the allowance comes once.
  void AddFile(std::uint64_t fileBytes) {
    const std::uint64_t room = kLimit - left_;
    left_ += fileBytes > room / kBytesPerFileByte ? room : fileBytes * kBytesPerFileByte;
  }

  std::uint64_t Left() const { return left_; }

 private:
  static constexpr std::uint64_t kLimit = std::numeric_limits<std::uint64_t>::max() / 2;
  std::uint64_t left_;
};
