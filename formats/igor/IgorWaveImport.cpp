/*
 * Turns an Igor binary wave into a recording with one series and one entry, and writes a
 * recording's traces out as 32-bit floats. On import, ImportIgorBinaryWave loads the raw bytes,
 * derives the sampling interval from the x scaling, and has IgorWaveToRecording convert the values
 * to integer samples with a matching gain. The caller's recording is replaced only after every
 * check has passed. WriteFloatTraces is independent of the import and applies the series scale to
 * the stored samples.
 */
#include "formats/igor/IgorWaveImport.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/recording/Recording.h"
#include "core/recording/RecordingTables.h"
#include "core/util/BinaryFile.h"
#include "core/util/ByteOrder.h"
#include "formats/Dispatch.h"
#include "formats/NonFiniteSamples.h"
#include "formats/ScaledTraces.h"
#include "platform/MessageBoxes.h"
#include "platform/MessageScope.h"
#include "formats/igor/IgorBinaryWave.h"

namespace {

constexpr const char* kIgorFailure = "Error reading Igor wave file";

// Seconds per unit of a time unit Igor writes; 0 for any other unit.
double SecondsPerUnit(const std::string& unit) {
  if (unit == "s") return 1.0;
  if (unit == "ms") return 1e-3;
  // The micro sign in Mac Roman (0xB5), Latin-1 (0xB5) and UTF-8 (0xC2 0xB5).
  if (unit == "us" || unit == "\xB5s" || unit == "\xC2\xB5s") return 1e-6;
  if (unit == "ns") return 1e-9;
  // Zero marks "no time unit" for IgorSampleInterval. The match is exact, so "sec" or "S" also
  // ends here.
  return 0.0;
}

std::string StepText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// The real part of value i: a complex wave stores real and imaginary part
// of each value one after the other.
double ValueAt(int type, const std::vector<unsigned char>& data, std::size_t i) {
  const bool isUnsigned = (type & kIgorUnsigned) != 0;
  // With the parts interleaved, value 3 of a complex wave has its real part at element 6 and its
  // imaginary part, which is skipped, at 7.
  if (type & kIgorComplex) i *= 2;
  switch (type & ~(kIgorComplex | kIgorUnsigned)) {
    case kIgorFloat32: return LoadLE<float>(data.data() + 4 * i);
    case kIgorFloat64: return LoadLE<double>(data.data() + 8 * i);
    case kIgorInt32:
      // Apart: one conditional expression would read both as unsigned.
      if (isUnsigned) return LoadLE<std::uint32_t>(data.data() + 4 * i);
      return LoadLE<std::int32_t>(data.data() + 4 * i);
    case kIgorInt16:
      // One conditional expression is harmless here, because both 16-bit types promote to int and
      // keep their sign.
      return isUnsigned ? LoadLE<std::uint16_t>(data.data() + 2 * i) : LoadLE<std::int16_t>(data.data() + 2 * i);
    case kIgorInt8: return isUnsigned ? data[i] : static_cast<std::int8_t>(data[i]);
    default: return 0.0;
  }
}

int PlainSize(int plainType) {
  switch (plainType) {
    case kIgorFloat32:
    case kIgorInt32: return 4;
    case kIgorFloat64: return 8;
    case kIgorInt16: return 2;
    case kIgorInt8: return 1;
    default: return 0;
  }
}

}  // namespace

// Builds the recording in a local object and moves it into `out` at the end, so a refused wave
// leaves `out` and `nonFinite` as they were.
bool IgorWaveToRecording(int type, long points, const std::vector<unsigned char>& data, Recording& out,
                         double sampleInterval, NonFiniteSamples* nonFinite) {
  if (type == kIgorText) {
    MessageBoxText("This is a text wave.", "Sorry");
    return false;
  }
  const int t = type & ~(kIgorComplex | kIgorUnsigned);
  const int size = PlainSize(t);
  if (size == 0) {
    MessageBoxText("WRONG TYPE", "Sorry");
    return false;
  }
  const std::uint64_t parts = (type & kIgorComplex) ? 2 : 1;
  // The sign is tested first, so the casts see a positive count. The product is the bytes ValueAt
  // may touch: 1000 complex float32 points need 1000 x 2 x 4 = 8000.
  if (points <= 0 || static_cast<std::uint64_t>(points) * parts * static_cast<std::uint64_t>(size) > data.size()) {
    MessageBoxText("The wave has no points to import.", "Sorry");
    return false;
  }
  const auto n = static_cast<std::size_t>(points);
  // Floats and 32-bit integers are stretched or shrunk so that the largest magnitude becomes
  // 10000. The 8- and 16-bit types keep their stored numbers, with factor 1 and gain 1.
  const bool scaled = t == kIgorFloat32 || t == kIgorFloat64 || t == kIgorInt32;
  double largest = 0.0;
  if (scaled)
    for (std::size_t i = 0; i < n; ++i) {
      const double v = ValueAt(type, data, i);
      // An infinity taken as the largest value would make the factor 0 and flatten the whole
      // trace.
      if (std::isfinite(v)) largest = std::max(largest, std::fabs(v));
    }
  // Far below any measurement (subnormal values among them) the scale
  // would lose its precision, or the factor overflow.
  if (!TooSmallToScale(largest, 10000.0).empty()) {
    MessageBoxText("The wave's values are too small to import.", "Sorry");
    return false;
  }
  // A largest value of 0.05 gives factor 200000, so 0.02 is stored as 4000; the gain 1 / 200000
  // brings it back to 0.02. A wave of zeros keeps factor 1, which avoids dividing by zero.
  const double factor = largest > 0.0 ? 10000.0 / largest : 1.0;

  NonFiniteSamples found;
  std::vector<std::int32_t> samples(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const double v = ValueAt(type, data, i);
    // A skipped value keeps the 0 its sample was filled with, so the points after it stay at their
    // own times.
    if (!found.Finite(v)) continue;
    samples[i] = static_cast<std::int32_t>(scaled ? std::nearbyint(v * factor) : v);
  }

  Recording result;
  AllocateRecordingTables(result, 1, 1);
  Series& series = result.GetSeries(0);
  series.VHold = 0.0;
  series.SampleTime = sampleInterval;
  series.firstEntry = 0;
  series.entryCount = 1;
  series.channelCount = 1;
  series.Gain = 1.0 / factor;
  result.AllocStimSegments(0, 1);
  StimSegment& seg = series.segments[0];
  seg = StimSegment{};
  seg.V = 0.0;
  seg.DV = 0.0;
  // The one segment spans the whole trace: 1000 points at 0.0001 s make 0.1 s.
  seg.T = static_cast<double>(n) * sampleInterval;
  Entry& entry = result.GetEntry(0);
  entry.AllocChannels(1);
  entry.SetChannelHasLeak(0, 0);
  entry.SetChannelData(0, std::move(samples));
  result.AllocEntryData(0);
  result.ApplySeriesScales();
  out = std::move(result);
  if (nonFinite) nonFinite->Add(found);
  return true;
}

IgorInterval IgorSampleInterval(const IgorXScale& x) {
  const double perUnit = SecondsPerUnit(x.unit);
  IgorInterval interval;
  // A step of 0.1 in "ms" gives 0.0001 s. With a missing or unknown unit the same step counts as
  // 0.1 s, and the notice tells the user so.
  interval.seconds = x.step * (perUnit > 0.0 ? perUnit : 1.0);
  if (perUnit > 0.0) return interval;
  const std::string taken = "its x step (" + std::string(x.stepField) + "), " + StepText(x.step) +
                            ", was read as seconds: " + StepText(interval.seconds) + " s a point";
  interval.notice = x.unit.empty() ? "The wave names no unit for its x scaling; " + taken + "."
                                   : "The wave's x unit \"" + x.unit + "\" is no time; " + taken + ".";
  return interval;
}

bool ImportIgorBinaryWave(const std::string& path, Recording& out) {
  BinaryFile file;
  if (!file.Open(path, BinaryFile::Mode::Read)) {
    MessageBoxText(CouldNotOpenText(path, file.LastError()), "Sorry");
    return false;
  }
  // The reader's words join the one message of a failure; a wave that
  // loads names its file in what it says.
  MessageScope scope(QuotedFileName(path));
  int type = 0;
  long points = 0;
  std::vector<unsigned char> data;
  IgorXScale x;
  std::string error;
  const int rc = LoadIgorBinaryWave(file, &type, &points, &data, &x, &error);
  file.Abort();
  if (rc != 0) {
    ShowFileRefusal(kIgorFailure, path, error, scope.Take());
    return false;
  }
  const IgorInterval interval = IgorSampleInterval(x);
  // Its own words say why a wave holds nothing to import (a text wave, no points).
  Recording wave;
  NonFiniteSamples nonFinite;
  if (!IgorWaveToRecording(type, points, data, wave, interval.seconds, &nonFinite)) {
    ShowFileRefusal(kIgorFailure, path, "", scope.Take());
    return false;
  }
  // Tested after the conversion, so a text or empty wave is refused for that reason first. The
  // converted wave is still local here, and `out` stays untouched.
  if (!UsableInterval(interval.seconds)) {
    ShowFileRefusal(kIgorFailure, path,
                    IntervalRefusal("the sampling interval its x step (" + std::string(x.stepField) + ") gives",
                                    interval.seconds),
                    scope.Take());
    return false;
  }
  out = std::move(wave);
  if (!interval.notice.empty()) AlertBox(interval.notice);
  if (const std::string notice = nonFinite.Notice(QuotedFileName(path)); !notice.empty()) AlertBox(notice);
  scope.ShowKept();
  return true;
}

void WriteFloatTraces(BinaryFile& file, const Recording& recording, int series, int first, int last,
                      int settingsChannel, bool leakSubtract) {
  const double scale = recording.GetSeriesScale(series, settingsChannel);
  std::vector<unsigned char> bytes;
  // The range is clipped to the entries that exist, so a `last` beyond the end writes up to the
  // final entry and a negative `first` starts at 0.
  for (int e = std::max(first, 0); e <= last && e < recording.GetEntryCount(); ++e) {
    const Entry& entry = recording.GetEntry(e);
    const auto samples = entry.ChannelSamples(settingsChannel);
    const auto leak = entry.ChannelLeak(settingsChannel);
    // Leak is added to the samples only when the caller does not ask for subtraction; otherwise
    // they are written as stored, apart from the scale.
    const bool addLeak = !leakSubtract && entry.HasLeak(settingsChannel);
    bytes.resize(4 * samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
      double v = samples[i];
      // A leak trace shorter than the samples contributes only as far as it reaches.
      if (addLeak && i < leak.size()) v += leak[i];
      StoreLE<float>(bytes.data() + 4 * i, static_cast<float>(v * scale * 1e12));
    }
    file.Write(bytes.data(), bytes.size());
  }
}
