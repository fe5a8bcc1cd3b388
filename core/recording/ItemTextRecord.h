// The tree label of the root, of a series or of an entry.
#pragma once

#include <cstdint>
#include <string>

#include "core/util/BinaryFile.h"

class Recording;
struct FileReadError;

class ItemTextRecord {
 public:
  // Tree item codes: the root, series i as -i, entry k as k + 1.
  static constexpr int kRootCode = -99999;

  std::int32_t useDefault = 1;  // show the default label instead of the text
  std::int32_t countUp = 0;     // put the item's number before the text
  std::string text;

  // The label the tree shows for the item `code`. `numberEntriesPerSeries`
  // is the settings' "Number entries for each series" switch.
  std::string GetLabel(int code, const Recording& recording, bool numberEntriesPerSeries) const;
  static std::string DefaultLabel(int code, const Recording& recording, bool numberEntriesPerSeries);

  // Block of the analysis file: use default, count up, counted text.
  bool ReadFromFile(BinaryFile& file, std::uint64_t& position, int version, FileReadError* error = nullptr);
  void WriteToFile(BinaryFile& file, std::uint64_t& position, int version) const;

  bool operator==(const ItemTextRecord&) const = default;
};
