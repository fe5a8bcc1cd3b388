// Both ABF readers check a header against its file before they read a
// sample: fields that cannot describe the samples are refused, naming the
// file and the field; a file cut short in its data gives the whole episodes
// (or gap-free samples) it holds and says so.
#include <gtest/gtest.h>

#include <functional>

#include "Abf2Fixture.h"
#include "AbfTestFile.h"
#include "AbfTestSupport.h"
#include "formats/abf/AbfLibrary.h"
#include "support/ReadFailure.h"
#include "support/TempDir.h"
#include "support/TestData.h"

using namespace abf;

namespace {

constexpr double kAbf1Unit = 10.0 / 32768 * 1e-3;           // V per count of AbfTestFile's mV channels
constexpr double kAbf2Unit = 10.0 / (0.01 * 32768.0) * 1e-12;  // A per count of the ABF 2 fixture

// Sample i of the ABF 1 files below.
std::int16_t Abf1Sample(int i) { return static_cast<std::int16_t>(7 * i - 300); }

// Three episodes of 100 samples per channel, no synch array: the episodes
// follow from the counts.
std::string Abf1Episodic(int channels) {
  AbfTestFile f(channels);
  f.SamplesPerEpisode(100 * channels).Set(kActualEpisodes, std::int32_t{3});
  for (int i = 0; i < 300 * channels; ++i) f.samples.push_back(Abf1Sample(i));
  return f.Bytes();
}

// 500 samples per channel, recorded without gaps.
std::string Abf1GapFree(int channels) {
  AbfTestFile f(channels);
  f.Mode(kGapFree).SamplesPerEpisode(64 * channels);
  for (int i = 0; i < 500 * channels; ++i) f.samples.push_back(Abf1Sample(i));
  return f.Bytes();
}

// The same three episodes, listed in a synch array behind the data.
std::string Abf1WithSynch() {
  AbfTestFile f(2);
  f.SamplesPerEpisode(200).Set(kActualEpisodes, std::int32_t{3});
  for (int i = 0; i < 600; ++i) f.samples.push_back(Abf1Sample(i));
  f.synch = {0, 200, 1000, 200, 2000, 200};
  return f.Bytes();
}

constexpr std::size_t kAbf1DataStart = 6144;  // AbfTestFile's header

std::string Abf2Episodic(bool synch) {
  Abf2Layout layout;
  layout.synch = synch;
  return MakeAbf2(layout);
}

std::string Abf2GapFree() {
  Abf2Layout layout;
  layout.mode = 3;
  layout.sweepLengths = {500};
  return MakeAbf2(layout);
}

// The first `fraction` of the data section (`dataBytes` bytes at `dataStart`)
// and nothing after it.
std::string CutData(const std::string& bytes, std::size_t dataStart, std::size_t dataBytes, double fraction) {
  return bytes.substr(0, dataStart + static_cast<std::size_t>(static_cast<double>(dataBytes) * fraction));
}

template <typename T>
std::function<void(std::string&)> Put(std::size_t at, T value) {
  return [=](std::string& b) { StoreLE(&b[at], value); };
}

LoadedFile Load(const std::string& path, bool library) {
  VudSettings settings;
  settings.UseAbfLibrary = library ? 1 : 0;
  return LoadThroughDispatch(path, settings);
}

std::string Texts(const LoadedFile& l) {
  std::string all;
  for (const auto& m : l.messages) all += "[" + m.caption + "] " + m.text + "\n";
  return all;
}

}  // namespace

// Before these checks the built-in reader took integers for floats
// (nDataFormat 2 or 3 gave values near 1e-42 or 1e35), read header bytes as
// samples (lDataSectionPtr 0 or 1), made 1-sample episodes of a 2-channel
// file into entries of no points, and both readers read the header bytes of
// an ABF 2 file whose Data section starts at block 1.
TEST(AbfHeaderChecks, FieldsThatCannotDescribeTheSamplesAreRefusedByName) {
  const std::string kFormat = "its header field nDataFormat is neither 0 (integers) nor 1 (floats)";
  const std::string kInHeader = "its header field lDataSectionPtr puts the data section inside the header";
  const std::string kBeyond = "its data section (lDataSectionPtr, lActualAcqLength) ends beyond the end of the file";
  const std::string kEpisode =
      "its header field lNumSamplesPerEpisode is not a positive multiple of the number of channels";
  const std::string kSectionInHeader = "its section table puts the Data section inside the header";
  const std::string kSectionBeyond = "the Data section of its section table ends beyond the end of the file";
  using namespace abf2fixture;
  const std::string abf1 = Abf1Episodic(2);
  const std::string abf2 = MakeAbf2(Abf2Layout{});
  struct Case {
    const char* what;
    std::string bytes;
    std::function<void(std::string&)> change;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"ABF 1, nDataFormat 2", abf1, Put(kDataFormat, std::int16_t{2}), kFormat},
      {"ABF 1, nDataFormat 3", abf1, Put(kDataFormat, std::int16_t{3}), kFormat},
      {"ABF 1, lDataSectionPtr 0", abf1, Put(kDataSectionPtr, std::int32_t{0}), kInHeader},
      {"ABF 1, lDataSectionPtr 1", abf1, Put(kDataSectionPtr, std::int32_t{1}), kInHeader},
      {"ABF 1, lDataSectionPtr 3 (the header has 2048 bytes)", abf1, Put(kDataSectionPtr, std::int32_t{3}),
       kInHeader},
      {"ABF 1, 1 sample per episode of 2 channels", abf1, Put(kNumSamplesPerEpisode, std::int32_t{1}), kEpisode},
      {"ABF 1, 201 samples per episode of 2 channels", abf1, Put(kNumSamplesPerEpisode, std::int32_t{201}),
       kEpisode},
      {"ABF 1, no samples per episode", abf1, Put(kNumSamplesPerEpisode, std::int32_t{0}), kEpisode},
      {"ABF 1, data section past the end of the file", abf1, Put(kDataSectionPtr, std::int32_t{40}), kBeyond},
      {"ABF 1, data ending inside the first episode", CutData(abf1, kAbf1DataStart, 1200, 0.3), {}, kBeyond},
      {"ABF 1 with a synch array, cut inside the data", CutData(Abf1WithSynch(), kAbf1DataStart, 1200, 0.6), {},
       kBeyond},
      {"ABF 2, nDataFormat 2", abf2, Put(std::size_t{30}, std::int16_t{2}), kFormat},
      {"ABF 2, nDataFormat 3", abf2, Put(std::size_t{30}, std::int16_t{3}), kFormat},
      {"ABF 2, Data section at block 1", abf2, Put(std::size_t{236}, std::uint32_t{1}), kSectionInHeader},
      {"ABF 2, Data section at block 0", abf2, Put(std::size_t{236}, std::uint32_t{0}), kSectionInHeader},
      {"ABF 2, Data section at the ADC section", abf2, Put(std::size_t{236}, std::uint32_t{2}), kSectionInHeader},
      {"ABF 2, 1 sample per episode of 2 channels", abf2, Put(kProtocol + 22, std::int32_t{1}), kEpisode},
      {"ABF 2, Data section past the end of the file", abf2, Put(std::size_t{236}, std::uint32_t{200}),
       kSectionBeyond},
      {"ABF 2 with a synch array, more samples than the file holds", abf2,
       Put(kDataSectionCount, std::int64_t{100000}), kSectionBeyond},
      {"ABF 2 with a synch array, cut inside the data", CutData(abf2, kDataStart, 600, 0.6), {}, kSectionBeyond},
      {"ABF 2 without a synch array, cut inside the first episode",
       CutData(Abf2Episodic(false), kDataStart, 600, 0.2), {}, kSectionBeyond},
  };
  TempDir dir;
  for (const Case& c : cases) {
    std::string bytes = c.bytes;
    if (c.change) c.change(bytes);
    const std::string path = dir.Write("bad.abf", bytes);
    const bool abf2File = bytes.compare(0, 4, "ABF2") == 0;
    for (bool library : {false, true}) {
      if (abf2File && !library) continue;  // only our library reads ABF 2 files
      SCOPED_TRACE(std::string(c.what) + (library ? ", library on" : ", library off"));
      const LoadedFile l = Load(path, library);
      EXPECT_FALSE(l.result.ok) << DumpRecordingOf(l);
      EXPECT_EQ(l.recording.GetEntryCount(), 0);
      // An ABF 1 file our library refuses goes to the built-in reader.
      const std::string head = abf2File ? "Error reading new Abf file" : "Error reading ABF file";
      ASSERT_EQ(l.messages.size(), 1u) << Texts(l);
      EXPECT_EQ(l.messages[0].text, ReadFailure(head, "bad.abf", c.reason));
      EXPECT_EQ(abflib::OpenFileCount(), 0);
    }
  }
}

// Before, the built-in reader loaded what was left of an ABF 1 file cut
// short without a word (1 of 3 episodes; 300 of 500 gap-free samples), and
// our library refused such a file, leaving it to the built-in reader.
TEST(AbfHeaderChecks, FileCutShortGivesItsWholeEpisodesAndSaysSo) {
  using abf2fixture::kDataStart;
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<int> points;  // of each entry read
    std::function<double(int entry, int i)> value;
    std::string message;
  };
  auto abf1Value = [](int channels) {
    return [channels](int entry, int i) { return Abf1Sample((100 * entry + i) * channels) * kAbf1Unit; };
  };
  auto abf1GapFreeValue = [](int channels) {
    return [channels](int, int i) { return Abf1Sample(i * channels) * kAbf1Unit; };
  };
  const std::vector<Case> cases = {
      {"ABF 1, 3 episodes cut to 60 %", CutData(Abf1Episodic(1), kAbf1DataStart, 600, 0.6), {100},
       abf1Value(1), "\"cut.abf\" is cut short: 1 of its 3 episodes could be read."},
      {"ABF 1, 3 episodes of 2 channels cut to 80 %", CutData(Abf1Episodic(2), kAbf1DataStart, 1200, 0.8),
       {100, 100}, abf1Value(2), "\"cut.abf\" is cut short: 2 of its 3 episodes could be read."},
      {"ABF 1, 500 gap-free samples cut to 60 %", CutData(Abf1GapFree(1), kAbf1DataStart, 1000, 0.6), {300},
       abf1GapFreeValue(1), "\"cut.abf\" is cut short: 300 of its 500 samples could be read."},
      {"ABF 1, 500 gap-free samples of 2 channels cut to 60 %", CutData(Abf1GapFree(2), kAbf1DataStart, 2000, 0.6),
       {300}, abf1GapFreeValue(2),
       "\"cut.abf\" is cut short: 300 of its 500 samples per channel could be read."},
      {"ABF 2 without a synch array, 3 episodes cut to 60 %", CutData(Abf2Episodic(false), kDataStart, 600, 0.6),
       {50}, [](int e, int i) { return Abf2Sample(0, e, i) * kAbf2Unit; },
       "\"cut.abf\" is cut short: 1 of its 3 episodes could be read."},
      {"ABF 2, 500 gap-free samples cut to 60 %", CutData(Abf2GapFree(), kDataStart, 2000, 0.6), {300},
       [](int, int i) { return Abf2Sample(0, 0, i) * kAbf2Unit; },
       "\"cut.abf\" is cut short: 300 of its 500 samples per channel could be read."},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.Write("cut.abf", c.bytes);
    const bool abf2File = c.bytes.compare(0, 4, "ABF2") == 0;
    for (bool library : {false, true}) {
      if (abf2File && !library) continue;
      SCOPED_TRACE(std::string(c.what) + (library ? ", library on" : ", library off"));
      const LoadedFile l = Load(path, library);
      ASSERT_TRUE(l.result.ok) << Texts(l);
      ASSERT_EQ(l.messages.size(), 1u) << Texts(l) << DumpRecordingOf(l);
      EXPECT_EQ(l.messages[0].text, c.message);
      EXPECT_EQ(l.messages[0].caption, "Alert");
      ASSERT_EQ(l.recording.GetEntryCount(), static_cast<int>(c.points.size()));
      for (int e = 0; e < l.recording.GetEntryCount(); ++e) {
        const Entry& entry = l.recording.GetEntry(e);
        ASSERT_EQ(entry.GetChannelNumPoints(0), c.points[static_cast<std::size_t>(e)]) << "entry " << e;
        for (int i : {0, 1, c.points[static_cast<std::size_t>(e)] - 1}) {
          const double expected = c.value(e, i);
          EXPECT_NEAR(entry.ChannelSamples(0)[static_cast<std::size_t>(i)] * entry.GetChannelScale(0), expected,
                      1e-6 * std::fabs(expected) + 1e-18)
              << "entry " << e << ", sample " << i;
        }
      }
      EXPECT_EQ(abflib::OpenFileCount(), 0);
    }
  }
}

// The hold-out recordings cut at 60 %: 1 of the 3 sweeps of an episodic
// recording, and the gap-free samples left of another (the data start at
// byte 6144 of its 29534: (17720 - 6144) / 2 = 5788 of 11695). The sweep
// read is the whole file's first, sample for sample.
TEST(AbfHeaderChecks, HoldOutRecordingsCutShortSaySo) {
  VUD_REQUIRE_TESTDATA("abf1");
  struct Case {
    const char* file;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"130618-1-12.abf", "\"cut.abf\" is cut short: 1 of its 3 episodes could be read."},
      {"sctrace_cluster.abf", "\"cut.abf\" is cut short: 5788 of its 11695 samples could be read."},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string bytes = TempDir::Read(TestDataPath(std::string("abf1/") + c.file));
    const std::string path = dir.Write("cut.abf", bytes.substr(0, bytes.size() * 6 / 10));
    const std::string wholePath = dir.Write("whole.abf", bytes);
    for (bool library : {false, true}) {
      SCOPED_TRACE(std::string(c.file) + (library ? ", library on" : ", library off"));
      const LoadedFile l = Load(path, library);
      ASSERT_TRUE(l.result.ok) << Texts(l);
      ASSERT_EQ(l.messages.size(), 1u) << Texts(l);
      EXPECT_EQ(l.messages[0].text, c.message);
      const LoadedFile whole = Load(wholePath, library);
      ASSERT_TRUE(whole.result.ok);
      const Entry& first = l.recording.GetEntry(0);
      const Entry& wholeFirst = whole.recording.GetEntry(0);
      const auto read = first.ChannelSamples(0);
      const auto all = wholeFirst.ChannelSamples(0);
      ASSERT_LE(read.size(), all.size());
      // Float samples keep nine digits, scaled by the largest of what was read.
      for (std::size_t i = 0; i < read.size(); ++i) {
        const double expected = all[i] * wholeFirst.GetChannelScale(0);
        ASSERT_NEAR(read[i] * first.GetChannelScale(0), expected, 1e-7 * std::fabs(expected) + 1e-20) << i;
      }
    }
  }
}
