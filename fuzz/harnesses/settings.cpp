// A settings file (with the gating-cell values it carries): read into the
// default record as Load Settings reads it, then written back and read
// again. What the program wrote must read back complete, and writing that
// again must give the same bytes.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "core/settings/GatingCellSettings.h"
#include "core/settings/SettingsFile.h"
#include "core/settings/VudSettings.h"
#include "core/util/BinaryFile.h"

namespace {

int Read(const std::string& path, VudSettings& settings, GatingCellSettings& cell) {
  BinaryFile file;
  if (!file.Open(path, BinaryFile::Mode::Read)) fuzz::Fail("cannot open " + path);
  return settings.ReadFromFile(file, cell);
}

std::string Write(const std::string& name, const VudSettings& settings, const GatingCellSettings& cell) {
  const std::string path = fuzz::ScratchPath(name);
  BinaryFile file;
  if (!file.Open(path, BinaryFile::Mode::Create)) fuzz::Fail("cannot create " + path);
  settings.WriteToFile(file, cell);
  file.Close();
  return fuzz::ReadBack(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::BeginInput();
  const std::string path = fuzz::WriteInput("input.set", data, size);
  VudSettings settings;
  GatingCellSettings cell;
  const int result = Read(path, settings, cell);
  if (result != kSettingsComplete && result != kSettingsOlderFile) return 0;

  const std::string first = Write("first.set", settings, cell);
  // Read over the record it came from, as Load Settings reads over the live
  // one: a whole file keeps the record range of the record it is read into.
  VudSettings again = settings;
  GatingCellSettings againCell = cell;
  if (Read(fuzz::ScratchPath("first.set"), again, againCell) != kSettingsComplete)
    fuzz::Fail("the written settings file does not read back complete");
  const std::string second = Write("second.set", again, againCell);
  if (second != first) {
    std::size_t at = 0;
    while (at < first.size() && at < second.size() && first[at] == second[at]) ++at;
    fuzz::Fail("the written settings file reads back otherwise (from byte " + std::to_string(at) + " of " +
               std::to_string(first.size()) + ")");
  }
  return 0;
}
