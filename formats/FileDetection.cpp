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
#include "platform/MessageBoxes.h"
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

bool IsAbf2File(BinaryFile& file) {
  char head[4];
  return ReadAt(file, 0, head, sizeof head) && std::memcmp(head, "ABF2", 4) == 0;
}

// clampan files start with the float 10.0 in a header of 1024 bytes.
bool IsClampanFile(BinaryFile& file) {
  unsigned char head[1024];
  return ReadAt(file, 0, head, sizeof head) && LoadLE<float>(head) == 10.0f;
}

// Notes the first probe that spoke: it took the file for its kind and
// found it could not be read.
class ProbeWatch {
 public:
  explicit ProbeWatch(DetectionRefusal& refusal) : refusal_(refusal) {}
  bool Spoke(const char* head, const std::string& reason = {}) {
    const int shown = MessageBoxesShown();
    if (shown == shown_) return false;
    shown_ = shown;
    if (refusal_.head.empty()) {
      refusal_.head = head;
      refusal_.reason = reason;
    }
    return true;
  }

 private:
  DetectionRefusal& refusal_;
  int shown_ = MessageBoxesShown();
};

constexpr const char* kPulseFailure = "Error reading Pulse file";

int Detect(BinaryFile& file, const std::string& path, const VudSettings& settings, int& swap,
           DetectionRefusal& refusal) {
  swap = 1;
  if (file.GetLength() < 100) return kFileUnknown;
  ProbeWatch watch(refusal);
  file.Seek(0);
  if (IsKoPulseFile(file)) return kFileKoPulse;
  if (IsAxographFileType(file)) return kFileAxograph;
  if (ReadPatchMasterBundleHeader(file)) return kFilePatchMaster;
  // Its signature made it a bundle: no other kind is looked for.
  if (watch.Spoke("Error reading Patchmaster file")) return kFileUnknown;

  std::string reason;
  if (int type = DetectPulse8File(path, swap, &reason); type != kFileUnknown) return type;
  watch.Spoke(kPulseFailure, reason);
  if (IsOwnAnalysisFile(file)) return kFileOwnAnalysis;
  char biologic[8];
  if (!ReadAt(file, 4, biologic, sizeof biologic)) return kFileUnknown;
  if (std::memcmp(biologic, "BIOLOGIC", sizeof biologic) == 0) return kFileDtr;
  if (int type; DetectPulseCompanionFiles(path, type, swap, &reason)) {
    watch.Spoke(kPulseFailure, reason);
    return type;
  }
  if (IsPulsePlusPlusFile(file)) return kFilePulsePlusPlus;
  if (settings.UseAbfLibrary && AbfLibraryAccepts(path, settings, &refusal.passedOver)) return kFileNewAbf;
  // Only our ABF library reads ABF 2 files: one opened without it is known
  // for what it is, and the refusal says how to read it.
  if (!settings.UseAbfLibrary && IsAbf2File(file)) {
    AlertBox("it is an ABF 2 file, which Vud reads with \"Use abfio.dll\" turned on in the General Settings");
    watch.Spoke("Error reading ABF file");
    return kFileUnknown;
  }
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
int DetectFileType(BinaryFile& file, const std::string& path, const VudSettings& settings, int* swapBytes,
                   DetectionRefusal* refusal) {
  int swap = 1;
  DetectionRefusal spoken;
  const int type = Detect(file, path, settings, swap, spoken);
  // Only the built-in ABF reader reads what our ABF library refused.
  if (type != kFileAbf) spoken.passedOver.clear();
  if (refusal) *refusal = spoken;
  SwapBytesFlag() = swap;
  if (swapBytes) *swapBytes = swap;
  return type;
}
