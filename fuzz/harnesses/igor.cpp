// The Igor binary wave import of the File menu: the wave file read and
// turned into the one-entry recording that goes to the trace clipboard.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "core/recording/Recording.h"
#include "formats/RecordingDump.h"
#include "formats/igor/IgorWaveImport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::BeginInput();
  const std::string path = fuzz::WriteInput("input.ibw", data, size);
  Recording recording;
  if (ImportIgorBinaryWave(path, recording)) (void)DumpRecording(recording);
  return 0;
}
