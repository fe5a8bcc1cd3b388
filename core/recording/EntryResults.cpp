/*
 * Reads and writes the result slots as a block whose layout depends on the file version. Two run
 * tables give the slot order before and after the 16-bit parameter count, and SlotsOf expands them
 * into slot numbers for one version. FileSize, ReadFromFile and WriteToFile share these tables, so
 * size and layout agree.
 */
#include "core/recording/EntryResults.h"

#include <vector>

#include "core/recording/FileFields.h"

namespace {

// The double slots of the file block in file order, with the version that
// introduced each; slot 13 (int16) goes between slots 12 and 14.
struct SlotRun {
  int first;
  int last;
  int sinceVersion;
};

constexpr SlotRun kBeforeCount[] = {{0, 1, 1}, {2, 2, 4}, {3, 5, 1}, {9, 10, 1}, {12, 12, 1}};
// The order of the runs is the file order: slots 6 to 8 follow slot 104.
constexpr SlotRun kAfterCount[] = {{14, 104, 1}, {6, 8, 6}, {11, 11, 15}, {105, 124, 15}};

template <std::size_t N>
std::vector<int> SlotsOf(const SlotRun (&runs)[N], int version) {
  std::vector<int> out;
  for (const SlotRun& r : runs) {
    // Slots newer than the version are left out; reading leaves their values as they were.
    if (version < r.sinceVersion) continue;
    for (int i = r.first; i <= r.last; ++i) out.push_back(i);
  }
  return out;
}

}  // namespace

std::uint64_t EntryResults::FileSize(int version) {
  // Version 1 has 8 + 91 doubles, so 8 * 99 + 2 = 794 bytes; version 15 has 9 + 115, so 994.
  return 8 * (SlotsOf(kBeforeCount, version).size() + SlotsOf(kAfterCount, version).size()) + 2;
}

bool EntryResults::ReadFromFile(BinaryFile& file, std::uint64_t& position, int version) {
  for (int i : SlotsOf(kBeforeCount, version)) {
    if (!filefields::Read(file, position, slots[static_cast<std::size_t>(i)])) return false;
  }
  if (!filefields::Read(file, position, parameterCount)) return false;
  for (int i : SlotsOf(kAfterCount, version)) {
    if (!filefields::Read(file, position, slots[static_cast<std::size_t>(i)])) return false;
  }
  return true;
}

void EntryResults::WriteToFile(BinaryFile& file, std::uint64_t& position, int version) const {
  for (int i : SlotsOf(kBeforeCount, version)) filefields::Write(file, position, slots[static_cast<std::size_t>(i)]);
  filefields::Write(file, position, parameterCount);
  for (int i : SlotsOf(kAfterCount, version)) filefields::Write(file, position, slots[static_cast<std::size_t>(i)]);
}
