/*
 * Derives the path of the selection list from the recording's path and loads its flags. Reading is
 * all or nothing: a short file discards the flags already read.
 */
#include "core/recording/ListFileName.h"

#include "core/recording/FileFields.h"
#include "core/util/BinaryFile.h"

std::string ListFileName(const std::string& recordingPath) {
  const std::size_t dot = recordingPath.rfind('.');
  if (dot == std::string::npos) return {};
  const std::size_t slash = recordingPath.find_last_of('/');
  // The last dot belongs to a folder name, as in "data.old/cell3", so the file has no extension.
  if (slash != std::string::npos && slash > dot) return {};
  if (recordingPath.size() - dot - 1 != 3) return {};
  // A bare ".dat" names no recording.
  if (dot == 0 || (slash != std::string::npos && slash + 1 == dot)) return {};
  return recordingPath.substr(0, dot + 1) + "lst";
}

ListFileRead ReadListFile(const std::string& listPath, int entryCount, std::vector<std::int32_t>& flags) {
  // Sized and zeroed before the file is tried, so a missing list still yields one 0 per entry.
  flags.assign(entryCount > 0 ? static_cast<std::size_t>(entryCount) : 0, 0);
  if (listPath.empty()) return ListFileRead::Missing;
  BinaryFile file;
  if (!file.Open(listPath, BinaryFile::Mode::Read)) return ListFileRead::Missing;
  std::uint64_t position = 0;
  for (std::int32_t& flag : flags) {
    if (!filefields::Read(file, position, flag)) {
      flags.assign(flags.size(), 0);
      return ListFileRead::ShortRead;
    }
  }
  return ListFileRead::Read;
}
