// The whole load path, as File Open and tools/vud-dump run it: detection,
// the reader of the detected type, the document taking the recording, and
// the dump of what it took. The first byte picks the file's name, the open
// mode and the settings that choose among readers; the rest is the file.
//   byte % 6        extension: .abf .dat .pul .axgd .ibw or none
//   (byte / 6) % 2  1: the Clampex 5.5 command (pCLAMP 5.5 without probing)
//   (byte / 12) % 2 1: ABF files without our ABF library (the built-in reader)
//   (byte / 24) % 4 the ABF channel setting
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "formats/RecordingDump.h"
#include "shell/frame/MainFrame.h"
#include "shell/document/VudDoc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return -1;
  static const char* const kNames[] = {"input.abf", "input.dat", "input.pul", "input.axgd", "input.ibw", "input"};
  const unsigned choice = data[0];
  fuzz::BeginInput();
  const std::string path = fuzz::WriteInput(kNames[choice % 6], data + 1, size - 1);
  CMainFrame& frame = fuzz::MainFrame();
  frame.openMode = (choice / 6) % 2 ? CMainFrame::kOpenClampex55Mode : CMainFrame::kOpenNormal;
  frame.live.UseAbfLibrary = (choice / 12) % 2 ? 0 : 1;
  frame.live.AbfChannel = static_cast<int>((choice / 24) % 4);
  CVudDoc doc;
  if (doc.OnOpenDocument(path)) (void)DumpRecording(doc.recording);
  return 0;
}
