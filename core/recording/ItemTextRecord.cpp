/*
 * Builds tree labels from item codes and stores the label record. GetLabel falls back to
 * DefaultLabel while useDefault is set; otherwise it returns the text, with the item's number in
 * front when countUp is set.
 */
#include "core/recording/ItemTextRecord.h"

#include "core/recording/FileFields.h"
#include "core/recording/Recording.h"

// Series codes are 0 and below, so -2 gives "Series3". Per-series numbering keeps the overall
// number too: code 13 in a series whose first entry is 10 gives "Entry3 (13 )".
std::string ItemTextRecord::DefaultLabel(int code, const Recording& recording, bool numberEntriesPerSeries) {
  if (code == kRootCode) return "Root";
  if (code <= 0) return "Series" + std::to_string(-code + 1);
  int entry = code - 1;
  if (!numberEntriesPerSeries) return "Entry" + std::to_string(entry + 1);
  int s = recording.FindSeriesOfEntry(entry);
  // The lookup returns 0 even when there are no series, hence the bounds check.
  int first = s < recording.GetSeriesCount() ? recording.GetSeries(s).firstEntry : 0;
  return "Entry" + std::to_string(entry - first + 1) + " (" + std::to_string(entry + 1) + " )";
}

std::string ItemTextRecord::GetLabel(int code, const Recording& recording, bool numberEntriesPerSeries) const {
  if (useDefault) return DefaultLabel(code, recording, numberEntriesPerSeries);
  if (code != kRootCode && countUp) {
    int number = code <= 0 ? -code + 1 : code;
    return std::to_string(number) + " " + text;
  }
  return text;
}

bool ItemTextRecord::ReadFromFile(BinaryFile& file, std::uint64_t& position, int version, FileReadError* error) {
  return filefields::Read(file, position, useDefault) && filefields::Read(file, position, countUp) &&
         filefields::ReadText(file, position, text, error);
}

void ItemTextRecord::WriteToFile(BinaryFile& file, std::uint64_t& position, int version) const {
  filefields::Write(file, position, useDefault);
  filefields::Write(file, position, countUp);
  filefields::WriteText(file, position, text);
}
