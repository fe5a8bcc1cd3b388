/*
 * Checks that recordings written to an analysis file read back unchanged, and that damaged files
 * are refused without altering the target. The fixture's Write turns a recording into bytes by way
 * of a file in a temporary folder, a test may then change those bytes, and Read parses them again
 * while watching the allocations. The usual starting point is rich::Make(), whose distinctive
 * values let Find locate a field in the written bytes. Some tests bypass the fixture's Read, to
 * measure peak memory, to go through Recording::LoadFile and its messages, or to read the sample
 * file of the build.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "RichRecording.h"
#include "core/recording/AnalysisFile.h"
#include "platform/scripted/ScriptedBackend.h"
#include "support/AllocationMeter.h"
#include "support/TempDir.h"

namespace {

// The file object's own read buffer, allocated whatever the file holds.
constexpr std::size_t kIoBuffer = 1 << 16;

// GoogleTest makes a new fixture object for each test, so dir_ is made anew each time and no test
// depends on files another one wrote.
class AnalysisFileTest : public ::testing::Test {
 protected:
  // Writes the recording in the layout of the given version and returns the bytes of the file. The
  // recording comes by value, so the caller's object stays as it was. Each call reuses w.dat, but
  // the bytes returned earlier do not depend on it.
  std::string Write(Recording rec, int version = kAnalysisFileVersion) {
    const std::string path = dir_.File("w.dat");
    BinaryFile f;
    // EXPECT and not ASSERT, because a failing ASSERT returns without a value, which does not
    // compile in a function that returns a string.
    EXPECT_TRUE(f.Open(path, BinaryFile::Mode::Create));
    rec.WriteToFileAsVersion(f, version);
    // Closed before the file is read by its path, so that the read sees everything that was
    // written.
    f.Close();
    return TempDir::Read(path);
  }

  // Reads `bytes` as a file into `target`, watching the allocations.
  AnalysisFileResult Read(const std::string& bytes, Recording& target, const AnalysisFileOptions& options = {}) {
    const std::string path = dir_.Write("r.dat", bytes);
    BinaryFile f;
    EXPECT_TRUE(f.Open(path, BinaryFile::Mode::Read));
    AnalysisFileResult result;
    // Only the parsing runs inside the measurement; the test's own file writing and opening come
    // before it.
    const auto used = allocation_meter::During([&] { result = ReadAnalysisFile(f, target, options); });
    // Bounds the largest single allocation by the size of the file: 100 bytes of file allow 65536
    // + 3200 = 68736 bytes. A damaged count that sized a table before being compared with the file
    // would go past this.
    EXPECT_LE(used.largest, kIoBuffer + 32 * bytes.size()) << "allocation beyond the file's size";
    return result;
  }

  TempDir dir_;
};

// Gives the value's bytes as they lie in memory, in the byte order of the host. Used both to build
// files and to make search markers for Find.
template <typename T>
std::string Bytes(T value) {
  std::string s(sizeof(T), '\0');
  std::memcpy(s.data(), &value, sizeof(T));
  return s;
}

// Overwrites bytes in place and never makes the string longer. A failing ASSERT leaves only this
// function, so the write is skipped but the calling test goes on.
template <typename T>
void Put(std::string& bytes, std::size_t at, T value) {
  ASSERT_LE(at + sizeof(T), bytes.size());
  std::memcpy(bytes.data() + at, &value, sizeof(T));
}

// Returns the position of a marker that has to occur exactly once, since a second match would
// leave it open which field gets changed. When nothing is found, npos + 1 wraps to 0, and the
// second search finds nothing either, so just the first check fails.
std::size_t Find(const std::string& bytes, const std::string& marker) {
  std::size_t at = bytes.find(marker);
  EXPECT_NE(at, std::string::npos) << "marker not in the file";
  EXPECT_EQ(bytes.find(marker, at + 1), std::string::npos) << "marker not unique";
  return at;
}

// Where two byte strings first differ (-1 when they are equal), so that a
// failure names a position instead of printing whole files.
long FirstDifference(const std::string& a, const std::string& b) {
  // The four-iterator form stops at the end of the shorter string. If one string is the start of
  // the other, the result is the shorter length: "abc" and "abcd" give 3.
  auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  if (ia == a.end() && ib == b.end()) return -1;
  return static_cast<long>(ia - a.begin());
}

// Bytes of the source format and the pH block at the end of a written file.
std::size_t TailSize(const Recording& rec) { return 4 + 222 + 3 * (8 + 16 * 40); }

}  // namespace

// Compares part by part before comparing the whole, so that a failure names the entry, series or
// record that differs. The final rewrite also covers what the comparison operators might not look
// at.
TEST_F(AnalysisFileTest, RichRecordingRoundTripsInEveryFieldAndRewritesTheSameBytes) {
  const Recording rich = rich::Make();
  const std::string bytes = Write(rich);
  Recording back;
  AnalysisFileResult result = Read(bytes, back);
  // Stops here on a failed read, because the loops below index tables that would then be empty.
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.version, 18);
  EXPECT_TRUE(result.notices.empty());

  EXPECT_TRUE(back.header == rich.header);
  for (int e = 0; e < rich.GetEntryCount(); ++e) {
    EXPECT_TRUE(back.GetEntry(e) == rich.GetEntry(e)) << "entry " << e;
    EXPECT_TRUE(back.GetResults(e) == rich.GetResults(e)) << "results " << e;
    EXPECT_TRUE(back.GetFitCurve(e) == rich.GetFitCurve(e)) << "fit curve " << e;
  }
  for (int s = 0; s < rich.GetSeriesCount(); ++s) {
    const Series& a = back.GetSeries(s);
    const Series& b = rich.GetSeries(s);
    EXPECT_TRUE(a.ampHisto == b.ampHisto) << s;
    EXPECT_TRUE(a.varMean == b.varMean) << s;
    EXPECT_TRUE(a.spectrumFit == b.spectrumFit) << s;
    EXPECT_TRUE(a.seriesFit == b.seriesFit) << s;
    EXPECT_TRUE(a.dwellTimes == b.dwellTimes) << s;
    EXPECT_TRUE(a.binomialFit == b.binomialFit) << s;
    EXPECT_TRUE(a == b) << "series " << s;
  }
  EXPECT_TRUE(back == rich);
  // Fixed values as well as comparisons: two recordings that both lost a field would still be
  // equal to each other.
  EXPECT_EQ(back.GetSeries(0).seriesFit.takeRsIntoAccount, 1);
  EXPECT_EQ(back.GetSeries(0).seriesFit.fittedRsUsed, 1);
  EXPECT_EQ(back.GetResults(3)[2], 0.5 + 3);
  EXPECT_EQ(back.UnitOfSeries(0), "pA");
  EXPECT_EQ(back.UnitOfSeries(1), "1");

  EXPECT_EQ(FirstDifference(Write(back), bytes), -1) << "a second write gives the same bytes";
}

// Writes a present and an absent model one after the other and follows the running position, which
// each call moves on by the bytes it wrote. The present one takes 222 + 3 * 648 = 2166 bytes.
TEST_F(AnalysisFileTest, PhBlockHasItsFixedSizeAndAnAbsentModelIsOneByte) {
  Recording rec = rich::Make();
  const std::string path = dir_.File("ph.bin");
  BinaryFile f;
  ASSERT_TRUE(f.Open(path, BinaryFile::Mode::Create));
  std::uint64_t pos = 0;
  EXPECT_TRUE(rec.header.phModel.WriteToFile(f, pos, 18));
  EXPECT_EQ(pos, 222u + 3u * (8u + 640u));
  const std::uint64_t presentEnd = pos;
  PhGradientModel absent;
  EXPECT_TRUE(absent.WriteToFile(f, pos, 18));
  EXPECT_EQ(pos, presentEnd + 1);
  f.Close();

  ASSERT_TRUE(f.Open(path, BinaryFile::Mode::Read));
  PhGradientModel a, b;
  b.beta = 1.0;
  pos = 0;
  ASSERT_TRUE(a.ReadFromFile(f, pos, 18));
  EXPECT_EQ(a, rec.header.phModel);
  // The second read starts where the first one stopped, so it finds the single byte of the absent
  // model only if the first consumed all 2166 bytes.
  ASSERT_TRUE(b.ReadFromFile(f, pos, 18));
  EXPECT_EQ(b.present, 0);

  const std::size_t withModel = Write(rec).size();
  rec.header.phModel = PhGradientModel();
  // Without a model the file still holds the one byte that says so, hence 2166 - 1 = 2165 bytes
  // less.
  EXPECT_EQ(withModel - Write(rec).size(), 222u + 3u * 648u - 1u);
}

// Covers version texts that are accepted or refused and the differences between older layouts. The
// version text must match exactly up to its NUL: "18" and "18.00" are refused, while bytes after
// the NUL do not matter. An empty function text of a series fit reads back as "1".
TEST_F(AnalysisFileTest, VersionsAndTheirDifferences) {
  // A case runs in the order prepare, write as version, mutate, read, check. Prepare changes the
  // recording before writing, mutate the bytes afterwards. The message is compared only for cases
  // that must fail.
  struct Case {
    const char* what;
    int version;
    std::function<void(Recording&)> prepare;
    std::function<void(std::string&)> mutate;
    bool ok;
    const char* message;
    std::function<void(const Recording&, const AnalysisFileResult&)> check;
  };
  // A generic lambda, so that it fits both prepare, which takes a Recording, and mutate, which
  // takes a string.
  auto nothing = [](auto&) {};
  auto noCheck = [](const Recording&, const AnalysisFileResult&) {};
  const Recording rich = rich::Make();
  const std::vector<Case> cases = {
      {"bytes after the NUL of 18.0", 18, nothing,
       [](std::string& b) { std::fill(b.begin() + 5, b.begin() + 64, 'x'); }, true, "",
       [](const Recording& r, const AnalysisFileResult& res) { EXPECT_EQ(res.version, 18); }},
      {"26.0", 18, nothing, [](std::string& b) { std::memcpy(b.data(), "26.0", 5); }, false, "Wrong version", noCheck},
      {"18 without decimal", 18, nothing, [](std::string& b) { std::memcpy(b.data(), "18\0\0", 4); }, false,
       "Wrong version", noCheck},
      {"18.00", 18, nothing, [](std::string& b) { std::memcpy(b.data(), "18.00", 6); }, false, "Wrong version",
       noCheck},
      {"25.0 reads as 18", 18, nothing, [](std::string& b) { std::memcpy(b.data(), "25.0", 5); }, true, "",
       [&](const Recording& r, const AnalysisFileResult& res) {
         // The header keeps the 25 found in the file, while the x table, written in the version 18
         // layout, comes back unchanged.
         EXPECT_EQ(r.header.version, 25);
         EXPECT_EQ(r.GetSeries(0).seriesFit.xTable, rich.GetSeries(0).seriesFit.xTable);
       }},
      {"version 16 stores int16 samples", 16, nothing, nothing, true, "",
       [&](const Recording& r, const AnalysisFileResult&) {
         // Negative samples show whether the sign survives widening: -2 stored in 16 bits would
         // become 65534 if it were read as unsigned.
         EXPECT_EQ(r.GetEntry(0).ChannelSamples(0)[0], -2);
         EXPECT_EQ(r.GetEntry(0).ChannelLeak(0)[0], -3);
         EXPECT_EQ(r.GetEntry(2).GetChannelCount(), 2);
       }},
      {"version 13 takes the scale from the series' gain", 13, [](Recording& r) { r.GetSeries(1).Gain = 7e-12; },
       nothing, true, "",
       [](const Recording& r, const AnalysisFileResult&) {
         // Entry 4 lies in series 1, whose Gain was set to 7e-12 before writing, and entry 1 in
         // series 0. Two different gains show that each entry takes the scale of its own series.
         EXPECT_EQ(r.GetEntry(4).GetChannelCount(), 1);
         EXPECT_EQ(r.GetEntry(4).GetChannelScale(0), 7e-12);
         EXPECT_EQ(r.GetEntry(1).GetChannelScale(0), 1e-12);
         EXPECT_EQ(r.GetSeries(1).channelCount, 1);
       }},
      {"version 6 spectrum records", 6, nothing, nothing, true, "",
       [](const Recording& r, const AnalysisFileResult&) {
         EXPECT_EQ(r.GetSeries(0).spectrumFit.valid, rich::kSpectrumValid);
         EXPECT_EQ(r.GetSeries(0).spectrumFit.upperFrequency, 5000.0);
         EXPECT_EQ(r.GetSeries(0).spectrumFit.componentCount, 4);
         EXPECT_EQ(r.GetSeries(0).ampHisto.fitFlag1, 1);
       }},
      {"truncated just before the source format", 18, nothing,
       [&](std::string& b) { b.resize(b.size() - TailSize(rich)); }, true, "",
       [](const Recording& r, const AnalysisFileResult&) {
         // A file that ends exactly where the source format would start is complete without it;
         // both trailing parts then have the value 0.
         EXPECT_EQ(r.sourceFormat, 0);
         EXPECT_EQ(r.header.phModel.present, 0);
       }},
      {"fit type 2 without a function text", 18, [](Recording& r) { r.GetSeries(0).seriesFit.functionText.clear(); },
       nothing, true, "",
       [](const Recording& r, const AnalysisFileResult&) { EXPECT_EQ(r.GetSeries(0).seriesFit.functionText, "1"); }},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so that what one prepare step changes does not reach the next.
    Recording source = rich;
    c.prepare(source);
    std::string bytes = Write(source, c.version);
    c.mutate(bytes);
    Recording back;
    AnalysisFileResult result = Read(bytes, back);
    EXPECT_EQ(result.ok, c.ok) << c.what << ": " << result.message;
    if (!c.ok) {
      EXPECT_EQ(result.message, c.message) << c.what;
      EXPECT_EQ(result.caption, "ERROR LOADING FILE") << c.what;
      continue;
    }
    // A case that should have loaded but did not has already failed above. Its check is skipped,
    // as it would index the tables of an empty recording.
    if (result.ok) c.check(back, result);
  }
}

// Compares bytes and not recordings, because older layouts do not keep everything; version 16, for
// one, stores samples in 16 bits. Whatever a version does keep must come out the same when written
// again in that version.
TEST_F(AnalysisFileTest, EveryVersionReadsBackAndRewritesTheSameBytes) {
  Recording source = rich::Make();
  // Versions 7 to 9 store a component count that reading replaces by 4.
  source.GetSeries(0).spectrumFit.componentCount = 4;
  for (int v = 1; v <= 18; ++v) {
    const std::string bytes = Write(source, v);
    Recording back;
    AnalysisFileResult result = Read(bytes, back);
    ASSERT_TRUE(result.ok) << "version " << v << ": " << result.message;
    EXPECT_EQ(back.header.version, v);
    EXPECT_EQ(back.GetEntry(5).GetChannelNumPoints(0), 100) << v;
    EXPECT_EQ(back.GetSeries(1).segments.size(), 3u) << v;
    EXPECT_EQ(FirstDifference(Write(back, v), bytes), -1) << "version " << v << " of " << bytes.size() << " bytes";
  }
}

TEST_F(AnalysisFileTest, FunctionTextsThatDoNotParseBecomeOneWithANotice) {
  AnalysisFileOptions options;
  // Refuses just the text that the rich recording holds, so the replacement by "1" can only come
  // from this callback. The read still succeeds and reports the change as a notice, not as an
  // error.
  options.functionIsValid = [](const std::string& text) { return text != "A[0]*x+A[1]"; };
  Recording back;
  AnalysisFileResult result = Read(Write(rich::Make()), back, options);
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(back.GetSeries(0).seriesFit.functionText, "1");
  EXPECT_EQ(result.notices, std::vector<std::string>{"Function not valid"});
}

// Cuts the file at chosen borders and at about every hundredth of its length. Only a cut before or
// inside the four bytes of the source format may load. From sourceAt + 4 on the source format is
// whole, and a missing or partial pH block is an error.
TEST_F(AnalysisFileTest, EveryTruncationLoadsOrIsRefusedAndLeavesTheTargetAlone) {
  const Recording rich = rich::Make();
  const std::string bytes = Write(rich);
  const std::size_t sourceAt = bytes.size() - TailSize(rich);
  std::vector<std::size_t> cuts = {
      0, 1, 63, 64, 350, sourceAt - 1, sourceAt, sourceAt + 2, sourceAt + 4, bytes.size() - 1};
  // Adding i % 7 shifts the cuts by 0 to 6 bytes, so that they do not all fall at regular
  // distances. For i = 10 the cut lies 3 bytes past a tenth of the file.
  for (std::size_t i = 0; i < 100; ++i) cuts.push_back(i * bytes.size() / 100 + i % 7);
  const Recording sentinel = rich::Make();
  for (std::size_t cut : cuts) {
    // The target starts out filled, so a failed read that cleared it would show in the comparison
    // below.
    Recording target = sentinel;
    AnalysisFileResult result = Read(bytes.substr(0, cut), target);
    const bool mayLoad = cut >= sourceAt && cut < sourceAt + 4;
    EXPECT_EQ(result.ok, mayLoad) << "cut at " << cut << " of " << bytes.size();
    if (!result.ok) {
      EXPECT_FALSE(result.message.empty());
      EXPECT_TRUE(target == sentinel) << "cut at " << cut;
    }
  }
}

// Damages one count at a time in an otherwise good file. Each refusal needs its own message, which
// shows that the intended check caught it and not a later one, and must leave the target alone.
TEST_F(AnalysisFileTest, CorruptedCountsAreRefusedWithAMessage) {
  using namespace rich;
  // Positive, so checks for negative counts let it through and the comparison with the file size
  // has to catch it. Multiplied by 4 in 32 bits it would wrap to -64, so a size computed too
  // narrowly would show as well.
  constexpr std::int32_t kHuge = 0x7FFFFFF0;
  // The field to damage is found as marker position plus offset, so the table does not depend on
  // absolute positions. A negative offset means that the field lies before the marker.
  struct Case {
    const char* what;
    std::string marker;
    long offset;
    int width;  // 2 or 4 bytes
    std::int32_t value;
    const char* message;
  };
  // The four 32-bit counts of entries, series, channels and points lie directly before this value,
  // at -16, -12, -8 and -4.
  const std::string channel = Bytes(kFirstChannelValue);
  // The table has six entries, 0 to 5, so a series may neither start at -1 or 6 nor hold 7
  // entries. The second noise count follows the first list, hence its offset grows by 16 bytes for
  // each value of that list. Segment counts are 16 bits wide, so 30000 stands in for the huge
  // value there.
  const std::vector<Case> cases = {
      {"no entries", channel, -16, 4, 0, "negative number of entries"},
      {"too many entries", channel, -16, 4, kHuge, "number of entries exceeds the file size"},
      {"no series", channel, -12, 4, -1, "negative number of series"},
      {"too many series", channel, -12, 4, 1000000, "number of series exceeds the file size"},
      {"no channels", channel, -8, 4, 0, "Number of channels < 1)"},
      {"too many channels", channel, -8, 4, kHuge, "number of channels exceeds the file size"},
      {"negative point count", channel, -4, 4, -1, "negative number of points"},
      {"too many points", channel, -4, 4, kHuge, "number of points exceeds the file size"},
      {"negative baseline count", Bytes(kBaselineValid), 4, 4, -1, "ERROR 3 in BaselinePoints::ReadFromFile"},
      {"too many baseline points", Bytes(kBaselineValid), 4, 4, kHuge,
       "number of baseline points exceeds the file size"},
      {"item text too long", "EntryText0", -4, 4, kHuge, "text length exceeds the file size"},
      {"gap-free text too long", Bytes(kGapFreeA), 16, 4, kHuge, "text length exceeds the file size"},
      {"series before the table", Bytes(kNumAveraged), -8, 4, -1, "series reaches past the entry table"},
      {"series beyond the table", Bytes(kNumAveraged), -8, 4, 6, "series reaches past the entry table"},
      {"series reaching past the table", Bytes(kNumAveraged), -4, 4, 7, "series reaches past the entry table"},
      {"negative segment count", Bytes(kFirstSegmentV), -2, 2, -1, "negative number of segments"},
      {"too many segments", Bytes(kFirstSegmentV), -2, 2, 30000, "number of segments exceeds the file size"},
      {"too many noise values", Bytes(kNoiseParam0), 8, 4, kHuge, "noise count exceeds the file size"},
      {"second noise count above the first", Bytes(kNoiseParam0), 24 + 16 * kNoiseFirstCount, 4, kNoiseFirstCount + 1,
       "second noise count above the first"},
      {"too many spectrum values", Bytes(kSpectrumParam0), 8, 4, kHuge, "spectrum count exceeds the file size"},
      {"too many histogram bins", Bytes(kAmpHistoValid), 36, 4, kHuge,
       "number of histogram bins exceeds the file size"},
      {"too many variance-mean points", Bytes(kVarMeanValid), 4, 4, kHuge,
       "number of variance-mean points exceeds the file size"},
      {"too many spectrum points", Bytes(kSpectrumValid), 8, 4, kHuge,
       "number of spectrum points exceeds the file size"},
      {"too many series-fit points", Bytes(kSeriesFitValid), 4, 4, kHuge,
       "number of series-fit points exceeds the file size"},
      {"function text too long", Bytes(kSeriesFitParamCount), 1028, 4, kHuge,
       "length of the series-fit function exceeds the file size"},
      {"too many x-table values", Bytes(kSeriesFitValue3), 400, 4, kHuge,
       "number of x-table values exceeds the file size"},
      {"eleven dwell-time levels", Bytes(kDwellValid), 12, 4, 11, "number of dwell-time levels outside 0..10"},
      {"negative dwell-time levels", Bytes(kDwellValid), 12, 4, -1, "number of dwell-time levels outside 0..10"},
      {"too many binomial points", Bytes(kBinomialValid), 68, 4, kHuge,
       "number of binomial points exceeds the file size"},
      {"too many fit values", Bytes(kFitStart), -4, 4, kHuge, "number of fit values exceeds the file size"},
      {"too many pH profiles", Bytes(kPhPulseLevel), -8, 4, kHuge, "number of pH profiles exceeds the file size"},
      {"negative pH points", Bytes(kPhPulseLevel), -4, 4, -1, "negative number of points per pH profile"},
  };
  const std::string bytes = Write(rich::Make());
  const Recording sentinel = rich::Make();
  for (const Case& c : cases) {
    std::string bad = bytes;
    // The position is worked out in signed numbers because offsets may be negative. The search
    // runs on the intact bytes, so damage from an earlier case cannot hide a marker.
    const std::size_t at = static_cast<std::size_t>(static_cast<long>(Find(bytes, c.marker)) + c.offset);
    if (c.width == 2) {
      // Narrowed to two bytes, since writing four would also overwrite the start of the value
      // after the count.
      Put(bad, at, static_cast<std::int16_t>(c.value));
    } else {
      Put(bad, at, c.value);
    }
    Recording target = sentinel;
    AnalysisFileResult result = Read(bad, target);
    EXPECT_FALSE(result.ok) << c.what;
    EXPECT_EQ(result.message, c.message) << c.what;
    EXPECT_TRUE(target == sentinel) << c.what;
  }
}

// A version 1 file of `entries` entries without samples and `series` series
// of zeros: each entry takes 60 bytes of the file and each series 198, but
// in memory an entry takes over a kilobyte and a series some 9 KB.
std::string ZeroTablesFile(std::int32_t entries, std::int32_t series) {
  // The tables start after 350 bytes of header. Replacing three characters by three keeps that
  // length, and the zero after "1.0" ends the version text.
  std::string bytes(350, '\0');
  bytes.replace(0, 3, "1.0");
  bytes += Bytes(entries) + Bytes(series);
  // One entry and ten series give 350 + 8 + 60 + 1980 = 2398 bytes. The tables are really there,
  // so a check of the counts against the file size alone would accept them.
  bytes.append(60 * static_cast<std::size_t>(entries) + 198 * static_cast<std::size_t>(series), '\0');
  return bytes;
}

// Small records in the file grow large in memory, so the reader has to weigh the memory and not
// just the bytes. 4000 series take 0.8 MB of file but some 36 MB in memory, more than four times
// the file plus 16 MB. 200000 entries would need about 270 MB, which exceeds even the extra
// allowance for entries.
TEST_F(AnalysisFileTest, TablesTheFileCannotPayForInMemoryAreRefusedBeforeTheyAreAllocated) {
  struct Case {
    std::int32_t entries, series;
    const char* message;  // null: the file loads
  };
  const Case cases[] = {
      {1, 10, nullptr},
      {30, 2, nullptr},
      {1, 4000, "number of series exceeds the file size"},
      // 1.2 MB of a file whose 20000 entries hold 27 MB: a whole file, paid
      // for by the entries' own allowance. Ten times as many are not.
      {20000, 1, nullptr},
      {200000, 1, "number of entries exceeds the file size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.entries << " entries, " << c.series << " series");
    const std::string bytes = ZeroTablesFile(c.entries, c.series);
    const std::string path = dir_.Write("zeros.dat", bytes);
    BinaryFile f;
    ASSERT_TRUE(f.Open(path, BinaryFile::Mode::Read));
    Recording target;
    AnalysisFileResult result;
    // The fixture's Read looks at the largest single allocation. Here the total held at one time
    // counts, so the file is read directly and the peak is checked.
    const auto used = allocation_meter::During([&] { result = ReadAnalysisFile(f, target, {}); });
    // Four bytes for each byte of the file and 16 MB, and 112 MB more for
    // the entries alone.
    EXPECT_LE(used.peak, 4 * bytes.size() + (128u << 20));
    if (!c.message) {
      EXPECT_TRUE(result.ok) << result.message;
      EXPECT_EQ(target.GetSeriesCount(), c.series);
      EXPECT_EQ(target.GetEntryCount(), c.entries);
      continue;
    }
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, c.message);
    EXPECT_EQ(result.caption, "ERROR LOADING FILE");
    EXPECT_EQ(target.GetSeriesCount(), 0);
    // Refused from the counts: the tables were never sized.
    EXPECT_LT(used.peak, std::uint64_t{1} << 20);
  }
}

// LoadFile is the layer that turns a failed read into one message for the user and a return value
// of -1, or 1 on success. The scripted backend records the messages, so the test can count them.
TEST_F(AnalysisFileTest, LoadFileShowsTheMessageOnceAndKeepsTheRecording) {
  platform::ScriptedBackend backend;
  platform::ScopedBackend guard(backend);
  std::string bytes = Write(rich::Make());
  struct Case {
    std::string bytes;
    const char* text;
    const char* caption;
  };
  std::string wrong = bytes;
  std::memcpy(wrong.data(), "26.0", 5);
  // A version error keeps the text and caption of the reader, while a file cut off after 100 bytes
  // is reported with a general text under another caption.
  const std::vector<Case> cases = {
      {wrong, "Wrong version", "ERROR LOADING FILE"},
      {bytes.substr(0, 100), "error loading file", "Alert"},
  };
  for (const Case& c : cases) {
    // Without this the count below would include the message of the case before.
    backend.ClearRecords();
    Recording target = rich::Make();
    // Makes the target differ from the recording in the file, so overwriting it with the file's
    // contents would be noticed.
    target.GetSeries(0).SetComment("kept");
    const Recording before = target;
    BinaryFile f;
    ASSERT_TRUE(f.Open(dir_.Write("l.dat", c.bytes), BinaryFile::Mode::Read));
    EXPECT_EQ(target.LoadFile(f), -1);
    ASSERT_EQ(backend.Messages().size(), 1u) << backend.MessageLog();
    EXPECT_EQ(backend.Messages()[0].text, c.text);
    EXPECT_EQ(backend.Messages()[0].caption, c.caption);
    EXPECT_TRUE(target == before);
  }
  backend.ClearRecords();
  Recording target;
  BinaryFile f;
  ASSERT_TRUE(f.Open(dir_.Write("ok.dat", bytes), BinaryFile::Mode::Read));
  EXPECT_EQ(target.LoadFile(f), 1);
  EXPECT_TRUE(backend.Messages().empty());
  EXPECT_EQ(target.header.converted, 0);
  EXPECT_EQ(target.GetEntryCount(), 6);
}

// Reads a file that the build's sample tool writes, so that tool must have run before this test.
// The values checked describe the sample's protocol, and have to change together with it.
TEST_F(AnalysisFileTest, TheBuildsSampleRecordingReadsBack) {
  const std::string path = std::string(VUD_BINARY_DIR) + "/tools/make-sample/sample.dat";
  BinaryFile f;
  ASSERT_TRUE(f.Open(path, BinaryFile::Mode::Read)) << "the build writes " << path;
  Recording rec;
  AnalysisFileResult result = ReadAnalysisFile(f, rec);
  ASSERT_TRUE(result.ok) << result.message;
  ASSERT_EQ(rec.GetSeriesCount(), 2);
  ASSERT_EQ(rec.GetEntryCount(), 20);
  const Series& iv = rec.GetSeries(0);
  EXPECT_EQ(iv.entryCount, 10);
  // 20000 samples per second, a sample interval of 50 microseconds.
  EXPECT_DOUBLE_EQ(1.0 / iv.SampleTime, 20000.0);
  EXPECT_EQ(iv.GetSegmentCount(), 3);
  EXPECT_EQ(rec.GetSeries(1).firstEntry, 10);
  EXPECT_NEAR(rec.GetXValue(9, 0, 0, {1, true}), 30.0, 1e-9) << "the last step goes to +30 mV";
  // The largest step gives an outward and the step to 0 mV an inward current of some nA.
  auto last = rec.GetEntry(9).ChannelSamples(0);
  auto middle = rec.GetEntry(6).ChannelSamples(0);
  // Samples are integers; times the channel's scale they become amperes, so the limits are 1 nA
  // outward and 0.5 nA inward.
  EXPECT_GT(*std::max_element(last.begin(), last.end()) * rec.GetEntry(9).GetChannelScale(0), 1e-9);
  EXPECT_LT(*std::min_element(middle.begin(), middle.end()) * rec.GetEntry(6).GetChannelScale(0), -0.5e-9);
  EXPECT_TRUE(rec.GetEntry(0).ChannelHasLeak(0));
}
