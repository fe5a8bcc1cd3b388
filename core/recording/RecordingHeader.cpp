/*
 * Parses the header's version text, sets text and number together, and copies a header without
 * replacing its pH model.
 */
#include "core/recording/RecordingHeader.h"

#include <cstring>

int RecordingHeader::ParseVersion(const char* text, std::size_t size) {
  if (text == nullptr) return 0;
  const void* nul = std::memchr(text, '\0', size);
  if (nul == nullptr) return 0;
  const std::string s(text, static_cast<const char*>(nul));
  for (int v = 1; v <= kMaxVersion; ++v) {
    // The whole text must match: "18.0" gives 18, but "18" gives 0.
    if (s == std::to_string(v) + ".0") return v;
  }
  return 0;
}

void RecordingHeader::SetVersionText(const std::string& text) {
  versionText = TextField<kVersionTextSize>(text);
  // Parses the stored field, not the argument, so the number fits the text even when cut to 63
  // characters.
  version = ParseVersion(versionText.data(), versionText.size());
}

void RecordingHeader::CopyAllButPhModel(const RecordingHeader& from) {
  // Set aside because the assignment below overwrites every field, the model included.
  PhGradientModel kept = std::move(phModel);
  *this = from;
  phModel = std::move(kept);
}

RecordingHeader::RecordingHeader() = default;
RecordingHeader::RecordingHeader(const RecordingHeader&) = default;
RecordingHeader::RecordingHeader(RecordingHeader&&) noexcept = default;
RecordingHeader& RecordingHeader::operator=(const RecordingHeader&) = default;
RecordingHeader& RecordingHeader::operator=(RecordingHeader&&) noexcept = default;
RecordingHeader::~RecordingHeader() = default;
bool RecordingHeader::operator==(const RecordingHeader&) const = default;
