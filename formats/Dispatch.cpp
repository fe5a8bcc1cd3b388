#include "formats/Dispatch.h"

#include <cmath>
#include <new>
#include <string>

#include "core/recording/AnalysisFile.h"
#include "core/recording/Recording.h"
#include "platform/MessageBoxes.h"
#include "formats/ReaderTable.h"
#include "platform/Backend.h"

namespace {

constexpr int kDetect = kFileUnknown - 1;

int ShowError(const char* message) {
  if (message) MessageBoxText(message, "ERROR");
  return -1;
}

// The readers see the byte order of their own file's detection, even when
// another file was detected in between. A reader that runs out of memory
// has failed like any other.
int RunReader(const ReaderEntry& entry, ReadRequest& request) {
  SwapBytesFlag() = request.swapBytes;
  try {
    return entry.read(request);
  } catch (const std::bad_alloc&) {
    request.recording.Clear();
    return -1;
  }
}

// A scale that is not a finite number turns every sample of its channel
// into NaN or infinity, in the traces, the analyses and the exports alike;
// such a file is refused, naming what is wrong. Empty when all are finite.
std::string UnusableScale(const Recording& recording) {
  for (int s = 0; s < recording.GetSeriesCount(); ++s)
    if (!std::isfinite(recording.GetSeries(s).Gain)) return "the scale of series " + std::to_string(s + 1);
  for (int e = 0; e < recording.GetEntryCount(); ++e) {
    const Entry& entry = recording.GetEntry(e);
    for (int c = 0; c < entry.GetChannelCount(); ++c)
      if (!std::isfinite(entry.GetChannelScale(c)))
        return "the scale of channel " + std::to_string(c + 1) + " of entry " + std::to_string(e + 1);
  }
  return "";
}

// 1, or -1 after the message, when the recording holds a scale that is not finite.
int RefuseUnusableScales(const ReadRequest& request) {
  const std::string bad = UnusableScale(request.recording);
  if (bad.empty()) return 1;
  MessageBoxText("The file " + request.path + " cannot be read: " + bad + " is not a finite number.", "ERROR");
  request.recording.Clear();
  return -1;
}

}  // namespace

int& SwapBytesFlag() {
  static int flag = 1;
  return flag;
}

const ReaderEntry* FindReader(int fileType) {
  for (const ReaderEntry& entry : ReaderTable())
    if (entry.fileType == fileType) return &entry;
  return nullptr;
}

LoadResult ReadRecordingFile(BinaryFile& file, const std::string& path, const VudSettings& settings,
                             Recording& recording, int fileType) {
  LoadResult result;
  const int shownBefore = MessageBoxesShown();
  int swap = SwapBytesFlag();
  result.fileType = fileType == kDetect ? DetectFileType(file, path, settings, &swap) : fileType;
  const ReaderEntry* entry = FindReader(result.fileType);
  if (!entry || !entry->read) {
    result.reported = MessageBoxesShown() != shownBefore;
    return result;
  }

  platform::Current().BeginWaitCursor();
  ReadRequest request{file, path, settings, recording};
  request.swapBytes = swap;
  int rc = RunReader(*entry, request);
  if (rc != 1 && result.fileType == kFilePatchMaster) {
    MessageBoxText("Error reading Patchmaster file. You can try again omitting the last trace ", "ERROR");
    if (AskYesNo("Try to read the file omitting the last trace?", "Please confirm") == platform::IDYES) {
      request.omitLastTrace = true;
      rc = RunReader(*entry, request);
      if (rc != 1) MessageBoxText("Error reading Patchmaster file.", "ERROR");
    }
  } else if (rc != 1) {
    ShowError(entry->failureMessage);
  }
  if (rc == 1) rc = RefuseUnusableScales(request);
  platform::Current().EndWaitCursor();
  result.ok = rc == 1;
  result.reported = MessageBoxesShown() != shownBefore;
  if (result.ok) {
    result.sourceFormat = entry->sourceFormat;
    recording.sourceFormat = entry->sourceFormat;
  }
  return result;
}
