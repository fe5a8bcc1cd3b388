// Loading generated Pulse triples through the reader dispatch, with the
// messages the user saw.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PulseFixture.h"
#include "core/recording/Recording.h"
#include "formats/Dispatch.h"
#include "platform/scripted/ScriptedBackend.h"
#include "core/settings/VudSettings.h"
#include "support/TempDir.h"

// Everything a test may inspect after one load, copied out so that it outlives the backend and the
// open file. The defaults kFileUnknown and -1 are replaced by what the reader returned and by the
// byte-order flag as the load left it.
struct Outcome {
  bool ok = false;
  int fileType = kFileUnknown;
  int swap = -1;
  Recording rec;
  std::vector<platform::ShownMessage> messages;

  std::vector<std::string> Texts() const {
    std::vector<std::string> t;
    for (const auto& m : messages) t.push_back(m.text);
    return t;
  }
  // The text must match in full, not as a part; an empty caption matches a message under any
  // caption.
  bool Shows(const std::string& text, const std::string& caption = "") const {
    for (const auto& m : messages)
      if (m.text == text && (caption.empty() || m.caption == caption)) return true;
    return false;
  }
  std::string Log() const {
    std::string s;
    for (const auto& m : messages) s += "[" + m.caption + "] " + m.text + "\n";
    return s;
  }
};

// One below kFileUnknown, so that a caller can still pass kFileUnknown itself as a type without
// asking for detection.
constexpr int kDetectType = kFileUnknown - 1;

// Reads the .dat file at `datPath`; detection runs unless a file type is given,
// in which case the byte-order flag is set to `swap` as detection would.
inline Outcome LoadDat(const std::string& datPath, const VudSettings& settings = {}, int fileType = kDetectType,
                       int swap = 0) {
  // Declared before the guard that refers to it, so that the guard is destroyed first.
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard(ui);
  Outcome out;
  BinaryFile file;
  EXPECT_TRUE(file.Open(datPath, BinaryFile::Mode::Read));
  // The flag is shared state that outlives this call. It has to be set before the read, because a
  // given file type leaves nothing else here to state the byte order.
  if (fileType != kDetectType) SwapBytesFlag() = swap;
  LoadResult r = ReadRecordingFile(file, datPath, settings, out.rec, fileType);
  out.ok = r.ok;
  out.fileType = r.fileType;
  out.swap = SwapBytesFlag();
  out.messages = ui.Messages();
  return out;
}

// Takes no file type, so detection always runs; a test that must fix the type or byte order calls
// LoadDat.
inline Outcome LoadFiles(const pulsefix::Files& files, const VudSettings& settings = {}) {
  TempDir dir;
  return LoadDat(pulsefix::WriteFiles(pulsefix::Build(files), dir.Path()), settings);
}

// The file type that the dispatch gives each flavour.
inline int FileTypeOf(const pulsefix::Files& f) {
  using pulsefix::Flavor;
  // Only k865 leaves the switch: its four versions share one layout and are told apart by the
  // version text below, so k865 with "v8.80" gives kFilePulse880 and an unlisted text gives
  // kFilePulse865.
  switch (f.flavor) {
    case Flavor::kMac: return kFileMacPulse;
    case Flavor::kPulsed:
    case Flavor::kPulsed841:
    case Flavor::kPulsed853: return kFilePulsed78;
    case Flavor::kV807: return kFilePulseV807;
    case Flavor::k86: return kFilePulse861;
    case Flavor::k865: break;
  }
  if (f.version == "v8.70") return kFilePulse870;
  if (f.version == "v8.74") return kFilePulse874;
  if (f.version == "v8.80") return kFilePulse880;
  return kFilePulse865;
}

// A step of 0 gives a constant trace; Ramp(5, -3, -1) gives -3 to -7.
inline std::vector<std::int16_t> Ramp(int n, int start, int step = 1) {
  std::vector<std::int16_t> v;
  for (int i = 0; i < n; ++i) v.push_back(static_cast<std::int16_t>(start + step * i));
  return v;
}

namespace richfix {
using namespace pulsefix;
// Two stimulations, two groups, three series, leak and second traces: every
// field distinct, so that a value taken from the wrong place shows.
inline pulsefix::Files RichFiles(pulsefix::Flavor flavor, const std::string& version, bool big) {
  Files f;
  f.flavor = flavor;
  f.version = version;
  f.bigEndian = big;
  // v8.07 files say 8 only big-endian; little-endian ones say 7.
  f.pgfVersion = flavor == Flavor::kMac || flavor == Flavor::kV807 ? 7 : 8;
  f.rootText = "root of " + version;
  Stim a;
  a.name = "step";
  a.sampleInterval = 5e-5;
  a.stimInterval = 1.25;
  a.leakCount = 4;
  a.leakHold = -0.11;
  // Values follow the field order of Segment: the second segment raises its voltage by 0.01 a
  // sweep, the third its duration by 0.002.
  a.segments = {Segment{0, 1, -0.07, 0.005, 1, 0, 1, 0}, Segment{0, 0, -0.03, 0.02, 1, 0.01, 1, 0},
                Segment{1, 0, -0.09, 0.004, 1, 0, 1, 0.002}};
  Stim b;
  b.name = "tail";
  b.sampleInterval = 2e-5;
  b.stimInterval = 0.5;
  b.leakCount = 0;
  b.segments = {Segment{2, 0, 0.01, 0.03, 1.5, 0, 2, 0}};
  f.stims = {a, b};
  PulSeries s1;
  s1.filter = 2900;
  s1.holdingVoltage = -0.06;
  s1.recordingMode = 0;
  s1.timer = 100.5;
  s1.comment = "first";
  s1.sweeps.clear();
  Sweep w;
  w.stimulation = 1;
  w.numAveraged = 3;
  w.scale = 2e-12;
  w.label = "lab";
  // Lengths 5, 6 and 7 and starts 0, 10 and 20 set the sweeps apart. Only the middle one sets
  // secondTrace, though all three carry samples for it.
  for (int k = 0; k < 3; ++k) {
    w.time = 10 + k;
    w.first = Ramp(5 + k, 10 * k);
    w.leak = Ramp(5 + k, -3, -1);
    w.secondTrace = static_cast<std::uint8_t>(k == 1);
    w.second = Ramp(5 + k, 500);
    s1.sweeps.push_back(w);
  }
  PulSeries s2;
  s2.holdingVoltage = -0.08;
  s2.recordingMode = 3;
  s2.timer = 200.25;
  s2.comment = "second";
  // Reset so that the label, leak and second trace of the loop's last sweep do not carry over;
  // stimulation 2 has no leak count and needs no leak samples.
  w = Sweep{};
  w.stimulation = 2;
  w.scale = 5e-13;
  w.first = {-7, 8, -9};
  s2.sweeps = {w};
  PulSeries s3 = s2;
  s3.comment = "third";
  s3.sweeps[0].first = {1000, -1000};
  s3.sweeps[0].time = 99;
  f.groups = {Group{{s1, s2}}, Group{{s3}}};
  return f;
}

}  // namespace richfix
using richfix::RichFiles;
