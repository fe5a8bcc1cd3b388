// The program's own analysis file: read as the load path reads it (with
// the series-fit texts checked by the expression parser), dumped, written
// back as the current version, and read again. What the program wrote must
// read back, and must read back as the same recording.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "core/recording/AnalysisFile.h"
#include "core/settings/RecordingOptions.h"
#include "core/settings/VudSettings.h"
#include "formats/RecordingDump.h"

namespace {

bool Read(const std::string& path, const AnalysisFileOptions& options, Recording& into) {
  BinaryFile file;
  if (!file.Open(path, BinaryFile::Mode::Read)) fuzz::Fail("cannot open " + path);
  return LoadAnalysisFile(file, into, options) == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::BeginInput();
  const std::string path = fuzz::WriteInput("input.dat", data, size);
  const VudSettings settings;
  const AnalysisFileOptions options = AnalysisFileOptionsOf(settings);
  Recording recording;
  if (!Read(path, options, recording)) return 0;
  const std::string dump = DumpRecording(recording);

  const std::string copy = fuzz::ScratchPath("copy.dat");
  {
    BinaryFile out;
    if (!out.Open(copy, BinaryFile::Mode::Create)) fuzz::Fail("cannot create " + copy);
    recording.WriteToFile(out);
    out.Close();
  }
  Recording again;
  if (!Read(copy, options, again)) fuzz::Fail("the written file does not read back");
  if (DumpRecording(again) != dump) fuzz::Fail("the written file reads back as another recording");
  return 0;
}
