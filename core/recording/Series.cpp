/*
 * Converts a series' float kept as raw bits and its fixed-size comment to and from ordinary
 * values, and resets its analysis records.
 */
#include "core/recording/Series.h"

#include <algorithm>
#include <bit>
#include <cstring>

float Series::GetMembraneCapacitance() const { return std::bit_cast<float>(amplifierValues[2]); }

// Keeps the bit pattern: 1.0f is stored as 0x3F800000, not as 1.
void Series::SetMembraneCapacitance(float cm) { amplifierValues[2] = std::bit_cast<std::uint32_t>(cm); }

std::string Series::GetComment() const {
  // Without a NUL, all 100 characters are returned.
  const char* end = std::find(comment.begin(), comment.end(), '\0');
  return std::string(comment.begin(), end);
}

void Series::SetComment(const std::string& text) {
  // Clearing first removes the tail of a longer old comment.
  comment.fill('\0');
  std::memcpy(comment.data(), text.data(), std::min(text.size(), kCommentSize - 1));
}

void Series::ResetAnalysisRecords(const VarMeanDefaults& varMeanDefaults) {
  dwellTimes.Reset();
  ampHisto.Reset();
  varMean.Reset(varMeanDefaults);
  spectrumFit.Reset();
  seriesFit.Reset();
  binomialFit.Reset();
}

Series::Series() = default;
Series::Series(const Series&) = default;
Series::Series(Series&&) noexcept = default;
Series& Series::operator=(const Series&) = default;
Series& Series::operator=(Series&&) noexcept = default;
Series::~Series() = default;
bool Series::operator==(const Series&) const = default;
