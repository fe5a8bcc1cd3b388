/*
 * Reads and writes one pulse segment as a fixed run of fields, in the same order both ways. From
 * version 2 on the sizes are 48 bytes for six doubles, 2 for type, 8 for voltageSource and 24 for
 * reserved, 82 in total; FileSize must follow any change.
 */
#include "core/recording/StimSegment.h"

#include "core/recording/FileFields.h"

bool StimSegment::ReadFromFile(BinaryFile& file, std::uint64_t& position, int version) {
  using filefields::Read;
  if (!Read(file, position, V) || !Read(file, position, T) || !Read(file, position, DV) || !Read(file, position, DT)) {
    return false;
  }
  if (version >= 2) {
    if (!Read(file, position, FV) || !Read(file, position, FT)) return false;
  } else {
    // With factors of 1, Recording::GetXValue steps by the increments alone.
    FV = 1.0;
    FT = 1.0;
  }
  return Read(file, position, type) && Read(file, position, voltageSource) &&
         filefields::ReadArray(file, position, reserved);
}

void StimSegment::WriteToFile(BinaryFile& file, std::uint64_t& position, int version) const {
  using filefields::Write;
  Write(file, position, V);
  Write(file, position, T);
  Write(file, position, DV);
  Write(file, position, DT);
  if (version >= 2) {
    Write(file, position, FV);
    Write(file, position, FT);
  }
  Write(file, position, type);
  Write(file, position, voltageSource);
  filefields::WriteArray(file, position, reserved);
}
