// The tree files beside an old HEKA Pulse sample file: x.dat keeps its pulse
// tree in x.pul and its stimulus tree in x.pgf.
#pragma once

#include <optional>
#include <string>

// The companion with the given lower-case three-letter extension, found
// whatever the case of its extension on disk (lower case first, then upper
// case, then any mix). Only a name with a three-character extension has
// companions; nullopt when there is none.
std::optional<std::string> FindPulseCompanion(const std::string& datPath, const std::string& extension);

struct PulseCompanionPaths {
  std::string pul;
  std::string pgf;
};

// Both companions, when both exist.
std::optional<PulseCompanionPaths> FindPulseCompanions(const std::string& datPath);
