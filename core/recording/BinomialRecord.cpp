#include "core/recording/BinomialRecord.h"

#include "core/recording/FileFields.h"

void BinomialRecord::AllocData() {
  std::size_t n = pointCount > 0 ? static_cast<std::size_t>(pointCount) : 0;
  openChannels.assign(n, 0);
  counts.assign(n, 0.0);
  fitted.assign(n, 0.0);
}

void BinomialRecord::FreeData() {
  openChannels = {};
  counts = {};
  fitted = {};
}

void BinomialRecord::ClearHead() {
  valid = 0;
  pointCount = 0;
  FreeData();
}

bool BinomialRecord::ReadFromFile(BinaryFile& file, std::uint64_t& position, int version, FileReadError* error) {
  using namespace filefields;
  if (!Read(file, position, valid)) return false;
  if (!valid) return true;
  bool ok = Read(file, position, series) && Read(file, position, model) && Read(file, position, p) &&
            Read(file, position, flag1) && Read(file, position, p2) && Read(file, position, flag2) &&
            Read(file, position, N) && Read(file, position, flag3) && Read(file, position, N2) &&
            Read(file, position, flag4) && Read(file, position, SD) && Read(file, position, pointCount);
  if (!ok) return false;
  if (!CheckCount(file, position, pointCount, 20, "number of binomial points", error)) return false;
  AllocData();
  for (std::size_t i = 0; i < openChannels.size(); ++i) {
    if (!Read(file, position, openChannels[i]) || !Read(file, position, counts[i]) ||
        !Read(file, position, fitted[i])) {
      return false;
    }
  }
  return true;
}

void BinomialRecord::WriteToFile(BinaryFile& file, std::uint64_t& position, int version) const {
  using namespace filefields;
  Write(file, position, valid);
  if (!valid) return;
  Write(file, position, series);
  Write(file, position, model);
  Write(file, position, p);
  Write(file, position, flag1);
  Write(file, position, p2);
  Write(file, position, flag2);
  Write(file, position, N);
  Write(file, position, flag3);
  Write(file, position, N2);
  Write(file, position, flag4);
  Write(file, position, SD);
  const std::int32_t n = pointCount > 0 ? pointCount : 0;
  Write(file, position, n);
  for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
    Write(file, position, i < openChannels.size() ? openChannels[i] : 0);
    Write(file, position, i < counts.size() ? counts[i] : 0.0);
    Write(file, position, i < fitted.size() ? fitted[i] : 0.0);
  }
}
