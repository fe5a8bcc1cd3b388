#include <cstring>
#include <optional>

#include "core/recording/RecordingHeader.h"
#include "core/util/ByteOrder.h"
#include "core/util/MessageBoxes.h"
#include "formats/Dispatch.h"
#include "formats/abf/AbfLibraryProbe.h"
#include "formats/axograph/AxographReader.h"
#include "formats/heka/PatchMasterBundleProbe.h"
#include "formats/heka/PulseVersionProbe.h"
#include "formats/lab/KoPulseProbe.h"
#include "formats/pclamp/Pclamp55File.h"
#include "formats/pulsepp/PulsePlusPlusReader.h"
#include "shell/VudSettings.h"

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

// Atari acquisition files: two big-endian words that both hold 200 or both 306.
bool IsAtariFile(BinaryFile& file) {
  unsigned char head[284];
  if (!ReadAt(file, 0, head, sizeof head)) return false;
  const auto a = LoadBE<std::int16_t>(head + 18);
  const auto b = LoadBE<std::int16_t>(head + 20);
  return a == b && (a == 200 || a == 306);
}

// clampan files start with the float 10.0 in a header of 1024 bytes.
bool IsClampanFile(BinaryFile& file) {
  unsigned char head[1024];
  return ReadAt(file, 0, head, sizeof head) && LoadLE<float>(head) == 10.0f;
}

struct CompanionVerdict {
  int fileType;
  int swap;
};

// The stimulus tree's version word decides between the Mac (7) and the
// PULSED (8) files, in either byte order; anything else is unknown.
std::optional<CompanionVerdict> JudgeCompanions(const PulseCompanionFacts& facts) {
  if (!facts.present) return std::nullopt;
  if (!facts.pgfVersionWord) {
    MessageBoxText("could not read stim root", "ERROR IN READING PGF FILE");
    return CompanionVerdict{kFileUnknown, 1};
  }
  const std::int16_t stored = *facts.pgfVersionWord;
  const std::int16_t swapped = ReverseBytes(stored);
  if (stored == 7) return CompanionVerdict{kFileMacPulse, 0};
  if (stored == 8) return CompanionVerdict{kFilePulsed78, 0};
  if (swapped == 7) return CompanionVerdict{kFileMacPulse, 1};
  if (swapped == 8) return CompanionVerdict{kFilePulsed78, 1};
  return CompanionVerdict{kFileUnknown, 1};
}

int Detect(BinaryFile& file, const std::string& path, const VudSettings& settings, int& swap) {
  swap = 1;
  if (file.GetLength() < 100) return kFileUnknown;
  file.Seek(0);
  if (IsKoPulseFile(file)) return kFileKoPulse;
  if (IsAxographFileType(file)) return kFileAxograph;
  if (ReadPatchMasterBundleHeader(file)) return kFilePatchMaster;

  // The companion trees are read once for the version checks and the
  // version-word test below.
  const PulseCompanionFacts companions = ReadPulseCompanionFacts(path);
  if (auto pulse = DetectPulse8Version(companions)) {
    swap = pulse->swap;
    return pulse->fileType;
  }
  if (IsOwnAnalysisFile(file)) return kFileOwnAnalysis;
  char biologic[8];
  if (!ReadAt(file, 4, biologic, sizeof biologic)) return kFileUnknown;
  if (std::memcmp(biologic, "BIOLOGIC", sizeof biologic) == 0) return kFileDtr;
  if (auto verdict = JudgeCompanions(companions)) {
    swap = verdict->swap;
    return verdict->fileType;
  }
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
