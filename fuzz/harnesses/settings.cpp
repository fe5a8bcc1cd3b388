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
  VudSettings again;
  GatingCellSettings againCell;
  if (Read(fuzz::ScratchPath("first.set"), again, againCell) != kSettingsComplete)
    fuzz::Fail("the written settings file does not read back complete");
  if (Write("second.set", again, againCell) != first) fuzz::Fail("the written settings file reads back otherwise");
  return 0;
}
