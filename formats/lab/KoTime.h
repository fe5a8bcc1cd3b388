// The time record of the lab acquisition format: nine uint16 in the order
// day, day of week, hour, milliseconds, minute, minute, month, second, year.
// Both minute fields stand for the minute; the second one is kept.
#pragma once

#include <cstdint>

#include "core/util/BinaryFile.h"

namespace lab {

struct SystemTime {
  std::uint16_t year = 0;
  std::uint16_t month = 0;
  std::uint16_t dayOfWeek = 0;
  std::uint16_t day = 0;
  std::uint16_t hour = 0;
  std::uint16_t minute = 0;
  std::uint16_t second = 0;
  std::uint16_t milliseconds = 0;

  // The local time of the machine now (what a new record holds).
  static SystemTime Now();
  bool operator==(const SystemTime&) const = default;
};

// The 18-byte record at the file's position; false on a short read.
bool ReadSystemTime(SystemTime& time, BinaryFile& file);

// Seconds from `first` to `second`, dates included: 00:00:01 of one day is
// 2 s after 23:59:59 of the day before.
double SecondsBetweenTimes(const SystemTime& first, const SystemTime& second);

}  // namespace lab
