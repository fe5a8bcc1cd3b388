// The version checks of the HEKA Pulse 8.x reader classes, as the file-type
// detection runs them: the version word of the stimulus tree (.pgf) and the
// version text of the pulse tree's root (.pul) decide which class reads the
// file, and in which byte order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What the companion tree files of one sample file hold for the checks. The
// detection reads them once and hands the same facts to every check.
struct PulseCompanionFacts {
  bool present = false;                        // both companions can be opened
  std::optional<std::int16_t> pgfVersionWord;  // int16 at byte 20, as stored; absent when fewer than 8 bytes are there
  std::optional<std::string> rootVersion;      // version text of the .pul root; absent when the root record is short
};

// Reads the facts without showing anything.
PulseCompanionFacts ReadPulseCompanionFacts(const std::string& datPath);

enum class PulseReaderKind {
  Pulse78Qel,   // "v8.80"
  PulseK0123M,  // "v8.07"
  Pulse874,     // "v8.74"
  Pulse870,     // "v8.70"
  Pulse86,      // "v8.60", "v8.61"
  Pulse865,     // "v8.65"
};

struct PulseVersionCheck {
  bool accepted = false;
  int swap = 0;             // 1: the trees and samples are big-endian
  bool rootNeeded = false;  // the check went on to the root record
};

// CheckVersion of one reader class on the facts (no message).
PulseVersionCheck CheckPulseVersion(PulseReaderKind kind, const PulseCompanionFacts& facts);

struct PulseDetection {
  int fileType;
  int swap;
};

// The checks in the detection's order (8.80, v8.07, 8.74, 8.70, 8.60/8.61,
// 8.65); the first class that accepts gives its file type and swap flag.
// Shows "could not read Root" once when a check needed a root record that
// is too short.
std::optional<PulseDetection> DetectPulse8Version(const PulseCompanionFacts& facts);
