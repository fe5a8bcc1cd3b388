/*
 * Holds the points and fit values of a variance-mean analysis and moves them to and from a
 * versioned binary file. Four arrays share pointCount as their length, so it is set before
 * AllocPoints. The reader and the writer must agree on field order and on the limit at version 7.
 */
#include "core/recording/VarMeanRecord.h"

#include "core/recording/FileFields.h"

// Starts from the default constructor, not the one taking defaults, which itself calls Reset and
// would recurse. The settings' values go in afterwards, or the assignment would overwrite them.
void VarMeanRecord::Reset(const VarMeanDefaults& defaults) {
  *this = VarMeanRecord();
  background = defaults.background;
  singleChannelCurrent = defaults.singleChannelCurrent;
  numberOfChannels = defaults.numberOfChannels;
  leak = defaults.leak;
  openChannels = defaults.openChannels;
}

void VarMeanRecord::AllocPoints() {
  std::size_t n = pointCount > 0 ? static_cast<std::size_t>(pointCount) : 0;
  for (auto* v : {&means, &variances, &values3, &values4}) v->assign(n, 0.0);
}

// Background, current, channel number and the other fit values survive; use Reset to replace them.
void VarMeanRecord::ClearHead() {
  valid = 0;
  pointCount = 0;
  for (auto* v : {&means, &variances, &values3, &values4}) *v = {};
}

bool VarMeanRecord::ReadFromFile(BinaryFile& file, std::uint64_t& position, int version, FileReadError* error) {
  using namespace filefields;
  if (!Read(file, position, valid)) return false;
  if (!valid) return true;
  if (!Read(file, position, pointCount)) return false;
  // The 32 bytes per point are one double for each of the four arrays.
  if (!CheckCount(file, position, pointCount, 32, "number of variance-mean points", error)) return false;
  for (auto* v : {&means, &variances, &values3, &values4}) {
    if (!ReadDoubles(file, position, *v, pointCount)) return false;
  }
  bool ok = Read(file, position, background) && Read(file, position, series) &&
            Read(file, position, singleChannelCurrent) && Read(file, position, numberOfChannels) &&
            Read(file, position, leak);
  if (!ok) return false;
  // For older files openChannels and fitBlock keep what the record held before the call.
  if (version >= 7) {
    if (!Read(file, position, openChannels) || !ReadArray(file, position, fitBlock)) return false;
    // A stored -1 becomes 0, so a negative number is not passed on.
    if (openChannels < 0) openChannels = 0;
  }
  return true;
}

void VarMeanRecord::WriteToFile(BinaryFile& file, std::uint64_t& position, int version) const {
  using namespace filefields;
  Write(file, position, valid);
  if (!valid) return;
  // A negative pointCount is stored as 0, with no array values after it.
  const std::int32_t n = pointCount > 0 ? pointCount : 0;
  Write(file, position, n);
  for (const auto* v : {&means, &variances, &values3, &values4}) WriteDoubles(file, position, *v, n);
  Write(file, position, background);
  Write(file, position, series);
  Write(file, position, singleChannelCurrent);
  Write(file, position, numberOfChannels);
  Write(file, position, leak);
  if (version >= 7) {
    Write(file, position, openChannels);
    WriteArray(file, position, fitBlock);
  }
}

VarMeanRecord::VarMeanRecord() = default;
VarMeanRecord::VarMeanRecord(const VarMeanRecord&) = default;
VarMeanRecord::VarMeanRecord(VarMeanRecord&&) noexcept = default;
VarMeanRecord& VarMeanRecord::operator=(const VarMeanRecord&) = default;
VarMeanRecord& VarMeanRecord::operator=(VarMeanRecord&&) noexcept = default;
VarMeanRecord::~VarMeanRecord() = default;
bool VarMeanRecord::operator==(const VarMeanRecord&) const = default;
