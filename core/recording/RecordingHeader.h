// The header part of a recording: where it came from, its version and unit
// texts, the values a reader took over from its source file, the root label
// and the pH-gradient model.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/recording/ItemTextRecord.h"
#include "core/recording/PhGradientModel.h"

class RecordingHeader {
 public:
  static constexpr std::size_t kVersionTextSize = 64;
  static constexpr std::size_t kUnitTextSize = 12;
  static constexpr std::size_t kHeaderTextSize = 256;
  static constexpr int kMaxVersion = 25;

  // 1 until the recording was read from or written to an analysis file.
  std::int32_t converted = 1;
  std::array<char, kVersionTextSize> versionText = TextField<kVersionTextSize>("18.0");
  std::int32_t version = 18;
  std::array<char, kUnitTextSize> unitText = TextField<kUnitTextSize>("A");
  double headerValue1 = 0.0;
  std::int16_t headerValue2 = 1;
  double headerValue3 = 0.0;
  std::array<char, kHeaderTextSize> headerText{};
  ItemTextRecord rootText;
  PhGradientModel phModel;

  // 1 .. 25 when the text up to its NUL is exactly "1.0" .. "25.0", else 0
  // (also when the field holds no NUL).
  static int ParseVersion(const char* text, std::size_t size);
  static int ParseVersion(const std::string& text) { return ParseVersion(text.c_str(), text.size() + 1); }

  std::string GetVersionText() const { return FieldText(versionText); }
  // Stores the text (cut so that it keeps its NUL) and its parsed version.
  void SetVersionText(const std::string& text);
  std::string GetUnitText() const { return FieldText(unitText); }
  void SetUnitText(const std::string& text) { unitText = TextField<kUnitTextSize>(text); }
  std::string GetHeaderText() const { return FieldText(headerText); }
  void SetHeaderText(const std::string& text) { headerText = TextField<kHeaderTextSize>(text); }

  // Everything but the pH model.
  void CopyAllButPhModel(const RecordingHeader& from);

  // Defined in RecordingHeader.cpp: the copies and the comparison of a record this
  // size are compiled there once, not in every file that copies one.
  RecordingHeader();
  RecordingHeader(const RecordingHeader&);
  RecordingHeader(RecordingHeader&&) noexcept;
  RecordingHeader& operator=(const RecordingHeader&);
  RecordingHeader& operator=(RecordingHeader&&) noexcept;
  ~RecordingHeader();
  bool operator==(const RecordingHeader&) const;

  template <std::size_t N>
  static std::array<char, N> TextField(const std::string& text) {
    std::array<char, N> a{};
    for (std::size_t i = 0; i < text.size() && i + 1 < N; ++i) a[i] = text[i];
    return a;
  }
  template <std::size_t N>
  static std::string FieldText(const std::array<char, N>& a) {
    std::size_t n = 0;
    while (n < N && a[n] != '\0') ++n;
    return std::string(a.data(), n);
  }
};
