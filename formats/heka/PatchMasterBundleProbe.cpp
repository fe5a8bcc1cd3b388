#include "formats/heka/PatchMasterBundleProbe.h"

#include "formats/heka/PatchMasterFile.h"

bool ReadPatchMasterBundleHeader(BinaryFile& file, PatchMasterBundleParts* parts) {
  PatchMasterFile bundle;
  file.Seek(0);
  const bool ok = bundle.ReadBundleHeader(file);
  if (parts) {
    const auto u32 = [](std::int64_t v) { return static_cast<std::uint32_t>(v); };
    *parts = PatchMasterBundleParts{u32(bundle.datPart.start), u32(bundle.datPart.length),
                                    u32(bundle.pulPart.start), u32(bundle.pulPart.length),
                                    u32(bundle.pgfPart.start), u32(bundle.pgfPart.length),
                                    bundle.endianByte != 0};
  }
  return ok;
}
