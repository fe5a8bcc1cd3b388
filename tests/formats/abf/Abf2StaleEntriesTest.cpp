// ABF 2 writers leave entries of sections that no reader here reads (Scope,
// Stats, StatsRegion, Epoch, Tag, Delta, Annotation, ..) stale in the
// section table, pointing into the data, over the synch array or over a
// section that is read; others give an entry a block and a record size but
// no record. Such a file is read as if those entries were not there, and
// loads as its control does and as neo reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>

#include "Abf2Fixture.h"
#include "AbfTestSupport.h"
#include "formats/abf/AbfLibrary.h"
#include "support/TempDir.h"
#include "support/TestData.h"

namespace stale_entries {

// Entries of the section table, in their order from byte 76 on.
enum TableEntry : int {
  kProtocol = 0, kAdc = 1, kDac = 2, kEpoch = 3, kEpochPerDac = 5, kStatsRegion = 7, kStrings = 9, kData = 10,
  kTag = 11, kScope = 12, kDelta = 13, kSynchArray = 15, kAnnotation = 16, kStats = 17,
};

std::string WithEntry(std::string bytes, int entry, std::uint32_t block, std::uint32_t recordBytes,
                      std::int64_t records) {
  const std::size_t at = 76 + 16 * static_cast<std::size_t>(entry);
  return Patched(Patched(Patched(std::move(bytes), at, block), at + 4, recordBytes), at + 8, records);
}

// The file with a Tag record of 64 bytes at `block`, the Tag entry naming it.
std::string WithTagAt(std::string bytes, std::uint32_t block) {
  bytes.resize(512 * static_cast<std::size_t>(block) + 64, '\0');
  return WithEntry(std::move(bytes), kTag, block, 64, 1);
}

LoadedFile LoadWithLibrary(const std::string& path) {
  VudSettings settings;
  settings.UseAbfLibrary = 1;
  return LoadThroughDispatch(path, settings);
}

std::string MessagesOf(const LoadedFile& f) {
  std::string all;
  for (const auto& m : f.messages) all += m.text + "\n";
  return all;
}

// Every value of every entry, in the recording's base unit.
std::vector<std::vector<double>> Values(const Recording& r) {
  std::vector<std::vector<double>> values;
  for (int e = 0; e < r.GetEntryCount(); ++e) {
    const Entry& entry = r.GetEntry(e);
    values.emplace_back();
    for (std::int32_t v : entry.ChannelSamples(0)) values.back().push_back(v * entry.GetChannelScale(0));
  }
  return values;
}

// What neo reads of channel 0 of each file: its unit, and per segment its
// values in that unit. Nothing when python3-neo is not installed. One run
// of neo reads them all.
struct NeoReading {
  std::string unit;
  std::vector<std::vector<double>> segments;
};
std::vector<NeoReading> NeoReadings(TempDir& dir, const std::vector<std::string>& paths) {
  if (std::system("/usr/bin/python3 -c 'import neo' >/dev/null 2>&1") != 0) return {};
  const std::string script = dir.Write("read.py",
                                       "import sys, neo\n"
                                       "for path in sys.argv[1:]:\n"
                                       "    r = neo.rawio.AxonRawIO(filename=path)\n"
                                       "    r.parse_header()\n"
                                       "    print('file', r.header['signal_channels']['units'][0])\n"
                                       "    for s in range(r.segment_count(0)):\n"
                                       "        raw = r.get_analogsignal_chunk(0, s, None, None, 0)\n"
                                       "        v = r.rescale_signal_raw_to_float(raw, dtype='float64', stream_index=0)\n"
                                       "        print(' '.join(repr(x) for x in v[:, 0]))\n");
  std::string command = "/usr/bin/python3 " + script;
  for (const std::string& path : paths) command += " " + path;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
  std::string output;
  char buffer[65536];
  while (pipe)
    if (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get()); n > 0) output.append(buffer, n);
    else break;
  std::vector<NeoReading> readings;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("file ", 0) == 0) {
      readings.push_back({line.substr(5), {}});
      continue;
    }
    if (readings.empty()) break;  // neo failed before the first file
    std::istringstream values(line);
    readings.back().segments.emplace_back();
    for (double v = 0.0; values >> v;) readings.back().segments.back().push_back(v);
  }
  EXPECT_EQ(readings.size(), paths.size()) << output.substr(0, 2000);
  return readings;
}

// The recording holds the values neo reads: each within a step of the
// recording's scale or 1e-6 of the value (our library reads through floats).
void ExpectNeoReadsTheSame(const NeoReading& neo, const Recording& r) {
  const std::vector<std::vector<double>> ours = Values(r);
  ASSERT_EQ(ours.size(), neo.segments.size());
  for (std::size_t s = 0; s < ours.size(); ++s) {
    ASSERT_EQ(ours[s].size(), neo.segments[s].size()) << "segment " << s;
    const double step = r.GetEntry(static_cast<int>(s)).GetChannelScale(0);
    for (std::size_t i = 0; i < ours[s].size(); ++i) {
      const double expected = neo.segments[s][i] * OracleUnitFactor(neo.unit);
      ASSERT_NEAR(ours[s][i], expected, std::max(1e-6 * std::fabs(expected), step)) << s << " " << i;
    }
  }
}

}  // namespace stale_entries

using namespace stale_entries;

// Before: every file the table marks "refused" was, naming a section that
// was never read ("the SynchArray section overlaps the Stats section", "the
// ADC section overlaps the Tag section"), and the one that lost its unit
// said "the Strings section overlaps the Stats section"; the others loaded
// and still do.
TEST(Abf2StaleEntries, EntriesOfSectionsNotReadAndEntriesOfNoRecordsAreIgnored) {
  // Dated (uFileStartDate), as neo needs.
  const std::string episodic = Patched(MakeAbf2(Abf2Layout{}), 16, std::uint32_t{20261217});
  Abf2Layout gapFreeLayout;
  gapFreeLayout.mode = 3;
  gapFreeLayout.sweepLengths = {500};
  const std::string gapFree = Patched(MakeAbf2(gapFreeLayout), 16, std::uint32_t{20261217});
  Abf2Layout eventLayout;
  eventLayout.mode = 2;
  eventLayout.channels = 1;
  eventLayout.sweepLengths = {40, 40, 40};
  const std::string events = Patched(MakeAbf2(eventLayout), 16, std::uint32_t{20261217});
  const auto eventSynchBlock = static_cast<std::uint32_t>(abf2fixture::SynchStart(1, {40, 40, 40}, false) / 512);
  // The fixture's blocks: Protocol 1, ADC 2, DAC 6, Strings 7, Data 8 on,
  // the episodic file's synch array in the block after its data.
  const auto synchBlock = static_cast<std::uint32_t>(abf2fixture::SynchStart(2, {50, 50, 50}, false) / 512);
  // A Tag record two blocks after the synch array puts a Stats record over
  // the array inside the file.
  const std::string tagged = WithTagAt(episodic, synchBlock + 2);
  const struct {
    const char* what;
    std::string bytes;
    const std::string& control;
  } cases[] = {
      {"a Stats record inside the Data section", WithEntry(episodic, kStats, 8, 769, 1), episodic},
      {"a Stats record over the synch array, a Tag record behind it (refused)",
       WithEntry(tagged, kStats, synchBlock, 769, 1), episodic},
      {"a Scope record over the synch array, reaching past the end of the file",
       WithEntry(episodic, kScope, synchBlock, 769, 1), episodic},
      {"an Epoch record on the ADC section (refused)", WithEntry(episodic, kEpoch, 2, 32, 1), episodic},
      {"a StatsRegion record on the Protocol section (refused)", WithEntry(episodic, kStatsRegion, 1, 128, 1),
       episodic},
      {"Scope, Delta and Annotation records on the DAC section (refused)",
       WithEntry(WithEntry(WithEntry(episodic, kScope, 6, 769, 1), kDelta, 6, 12, 1), kAnnotation, 6, 4, 1),
       episodic},
      {"a Stats record over the Strings section and the samples (the unit lost)",
       WithEntry(episodic, kStats, 7, 769, 1), episodic},
      {"a Stats entry of 2^62 records from block 3", WithEntry(episodic, kStats, 3, 769, std::int64_t{1} << 62),
       episodic},
      {"a Tag entry of no record on the ADC section (refused)", WithEntry(episodic, kTag, 2, 64, 0), episodic},
      {"an EpochPerDAC entry of no record on the ADC section", WithEntry(episodic, kEpochPerDac, 2, 48, 0),
       episodic},
      {"a Stats record inside the samples of a gap-free file", WithEntry(gapFree, kStats, 9, 769, 1), gapFree},
      {"a Stats record over the synch array of fixed-length events, a Tag record behind it (refused)",
       WithEntry(WithTagAt(events, eventSynchBlock + 2), kStats, eventSynchBlock, 769, 1), events},
      {"a SynchArray entry of no record on the ADC section of a gap-free file",
       WithEntry(gapFree, kSynchArray, 2, 8, 0), gapFree},
  };
  TempDir dir;
  std::vector<std::string> paths;
  std::vector<LoadedFile> loaded;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const LoadedFile want = LoadWithLibrary(dir.Write("control.abf", c.control));
    ASSERT_TRUE(want.result.ok);
    paths.push_back(dir.Write("stale" + std::to_string(paths.size()) + ".abf", c.bytes));
    loaded.push_back(LoadWithLibrary(paths.back()));
    const LoadedFile& f = loaded.back();
    EXPECT_TRUE(f.result.ok);
    EXPECT_EQ(MessagesOf(f), "");
    EXPECT_EQ(DumpRecordingOf(f), DumpRecordingOf(want));
    EXPECT_EQ(Values(f.recording), Values(want.recording));
    EXPECT_EQ(f.recording.header.GetUnitText(), "A");
  }
  EXPECT_EQ(abflib::OpenFileCount(), 0);
  const std::vector<NeoReading> neo = NeoReadings(dir, paths);
  for (std::size_t k = 0; k < neo.size() && k < loaded.size(); ++k) {
    SCOPED_TRACE(std::string("neo, ") + cases[k].what);
    ExpectNeoReadsTheSame(neo[k], loaded[k].recording);
  }
}

// A recording cut to its first episode (516 samples), its synch array in
// the block after the data, where a stale Stats entry points, and one Tag
// record two blocks later, so that the Stats record lies inside the file.
// Before: refused, "the SynchArray section overlaps the Stats section"; with
// the Tag record one block earlier the Stats record reached past the end of
// the file and the file loaded.
TEST(Abf2StaleEntries, ARecordingCutToItsFirstEpisodeLoadsItsFirstEpisode) {
  VUD_REQUIRE_TESTDATA("abf2/myokit_abf-v2.abf");
  TempDir dir;
  const std::string source = TempDir::Read(TestDataPath("abf2/myokit_abf-v2.abf"));
  const auto entry = [&](int e, std::size_t field) {
    return LoadLE<std::uint32_t>(reinterpret_cast<const unsigned char*>(source.data()) + 76 + 16 * e + field);
  };
  // Its table: Data at block 11, the synch array's first entry at block 86,
  // and a Stats record at block 14.
  ASSERT_EQ(entry(kData, 0), 11u);
  ASSERT_EQ(entry(kStats, 0), 14u);
  const std::size_t dataStart = 11 * 512, episodeBytes = 516 * 2;
  const std::size_t synchAt = 512 * entry(kSynchArray, 0);
  std::vector<std::string> paths;
  std::vector<LoadedFile> loaded;
  for (std::uint32_t tagBlock : {15u, 16u}) {
    SCOPED_TRACE("Tag record at block " + std::to_string(tagBlock));
    std::string cut = source.substr(0, dataStart + episodeBytes);
    cut.resize(14 * 512, '\0');
    cut += source.substr(synchAt, 8);
    cut = WithTagAt(WithEntry(WithEntry(cut, kData, 11, 2, 516), kSynchArray, 14, 8, 1), tagBlock);
    StoreLE(&cut[12], std::uint32_t{1});  // lActualEpisodes
    paths.push_back(dir.Write("cut" + std::to_string(tagBlock) + ".abf", cut));
    loaded.push_back(LoadWithLibrary(paths.back()));
    const LoadedFile& f = loaded.back();
    ASSERT_TRUE(f.result.ok) << MessagesOf(f);
    EXPECT_EQ(MessagesOf(f), "");
    ASSERT_EQ(f.recording.GetEntryCount(), 1);
    ASSERT_EQ(f.recording.GetEntry(0).GetChannelNumPoints(0), 516);
    // The oracle's first episode: first five values and sum, in pA.
    const std::vector<double> first = {-68.35937175, -81.17675396, -86.66991776, -62.86620795, -72.63183249};
    const std::vector<double> values = Values(f.recording)[0];
    for (std::size_t i = 0; i < first.size(); ++i) EXPECT_NEAR(values[i], first[i] * 1e-12, 1e-6 * 87e-12) << i;
    double sum = 0.0;
    for (double v : values) sum += v;
    EXPECT_NEAR(sum, -36085.81372e-12, 1e-6 * 36085e-12);
  }
  const std::vector<NeoReading> neo = NeoReadings(dir, paths);
  for (std::size_t k = 0; k < neo.size(); ++k) ExpectNeoReadsTheSame(neo[k], loaded[k].recording);
}
