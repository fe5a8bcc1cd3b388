// The message the load path shows when a reader fails without a reason of
// its own: the reader's failure text, the file's name and that reason.
#pragma once

#include <string>

inline std::string ReadFailure(const std::string& head, const std::string& fileName,
                               const std::string& reason = "its contents are damaged or not of this kind") {
  return head + " \"" + fileName + "\": " + reason + ".";
}
