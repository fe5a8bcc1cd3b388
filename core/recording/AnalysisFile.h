// The program's own analysis file: the writer of version 18 and the reader
// of versions 1 to 25 (19 to 25 read as 18).
//
// Reading never touches the caller's recording until the whole file has
// been read: the reader fills a fresh Recording and moves it into the
// target only on success. A failure comes back as a message text with its
// box caption, so that the caller decides how to show it and keeps what it
// had. Recording::LoadFile is the form that shows the message itself.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/recording/Recording.h"
#include "core/recording/VarMeanRecord.h"
#include "core/util/BinaryFile.h"

inline constexpr int kAnalysisFileVersion = 18;

struct AnalysisFileOptions {
  // The live settings' defaults of a reset variance-mean record.
  VarMeanDefaults varMeanDefaults;
  // Whether a series-fit function text parses; a text that does not is
  // replaced by "1" with the notice "Function not valid". Unset: every text
  // is kept as it is.
  std::function<bool(const std::string&)> functionIsValid;
};

struct AnalysisFileResult {
  bool ok = false;
  int version = 0;  // of the file, when its version text was valid
  // Why the file was refused, and the caption of the box that says so.
  std::string message;
  std::string caption;
  // Texts to show even though the file loaded (each once, in order).
  std::vector<std::string> notices;
};

// Reads the file from position 0 into `target` (replaced only on success).
AnalysisFileResult ReadAnalysisFile(BinaryFile& file, Recording& target, const AnalysisFileOptions& options = {});

// Shows what a read reported: its notices, then its failure message.
void ShowAnalysisFileMessages(const AnalysisFileResult& result);

// Loads into `target` and shows the messages. 1 on success; -1 after a
// failure, with `target` as it was.
int LoadAnalysisFile(BinaryFile& file, Recording& target, const AnalysisFileOptions& options = {});
