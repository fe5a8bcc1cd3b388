#include "formats/abf/AbfLibraryProbe.h"

#include <cstring>

#include "core/util/BinaryFile.h"

#include "formats/abf/AbfFaults.h"
#include "formats/abf/AbfLibrary.h"
#include "formats/abf/NewAbf.h"
#include "core/settings/VudSettings.h"

namespace {

bool HasAbf2Signature(const std::string& path) {
  BinaryFile file;
  char signature[4] = {};
  return file.Open(path, BinaryFile::Mode::Read) && file.Read(signature, 4) == 4 &&
         std::memcmp(signature, "ABF2", 4) == 0;
}

}  // namespace

bool AbfLibraryAccepts(const std::string& path, const VudSettings& settings, std::string* refusal) {
  if (!settings.UseAbfLibrary || !EnsureAbfDll(true)) return false;
  NewAbf abf(true);
  if (abf.Open(path)) {
    abf.Close();
    return true;
  }
  if (refusal) *refusal = AbfFaultReason(abf.GetLastError());
  // Only this library reads ABF 2 files: a damaged one is still taken here,
  // so that its reader reports the failure instead of a later probe taking
  // the file for something it is not.
  return HasAbf2Signature(path);
}

bool AbfLibraryPclampGain(const std::string& path, const VudSettings& settings, double& gain) {
  if (!settings.UseAbfLibrary || !EnsureAbfDll(true)) return false;
  NewAbf abf(true);
  if (!abf.Open(path)) return false;
  double prefix = 1.0;
  gain = abf.GetScaledChannelScale(0, &prefix) * settings.Clampex55Gain;
  abf.Close();
  return true;
}
