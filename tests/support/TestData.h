// Access to the shared real recordings; tests skip when they are absent
// (a user's clone has no ../shared).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

inline std::string TestDataPath(const std::string& relative) {
  return std::string(VUD_TESTDATA_DIR) + "/" + relative;
}

#define VUD_REQUIRE_TESTDATA(relative)                                                         \
  do {                                                                                         \
    if (!std::filesystem::exists(TestDataPath(relative)))                                      \
      GTEST_SKIP() << "shared test recording " << (relative) << " not present: "              \
                   << TestDataPath(relative);                                                  \
  } while (0)
