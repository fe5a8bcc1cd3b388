/*
 * Turns a recording's path into that of its list and writes the flags there one after another; the
 * empty path that stands for no list is refused before ReplaceFile runs.
 */
#include "noise/SelectionFile.h"

#include <cerrno>

#include "core/recording/FileFields.h"
#include "core/recording/ListFileName.h"
#include "core/util/BinaryFile.h"
#include "core/util/FileReplacement.h"

std::string SelectionFileName(const std::string& recordingPath) {
  std::string name = ListFileName(recordingPath);
  if (name == recordingPath) return {};
  return name;
}

int WriteListFile(const std::string& listPath, const std::vector<std::int32_t>& flags) {
  if (listPath.empty()) return ENOENT;
  return ReplaceFile(listPath, [&](BinaryFile& file) {
    std::uint64_t position = 0;
    for (std::int32_t flag : flags) filefields::Write(file, position, flag);
  });
}
