#include <cstring>

#include "core/recording/RecordingHeader.h"
#include "core/util/ByteOrder.h"
#include "formats/Dispatch.h"
#include "formats/abf/AbfLibraryProbe.h"
#include "formats/atari/AtariFile.h"
#include "formats/axograph/AxographReader.h"
#include "formats/heka/PatchMasterBundleProbe.h"
#include "formats/heka/PulseDetection.h"
#include "formats/lab/KoPulseProbe.h"
#include "formats/pclamp/Pclamp55File.h"
#include "formats/pulsepp/PulsePlusPlusReader.h"
#include "core/settings/VudSettings.h"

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

// "ABF " and "ABF2" files carry their own signature; the probes that go by
// plausible values alone must never take them.
bool HasAbfSignature(BinaryFile& file) {
  char head[4];
  if (!ReadAt(file, 0, head, sizeof head)) return false;
  return std::memcmp(head, "ABF ", 4) == 0 || std::memcmp(head, "ABF2", 4) == 0;
}

bool IsAbf1File(BinaryFile& file) {
  char head[4];
  return ReadAt(file, 0, head, sizeof head) && std::memcmp(head, "ABF ", 4) == 0;
}

// clampan files start with the float 10.0 in a header of 1024 bytes.
bool IsClampanFile(BinaryFile& file) {
  unsigned char head[1024];
  return ReadAt(file, 0, head, sizeof head) && LoadLE<float>(head) == 10.0f;
}

int Detect(BinaryFile& file, const std::string& path, const VudSettings& settings, int& swap) {
  swap = 1;
  if (file.GetLength() < 100) return kFileUnknown;
  file.Seek(0);
  if (IsKoPulseFile(file)) return kFileKoPulse;
  if (IsAxographFileType(file)) return kFileAxograph;
  if (ReadPatchMasterBundleHeader(file)) return kFilePatchMaster;

  if (int type = DetectPulse8File(path, swap); type != kFileUnknown) return type;
  if (IsOwnAnalysisFile(file)) return kFileOwnAnalysis;
  char biologic[8];
  if (!ReadAt(file, 4, biologic, sizeof biologic)) return kFileUnknown;
  if (std::memcmp(biologic, "BIOLOGIC", sizeof biologic) == 0) return kFileDtr;
  if (int type; DetectPulseCompanionFiles(path, type, swap)) return type;
  if (IsPulsePlusPlusFile(file)) return kFilePulsePlusPlus;
  if (settings.UseAbfLibrary && AbfLibraryAccepts(path, settings)) return kFileNewAbf;
  const bool abf = HasAbfSignature(file);
  if (!abf && IsPclamp55File(file)) return kFilePclamp55;
  if (IsAbf1File(file)) return kFileAbf;
  if (!abf && IsAtariFile(file)) return kFileAtari;
  if (!abf && IsClampanFile(file)) return kFileClampan;
  return kFileUnknown;
}

}  // namespace

// The probes run in a fixed order and the first that accepts decides: several
// formats have no magic number and are known only by plausible values.
int DetectFileType(BinaryFile& file, const std::string& path, const VudSettings& settings, int* swapBytes) {
  int swap = 1;
  const int type = Detect(file, path, settings, swap);
  SwapBytesFlag() = swap;
  if (swapBytes) *swapBytes = swap;
  return type;
}
