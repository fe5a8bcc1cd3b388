// Where the hidden-Markov engine reads the forward variables of a stored
// pass back: from memory, or from its private work file.
#pragma once

#include <string>

#include "core/util/BinaryFile.h"
#include "platform/MessageBoxes.h"

// `source` is null when the variables are in memory, else `file` opened on
// `workFile`; false after a message when that cannot be opened.
inline bool OpenStoredColumns(bool inMemory, const std::string& workFile, BinaryFile& file, BinaryFile*& source) {
  source = nullptr;
  if (inMemory) return true;
  if (!file.Open(workFile, BinaryFile::Mode::Read)) {
    AlertBox("could not open temp file");
    return false;
  }
  source = &file;
  return true;
}
