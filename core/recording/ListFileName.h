// The record-selection list that lies beside a recording file: one 32-bit
// little-endian integer per entry of the whole recording, entry i at byte
// 4·i, nonzero for a selected entry. Its name is the recording's with the
// three-character extension replaced by "lst" (cell3.dat -> cell3.lst).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The list's path; empty when the recording has no file name or its name
// does not end in a three-character extension (then it has no list).
std::string ListFileName(const std::string& recordingPath);

enum class ListFileRead {
  Read,       // every entry's flag was read
  Missing,    // the file cannot be opened
  ShortRead,  // the file ends before the last entry's flag
};

// Reads `entryCount` flags from the list file; `flags` is left all 0 unless
// every flag could be read.
ListFileRead ReadListFile(const std::string& listPath, int entryCount, std::vector<std::int32_t>& flags);
