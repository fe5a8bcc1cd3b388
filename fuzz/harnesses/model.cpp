// A binary model file (.mod), as the program reads the last one at every
// start-up and Load Model reads another: read into a model; what loads is
// checked, written back and read again, and must write the same bytes.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "core/util/BinaryFile.h"
#include "models/model/Model.h"

namespace {

bool Read(const std::string& path, Model& model) {
  BinaryFile file;
  if (!file.Open(path, BinaryFile::Mode::Read)) fuzz::Fail("cannot open " + path);
  return model.ReadFromFile(file);
}

std::string Write(const std::string& name, const Model& model) {
  const std::string path = fuzz::ScratchPath(name);
  BinaryFile file;
  if (!file.Open(path, BinaryFile::Mode::Create)) fuzz::Fail("cannot create " + path);
  model.WriteToFile(file);
  file.Close();
  return fuzz::ReadBack(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::BeginInput();
  const std::string path = fuzz::WriteInput("input.mod", data, size);
  Model model;
  if (!Read(path, model)) return 0;
  const std::string first = Write("first.mod", model);
  Model again;
  if (!Read(fuzz::ScratchPath("first.mod"), again)) fuzz::Fail("the written model file does not read back");
  if (Write("second.mod", again) != first) fuzz::Fail("the written model file reads back otherwise");
  return 0;
}
