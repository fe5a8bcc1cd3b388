/*
 * Reads a PatchMaster bundle, either to split it into separate files or to serve its sweeps from
 * memory. ReadBundleHeader finds the three parts for both uses. Load then reads the stimulus and
 * pulse trees, numbers the sweeps of all series in one row, copies the whole data part into data_
 * and records where the traces start; the lookup methods need these results and so come after it.
 * TraceSlice does not copy samples but points into data_, so a slice must not be used after the
 * next Load or after the object is gone.
 */
#include "formats/heka/PatchMasterFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>

#include "platform/MessageBoxes.h"
#include "platform/Backend.h"
#include "core/util/FileReplacement.h"

namespace {

constexpr std::size_t kSignatureSize = 8;
constexpr std::size_t kVersionSize = 32;
constexpr std::size_t kReservedSize = 11;
constexpr std::size_t kExtensionSize = 8;
constexpr std::uint64_t kItemSize = 16;

std::string TextUpToNul(const char* bytes, std::size_t size) {
  return std::string(bytes, strnlen(bytes, size));
}

bool ReadExactly(BinaryFile& file, void* data, std::size_t n) { return file.Read(data, n) == n; }

// Gives 0 for a negative start or length, so a caller that has to tell such a part from an empty
// one must test the signs itself.
std::uint64_t PartEnd(const PatchMasterPart& part) {
  if (part.start < 0 || part.length < 0) return 0;
  return static_cast<std::uint64_t>(part.start) + static_cast<std::uint64_t>(part.length);
}

// The sign tests are needed because PartEnd gives 0 for a negative extent, which would pass the
// comparison.
bool PartInsideFile(const PatchMasterPart& part, std::uint64_t fileLength) {
  return part.start >= 0 && part.length >= 0 && PartEnd(part) <= fileLength;
}

// Copies one part of the bundle to `target` through a FileReplacement, so
// that a failure leaves any earlier file of that name as it was.
bool WritePart(BinaryFile& bundle, const PatchMasterPart& part, const std::string& target) {
  FileReplacement out;
  if (!out.Begin(target)) {
    AlertBox("Could not create " + target + ": " + FileErrorText(out.Error()));
    return false;
  }
  try {
    constexpr std::uint64_t kChunk = 1 << 20;
    // The length must not be negative, which SplitBundle checks before it calls. The buffer holds
    // at most 1 MiB: a part of 2.5 MiB is copied in three steps, the last one of half a MiB, and
    // an empty part skips the loop.
    std::vector<unsigned char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, part.length)));
    std::uint64_t left = static_cast<std::uint64_t>(part.length);
    bundle.Seek(static_cast<std::uint64_t>(part.start));
    while (left > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
      if (!ReadExactly(bundle, buffer.data(), n)) {
        // Abandoned ahead of the message, so the unfinished copy is already dropped while the box
        // is open.
        out.Abandon();
        AlertBox("Could not read bytes from Ptachmaster file");
        return false;
      }
      out.File().Write(buffer.data(), n);
      left -= n;
    }
    // Stands inside the try, so that a FileException thrown while committing is reported in the
    // same way as one from Write.
    out.Commit();
  } catch (const FileException& e) {
    out.Abandon();
    AlertBox("Could not write " + target + ": " + FileErrorText(e.Error()));
    return false;
  }
  return true;
}

}  // namespace

// --- trace slices ---

int PatchMasterTraceSlice::Width(int format) {
  // A width of 0 marks an unknown format. TraceSlice refuses such a trace before it divides by the
  // width.
  switch (format) {
    case PatchMasterTraceRecord::kInt16: return 2;
    case PatchMasterTraceRecord::kInt32: return 4;
    case PatchMasterTraceRecord::kFloat32: return 4;
    case PatchMasterTraceRecord::kFloat64: return 8;
    default: return 0;
  }
}

// The number as stored, not yet multiplied by the scaler. The index is not checked and must lie in
// 0 to count - 1. NaN and infinity come back as 0, which is why ToSamples looks at the raw value
// itself when it has to note them.
double PatchMasterTraceSlice::Stored(int i) const {
  const unsigned char* p = bytes + static_cast<std::size_t>(i) * static_cast<std::size_t>(Width(format));
  double v = 0.0;
  switch (format) {
    case PatchMasterTraceRecord::kInt16: return LoadOrder<std::int16_t>(p, bigEndian);
    case PatchMasterTraceRecord::kInt32: return LoadOrder<std::int32_t>(p, bigEndian);
    case PatchMasterTraceRecord::kFloat32: v = LoadOrder<float>(p, bigEndian); break;
    case PatchMasterTraceRecord::kFloat64: v = LoadOrder<double>(p, bigEndian); break;
    default: return 0.0;
  }
  return std::isfinite(v) ? v : 0.0;
}

// An empty slice gives 0. A NaN product, as from a NaN scaler, is dropped because std::max keeps
// its first argument when the comparison is false, and an infinite result becomes 0.
double PatchMasterTraceSlice::MaxAbsValue() const {
  double most = 0.0;
  for (int i = 0; i < count; ++i) most = std::max(most, std::fabs(Stored(i) * scaler));
  return std::isfinite(most) ? most : 0.0;
}

// Expresses each value in multiples of `unit`: a stored 500 with a scaler of 1e-12 and a unit of
// 2e-12 becomes 250. Values beyond the 32-bit range end at its limits.
std::vector<std::int32_t> PatchMasterTraceSlice::ToSamples(double unit, NonFiniteSamples& nonFinite) const {
  std::vector<std::int32_t> samples(static_cast<std::size_t>(std::max(count, 0)));
  // Integers whose scaler equals the unit are passed on unchanged, without the rounding error of a
  // multiplication and a division. The way through double loses nothing, as it holds each 32-bit
  // integer exactly.
  const bool exact = IsInteger() && scaler == unit;
  constexpr double kLow = std::numeric_limits<std::int32_t>::min();
  constexpr double kHigh = std::numeric_limits<std::int32_t>::max();
  const bool floats = format == PatchMasterTraceRecord::kFloat32 || format == PatchMasterTraceRecord::kFloat64;
  const auto width = static_cast<std::size_t>(Width(format));
  for (int i = 0; i < count; ++i) {
    // Has to look at the raw number, since Stored would already have turned NaN or infinity into
    // 0. A value that is refused here keeps the 0 the vector was created with. Integer formats
    // have no such values.
    if (floats) {
      const unsigned char* p = bytes + static_cast<std::size_t>(i) * width;
      const double raw = format == PatchMasterTraceRecord::kFloat32 ? LoadOrder<float>(p, bigEndian)
                                                                     : LoadOrder<double>(p, bigEndian);
      if (!nonFinite.Finite(raw)) continue;
    }
    const double stored = Stored(i);
    if (exact) {
      samples[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(stored);
      continue;
    }
    // A unit of 0 gives samples of 0 instead of a division by zero.
    const double x = unit != 0.0 ? stored * scaler / unit : 0.0;
    samples[static_cast<std::size_t>(i)] =
        std::isfinite(x) ? static_cast<std::int32_t>(std::llround(std::clamp(x, kLow, kHigh))) : 0;
  }
  return samples;
}

// --- header ---

bool PatchMasterFile::ReadBundleHeader(BinaryFile& file) {
  // Reads from the current position, so callers seek to 0 first. The texts, items and parts are
  // emptied before anything is read, so that a header that fails early leaves no extents of an
  // earlier bundle behind.
  signature.clear();
  version.clear();
  items = {};
  datPart = pulPart = pgfPart = PatchMasterPart{};

  char sig[kSignatureSize];
  if (!ReadExactly(file, sig, sizeof sig)) return false;
  // The signature must end with a NUL inside its 8 bytes; a field filled to the last byte is
  // refused even if it starts like a known one.
  if (!std::memchr(sig, '\0', sizeof sig)) return false;
  signature = TextUpToNul(sig, sizeof sig);
  if (signature != "DAT2" && signature != "DAT1") return false;

  char versionText[kVersionSize];
  // Time and count stay raw bytes until the endian byte, which comes after both, has been read.
  unsigned char timeBytes[8];
  unsigned char countBytes[4];
  if (!ReadExactly(file, versionText, sizeof versionText)) return false;
  version = TextUpToNul(versionText, sizeof versionText);
  if (!ReadExactly(file, timeBytes, sizeof timeBytes)) return false;
  if (!ReadExactly(file, countBytes, sizeof countBytes)) return false;
  if (!ReadExactly(file, &endianByte, 1)) return false;
  // The header's numbers are in the byte order of the machine that wrote
  // the bundle, which the endian byte names.
  const bool big = BigEndianData();
  time = LoadOrder<double>(timeBytes, big);
  itemCount = LoadOrder<std::int32_t>(countBytes, big);
  if (itemCount < 3) {
    AlertBox("Less than 3 items");
    return false;
  }
  char reserved[kReservedSize];
  if (!ReadExactly(file, reserved, sizeof reserved)) {
    AlertBox("Error reading oReserved in PatchMaster header");
    return false;
  }

  // An item table longer than the file is a corrupt count. The header has
  // room for 12 items; further ones would overlap the parts and are not read.
  if (static_cast<std::uint64_t>(itemCount) * kItemSize > file.BytesLeft()) {
    AlertBox("Could not read a bundle item");
    return false;
  }
  const int count = std::min(itemCount, kItemSlots);
  for (int i = 0; i < count; ++i) {
    unsigned char extent[8];
    char extension[kExtensionSize];
    if (!ReadExactly(file, extent, sizeof extent)) {
      AlertBox("Could not read a bundle item");
      return false;
    }
    if (!ReadExactly(file, extension, sizeof extension)) {
      AlertBox("Error reading oExtension in PatchMaster header");
      AlertBox("Could not read a bundle item");
      return false;
    }
    PatchMasterBundleItem& item = items[static_cast<std::size_t>(i)];
    item.start = LoadOrder<std::int32_t>(extent, big);
    item.length = LoadOrder<std::int32_t>(extent + 4, big);
    item.extension = TextUpToNul(extension, sizeof extension);
    // A later item with the same extension replaces the part found before. Items with other
    // extensions stay in the table but get no output name.
    PatchMasterPart* part = item.extension == ".dat"   ? &datPart
                            : item.extension == ".pul" ? &pulPart
                            : item.extension == ".pgf" ? &pgfPart
                                                       : nullptr;
    if (!part) continue;
    item.found = true;
    // The extension is added to the whole path, not exchanged: the .pul part of cell.dat goes to
    // cell.dat.pul.
    item.outputName = file.Path() + item.extension;
    *part = PatchMasterPart{item.start, item.length, i};
  }
  // Tests only that each part was named with a length other than zero. Whether the extents lie
  // inside the file is left to Load and SplitBundle.
  return datPart.length != 0 && pgfPart.length != 0 && pulPart.length != 0;
}

// --- loading ---

bool PatchMasterFile::Load(BinaryFile& file, ReadBudget* budget, std::string* reason) {
  // `said` goes to the user in a box and `why` to the caller, if it asked for a reason.
  const auto fail = [reason](const char* said, const char* why) {
    AlertBox(said);
    if (reason) *reason = why;
    return false;
  };
  // Emptied before the first read, so a Load that fails on the header does not leave the sweeps
  // and samples of an earlier file reachable.
  data_.clear();
  traceStarts_.clear();
  seriesPlaces_.clear();
  groupCount_ = seriesCount_ = sweepCount_ = 0;
  file.Seek(0);
  if (!ReadBundleHeader(file)) return fail("could not read header", "its bundle header could not be read");
  const std::uint64_t fileLength = file.GetLength();
  const auto loadTree = [&](PatchMasterTree& tree, const PatchMasterPart& part) {
    // A negative start is replaced by the end of the file, and the end of the part is cut to the
    // file length, so the tree is given no offset beyond the file.
    const std::uint64_t start = part.start >= 0 ? static_cast<std::uint64_t>(part.start) : fileLength;
    return tree.Load(file, start, std::min(PartEnd(part), fileLength), budget);
  };
  if (!loadTree(stimTree_, pgfPart))
    return fail("could not load stim tree", "its stimulus tree (the .pgf part) is cut short or damaged");
  if (!loadTree(pulseTree_, pulPart))
    return fail("could not load pul tree", "its pulse tree (the .pul part) is cut short or damaged");

  const PatchMasterTree::TreeNode& root = pulseTree_.Root();
  // The totals run over all groups: sweepsEnd is the number of sweeps up to and including that
  // series. Series of 3, 2 and 4 sweeps get 3, 5 and 9, and GetSeriesByIndex and LocateSweep rely
  // on these values not decreasing.
  groupCount_ = root.ChildCount();
  for (int g = 0; g < root.ChildCount(); ++g) {
    const auto& group = root.children[static_cast<std::size_t>(g)];
    seriesCount_ += group.ChildCount();
    for (int i = 0; i < group.ChildCount(); ++i) {
      sweepCount_ += group.children[static_cast<std::size_t>(i)].ChildCount();
      seriesPlaces_.push_back({g, i, sweepCount_});
    }
  }

  // Comes before the resize, so the memory asked for cannot exceed the length of the file.
  if (!PartInsideFile(datPart, fileLength))
    return fail("could not read dat", "its data part (.dat) runs past the end of the file");
  data_.resize(static_cast<std::size_t>(datPart.length));
  file.Seek(static_cast<std::uint64_t>(datPart.start));
  if (!ReadExactly(file, data_.data(), data_.size())) {
    data_.clear();
    return fail("could not read dat", "its data part (.dat) could not be read");
  }
  // Comes last because it needs both the pulse tree and the size of data_.
  FindTraceStarts();
  return true;
}

// Collects the file offsets at which traces begin, so that TraceSlice can stop a trace where the
// next one starts. Offsets outside the data part are left out, as they could not bound any trace
// in it.
void PatchMasterFile::FindTraceStarts() {
  const std::int64_t dataStart = datPart.start;
  const std::int64_t dataEnd = dataStart + static_cast<std::int64_t>(data_.size());
  const PatchMasterTree::TreeNode& root = pulseTree_.Root();
  for (int g = 0; g < root.ChildCount(); ++g) {
    const auto& group = root.children[static_cast<std::size_t>(g)];
    for (int s = 0; s < group.ChildCount(); ++s) {
      const auto& series = group.children[static_cast<std::size_t>(s)];
      for (int w = 0; w < series.ChildCount(); ++w) {
        const int traces = series.children[static_cast<std::size_t>(w)].ChildCount();
        for (int t = 0; t < traces; ++t) {
          PatchMasterTraceRecord trace;
          if (!pulseTree_.GetTrace(g, s, w, t, trace)) continue;
          const std::int64_t position = trace.DataPosition();
          if (position >= dataStart && position < dataEnd) traceStarts_.push_back(position);
        }
      }
    }
  }
  // Sorted first, because std::unique removes only equal neighbours and the binary search in
  // TraceSlice needs ascending order.
  std::sort(traceStarts_.begin(), traceStarts_.end());
  traceStarts_.erase(std::unique(traceStarts_.begin(), traceStarts_.end()), traceStarts_.end());
}

// --- navigation ---

bool PatchMasterFile::GetSeriesByIndex(int s, PatchMasterSeriesRecord& out, int& sweepCount, int& sweepsBefore) const {
  if (s < 0 || static_cast<std::size_t>(s) >= seriesPlaces_.size()) return false;
  const SeriesPlace& place = seriesPlaces_[static_cast<std::size_t>(s)];
  if (!pulseTree_.GetSeries(place.group, place.series, out)) return false;
  // The end of the series before is the start of this one. With ends 3, 5 and 9, series 1 has 3
  // sweeps before it and 5 - 3 = 2 of its own.
  sweepsBefore = s == 0 ? 0 : seriesPlaces_[static_cast<std::size_t>(s) - 1].sweepsEnd;
  sweepCount = place.sweepsEnd - sweepsBefore;
  return true;
}

// Turns a sweep number over the whole file, counted from 0, into group, series and sweep within
// the series. With ends 3, 5 and 9, sweep 4 is sweep 1 of the second series. A series without
// sweeps has the same end as the one before it and is passed over.
bool PatchMasterFile::LocateSweep(int k, int& group, int& series, int& sweep) const {
  if (k < 0) return false;
  // The first series that ends after sweep k holds it.
  const auto it = std::upper_bound(seriesPlaces_.begin(), seriesPlaces_.end(), k,
                                   [](int n, const SeriesPlace& place) { return n < place.sweepsEnd; });
  if (it == seriesPlaces_.end()) return false;
  group = it->group;
  series = it->series;
  sweep = k - (it == seriesPlaces_.begin() ? 0 : std::prev(it)->sweepsEnd);
  return true;
}

bool PatchMasterFile::GetSweepByIndex(int k, PatchMasterSweepRecord& sweep, PatchMasterTraceRecord& trace,
                                      int traceIndex) const {
  int g = 0, s = 0, w = 0;
  if (!LocateSweep(k, g, s, w)) return false;
  // The sweep is fetched first, so `sweep` may be filled even when the result is false for want of
  // the trace.
  return pulseTree_.GetSweep(g, s, w, sweep) && pulseTree_.GetTrace(g, s, w, traceIndex, trace);
}

bool PatchMasterFile::GetStimulation(int index, PatchMasterStimulationRecord& out) const {
  return stimTree_.GetStimulation(index, out);
}

// Counts the segments of channel 0; other channels are not looked at.
int PatchMasterFile::SegmentCount(int stimulation) const { return stimTree_.GetSegmentCount(stimulation, 0); }

bool PatchMasterFile::GetStimSegment(int stimulation, int channel, int segment, PatchMasterSegmentRecord& out) const {
  return stimTree_.GetStimSegment(stimulation, channel, segment, out);
}

bool PatchMasterFile::StimulationOfSweep(int k, PatchMasterStimulationRecord& stimulation) const {
  PatchMasterSweepRecord sweep;
  PatchMasterTraceRecord trace;
  if (!GetSweepByIndex(k, sweep, trace, 0)) {
    AlertBox("could not get sweep");
    return false;
  }
  // The reader says once how many sweeps name a number below 1.
  const int number = std::max(sweep.StimulationNumber(), 1);
  return GetStimulation(number - 1, stimulation);
}

// With leak sweeps in the stimulation, trace 0 is the data, 1 the leak and 2 the second trace;
// without them the second trace is 1. ReadSweepSamples uses the same order, so the two have to
// change together.
bool PatchMasterFile::HasSecondTrace(int k) const {
  PatchMasterStimulationRecord stimulation;
  if (!StimulationOfSweep(k, stimulation)) return false;
  PatchMasterSweepRecord sweep;
  PatchMasterTraceRecord trace;
  const bool leak = stimulation.LeakSweepCount() != 0;
  if (leak && !GetSweepByIndex(k, sweep, trace, 1)) return false;
  return GetSweepByIndex(k, sweep, trace, leak ? 2 : 1);
}

bool PatchMasterFile::TraceSlice(int k, const PatchMasterTraceRecord& trace, int pointCount,
                                 PatchMasterTraceSlice& out) const {
  // Reset first, so a refused trace leaves an empty slice and not the one from an earlier call.
  out = PatchMasterTraceSlice{};
  traceOutsideData_ = false;
  const int width = PatchMasterTraceSlice::Width(trace.DataFormatCode());
  if (width == 0) {
    AlertBox("Unknown data format " + std::to_string(trace.DataFormatCode()) + " of a trace of sweep " +
             std::to_string(k + 1));
    return false;
  }
  const std::int64_t dataStart = datPart.start;
  const std::int64_t dataEnd = dataStart + static_cast<std::int64_t>(data_.size());
  const std::int64_t position = trace.DataPosition();
  // Positions are offsets in the file, not in data_. A trace that should have points needs room
  // for at least one whole value: with the data ending at 2000, a start at 1998 will do for 16-bit
  // integers but not for 64-bit floats.
  if (pointCount < 0 || position < dataStart || position >= dataEnd || (pointCount > 0 && dataEnd - position < width)) {
    // Set only for a trace that starts inside or behind the data part; a negative count or a
    // position ahead of the part leaves it false.
    traceOutsideData_ = pointCount >= 0 && position >= dataStart;
    AlertBox("Trace of sweep " + std::to_string(k + 1) + " lies outside the data part");
    return false;
  }
  // Sweeps may share one stored trace, but no trace runs into the next one.
  const auto next = std::upper_bound(traceStarts_.begin(), traceStarts_.end(), position);
  const std::int64_t end = next == traceStarts_.end() ? dataEnd : std::min(*next, dataEnd);
  // Whole values up to the next trace, at most as many as the record states. A 16-bit trace at
  // 1000 with the next one at 1400 has room for 200 values; if its record says 300, count is 200
  // and stated stays 300.
  out.count = static_cast<int>(std::min<std::int64_t>(pointCount, (end - position) / width));
  out.stated = pointCount;
  out.bytes = data_.data() + (position - dataStart);
  out.format = trace.DataFormatCode();
  out.bigEndian = BigEndianData();
  out.scaler = trace.DataScaler();
  return true;
}

// Gives the first or second trace of a sweep and, if `leak` is not null, its leak trace. A
// stimulation without leak sweeps leaves *leak empty and is no failure. If the leak slice fails,
// `data` is already filled, so use both only after true.
bool PatchMasterFile::ReadSweepSamples(int k, PatchMasterTraceSlice& data, PatchMasterTraceSlice* leak,
                                       bool second) const {
  data = PatchMasterTraceSlice{};
  if (leak) *leak = PatchMasterTraceSlice{};
  PatchMasterSweepRecord sweep;
  PatchMasterTraceRecord trace;
  if (!GetSweepByIndex(k, sweep, trace, 0)) {
    AlertBox("could not get sweep");
    return false;
  }
  PatchMasterStimulationRecord stimulation;
  if (!StimulationOfSweep(k, stimulation)) return false;
  const bool hasLeak = stimulation.LeakSweepCount() != 0;
  PatchMasterTraceRecord leakTrace;
  // The leak trace has to exist once the stimulation names leak sweeps, even if the caller passed
  // no `leak`.
  if (hasLeak && !GetSweepByIndex(k, sweep, leakTrace, 1)) {
    AlertBox("could not get leak trace");
    return false;
  }
  // Overwrites the record of the first trace, so that the slice below is made from the second one.
  if (second && !GetSweepByIndex(k, sweep, trace, hasLeak ? 2 : 1)) {
    AlertBox("could not get the second trace");
    return false;
  }
  // Each trace is read with its own point count: the channels of one sweep
  // need not be equally long, and a shared count would read past a shorter one.
  if (!TraceSlice(k, trace, trace.NumberOfPoints(), data)) return false;
  if (leak && hasLeak && !TraceSlice(k, leakTrace, leakTrace.NumberOfPoints(), *leak)) return false;
  return true;
}

// A sweep number out of range gives 0. The child indexes need no test, as LocateSweep takes them
// from places that Load built from the same tree.
int PatchMasterFile::TraceCount(int k) const {
  int g = 0, s = 0, w = 0;
  if (!LocateSweep(k, g, s, w)) return 0;
  const auto& series = pulseTree_.Root().children[static_cast<std::size_t>(g)].children[static_cast<std::size_t>(s)];
  return series.children[static_cast<std::size_t>(w)].ChildCount();
}

bool PatchMasterFile::ReadTraceSamples(int k, int traceIndex, PatchMasterTraceSlice& data) const {
  data = PatchMasterTraceSlice{};
  PatchMasterSweepRecord sweep;
  PatchMasterTraceRecord trace;
  if (!GetSweepByIndex(k, sweep, trace, traceIndex)) {
    // Trace and sweep are counted from 0 in the code and from 1 in the message.
    AlertBox("could not get trace " + std::to_string(traceIndex + 1) + " of sweep " + std::to_string(k + 1));
    return false;
  }
  return TraceSlice(k, trace, trace.NumberOfPoints(), data);
}

// --- split ---

bool PatchMasterFile::SplitBundle(BinaryFile& file) {
  // Needs only the header and the file, not a Load before it. Questions, extent checks and writing
  // are three separate passes, so neither a declined question nor a bad extent leaves some of the
  // parts written.
  file.Seek(0);
  if (!ReadBundleHeader(file)) {
    AlertBox("could not read header");
    return false;
  }
  const PatchMasterPart* parts[] = {&datPart, &pulPart, &pgfPart};
  // Asks and writes in the order of the item table. `item` is valid in all three parts, since a
  // header that was accepted has set each of them.
  std::sort(std::begin(parts), std::end(parts), [](auto* a, auto* b) { return a->item < b->item; });

  // Every question first: a No must leave every existing part untouched.
  for (const PatchMasterPart* part : parts) {
    const std::string& name = items[static_cast<std::size_t>(part->item)].outputName;
    if (FileExists(name) && AskYesNo("Sure to overwrite " + name, "Please confirm") == platform::IDNO) return false;
  }
  for (const PatchMasterPart* part : parts) {
    if (!PartInsideFile(*part, file.GetLength())) {
      AlertBox("Could not read bytes from Ptachmaster file");
      return false;
    }
  }
  // A failure here stops the loop, but parts written before it stay on disk.
  for (const PatchMasterPart* part : parts)
    if (!WritePart(file, *part, items[static_cast<std::size_t>(part->item)].outputName)) return false;
  return true;
}
