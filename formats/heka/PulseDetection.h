// The probes by which the file-type detection recognises a HEKA Pulse .dat
// file through its .pul and .pgf companions.
#pragma once

#include <string>

// The Pulse 8.x version checks in their fixed order (8.80, v8.07, 8.74,
// 8.70, 8.60/8.61, 8.65): the file-type code of the first class that
// accepts the companions, with the byte order it found in `swap`;
// kFileUnknown when none does. A companion cut short before its root is
// reported in a message, and `*reason` (when given) names it.
int DetectPulse8File(const std::string& datPath, int& swap, std::string* reason = nullptr);

// The older Pulse files, known by the version word of the .pgf root: when
// both companions exist the answer is final (true): kFileMacPulse for 7,
// kFilePulsed78 for 8, in either byte order, else kFileUnknown. False when
// a companion is missing, so that later probes decide.
// A .pgf cut short before its root: a message, kFileUnknown, and `*reason`.
bool DetectPulseCompanionFiles(const std::string& datPath, int& code, int& swap, std::string* reason = nullptr);
