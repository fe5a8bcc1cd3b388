/*
 * Turns a selection of recorded traces into the two Trenmod binary layouts and turns a trace file
 * of the older layout back into a recording. For export, a Build function checks the selection and
 * fills a header in file units, HeaderBytes packs it into a string, and WriteTrenmodTraces writes
 * that string followed by the samples of each entry. For import, ReadHeader, TracesFit and
 * LoadTraces run in that order on one open file, because each continues from where the one before
 * left the read position. The recording holds volts and the files hold millivolts, so each voltage
 * is multiplied by 1000 on the way out and divided by 1000 on the way in.
 */
#include "formats/exports/TrenmodFiles.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/recording/Recording.h"
#include "core/util/BinaryFile.h"
#include "core/util/ReadBudget.h"
#include "formats/Dispatch.h"
#include "formats/ScaledTraces.h"
#include "platform/MessageBoxes.h"

namespace {

// Fields appended in file order.
class HeaderBytes {
 public:
  void Int(std::int32_t v) { Put(v); }
  void Double(double v) { Put(v); }
  // Moves the bytes out, so it has to be the last call on the object.
  std::string Take() { return std::move(bytes_); }

 private:
  template <typename T>
  void Put(T v) {
    unsigned char b[sizeof(T)];
    StoreLE<T>(b, v);
    bytes_.append(reinterpret_cast<const char*>(b), sizeof(T));
  }
  std::string bytes_;
};

constexpr const char* kSorry = "Sorry";

// Returns null outside the segment list, so the builders can ask for the neighbours l - 1, l + 1
// and l + 2 and pick a fallback where there is none.
const StimSegment* SegmentAt(const Series& series, int j) {
  if (j < 0 || j >= series.GetSegmentCount()) return nullptr;
  return &series.segments[static_cast<std::size_t>(j)];
}

double Mv(double volts) { return volts * 1000.0; }

}  // namespace

// --- ExportBinary ---

std::string ExportBinary::HeaderBytes() const {
  ::HeaderBytes h;
  // The order of these calls is the file layout and has to match ReadHeader. Four ints and nine
  // doubles make 16 + 72 = 88 bytes; the two extra doubles of the slow gate bring it to 104, the
  // values HeaderSize states.
  h.Int(ExportType);
  // The two extra fields sit right behind the type, so a reader has to know the type before it can
  // find any later field.
  if (ExportType == kSlowGate) {
    h.Double(VCond2);
    h.Double(TCond2);
  }
  h.Int(NTraces);
  h.Int(NPoints);
  h.Double(SampleTime);
  h.Double(VHold);
  h.Double(StimInterval);
  h.Int(TimeOffset);
  for (double v : {VTail, DeltaVTail, TCond, DeltaTCond, VCond, DeltaVCond}) h.Double(v);
  return h.Take();
}

int ExportBinary::WriteHeader(ExportFile& file) const {
  file.WriteText(HeaderBytes());
  return 1;
}

// Reads into a local header and assigns it at the very end, so a failed read leaves this object as
// it was. A successful read also resets what the file does not hold, such as traces, times and
// factor, to the defaults.
bool ExportBinary::ReadHeader(BinaryFile& file) {
  std::int32_t type = 0;
  // The type is judged first because it decides whether the two slow gate fields follow.
  if (!ReadInt(type, file) || type < 0 || type > kSlowGate) return false;
  ExportBinary h;
  h.ExportType = type;
  bool ok = true;
  if (type == kSlowGate) ok = ReadDouble(h.VCond2, file) && ReadDouble(h.TCond2, file);
  ok = ok && ReadInt(h.NTraces, file) && ReadInt(h.NPoints, file) && ReadDouble(h.SampleTime, file) &&
       ReadDouble(h.VHold, file) && ReadDouble(h.StimInterval, file) && ReadInt(h.TimeOffset, file);
  // After a failed read ok stays false, and the short circuit keeps the rest of the loop from
  // reading on.
  for (double* v : {&h.VTail, &h.DeltaVTail, &h.TCond, &h.DeltaTCond, &h.VCond, &h.DeltaVCond})
    ok = ok && ReadDouble(*v, file);
  if (!ok) return false;
  *this = std::move(h);
  return true;
}

// The boxes follow the file order except for the slow gate pair, which comes last and with TCond2
// ahead of VCond2.
void ExportBinary::ShowHeader() const {
  MessageBoxIntAsDouble(ExportType, "ExportType");
  MessageBoxIntAsDouble(NTraces, "NTraces");
  MessageBoxIntAsDouble(NPoints, "NPoints");
  MessageBoxDouble(SampleTime, "SampleTime");
  MessageBoxDouble(VHold, "VHold");
  MessageBoxDouble(StimInterval, "StimInterval");
  MessageBoxIntAsDouble(TimeOffset, "TimeOffset");
  MessageBoxDouble(VTail, "VTail");
  MessageBoxDouble(DeltaVTail, "DeltaVTail");
  MessageBoxDouble(TCond, "TCond");
  MessageBoxDouble(DeltaTCond, "DeltaTCond");
  MessageBoxDouble(VCond, "VCond");
  MessageBoxDouble(DeltaVCond, "DeltaVCond");
  if (ExportType != kSlowGate) return;
  MessageBoxDouble(TCond2, "TCond2");
  MessageBoxDouble(VCond2, "VCond2");
}

// Counts two bins of one sample plus one bin for each power of the base below n. For n = 10 and
// base 2 the products 2, 4 and 8 are below 10, so count is 3 and the result 5; for n = 1 the
// minimum cuts 2 down to 1. The base must be above 1, since the product would not grow otherwise;
// LoadTraces checks this before calling. The product is 64 bits wide so that the last
// multiplication cannot overflow.
int CompressedCount(int n, int base) {
  if (n < 1) return 0;
  int count = 0;
  for (long long product = 1; product * base < n; product *= base) ++count;
  // Every bin holds at least one sample.
  return std::min(2 + count, n);
}

namespace {

const char* LoadingText(int type) {
  switch (type) {
    case 0: return "loading IV   ";
    case 1: return "loading tail ";
    case 2: return "loading env ";
    case 3: return "loading direct IV ";
    case 4: return "loading slow gate ";
    default: return "";
  }
}

std::string WithBlanks(const std::string& text, long long number) {
  return text + std::to_string(number) + std::string(10, ' ');
}

// The caller sizes the vector first, and that size decides how many bytes are read. The values
// change only after the whole block has arrived.
bool ReadDoubles(BinaryFile& file, std::vector<double>& values) {
  std::vector<unsigned char> raw(values.size() * 8);
  if (file.Read(raw.data(), raw.size()) != raw.size()) return false;
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = LoadLE<double>(raw.data() + 8 * i);
  return true;
}

}  // namespace

// The bytes left are counted from the current read position, so ask between ReadHeader and the
// first trace read. Ten traces of 1000 points need 80000 bytes.
bool ExportBinary::TracesFit(const BinaryFile& file) const {
  if (NTraces < 1 || NPoints < 1) return false;
  const auto bytes = static_cast<std::uint64_t>(NTraces) * static_cast<std::uint64_t>(NPoints) * 8;
  return bytes <= file.BytesLeft();
}

// Has to follow what LoadTraces allocates; a new array per trace there needs a term here. With a
// 24-byte vector object, 1000 points make a row of 24 + 16 + 8000 = 8040 bytes, and the result is
// 2 * 8040 + 20 + 4000 = 20100.
std::uint64_t ExportBinary::MemoryPerTrace(int points) {
  // Every heap block carries a header of its own.
  constexpr std::uint64_t kBlockOverhead = 16;
  // A negative count becomes 0 here, because the cast to unsigned would turn it into a huge one.
  const auto n = static_cast<std::uint64_t>(std::max(points, 0));
  const std::uint64_t row = sizeof(std::vector<double>) + kBlockOverhead + n * sizeof(double);
  // The loaded row, the work row and the five per-trace values, then the
  // entry's samples.
  return 2 * row + 5 * sizeof(std::int32_t) + n * sizeof(std::int32_t);
}

bool ExportBinary::LoadTraces(BinaryFile& file, bool compress, int base, const LoadProgress& progress) {
  // A count the file cannot hold is a damaged file, not a reason to allocate.
  if (!TracesFit(file)) return false;
  const auto rows = static_cast<std::size_t>(NTraces);
  // A base of 1 or less cannot make growing bins, so such a request is loaded plain.
  const bool compressing = compress && base > 1;
  const int m = compressing ? CompressedCount(NPoints, base) : NPoints;
  // The rows get their final length before any reading, as ReadDoubles takes the number of values
  // from the size of the row.
  traces.assign(rows, std::vector<double>(static_cast<std::size_t>(m)));
  work.assign(rows, std::vector<double>(static_cast<std::size_t>(m)));
  for (auto& values : perTrace) values.assign(rows, 0);
  if (!compressing) {
    for (auto& row : traces)
      if (!ReadDoubles(file, row)) return false;
    return true;
  }
  times.assign(static_cast<std::size_t>(m), 0.0);
  // One full-length trace at a time passes through this buffer, so a compressed load keeps just
  // the m means of each trace.
  std::vector<double> buffer(static_cast<std::size_t>(NPoints));
  for (std::size_t t = 0; t < rows; ++t) {
    if (progress)
      progress({{0, LoadingText(ExportType)},
                {1, WithBlanks("NPoints ", NPoints)},
                {2, WithBlanks("NCompressedPoints ", m)},
                {4, WithBlanks("loading trace ", static_cast<long long>(t))}});
    if (!ReadDoubles(file, buffer)) return false;
    int j = 0;
    // The running width w gives the end of the bin: its last sample is w - 1. With base 2 and 10
    // points w runs 1, 2, 4, 8, 16 and the bins are 0, 1, 2-3, 4-7 and 8-9, the last one cut at
    // the end of the trace.
    long long w = 1;
    for (int p = 0; p < m; ++p) {
      // The bin ends where the running width says, and never past the trace.
      const int n = static_cast<int>(std::min<long long>(std::max<long long>(j, w - 1), NPoints - 1));
      double sum = 0.0;
      for (int i = j; i <= n; ++i) sum += buffer[static_cast<std::size_t>(i)];
      // The time belongs to the middle sample of the bin, rounded down. Bin 4-7 with a TimeOffset
      // of 20 and 0.001 s per sample gives (20 + 4 + 1) * 0.001 = 0.025 s. The bins are the same
      // for each trace, so later traces write the same times again.
      times[static_cast<std::size_t>(p)] = (TimeOffset + j + (n - j) / 2) * SampleTime;
      traces[t][static_cast<std::size_t>(p)] = sum / (n - j + 1);
      w *= base;
      j = n + 1;
    }
  }
  // Changed only after the loop, which still needs the file's count to read the traces and to cut
  // the last bin. From here on the header describes the compressed rows.
  NPoints = m;
  compressed = 1;
  return true;
}

// --- NewBinaryExportHeader ---

std::string NewBinaryExportHeader::HeaderBytes() const {
  ::HeaderBytes h;
  // Five ints and 54 doubles make 20 + 432 = 452 bytes, the value of kSize. unusedInt and
  // unusedDouble are left out, and adding either would move the traces.
  h.Int(lead);
  h.Int(traceCount);
  h.Int(pointsPerTrace);
  h.Double(sampleTime);
  h.Double(holding);
  h.Double(spareDouble);
  h.Int(timeOffset);
  h.Double(concentration);
  for (double v : reserved) h.Double(v);
  h.Int(segmentCount);
  // All ten slots are written, whatever segmentCount says, which keeps the header length fixed.
  // The file groups the four values by segment although the fields are separate arrays.
  for (int k = 0; k < kSegmentSlots; ++k) {
    const auto i = static_cast<std::size_t>(k);
    h.Double(voltage[i]);
    h.Double(voltageIncrement[i]);
    h.Double(duration[i]);
    h.Double(durationIncrement[i]);
  }
  return h.Take();
}

int NewBinaryExportHeader::WriteHeader(ExportFile& file) const {
  file.WriteText(HeaderBytes());
  return 1;
}

// --- the exports ---

bool BuildExportBinary(const TraceSelection& selection, int answer, int relevantSegment, const TrenmodWindow& window,
                       ExportBinary& header, int& envelopeShift, std::string& refusal) {
  // Fills a local header that is moved to the caller at the end, so a refusal leaves `header`
  // unchanged; envelopeShift is set in either case.
  const Series& series = selection.recording->GetSeries(selection.series);
  const int segments = series.GetSegmentCount();
  const int traces = selection.EntryCount();
  int l = relevantSegment;
  envelopeShift = 0;
  // Answers 5 and 6 are variants of types 2 and 0. The answer itself is still needed below, where
  // these two take the holding level from the segment before the relevant one.
  const int type = answer == 5 ? 2 : answer == 6 ? 0 : answer;
  // A single trace has no step from entry to entry, so an index out of range is moved to the
  // nearest segment instead of being refused. A series without segments still fails the next test.
  if (traces == 1) l = std::clamp(l, 0, std::max(segments - 1, 0));
  if (l < 0 || l >= segments) {
    refusal = "Bad relevant segment";
    return false;
  }
  const StimSegment& s = series.segments[static_cast<std::size_t>(l)];
  if (type == 2) {
    // The growth per entry in whole samples.
    const double samples = std::round(s.DT / series.SampleTime);
    // A DT of 0.01 s at 0.001 s per sample gives a shift of 10. A zero interval makes the quotient
    // infinite or NaN, which becomes 0, and the clamp comes before the cast because converting a
    // double outside the int range is undefined.
    envelopeShift = std::isfinite(samples) ? static_cast<int>(std::clamp(samples, -1e9, 1e9)) : 0;
  }
  if (traces > 1 && type == 2 && envelopeShift == 0) {
    refusal = "No change in time for envelope";
    return false;
  }
  // DV is in volts, so the limit is 0.1 mV per entry. It applies to IV and tail exports of more
  // than one trace, whose stepped voltage would otherwise be the same in each trace.
  if (traces > 1 && (type == 0 || type == 1) && std::fabs(s.DV) < 0.0001) {
    refusal = "No change in volt. in relevant segment";
    return false;
  }
  if (window.Points() < 1) {
    refusal = "There are no samples between the green cursors.";
    return false;
  }

  ExportBinary h;
  h.ExportType = type;
  h.NTraces = traces;
  h.NPoints = window.Points();
  h.SampleTime = series.SampleTime;
  h.VHold = Mv(series.VHold);
  // The test for l >= 1 also guarantees that SegmentAt does not return null here.
  if ((answer == 5 || answer == 6) && l >= 1) h.VHold = Mv(SegmentAt(series, l - 1)->V);
  h.StimInterval = 0.0;
  h.TimeOffset = window.TimeOffset();
  // The protocol's V and T belong to the first entry of the series, while the header describes the
  // first exported trace. If the series starts at entry 3 and the selection at 5, k0 is 2, and a V
  // of -0.08 with a DV of 0.01 is written as -60 mV.
  const double k0 = selection.first - series.firstEntry;
  const StimSegment* before = SegmentAt(series, l - 1);
  const StimSegment* next = SegmentAt(series, l + 1);
  const StimSegment* afterNext = SegmentAt(series, l + 2);
  const double nextV = next ? Mv(next->V) : h.VHold;
  const double stepped = Mv(s.V + k0 * s.DV);
  switch (type) {
    // For a tail export the relevant segment is the tail itself, so the conditioning step is the
    // segment before it, or the holding level with zero duration if there is none.
    case 1:
      h.VCond = before ? Mv(before->V) : h.VHold;
      h.TCond = before ? before->T : 0.0;
      h.VTail = stepped;
      h.DeltaVTail = Mv(s.DV);
      break;
    // For an envelope the duration of the relevant segment grows from trace to trace while its
    // voltage stays, so k0 and the increment go into TCond.
    case 2:
      h.VCond = Mv(s.V);
      h.TCond = s.T + k0 * s.DT;
      h.DeltaTCond = s.DT;
      h.VTail = nextV;
      break;
    default:  // 0 IV, 3 direct IV, 4 slow gate
      h.VCond = stepped;
      h.DeltaVCond = Mv(s.DV);
      h.TCond = s.T;
      h.VTail = nextV;
      break;
  }
  // The slow gate has two conditioning steps: the relevant segment and the one after it. This
  // moves the tail one segment further and replaces the VTail set in the switch.
  if (type == ExportBinary::kSlowGate) {
    h.VTail = afterNext ? Mv(afterNext->V) : h.VHold;
    h.VCond2 = nextV;
    h.TCond2 = next ? next->T : s.T;
  }
  header = std::move(h);
  return true;
}

// Passing all three tests makes 0 to segments - 1 valid indexes both in the series and in the ten
// header slots. A series without segments is refused for any number.
bool CheckNewBinarySegments(const TraceSelection& selection, int segments, std::string& refusal) {
  const Series& series = selection.recording->GetSeries(selection.series);
  if (segments < 1) {
    refusal = "At least 1 segment";
    return false;
  }
  if (segments > series.GetSegmentCount()) {
    refusal = "Export.NSegments > df.series[s].NSegs";
    return false;
  }
  if (segments > NewBinaryExportHeader::kSegmentSlots) {
    refusal = "The file holds at most 10 segments.";
    return false;
  }
  return true;
}

bool BuildNewBinaryHeader(const TraceSelection& selection, int segments, double concentration,
                          const TrenmodWindow& window, NewBinaryExportHeader& header, std::string& refusal) {
  const Series& series = selection.recording->GetSeries(selection.series);
  // Has to come before the loop below, which indexes the series and the slots without a test of
  // its own.
  if (!CheckNewBinarySegments(selection, segments, refusal)) return false;
  if (window.Points() < 1) {
    refusal = "There are no samples between the green cursors.";
    return false;
  }
  // Slots from `segments` upward, and the fields not set here, keep their zeros from the defaults.
  NewBinaryExportHeader h;
  h.traceCount = selection.EntryCount();
  h.pointsPerTrace = window.Points();
  h.sampleTime = series.SampleTime;
  h.holding = Mv(series.VHold);
  h.timeOffset = window.TimeOffset();
  h.concentration = concentration;
  h.segmentCount = segments;
  for (int j = 0; j < segments; ++j) {
    const StimSegment& s = series.segments[static_cast<std::size_t>(j)];
    const auto i = static_cast<std::size_t>(j);
    h.voltage[i] = Mv(s.V);
    h.voltageIncrement[i] = Mv(s.DV);
    h.duration[i] = s.T;
    h.durationIncrement[i] = s.DT;
  }
  header = h;
  return true;
}

ExportEnd WriteTrenmodTraces(const TraceSelection& selection, const std::string& header, const TrenmodWindow& window,
                             int points, int shift, ExportFile& out) {
  // The header arrives as finished bytes and is not compared with `points`, so the caller has to
  // pass the same count that it put into the header.
  out.WriteText(header);
  const double scale = selection.Scale();
  for (int e = selection.first; e <= selection.last; ++e) {
    const TraceView trace = selection.View(e, true);
    // With g1 = 100 and a shift of 10 the third entry starts at sample 120. The 64-bit product
    // leaves room for shifts of up to 1e9 samples over many entries.
    const long long start = window.g1 + static_cast<long long>(e - selection.first) * shift;
    for (int i = 0; i < points; ++i) {
      // A window that reaches past the entry (a shorter entry, a growing
      // envelope) reads zeros there, never memory beside the samples.
      const long long k = start + i;
      const double v = k >= 0 && k < trace.count ? static_cast<double>(trace.At(static_cast<int>(k))) : 0.0;
      out.WriteLE<double>(v * scale);
    }
  }
  return ExportEnd::Complete;
}

// --- LoadBinary ---

namespace {

// The series of the clipboard: the holding level, the conditioning step
// (and the second one of the slow gate) and the tail. False, with the
// reason, for traces too small to scale.
bool TracesToRecording(const ExportBinary& h, Recording& r, NonFiniteSamples& nonFinite, std::string& refusal) {
  // Comes before the protocol is filled in: a refusal ends here, and the lines below work on
  // series 0 of the filled recording.
  if (!FillScaledTraces(r, h.traces, 10000.0, 0, nonFinite, refusal)) return false;
  Series& series = r.GetSeries(0);
  series.VHold = h.VHold / 1000.0;
  series.SampleTime = h.SampleTime;
  const bool slowGate = h.ExportType == ExportBinary::kSlowGate;
  // With two or three segments allocated, front() and back() are different ones, and in the slow
  // gate case index 1 lies between them.
  r.AllocStimSegments(0, slowGate ? 3 : 2);
  StimSegment& first = series.segments.front();
  first.V = h.VCond / 1000.0;
  first.DV = h.DeltaVCond / 1000.0;
  first.T = h.TCond;
  if (slowGate) {
    series.segments[1].V = h.VCond2 / 1000.0;
    series.segments[1].T = h.TCond2;
  }
  // The file holds no tail duration; the tail gets the conditioning one.
  StimSegment& tail = series.segments.back();
  tail.V = h.VTail / 1000.0;
  tail.DV = h.DeltaVTail / 1000.0;
  tail.T = h.TCond;
  return true;
}

}  // namespace

bool ImportTrenmodBinary(const std::string& path, Recording& out) {
  BinaryFile file;
  ExportBinary h;
  auto refuseHeader = [&](const std::string& why) {
    MessageBoxText("Could not read header from " + QuotedFileName(path) + ": " + why + ".", kSorry);
    return false;
  };
  if (!file.Open(path, BinaryFile::Mode::Read)) return refuseHeader(CouldNotOpenText(path, file.LastError()));
  if (!h.ReadHeader(file)) {
    // ReadHeader leaves h unchanged when it fails, so the type is read once more from byte 0 to
    // tell a wrong type from a file that is too short.
    std::int32_t type = 0;
    file.Seek(0);
    if (ReadInt(type, file) && (type < 0 || type > ExportBinary::kSlowGate))
      return refuseHeader("its export type (" + std::to_string(type) + ") is none of 0 to 4");
    return refuseHeader("it ends inside its header");
  }
  // The boxes come ahead of the checks on the counts, so the numbers of a file refused below are
  // shown as well.
  h.ShowHeader();
  auto refuse = [&](const std::string& why) {
    MessageBoxText("Could not read data from " + QuotedFileName(path) + ": " + why + ".", kSorry);
    return false;
  };
  // TracesFit would also refuse these counts; testing them first allows a message that states
  // them.
  if (h.NTraces < 1 || h.NPoints < 1)
    return refuse("it states " + std::to_string(h.NTraces) + " traces of " + std::to_string(h.NPoints) +
                  " points (NTraces, NPoints)");
  if (!h.TracesFit(file)) return refuse("it states more traces than its size can hold");
  if (!UsableInterval(h.SampleTime)) return refuse(IntervalRefusal("its sampling interval", h.SampleTime));
  // Many short traces cost far more as entries than as bytes of the file:
  // a whole file may hold more than a file of its size may cost.
  ReadBudget budget(file.GetLength());
  // Both charges are made before LoadTracesPlain allocates its rows, so a refusal costs no memory
  // for traces.
  if (!budget.TakeEntries(h.NTraces, Recording::BytesPerEntry(1)) ||
      !budget.Take(h.NTraces, ExportBinary::MemoryPerTrace(h.NPoints)))
    return refuse("it holds " + std::to_string(h.NTraces) + " traces, more than Vud reads from a file of its size");
  if (!h.LoadTracesPlain(file)) return refuse("its traces could not be read");
  // Values that are not finite are passed over, so one infinity does not hide the largest real
  // value; if no value is finite the box shows 0.
  double largest = 0.0;
  for (const auto& row : h.traces)
    for (double v : row)
      if (std::isfinite(v)) largest = std::max(largest, std::fabs(v));
  MessageBoxDouble(largest, "maxdat");
  Recording loaded;
  NonFiniteSamples nonFinite;
  std::string refusal;
  if (!TracesToRecording(h, loaded, nonFinite, refusal)) return refuse(refusal);
  // The only place that changes `out`; each refusal above has already returned.
  out = std::move(loaded);
  // The notice is no failure: the recording is already in place when it is shown.
  if (const std::string notice = nonFinite.Notice(QuotedFileName(path), "value", "values"); !notice.empty())
    AlertBox(notice);
  return true;
}
