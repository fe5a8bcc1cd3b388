// Writing the record-selection list beside a recording (its name and the
// reading are in core/recording/ListFileName.h): one 32-bit little-endian
// flag per entry of the whole recording, entry j at byte 4·j.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The list of the recording at `recordingPath`; empty when it has none or
// when the list's name would be the recording's own (a recording named
// "x.lst" must never be overwritten by its selection).
std::string SelectionFileName(const std::string& recordingPath);

// Writes every flag into the file, replacing it whole (FileReplacement).
// 0 on success, else the errno-style code of the failure (an empty path
// gives ENOENT); an old list is then left as it was.
int WriteListFile(const std::string& listPath, const std::vector<std::int32_t>& flags);
