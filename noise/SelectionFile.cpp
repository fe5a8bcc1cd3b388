#include "noise/SelectionFile.h"

#include <cstdio>

#include "core/recording/FileFields.h"
#include "core/recording/ListFileName.h"
#include "core/util/BinaryFile.h"

std::string SelectionFileName(const std::string& recordingPath) {
  std::string name = ListFileName(recordingPath);
  if (name == recordingPath) return {};
  return name;
}

bool WriteListFile(const std::string& listPath, const std::vector<std::int32_t>& flags) {
  if (listPath.empty()) return false;
  BinaryFile file;
  if (!file.Open(listPath, BinaryFile::Mode::Create)) return false;
  try {
    std::uint64_t position = 0;
    for (std::int32_t flag : flags) filefields::Write(file, position, flag);
    file.Close();
  } catch (const FileException&) {
    file.Abort();
    std::remove(listPath.c_str());
    return false;
  }
  return true;
}
