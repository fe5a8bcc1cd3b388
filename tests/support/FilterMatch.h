// Whether a file dialog's pattern list ("*.abf;*.dat") shows a file name,
// matched as the dialog matches it: each ';'-separated pattern on its own.
#pragma once

#include <fnmatch.h>

#include <string>

inline bool PatternsList(const std::string& patterns, const std::string& name) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = patterns.find(';', start);
    const std::string pattern = patterns.substr(start, end == std::string::npos ? end : end - start);
    if (fnmatch(pattern.c_str(), name.c_str(), 0) == 0) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}
