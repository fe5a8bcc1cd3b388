/*
 * Takes local clock time, reads stored time records and turns two records into a difference in
 * seconds. For a difference, each record becomes a day count plus its time of day, both on the
 * same scale from 1970, so month and year ends need no special case. No time zone or daylight
 * saving shift enters that sum. Nothing here keeps state between calls.
 */
#include "formats/lab/KoTime.h"

#include <chrono>
#include <ctime>

namespace lab {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's
// days_from_civil); any field values give a finite day count.
long long DaysFromCivil(long long y, long long m, long long d) {
  // Years are counted from March, which puts the leap day last: 29 February 2000 belongs to year
  // 1999 here.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1 March 2000 era is 5 and doe is 0, so the result is 5 * 146097 - 719468 = 11017.
  return era * 146097 + doe - 719468;
}

double SecondsOf(const SystemTime& t) {
  const double days = static_cast<double>(DaysFromCivil(t.year, t.month, t.day));
  return days * 86400.0 + t.hour * 3600.0 + t.minute * 60.0 + t.second + t.milliseconds / 1000.0;
}

}  // namespace

SystemTime SystemTime::Now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  // Comes from the same clock reading as the seconds, so the two parts describe one instant.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  SystemTime t;
  t.year = static_cast<std::uint16_t>(local.tm_year + 1900);
  t.month = static_cast<std::uint16_t>(local.tm_mon + 1);
  t.dayOfWeek = static_cast<std::uint16_t>(local.tm_wday);
  t.day = static_cast<std::uint16_t>(local.tm_mday);
  t.hour = static_cast<std::uint16_t>(local.tm_hour);
  t.minute = static_cast<std::uint16_t>(local.tm_min);
  t.second = static_cast<std::uint16_t>(local.tm_sec);
  t.milliseconds = static_cast<std::uint16_t>(ms);
  return t;
}

// All nine values are read before the first is stored, so a short read leaves time unchanged.
bool ReadSystemTime(SystemTime& time, BinaryFile& file) {
  std::uint16_t v[9];
  for (std::uint16_t& x : v)
    if (!ReadValue(file, x)) return false;
  time.day = v[0];
  time.dayOfWeek = v[1];
  time.hour = v[2];
  time.milliseconds = v[3];
  time.minute = v[5];  // v[4] holds the minute as well
  time.month = v[6];
  time.second = v[7];
  time.year = v[8];
  return true;
}

double SecondsBetweenTimes(const SystemTime& first, const SystemTime& second) {
  // Negative when second is the earlier time.
  return SecondsOf(second) - SecondsOf(first);
}

}  // namespace lab
