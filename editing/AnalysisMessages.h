// What an analysis engine leaves for its handler to tell the user, in the
// order the user is to see it: each text with the caption of its box
// ("Alert" for the alert box).
#pragma once

#include <string>
#include <vector>

struct AnalysisMessage {
  std::string text;
  std::string caption;

  bool operator==(const AnalysisMessage&) const = default;
};

using AnalysisMessages = std::vector<AnalysisMessage>;
