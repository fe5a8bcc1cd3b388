// File-type codes of the detection, and the process-wide byte-order flag
// that detection hands to the HEKA readers.
#pragma once

enum FileType : int {
  kFileUnknown = -1,
  kFileAtari = 0,
  kFileMacPulse = 1,       // HEKA Pulse whose .pgf has version 7
  kFilePclamp55 = 2,
  kFilePulsed78 = 3,       // "PULSED VERSION 7/8" (.pgf version 8)
  kFileOwnAnalysis = 4,
  kFileClampan = 5,
  kFileDtr = 6,
  kFileAbf = 7,            // built-in ABF routines
  kFilePulsePlusPlus = 8,
  kFileKoPulse = 9,
  kFilePulse861 = 10,
  kFilePulse865 = 11,
  kFilePulse874 = 12,
  kFilePulseV807 = 13,
  kFileNewAbf = 14,        // our ABF library
  kFilePulse870 = 15,
  kFilePatchMaster = 16,
  kFilePulse880 = 17,
  kFileAxograph = 19,
};

// 1 while the HEKA file being opened stores its numbers in the other byte
// order. Set by DetectFileType, read by the HEKA readers of the same load;
// ReadRecordingFile sets it again to its own file's detection result just
// before the reader runs (and hands that value over as
// ReadRequest::swapBytes), so another detection in between cannot change it.
int& SwapBytesFlag();
