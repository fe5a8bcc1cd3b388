// An old HEKA Pulse recording: the .dat file with its .pul and .pgf
// companions beside it (fuzz/PulseTriple.h says how one input holds all
// three), opened through the load path and dumped.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "PulseTriple.h"
#include "formats/RecordingDump.h"
#include "shell/frame/MainFrame.h"
#include "shell/document/VudDoc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::PulseTriple triple = fuzz::SplitPulseTriple(std::string_view(reinterpret_cast<const char*>(data), size));
  fuzz::BeginInput();
  fuzz::WriteInput("rec.pul", triple.pul);
  fuzz::WriteInput("rec.pgf", triple.pgf);
  const std::string path = fuzz::WriteInput("rec.dat", triple.dat);
  fuzz::MainFrame();
  CVudDoc doc;
  if (doc.OnOpenDocument(path)) (void)DumpRecording(doc.recording);
  return 0;
}
