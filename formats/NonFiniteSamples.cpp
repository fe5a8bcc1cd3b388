/*
 * Counts NaN, +inf and -inf separately, lets one tally be added to another, and words the sum as a
 * single notice for the user.
 */
#include "formats/NonFiniteSamples.h"

#include <utility>

void NonFiniteSamples::Count(double value) {
  // NaN fails both comparisons below, so it needs its own test; a finite nonzero value would be
  // counted as an infinity, so callers must filter those out, as Finite does.
  if (std::isnan(value)) ++nan_;
  else if (value > 0) ++positive_;
  else if (value < 0) ++negative_;
}

void NonFiniteSamples::Add(const NonFiniteSamples& other) {
  nan_ += other.nan_;
  positive_ += other.positive_;
  negative_ += other.negative_;
}

std::string NonFiniteSamples::Notice(const std::string& subject, const char* one, const char* many) const {
  const long long total = Total();
  if (total == 0) return {};
  std::string kinds;
  for (const auto& [count, name] : {std::pair{nan_, "NaN"}, std::pair{positive_, "+inf"}, std::pair{negative_, "-inf"}}) {
    if (count == 0) continue;
    if (!kinds.empty()) kinds += ", ";
    kinds += std::to_string(count) + " " + name;
  }
  const bool single = total == 1;
  return subject + ": " + std::to_string(total) + " " + (single ? one : many) +
         (single ? " is not a finite number (" : " are not finite numbers (") + kinds + "); " +
         (single ? "it was" : "they were") + " read as 0.";
}
