// The header of a PatchMaster bundle: one file that holds the sample part
// (.dat) and its trees (.pul, .pgf) as items of a table at its start.
#pragma once

#include <cstdint>

#include "core/util/BinaryFile.h"

struct PatchMasterBundleParts {
  std::uint32_t datStart = 0, datLength = 0;
  std::uint32_t pulStart = 0, pulLength = 0;
  std::uint32_t pgfStart = 0, pgfLength = 0;
  bool littleEndian = true;
};

// Reads the bundle header from byte 0. True when it reads completely and
// names a .dat, a .pul and a .pgf part of non-zero length (a later item of
// the same extension wins). Shows the header's reading errors (after a
// "DAT1"/"DAT2" signature) in the "Alert" box.
bool ReadPatchMasterBundleHeader(BinaryFile& file, PatchMasterBundleParts* parts = nullptr);
