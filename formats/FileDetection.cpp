#include <cstring>

#include "core/recording/RecordingHeader.h"
#include "formats/Dispatch.h"
#include "formats/abf/AbfLibraryProbe.h"
#include "formats/axograph/AxographReader.h"
#include "formats/pulsepp/PulsePlusPlusReader.h"

namespace {

bool ReadAt(BinaryFile& file, std::uint64_t position, void* data, std::size_t n) {
  file.Seek(position);
  return file.Read(data, n) == n;
}

bool IsOwnAnalysisFile(BinaryFile& file) {
  char head[64] = {};
  file.Seek(0);
  std::size_t got = file.Read(head, sizeof head);
  return RecordingHeader::ParseVersion(head, got) > 0;
}

}  // namespace

// The probes run in a fixed order and the first that accepts decides: several
// formats have no magic number and are known only by plausible values.
int DetectFileType(BinaryFile& file, const std::string& path, const VudSettings& settings) {
  SwapBytesFlag() = 1;
  if (file.GetLength() < 100) return kFileUnknown;
  if (IsAxographFileType(file)) return kFileAxograph;
  if (IsOwnAnalysisFile(file)) return kFileOwnAnalysis;
  char biologic[8];
  if (!ReadAt(file, 4, biologic, sizeof biologic)) return kFileUnknown;
  if (IsPulsePlusPlusFile(file)) return kFilePulsePlusPlus;
  if (AbfLibraryAccepts(path, settings)) return kFileNewAbf;
  return kFileUnknown;
}
