// The message the load path shows when a reader fails without a reason of
// its own: the reader's failure text, the file's name and that reason.
#pragma once

#include <string>

inline std::string ReadFailure(const std::string& head, const std::string& fileName,
                               const std::string& reason = "its contents are damaged or not of this kind") {
  return head + " \"" + fileName + "\": " + reason + ".";
}

#include <cstdio>

// The reason a refusal gives for a sampling interval of `seconds` that no
// acquisition makes; `what` says where it came from ("its sampling interval
// (fADCSampleInterval)").
inline std::string IntervalReason(const std::string& what, double seconds) {
  char value[32];
  std::snprintf(value, sizeof value, "%.6g", seconds);
  return what + " of " + value + " s is none an acquisition makes (they lie between 1 ns and 1000 s)";
}
