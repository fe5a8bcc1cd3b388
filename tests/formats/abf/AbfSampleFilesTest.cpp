// The built-in reader on the shared ABF 1.x recordings, compared with what an
// independent reader (neo) reports for the channel read.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/recording/Recording.h"
#include "formats/Dispatch.h"
#include "formats/ChannelUnit.h"
#include "formats/RecordingDump.h"
#include "formats/abf/AbfHeader.h"
#include "platform/scripted/ScriptedBackend.h"
#include "core/settings/VudSettings.h"
#include "support/TestData.h"
#include "AbfTestSupport.h"
#include "support/ShapesNotice.h"

namespace {

// Checks sweeps read from real files against expected numbers, count by count and value by value.
// The expected side comes from ReadOracle, which parses a text file beside the recording, or in
// the last test from raw counts written out here. The other side comes from Load, which reads one
// channel, dumps the recording as text and has ParseDump turn that text back into numbers. Near
// then compares the two, once the expected values are scaled to the unit of the dump. Load counts
// channels from 1, the oracle from 0.
struct OracleChannel {
  std::string units;
  long long n = 0;
  double dt = 0;
  std::vector<double> first;
  double sum = 0;
};

// segment -> channel -> values
using Oracle = std::vector<std::map<int, OracleChannel>>;

// Gives the text between the key and the next space, so "n=50000 dt=5e-05" with the key "n=" gives
// "50000". A missing key gives an empty string, on which the number conversions of the callers
// throw.
std::string After(const std::string& line, const std::string& key) {
  auto at = line.find(key);
  if (at == std::string::npos) return {};
  at += key.size();
  auto end = line.find_first_of(" \n", at);
  return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Keeps stream 0 alone and files each channel under the number its line states, so a test that
// asks for a channel not listed gets an exception from at(). A file that does not open gives an
// empty oracle.
Oracle ReadOracle(const std::string& path) {
  Oracle oracle;
  std::ifstream in(path);
  std::string line;
  OracleChannel* current = nullptr;
  while (std::getline(in, line)) {
    if (line.rfind("segment ", 0) == 0) {
      oracle.emplace_back();
    } else if (line.find("stream 0 ch ") != std::string::npos && !oracle.empty()) {
      const int ch = std::stoi(After(line, " ch "));
      current = &oracle.back()[ch];
      std::string units = After(line, "units=");
      // Drops the first and last character, the quotes around the unit: 'pA' in quotes becomes pA.
      current->units = units.size() >= 2 ? units.substr(1, units.size() - 2) : "";
      current->n = std::stoll(After(line, " n="));
      current->dt = std::stod(After(line, " dt="));
    } else if (line.find("first5=[") != std::string::npos && current) {
      const auto open = line.find('[');
      const auto close = line.find(']');
      std::stringstream list(line.substr(open + 1, close - open - 1));
      std::string item;
      while (std::getline(list, item, ',')) current->first.push_back(std::stod(item));
      current->sum = std::stod(After(line, "sum="));
      // The search for "first5=[" also matches a raw_first5 line. With no current channel such a
      // line is passed over, instead of adding its integers to the scaled values already stored.
      current = nullptr;
    }
  }
  return oracle;
}

struct DumpEntry {
  long long points = 0;
  double scale = 0;
  std::vector<double> first;
  double sum = 0;
};

struct Dump {
  int entries = 0;
  double dt = 0;
  std::vector<DumpEntry> rows;
};

// Reads each line as a leading word followed by keys and values; keys it does not know are skipped
// word by word. Rows of all series go into one list, while entries and dt are those of the last
// series line that states them.
Dump ParseDump(const std::string& text) {
  Dump dump;
  std::stringstream in(text);
  std::string word;
  std::string line;
  while (std::getline(in, line)) {
    std::stringstream fields(line);
    fields >> word;
    if (word == "series") {
      std::string key;
      while (fields >> key) {
        if (key == "entries") fields >> dump.entries;
        else if (key == "dt") fields >> dump.dt;
      }
    } else if (word == "entry") {
      DumpEntry e;
      std::string key;
      while (fields >> key) {
        if (key == "points") fields >> e.points;
        else if (key == "scale") fields >> e.scale;
        else if (key == "first") {
          // The list has no stated length: it runs until the word "sum", which the loop consumes,
          // so the next field is the sum itself.
          for (std::string v; fields >> v && v != "sum";) e.first.push_back(std::stod(v));
          fields >> e.sum;
        }
      }
      dump.rows.push_back(e);
    }
  }
  return dump;
}

// The tolerance is relative to b, so the expected value belongs there: for 2e-12 it is 2e-18,
// where a fixed one could swallow the whole signal. An expected 0 in effect accepts only 0, and a
// NaN on either side fails.
bool Near(double a, double b, double rel = 1e-6) { return std::fabs(a - b) <= rel * std::max(std::fabs(b), 1e-300); }

struct Loaded {
  bool ok = false;
  int fileType = 0;
  Dump dump;
  std::string messages;
  std::string unitText;
};

// Reads with the built-in reader, since UseAbfLibrary is 0. The scripted backend is set up before
// the file is opened, so that its log holds what the reading reports. A file that does not open
// returns with ok false and no messages.
Loaded Load(const std::string& path, int channel) {
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard(ui);
  VudSettings settings;
  settings.UseAbfLibrary = 0;
  settings.AbfChannel = channel;
  BinaryFile file;
  Loaded loaded;
  if (!file.Open(path, BinaryFile::Mode::Read)) return loaded;
  Recording recording;
  LoadResult result = ReadRecordingFile(file, path, settings, recording);
  loaded.ok = result.ok;
  loaded.fileType = result.fileType;
  loaded.dump = ParseDump(DumpRecording(recording));
  loaded.unitText = recording.header.GetUnitText();
  loaded.messages = ui.MessageLog();
  return loaded;
}

// An empty notSteps means that the file must load without a single message.
struct SampleCase {
  std::string file;
  int channels;  // channels neo reports
  std::string notSteps{};  // the epochs that opening the file names as not steps
};

// Every file whose sweeps neo reports as the file holds them. The stimulus
// of 18425108_abf1 is in the first DAC's own epoch table, which both ABF
// readers take: epoch D, after the holding period and epoch A, is a pulse train.
const std::vector<SampleCase> kAgreeing = {
    {"05210017_vc_abf1.abf", 2},
    {"18425108_abf1.abf", 2, "series 1 segment 2 (epoch D), a pulse train, as a step at 1.8 mV"},
    {"File_axon_2.abf", 1},
    {"multichannelAbf1WithTags.abf", 2}, {"myokit_abf-v1.abf", 1}, {"sctrace_cluster.abf", 1},
};

}  // namespace

TEST(AbfSampleFiles, AgreeWithTheOracleForEachChannelRead) {
  VUD_REQUIRE_TESTDATA("abf1");
  for (const SampleCase& c : kAgreeing) {
    const std::string path = TestDataPath("abf1/" + c.file);
    const Oracle oracle = ReadOracle(path + ".oracle.txt");
    // An empty oracle has to stop the test here, because oracle[0] is read below.
    ASSERT_FALSE(oracle.empty()) << c.file;
    for (int channel = 1; channel <= c.channels; ++channel) {
      SCOPED_TRACE(c.file + " channel " + std::to_string(channel));
      Loaded loaded = Load(path, channel);
      ASSERT_TRUE(loaded.ok) << loaded.messages;
      EXPECT_EQ(loaded.fileType, kFileAbf);
      EXPECT_EQ(loaded.messages, c.notSteps.empty() ? "" : "[Alert] " + ShapesNotice(c.file, c.notSteps) + "\n");
      ASSERT_EQ(loaded.dump.entries, static_cast<int>(oracle.size()));
      ASSERT_EQ(loaded.dump.rows.size(), oracle.size());
      EXPECT_EQ(loaded.unitText, OracleUnitText(oracle[0].at(channel - 1).units));
      for (std::size_t s = 0; s < oracle.size(); ++s) {
        const OracleChannel& want = oracle[s].at(channel - 1);
        const DumpEntry& got = loaded.dump.rows[s];
        // The oracle states values in the unit of the file, the dump in the unit without its
        // prefix. A value of -65 in mV is therefore compared as -0.065.
        const double prefix = PrefixFactorOf(want.units);
        EXPECT_TRUE(Near(loaded.dump.dt, want.dt)) << loaded.dump.dt << " vs " << want.dt;
        EXPECT_EQ(got.points, want.n) << "sweep " << s;
        // Has to be an ASSERT: the loop below indexes the values read by the number of values
        // expected.
        ASSERT_EQ(got.first.size(), want.first.size());
        for (std::size_t i = 0; i < want.first.size(); ++i)
          EXPECT_TRUE(Near(got.first[i], want.first[i] * prefix)) << "sweep " << s << " value " << i << ": "
                                                                  << got.first[i] << " vs " << want.first[i];
        EXPECT_TRUE(Near(got.sum, want.sum * prefix)) << "sweep " << s << ": " << got.sum << " vs " << want.sum;
      }
    }
  }
}

// 130618-1-12.abf is episodic (mode 5) with 3 episodes of 50000 samples and
// no synch array; neo, lacking the synch array, returns all 150000 samples as
// one segment. The reader gives the three episodes; together they are
// neo's segment.
TEST(AbfSampleFiles, EpisodesWithoutSynchArrayAreTheSweepsTheHeaderCounts) {
  VUD_REQUIRE_TESTDATA("abf1");
  const std::string path = TestDataPath("abf1/130618-1-12.abf");
  const Oracle oracle = ReadOracle(path + ".oracle.txt");
  ASSERT_EQ(oracle.size(), 1u);
  const OracleChannel& want = oracle[0].at(0);
  Loaded loaded = Load(path, 1);
  ASSERT_TRUE(loaded.ok) << loaded.messages;
  ASSERT_EQ(loaded.dump.entries, 3);
  long long points = 0;
  double sum = 0;
  for (const DumpEntry& e : loaded.dump.rows) {
    EXPECT_EQ(e.points, 50000);
    // Points and sums are added up over the episodes because the oracle has them for the one long
    // segment only: 3 times 50000 gives its 150000.
    points += e.points;
    sum += e.sum;
  }
  EXPECT_EQ(points, want.n);
  EXPECT_TRUE(Near(loaded.dump.dt, want.dt));
  const double prefix = PrefixFactorOf(want.units);
  // Only the first episode can be compared value by value, as the oracle's list holds the start of
  // the joined segment. The later episodes are covered by the total sum.
  for (std::size_t i = 0; i < 5; ++i) EXPECT_TRUE(Near(loaded.dump.rows[0].first[i], want.first[i] * prefix));
  EXPECT_TRUE(Near(sum, want.sum * prefix)) << sum << " vs " << want.sum * prefix;
}

// f1_saved.abf (ABF 1.3, written by pyABF) fills all 16 places of its
// sampling sequence with 0, which neo refuses as duplicate channel ids. The
// file holds one channel (pA, 10 V range, scale factor 0.001, resolution
// 32768) in 10 episodes of 50000 samples at 20 kHz from byte 2048; the raw
// values below are the file's own.
TEST(AbfSampleFiles, SavedFileWithZeroedSequenceHoldsTenSweeps) {
  VUD_REQUIRE_TESTDATA("abf1");
  // The first five stored integers of a sweep and the sum of all its integers, before any scaling;
  // index is the row in the dump.
  struct Sweep {
    int index;
    std::vector<int> first;
    long long rawSum;
  };
  const std::vector<Sweep> sweeps = {
      {0, {-100, -136, -106, -152, -116}, -6362360}, {1, {-118, -120, -138, -82, -150}, -6387630},
      {2, {-112, -122, -126, -106, -132}, -6351616}, {3, {-110, -126, -110, -128, -122}, -6414196},
      {4, {-100, -128, -150, -110, -112}, -6184006}, {5, {-126, -110, -110, -106, -92}, -5966868},
      {6, {-132, -172, -84, -84, -128}, -6175074},   {7, {-126, -82, -124, -134, -116}, -6241098},
      {8, {-128, -108, -110, -88, -124}, -6037792},  {9, {-154, -148, -152, -124, -128}, -5989842},
  };
  // Amperes per count: 10 / (0.001 * 32768) is about 0.305 pA, or 3.05e-13 A. A first count of
  // -100 thus reads as about -3.05e-11 A. The factor is written as a float and then widened, which
  // shifts it by some 5e-8 of its value, well within the tolerance of Near.
  const double scale = 10.0 / (static_cast<double>(0.001f) * 32768) * 1e-12;
  Loaded loaded = Load(TestDataPath("abf1/f1_saved.abf"), 1);
  ASSERT_TRUE(loaded.ok) << loaded.messages;
  ASSERT_EQ(loaded.dump.entries, 10);
  // One sample at 20 kHz lasts 1 / 20000 s.
  EXPECT_TRUE(Near(loaded.dump.dt, 5e-5));
  for (const Sweep& s : sweeps) {
    const DumpEntry& e = loaded.dump.rows[static_cast<std::size_t>(s.index)];
    EXPECT_EQ(e.points, 50000);
    EXPECT_TRUE(Near(e.scale, scale));
    for (std::size_t i = 0; i < 5; ++i) EXPECT_TRUE(Near(e.first[i], s.first[i] * scale)) << s.index;
    // Checks the samples after the first five as well: for sweep 0, -6362360 counts come to about
    // -1.94e-6.
    EXPECT_TRUE(Near(e.sum, static_cast<double>(s.rawSum) * scale)) << s.index;
  }
}
