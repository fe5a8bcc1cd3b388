// A gating-cell file (.gat, "Load IV and Tail Fit from File"): read into a
// fresh cell; what loads is written back and read again, and must write
// the same bytes.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "core/util/BinaryFile.h"
#include "models/gating/GatingCell.h"

namespace {

bool Read(const std::string& path, GatingCell& cell) {
  BinaryFile file;
  if (!file.Open(path, BinaryFile::Mode::Read)) fuzz::Fail("cannot open " + path);
  return cell.LoadFromFile(file);
}

std::string Write(const std::string& name, const GatingCell& cell) {
  const std::string path = fuzz::ScratchPath(name);
  BinaryFile file;
  if (!file.Open(path, BinaryFile::Mode::Create)) fuzz::Fail("cannot create " + path);
  cell.SaveToFile(file);
  file.Close();
  return fuzz::ReadBack(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::BeginInput();
  const std::string path = fuzz::WriteInput("input.gat", data, size);
  GatingCell cell;
  if (!Read(path, cell)) return 0;
  const std::string first = Write("first.gat", cell);
  GatingCell again;
  if (!Read(fuzz::ScratchPath("first.gat"), again)) fuzz::Fail("the written .gat file does not read back");
  if (Write("second.gat", again) != first) fuzz::Fail("the written .gat file reads back otherwise");
  return 0;
}
