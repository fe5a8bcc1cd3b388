// The binary trace files of the model-fitting program: the header each
// export type derives from the protocol, the file layouts, the load back
// into a recording and the refusal of damaged files.
#include "formats/exports/TrenmodFiles.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ExportFixture.h"
#include "core/util/BinaryFile.h"
#include "core/util/ByteOrder.h"
#include "platform/scripted/ScriptedBackend.h"
#include "support/AllocationMeter.h"
#include "support/ReadFailure.h"

namespace {

using namespace exports_test;

// Runs each test against a scripted user interface, so message boxes are recorded in ui and can be
// compared, and gives it a temporary directory of its own.
class TrenmodFilesTest : public ::testing::Test {
 protected:
  platform::ScriptedBackend ui;
  // Declared after ui because members are destroyed in reverse order: the guard goes before the
  // backend it refers to.
  platform::ScopedBackend guard{ui};
  TempDir dir;
};

// Volts and seconds, as the recording keeps them; the export headers checked below state voltages
// in mV and durations in s.
StimSegment Segment(double v, double t, double dv = 0.0, double dt = 0.0) {
  StimSegment s;
  s.V = v;
  s.T = t;
  s.DV = dv;
  s.DT = dt;
  return s;
}

// Ten entries at 10 kHz, holding -70 mV; segments: 0 rest, 1 the stepped
// conditioning (-80 mV, +10 mV and +2 ms per sweep), 2 a tail, 3 a return.
SeriesLayout Protocol() {
  // Each entry lasts 400 * 0.1 ms = 40 ms. The stepped segment makes sweep 9 the longest, at 2 +
  // 28 + 5 + 4 = 39 ms, so the protocol fits into every entry.
  SeriesLayout layout;
  layout.lengths = std::vector<int>(10, 400);
  layout.sampleTime = 1e-4;
  layout.holding = -0.07;
  layout.segments = {Segment(-0.07, 0.002), Segment(-0.08, 0.01, 0.01, 0.002), Segment(-0.03, 0.005),
                   Segment(-0.06, 0.004)};
  return layout;
}

// Both ends are inclusive and count from 0: Range(r, 3, 7) selects five entries.
TraceSelection Range(const Recording& r, int first, int last) {
  TraceSelection s = SelectAll(r);
  s.first = first;
  s.last = last;
  return s;
}

// One row is the export question's answer, the relevant segment l and the entry range, followed by
// the header expected from them. Voltages are in mV, durations in s and shift in samples.
struct HeaderCase {
  const char* name;
  int answer, l, first, last;
  int type;
  double vhold, vcond, dvcond, tcond, dtcond, vtail, dvtail, vcond2, tcond2;
  int shift;
};

TEST_F(TrenmodFilesTest, HeaderValuesOfEveryExportType) {
  const Recording r = MakeSeries(Protocol());
  // First sample, last sample and the blue cursor. Both window ends count, so 149 - 100 + 1 gives
  // 50 points, and TimeOffset is the distance from the cursor to the window, 100 - 90 = 10.
  const TrenmodWindow window{100, 149, 90};
  // Steps count from the recording's first sweep, not from the first one selected: entries 3..7
  // start at -80 + 3 * 10 = -50 mV, and the envelope of 2..5 starts at 10 + 2 * 2 = 14 ms. The
  // voltage exports leave the duration step out and the envelope leaves the voltage step out.
  // Where no segment precedes or follows l, the holding voltage stands in, as for the tail with l
  // = 0. Answers 5 and 6 produce types 2 and 0, and answer 6 takes VHold from the segment before
  // l.
  const HeaderCase cases[] = {
      {"IV of entries 3..7", 0, 1, 3, 7, 0, -70, -50, 10, 0.01, 0, -30, 0, 0, 0, 0},
      {"tail with l = 0", 1, 0, 0, 0, 1, -70, -70, 0, 0, 0, -70, 0, 0, 0, 0},
      {"tail with l = 1", 1, 1, 0, 4, 1, -70, -70, 0, 0.002, 0, -80, 10, 0, 0, 0},
      {"envelope", 2, 1, 2, 5, 2, -70, -80, 0, 0.014, 0.002, -30, 0, 0, 0, 20},
      {"direct IV, l last", 3, 3, 1, 2, 3, -70, -60, 0, 0.004, 0, -70, 0, 0, 0, 0},
      {"slow gate two before the end", 4, 1, 0, 1, 4, -70, -80, 10, 0.01, 0, -60, 0, -30, 0.005, 0},
      {"slow gate at the end", 4, 3, 0, 1, 4, -70, -60, 0, 0.004, 0, -70, 0, -70, 0.004, 0},
      {"answer 6 with l = 2", 6, 2, 0, 0, 0, -80, -30, 0, 0.005, 0, -60, 0, 0, 0, 0},
      {"answer 5 with l = 1", 5, 1, 0, 1, 2, -70, -80, 0, 0.01, 0.002, -30, 0, 0, 0, 20},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExportBinary h;
    // Starts at a value no case expects, so a shift that was never written cannot pass for 0.
    int shift = -1;
    std::string refusal;
    ASSERT_TRUE(BuildExportBinary(Range(r, c.first, c.last), c.answer, c.l, window, h, shift, refusal)) << refusal;
    EXPECT_EQ(h.ExportType, c.type);
    EXPECT_EQ(h.NTraces, c.last - c.first + 1);
    EXPECT_EQ(h.NPoints, 50);
    EXPECT_EQ(h.TimeOffset, 10);
    EXPECT_DOUBLE_EQ(h.SampleTime, 1e-4);
    EXPECT_NEAR(h.VHold, c.vhold, 1e-9);
    EXPECT_NEAR(h.VCond, c.vcond, 1e-9);
    EXPECT_NEAR(h.DeltaVCond, c.dvcond, 1e-9);
    EXPECT_NEAR(h.TCond, c.tcond, 1e-12);
    EXPECT_NEAR(h.DeltaTCond, c.dtcond, 1e-12);
    EXPECT_NEAR(h.VTail, c.vtail, 1e-9);
    EXPECT_NEAR(h.DeltaVTail, c.dvtail, 1e-9);
    EXPECT_NEAR(h.VCond2, c.vcond2, 1e-9);
    EXPECT_NEAR(h.TCond2, c.tcond2, 1e-12);
    EXPECT_EQ(shift, c.shift);
    // Four 32-bit integers and nine doubles make 88 bytes; type 4 adds VCond2 and TCond2, 16 bytes
    // more.
    EXPECT_EQ(h.HeaderBytes().size(), c.type == 4 ? 104u : 88u);
  }
}

// Checks which combinations of answer and segment are turned down for lack of a usable segment or
// of the step the export type depends on.
TEST_F(TrenmodFilesTest, RefusalsOfTheProtocol) {
  SeriesLayout layout = Protocol();
  const Recording r = MakeSeries(layout);
  // r was built before this line and keeps its four segments; only bare is made without any.
  layout.segments.clear();
  const Recording bare = MakeSeries(layout);
  const TrenmodWindow window{0, 9, 0};
  struct Case {
    const Recording* recording;
    int answer, l, first, last;
    const char* message;
  };
  // Valid segments are 0 to 3, and only segment 1 steps. The envelope therefore fails on segment 0
  // for its missing duration step, and answers 0 and 1 fail on segments without a voltage step.
  // The last row selects a single trace, which is still refused because there is no last segment
  // to fall back on.
  const Case cases[] = {
      {&r, 0, 4, 0, 1, "Bad relevant segment"},
      {&r, 0, -1, 0, 1, "Bad relevant segment"},
      {&r, 2, 0, 0, 1, "No change in time for envelope"},
      {&r, 0, 2, 0, 1, "No change in volt. in relevant segment"},
      {&r, 1, 0, 0, 1, "No change in volt. in relevant segment"},
      {&bare, 0, 0, 0, 0, "Bad relevant segment"},
  };
  for (const Case& c : cases) {
    ExportBinary h;
    int shift = 0;
    std::string refusal;
    EXPECT_FALSE(BuildExportBinary(Range(*c.recording, c.first, c.last), c.answer, c.l, window, h, shift, refusal));
    EXPECT_EQ(refusal, c.message);
  }
  // One trace takes the last segment for an l beyond the protocol and asks nothing more.
  ExportBinary h;
  int shift = 0;
  std::string refusal;
  // l = 9 is replaced by segment 3, whose -60 mV appears as VCond. The same l with two traces
  // would have to name an existing segment.
  ASSERT_TRUE(BuildExportBinary(Range(r, 0, 0), 0, 9, window, h, shift, refusal));
  EXPECT_NEAR(h.VCond, -60, 1e-9);
}

TEST_F(TrenmodFilesTest, EnvelopeWindowsMoveByTheShift) {
  // 2 ms more per sweep at 10 kHz: windows at g1, g1 + 20, g1 + 40, g1 + 60.
  SeriesLayout layout = Protocol();
  // The value encodes entry and sample index, so each double read back tells where it was copied
  // from. The scale of 1 keeps the comparison exact.
  layout.sample = [](int e, int i) { return 1000 * e + i; };
  layout.scale = 1.0;
  const Recording r = MakeSeries(layout);
  const TrenmodWindow window{30, 32, 0};
  ExportBinary h;
  int shift = 0;
  std::string refusal;
  ASSERT_TRUE(BuildExportBinary(Range(r, 0, 3), 2, 1, window, h, shift, refusal));
  // The duration step over the sampling interval: 0.002 / 0.0001 = 20 samples.
  ASSERT_EQ(shift, 20);
  const std::string bytes = WriteToBytes(dir.File("env.bin"), [&](ExportFile& f) {
    return WriteTrenmodTraces(Range(r, 0, 3), h.HeaderBytes(), window, h.NPoints, shift, f);
  });
  // Header, then 4 traces of 3 doubles with nothing between them: 88 + 96 = 184 bytes.
  ASSERT_EQ(bytes.size(), 88u + 8 * 4 * 3);
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data()) + 88;
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < 3; ++i) EXPECT_EQ(LoadLE<double>(b + 8 * (3 * k + i)), 1000.0 * k + 30 + 20 * k + i);
}

// Pins the layout by byte offset: counts and times first, then a segment count at 128 and ten
// 32-byte segment slots from 132, which end at 452.
TEST_F(TrenmodFilesTest, NewBinaryLayout) {
  const Recording r = MakeSeries(Protocol());
  // The cursor lies 20 samples behind the window's start. The offset is then stored as 0, not as
  // -20.
  const TrenmodWindow window{100, 149, 120};
  NewBinaryExportHeader h;
  std::string refusal;
  ASSERT_TRUE(BuildNewBinaryHeader(Range(r, 2, 4), 3, 0.03, window, h, refusal)) << refusal;
  const std::string bytes = WriteToBytes(dir.File("new.bin"), [&](ExportFile& f) {
    return WriteTrenmodTraces(Range(r, 2, 4), h.HeaderBytes(), window, h.pointsPerTrace, 0, f);
  });
  // The fixed header of 132 + 10 * 32 = 452 bytes is followed by three traces of 50 doubles.
  ASSERT_EQ(bytes.size(), 452u + 8 * 3 * 50);
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  EXPECT_EQ(LoadLE<std::int32_t>(b + 0), 0);
  EXPECT_EQ(LoadLE<std::int32_t>(b + 4), 3);
  EXPECT_EQ(LoadLE<std::int32_t>(b + 8), 50);
  EXPECT_EQ(LoadLE<double>(b + 12), 1e-4);
  EXPECT_NEAR(LoadLE<double>(b + 20), -70.0, 1e-9);
  EXPECT_EQ(LoadLE<double>(b + 28), 0.0);
  EXPECT_EQ(LoadLE<std::int32_t>(b + 36), 0) << "the blue cursor after the window";
  EXPECT_EQ(LoadLE<double>(b + 40), 0.03);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(LoadLE<double>(b + 48 + 8 * i), 0.0);
  EXPECT_EQ(LoadLE<std::int32_t>(b + 128), 3);
  // Slot 1 holds V and DV in mV, then T and DT in seconds. V is the protocol's -80 mV although the
  // selection starts at entry 2, whose own step would be at -60 mV: the reader of the file gets
  // base and increment, not the stepped value.
  EXPECT_NEAR(LoadLE<double>(b + 132 + 32), -80.0, 1e-9);
  EXPECT_NEAR(LoadLE<double>(b + 132 + 32 + 8), 10.0, 1e-9);
  EXPECT_EQ(LoadLE<double>(b + 132 + 32 + 16), 0.01);
  EXPECT_EQ(LoadLE<double>(b + 132 + 32 + 24), 0.002);
  // Three segments were asked for, so slot 3 stays zero even though the recording has a fourth
  // segment.
  for (int j = 3; j < 10; ++j)
    for (int f = 0; f < 4; ++f) EXPECT_EQ(LoadLE<double>(b + 132 + 32 * j + 8 * f), 0.0) << j;

  struct Case {
    int segments;
    const char* message;
  };
  SeriesLayout many = Protocol();
  // More segments than the header has slots, so that the limit of ten is what decides and not the
  // length of the protocol.
  many.segments.assign(12, Segment(-0.05, 0.001));
  const Recording twelve = MakeSeries(many);
  for (const Case& c : {Case{0, "At least 1 segment"}, Case{5, "Export.NSegments > df.series[s].NSegs"}}) {
    EXPECT_FALSE(BuildNewBinaryHeader(Range(r, 0, 1), c.segments, 0.03, window, h, refusal));
    EXPECT_EQ(refusal, c.message);
  }
  // Eleven segments exist in this recording but do not fit into the ten slots; ten is the largest
  // count accepted.
  EXPECT_FALSE(BuildNewBinaryHeader(Range(twelve, 0, 1), 11, 0.03, window, h, refusal));
  EXPECT_TRUE(BuildNewBinaryHeader(Range(twelve, 0, 1), 10, 0.03, window, h, refusal));
}

// An exported file loads as entries whose samples times scale give the
// written doubles to 1e-4 of the largest magnitude.
TEST_F(TrenmodFilesTest, LoadedExportMatchesTheWrittenValues) {
  SeriesLayout layout = Protocol();
  // Each entry oscillates at its own rate, so traces that were swapped or shifted would miss the
  // tolerance.
  layout.sample = [](int e, int i) { return static_cast<std::int32_t>(30000 * std::cos(0.01 * i * (e + 1))); };
  const Recording r = MakeSeries(layout);
  const TrenmodWindow window{100, 349, 100};
  ExportBinary h;
  int shift = 0;
  std::string refusal;
  // Type 4 has the longest header, so this round trip covers VCond2 and TCond2 as well. Entry 1
  // comes first, which puts VCond at -80 + 10 = -70 mV.
  ASSERT_TRUE(BuildExportBinary(Range(r, 1, 5), 4, 1, window, h, shift, refusal));
  const std::string path = dir.File("slow.bin");
  WriteToBytes(path, [&](ExportFile& f) { return WriteTrenmodTraces(Range(r, 1, 5), h.HeaderBytes(), window, 250, 0, f); });
  Recording back;
  ASSERT_TRUE(ImportTrenmodBinary(path, back)) << ui.MessageLog();
  std::vector<std::string> captions;
  for (const auto& m : ui.Messages()) captions.push_back(m.caption);
  // Loading shows one box per header field in file order, and one for the largest value after the
  // traces. TCond2 and VCond2 appear because the type is 4.
  EXPECT_EQ(captions, (std::vector<std::string>{"ExportType", "NTraces", "NPoints", "SampleTime", "VHold",
                                                "StimInterval", "TimeOffset", "VTail", "DeltaVTail", "TCond",
                                                "DeltaTCond", "VCond", "DeltaVCond", "TCond2", "VCond2", "maxdat"}));
  ASSERT_EQ(back.GetEntryCount(), 5);
  const Series& series = back.GetSeries(0);
  EXPECT_NEAR(series.VHold, -0.07, 1e-12);
  // The protocol is rebuilt from the header as conditioning, second conditioning and tail, with mV
  // turned back into volts.
  ASSERT_EQ(series.GetSegmentCount(), 3);
  EXPECT_NEAR(series.segments[0].V, -0.07, 1e-12);
  EXPECT_NEAR(series.segments[0].DV, 0.01, 1e-12);
  EXPECT_NEAR(series.segments[1].V, -0.03, 1e-12);
  EXPECT_NEAR(series.segments[2].V, -0.06, 1e-12);
  EXPECT_NEAR(series.segments[2].T, 0.01, 1e-12) << "the tail takes the conditioning duration";
  // The tolerance is relative to the largest magnitude over all exported traces and not to each
  // sample, since samples near zero cannot keep a relative precision once stored as scaled
  // integers.
  double largest = 0.0;
  for (int e = 1; e <= 5; ++e)
    for (int i = 100; i <= 349; ++i) largest = std::max(largest, std::fabs(r.GetEntry(e).GetData(0)[i] * layout.scale));
  for (int e = 0; e < 5; ++e) {
    const Entry& entry = back.GetEntry(e);
    ASSERT_EQ(entry.GetNumPoints(0), 250);
    for (int i = 0; i < 250; ++i)
      ASSERT_NEAR(entry.GetData(0)[i] * entry.GetScale(0), r.GetEntry(e + 1).GetData(0)[100 + i] * layout.scale,
                  1e-4 * largest);
  }
}

// Every cut of a valid file, a header of type 5, a trace count of 2^30 and a
// negative point count are refused with the message, naming the file and
// why, and the output stays as it was; a file whose counts state more than
// it holds says so. Before, "Could not read header" and "Could not read
// data" named neither.
TEST_F(TrenmodFilesTest, DamagedFilesAreRefused) {
  SeriesLayout layout = Protocol();
  layout.lengths = {6, 6};
  const Recording r = MakeSeries(layout);
  ExportBinary h;
  int shift = 0;
  std::string refusal;
  ASSERT_TRUE(BuildExportBinary(Range(r, 0, 1), 0, 1, {1, 4, 0}, h, shift, refusal));
  const std::string good = WriteToBytes(dir.File("good.bin"), [&](ExportFile& f) {
    return WriteTrenmodTraces(Range(r, 0, 1), h.HeaderBytes(), {1, 4, 0}, 4, 0, f);
  });
  // Two traces of four doubles follow the header, so the whole file has 152 bytes.
  ASSERT_EQ(good.size(), 88u + 64);
  // Starts with content, so that an import which clears or partly fills the output before failing
  // is noticed.
  Recording out = MakeSeries(layout);
  const Recording before = out;
  auto refused = [&](const std::string& bytes, const std::string& message) {
    // Drops the messages of the previous load; otherwise a load that said nothing could be matched
    // against an older text.
    ui.ClearRecords();
    const std::string path = dir.Write("bad.bin", bytes);
    EXPECT_FALSE(ImportTrenmodBinary(path, out));
    ASSERT_FALSE(ui.Messages().empty());
    // Only the last message is compared, because a file with a readable header may show its boxes
    // before the refusal.
    EXPECT_EQ(ui.Messages().back().text, message) << bytes.size();
    EXPECT_EQ(out, before);
  };
  const std::string statesMore = "Could not read data from \"bad.bin\": it states more traces than its size can hold.";
  const std::string cut = "Could not read header from \"bad.bin\": it ends inside its header.";
  // Lengths 0 to 87 end inside the header. Lengths 88 to 151 have all of it but lack data, down to
  // a single missing byte.
  for (std::size_t n = 0; n < good.size(); ++n) refused(good.substr(0, n), n < 88 ? cut : statesMore);
  std::string five = good;
  StoreLE<std::int32_t>(reinterpret_cast<unsigned char*>(five.data()), 5);
  refused(five, "Could not read header from \"bad.bin\": its export type (5) is none of 0 to 4.");
  std::string huge = good;
  // 2^30 traces of 4 points are 2^32 values, which a 32-bit product would wrap to 0 and so let
  // pass as fitting.
  StoreLE<std::int32_t>(reinterpret_cast<unsigned char*>(huge.data()) + 4, 1 << 30);
  refused(huge, statesMore);
  std::string negative = good;
  StoreLE<std::int32_t>(reinterpret_cast<unsigned char*>(negative.data()) + 8, -4);
  refused(negative, "Could not read data from \"bad.bin\": it states 2 traces of -4 points (NTraces, NPoints).");
  // A sampling interval no acquisition makes (the double after the three counts).
  for (double interval : {0.0, 2e-12, 5000.0}) {
    std::string bad = good;
    StoreLE<double>(reinterpret_cast<unsigned char*>(bad.data()) + 12, interval);
    refused(bad, "Could not read data from \"bad.bin\": " + IntervalReason("its sampling interval", interval) + ".");
  }
}

// Each trace becomes an entry that holds far more than the eight bytes of a
// one-point trace: a file of many short traces costs what a recording read
// from a file of its size may cost, or is refused, naming it and its traces,
// before they are read. Long traces cost little more than their bytes.
// Before, the whole file of 300000 traces was said to state "more traces
// than its size can hold".
TEST_F(TrenmodFilesTest, ImportsPayForTheirTracesOrAreRefused) {
  // The first and last rows both hold 2.4 MB of samples and differ only in how these are divided
  // into traces, so it is the number of entries that decides.
  struct Case {
    int traces, points;
    bool loads;
  } cases[] = {{300000, 1, false}, {2000, 1, true}, {3, 100000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.traces);
    ExportBinary h;
    h.NTraces = c.traces;
    h.NPoints = c.points;
    std::string bytes = h.HeaderBytes();
    // Trace t holds t + 1 in its last value and 0 elsewhere.
    for (int t = 0; t < c.traces; ++t)
      for (int i = 0; i < c.points; ++i) {
        unsigned char b[8];
        StoreLE<double>(b, i + 1 == c.points ? t + 1.0 : 0.0);
        bytes.append(reinterpret_cast<char*>(b), 8);
      }
    const std::string path = dir.Write("many.bin", bytes);
    ui.ClearRecords();
    Recording out;
    // Gives the output some tables before the load, so the comparison after a refusal is not
    // between two empty recordings.
    out.AllocTables(1, 1);
    const Recording before = out;
    bool ok = false;
    // Only the import runs inside the meter; building the file's bytes above is not part of what
    // it does there.
    const std::uint64_t peak = allocation_meter::During([&] { ok = ImportTrenmodBinary(path, out); }).peak;
    // Four bytes for each byte of the file and 16 MB for every file.
    EXPECT_LE(peak, 4 * bytes.size() + (16u << 20));
    ASSERT_EQ(ok, c.loads) << ui.MessageLog();
    if (!c.loads) {
      EXPECT_EQ(ui.Messages().back().text,
                "Could not read data from \"many.bin\": it holds 300000 traces, more than Vud reads from a file of "
                "its size.");
      EXPECT_EQ(ui.Messages().back().caption, "Sorry");
      // This header has 13 fields, two fewer than type 4. With the refusal that makes 14, which
      // leaves no room for the box of the largest value: the traces were not read.
      EXPECT_EQ(ui.Messages().size(), 14u) << "the header's boxes, then the refusal";
      EXPECT_EQ(out, before);
      continue;
    }
    ASSERT_EQ(out.GetEntryCount(), c.traces);
    for (int t : {0, c.traces - 1}) {
      const Entry& e = out.GetEntry(t);
      ASSERT_EQ(e.GetNumPoints(0), c.points);
      // The largest value is the trace count, so 2000 traces allow an error of 0.2. Neighbouring
      // traces differ by 1, so a mixed-up trace still fails.
      EXPECT_NEAR(e.GetData(0)[c.points - 1] * e.GetScale(0), t + 1.0, 1e-4 * c.traces);
    }
  }
}

TEST_F(TrenmodFilesTest, AllZeroTracesLoadAsZeroSamplesWithScaleOne) {
  SeriesLayout layout = Protocol();
  layout.lengths = {8};
  // All samples are zero, so there is no largest magnitude from which a scale could be derived;
  // the scale must fall back to exactly 1.
  layout.sample = [](int, int) { return 0; };
  const Recording r = MakeSeries(layout);
  ExportBinary h;
  int shift = 0;
  std::string refusal;
  ASSERT_TRUE(BuildExportBinary(Range(r, 0, 0), 2, 1, {0, 7, 0}, h, shift, refusal));
  const std::string path = dir.File("zero.bin");
  WriteToBytes(path, [&](ExportFile& f) { return WriteTrenmodTraces(Range(r, 0, 0), h.HeaderBytes(), {0, 7, 0}, 8, 0, f); });
  Recording back;
  ASSERT_TRUE(ImportTrenmodBinary(path, back));
  EXPECT_EQ(back.GetEntry(0).GetScale(0), 1.0);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(back.GetEntry(0).GetData(0)[i], 0);
}

TEST_F(TrenmodFilesTest, CompressedLoadGroupsBinsGeometrically) {
  ExportBinary h;
  h.ExportType = 1;
  h.NTraces = 2;
  h.NPoints = 1000;
  h.TimeOffset = 3;
  h.SampleTime = 0.5;
  std::string bytes = h.HeaderBytes();
  for (int t = 0; t < 2; ++t)
    for (int i = 0; i < 1000; ++i) {
      unsigned char b[8];
      // A straight line through zero: the mean of a bin is the mean of its first and last sample,
      // which gives the expected values below in closed form.
      StoreLE<double>(b, (t + 1) * i);
      bytes.append(reinterpret_cast<char*>(b), 8);
    }
  BinaryFile file;
  ASSERT_TRUE(file.Open(dir.Write("c.bin", bytes), BinaryFile::Mode::Read));
  ExportBinary loaded;
  // The header has to be read first: it supplies the counts and leaves the file at the first
  // trace.
  ASSERT_TRUE(loaded.ReadHeader(file));
  std::vector<std::vector<std::pair<int, std::string>>> shown;
  ASSERT_TRUE(loaded.LoadTraces(file, true, 2, [&](const auto& lines) { shown.push_back(lines); }));
  // Loading with compression replaces the 1000 points of the header by the number of bins.
  EXPECT_EQ(loaded.NPoints, 11);
  EXPECT_EQ(loaded.compressed, 1);
  // Bins 1, 1, 2, 4, 8, ..., 256 and the 488 samples left.
  const std::vector<int> starts{0, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1000};
  for (int p = 0; p < 11; ++p) {
    const int j = starts[static_cast<std::size_t>(p)];
    const int n = starts[static_cast<std::size_t>(p) + 1] - 1;
    // The last bin runs from 512 to 999 and averages 2 * 755.5 = 1511 in the second trace.
    EXPECT_DOUBLE_EQ(loaded.traces[1][static_cast<std::size_t>(p)], 2 * (j + n) / 2.0) << p;
    // The time is that of the bin's middle sample, rounded down by the integer division: bin 2..3
    // is placed at sample 2, and with the offset of 3 at (3 + 2) * 0.5 = 2.5.
    EXPECT_DOUBLE_EQ(loaded.times[static_cast<std::size_t>(p)], (3 + j + (n - j) / 2) * 0.5) << p;
  }
  // The callback runs once per trace, and trace numbers in its lines count from 0. The trailing
  // blanks belong to the texts.
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1][0].second, "loading tail ");
  EXPECT_EQ(shown[1][2].second, "NCompressedPoints 11          ");
  EXPECT_EQ(shown[1][3], (std::pair<int, std::string>{4, "loading trace 1          "}));
  EXPECT_EQ(CompressedCount(1, 2), 1);
  // With a ratio of 10 the first bin takes one sample and the second is cut to the four that are
  // left.
  EXPECT_EQ(CompressedCount(5, 10), 2);
}

}  // namespace
