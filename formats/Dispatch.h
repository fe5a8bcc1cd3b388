// From an opened file to a filled Recording: detection of the file type and
// the reader of each type, with the source format a successful read records
// and the message of a failed one.
#pragma once

#include <string>

#include "core/util/BinaryFile.h"
#include "formats/FileTypes.h"

class Recording;
class VudSettings;

// What a reader gets. The recording is a fresh one; the caller swaps it in
// only when the reader succeeds, so a failure leaves the open document as it
// was.
struct ReadRequest {
  BinaryFile& file;           // the opened file, position undefined
  const std::string& path;    // its full path (companion files, ABF re-open)
  const VudSettings& settings;
  Recording& recording;
  bool omitLastTrace = false; // PatchMaster retry
  int swapBytes = 0;          // the byte order detection found (SwapBytesFlag of this file)
};

// A reader returns 1 on success and -1 after a failure; it may show its own
// messages.
using ReaderFunction = int (*)(ReadRequest& request);

struct ReaderEntry {
  int fileType;
  ReaderFunction read;        // null while that reader does not exist
  int sourceFormat;           // recorded on success
  const char* failureMessage; // shown with caption "ERROR"; null: none
};

// The entry of a file-type code; null for an unknown code.
const ReaderEntry* FindReader(int fileType);

// Probes the opened file in the fixed order and returns its file-type code.
// Sets SwapBytesFlag (and *swapBytes when given). May open the companion
// .pul/.pgf files by path.
int DetectFileType(BinaryFile& file, const std::string& path, const VudSettings& settings, int* swapBytes = nullptr);

struct LoadResult {
  bool ok = false;
  int fileType = kFileUnknown;
  int sourceFormat = 0;
  // A message about the file was shown (by detection, the reader or the dispatch).
  bool reported = false;
};

// Detects (unless fileType is given) and reads the file into `recording`
// (a fresh one), showing the failure messages of the dispatch table and
// running the PatchMaster retry. The reader gets the byte order of this
// file's detection, whatever ran in between. On success the recording's
// source format is set. The caller adopts the recording only when the
// result is ok.
LoadResult ReadRecordingFile(BinaryFile& file, const std::string& path, const VudSettings& settings,
                             Recording& recording, int fileType = kFileUnknown - 1);
