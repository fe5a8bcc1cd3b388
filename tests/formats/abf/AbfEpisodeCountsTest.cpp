// A synch array that disagrees with the header's episodes or the data
// section, or a header whose episodes disagree with the data section of a
// file without one: both ABF readers read the episodes two of the three
// agree on (without a synch array: the data section's) and say which part
// disagrees, with its counts, or refuse the file naming the fields; never a
// shorter or shifted recording in silence.
#include <gtest/gtest.h>

#include <cmath>
#include <span>

#include "Abf2Fixture.h"
#include "AbfTestFile.h"
#include "AbfTestSupport.h"
#include "formats/abf/AbfLibrary.h"
#include "support/ReadFailure.h"
#include "support/TempDir.h"

namespace {

// Units per stored count: ABF 1 "mV" at gain 1 (in V), the ABF 2 fixture's
// "pA" (in A).
constexpr double kAbf1Count = 10.0 / 32768 * 1e-3;
constexpr double kAbf2Count = 10.0 / (0.01 * 32768.0) * 1e-12;

// Stored sample i of episode e in the files below: unique, so that an
// episode read from the wrong place shows.
std::int16_t Stored(int e, int i) { return static_cast<std::int16_t>(100 * e + i - 1500); }

// ABF 1: `episodes` episodes of `length` samples, one channel, whose synch
// array lists only the first `listed`; the header states `stated` episodes
// of `headerLength` samples.
std::string Abf1(int episodes, int length, int listed, int stated, int headerLength) {
  AbfTestFile f(1);
  f.SamplesPerEpisode(headerLength).Set(abf::kActualEpisodes, std::int32_t{stated});
  for (int e = 0; e < episodes; ++e)
    for (int i = 0; i < length; ++i) f.samples.push_back(Stored(e, i));
  for (int e = 0; e < listed; ++e) f.synch.insert(f.synch.end(), {1000 * e, length});
  return f.Bytes();
}

// ABF 2: `episodes` episodes of `length` samples, one channel, with synch
// entry `shortened` (-1: none) shortened by `by` samples and only the first
// `listed` entries counted in its section.
std::string Abf2(int episodes, int length, int listed, int shortened = -1, int by = 0) {
  Abf2Layout layout;
  layout.channels = 1;
  layout.sweepLengths.assign(static_cast<std::size_t>(episodes), length);
  std::string bytes = MakeAbf2(layout);
  const std::size_t synch = abf2fixture::SynchStart(1, layout.sweepLengths, false);
  StoreLE(&bytes[abf2fixture::kSynchSectionCount], std::int64_t{listed});
  if (shortened >= 0) StoreLE(&bytes[synch + 8 * static_cast<std::size_t>(shortened) + 4], std::int32_t{length - by});
  return bytes;
}

// The notice of a load whose episodes follow the header's counts because
// the synch array lists `listed` episodes of `listedSamples` samples
// (`each`: of that many each).
std::string HeaderNotice(bool abf2, int listed, int listedSamples, int stated, int length, bool each = false) {
  const std::string synchFields = abf2 ? "its SynchArray section" : "lSynchArraySize, lLength";
  const std::string dataField = abf2 ? "its Data section" : "lActualAcqLength";
  return "\"s.abf\": its synch array lists " + std::to_string(listed) + (listed == 1 ? " episode" : " episodes") +
         " of " + std::to_string(listedSamples) + (each ? " samples each (" : " samples in all (") + synchFields +
         "), its header states " +
         std::to_string(stated) + " of " + std::to_string(length) +
         " samples each (lActualEpisodes, lNumSamplesPerEpisode), and its data section holds " +
         std::to_string(stated * length) + " samples (" + dataField + "); the header's " + std::to_string(stated) +
         " episodes, which fill the data section, were read.";
}

struct Reader {
  const char* what;
  bool library;
};

const Reader kAbf1Readers[] = {{"our ABF library", true}, {"the built-in reader", false}};
const Reader kAbf2Readers[] = {{"our ABF library", true}};

LoadedFile Load(const TempDir& dir, const std::string& bytes, bool library) {
  VudSettings settings;
  settings.UseAbfLibrary = library ? 1 : 0;
  return LoadThroughDispatch(dir.Write("s.abf", bytes), settings);
}

// The recording holds `episodes` episodes of `length` samples of the
// fixture's channel 0: the first, second and last compared at both ends.
void ExpectEpisodes(const Recording& r, bool abf2, int episodes, int length) {
  ASSERT_EQ(r.GetEntryCount(), episodes);
  for (int e : {0, std::min(1, episodes - 1), episodes - 1}) {
    const Entry& entry = r.GetEntry(e);
    ASSERT_EQ(entry.GetChannelNumPoints(0), length) << "episode " << e;
    const double step = entry.GetChannelScale(0);
    for (int i : {0, length - 1}) {
      const double expected = abf2 ? Abf2Sample(0, e, i) * kAbf2Count : Stored(e, i) * kAbf1Count;
      EXPECT_NEAR(entry.ChannelSamples(0)[static_cast<std::size_t>(i)] * step, expected,
                  std::max(1e-6 * std::fabs(expected), step))
          << "episode " << e << " sample " << i;
    }
  }
}

// The load is refused with this one message, and nothing is read.
void ExpectRefused(const LoadedFile& f, const std::string& message) {
  EXPECT_FALSE(f.result.ok);
  EXPECT_EQ(f.recording.GetEntryCount(), 0);
  ASSERT_EQ(f.messages.size(), 1u);
  EXPECT_EQ(f.messages[0].text, message);
}

}  // namespace

// Before: each file loaded the synch array's episodes without a word (1 of
// 9, 1 of 10, 17 of 37), and the shortened entry shifted every episode
// after it, leaving 20 samples unread.
TEST(AbfEpisodeCounts, ADamagedSynchArrayGivesWayToTheHeaderThatFillsTheData) {
  struct Case {
    const char* what;
    std::string bytes;
    bool abf2;
    int episodes, length;
    std::string notice;
  } cases[] = {
      {"ABF 1: 1 listed of 9", Abf1(9, 100, 1, 9, 100), false, 9, 100, HeaderNotice(false, 1, 100, 9, 100)},
      {"ABF 2: 1 listed of 10", Abf2(10, 100, 1), true, 10, 100, HeaderNotice(true, 1, 100, 10, 100)},
      {"ABF 2: 17 listed of 37", Abf2(37, 52, 17), true, 37, 52, HeaderNotice(true, 17, 52, 37, 52, true)},
      {"ABF 2: the second of 5 shortened by 20", Abf2(5, 50, 5, 1, 20), true, 5, 50,
       HeaderNotice(true, 5, 230, 5, 50)},
  };
  TempDir dir;
  for (const Case& c : cases) {
    for (const Reader& reader : c.abf2 ? std::span<const Reader>(kAbf2Readers) : std::span<const Reader>(kAbf1Readers)) {
      SCOPED_TRACE(std::string(c.what) + " through " + reader.what);
      const LoadedFile f = Load(dir, c.bytes, reader.library);
      ASSERT_TRUE(f.result.ok);
      ASSERT_EQ(f.messages.size(), 1u);
      EXPECT_EQ(f.messages[0].text, c.notice);
      ExpectEpisodes(f.recording, c.abf2, c.episodes, c.length);
    }
  }
  EXPECT_EQ(abflib::OpenFileCount(), 0);
}

// A header that states fewer episodes than the synch array lists, whose
// episodes fill the data section: the synch array's are read, and the count
// the header states is said.
TEST(AbfEpisodeCounts, ASynchArrayThatFillsTheDataIsReadWhateverCountTheHeaderStates) {
  const std::string bytes = Abf1(3, 100, 3, 2, 100);
  TempDir dir;
  for (const Reader& reader : kAbf1Readers) {
    SCOPED_TRACE(reader.what);
    const LoadedFile f = Load(dir, bytes, reader.library);
    ASSERT_TRUE(f.result.ok);
    ASSERT_EQ(f.recording.GetEntryCount(), 3);
    EXPECT_EQ(f.recording.GetEntry(2).GetChannelNumPoints(0), 100);
    ASSERT_EQ(f.messages.size(), 1u);
    EXPECT_EQ(f.messages[0].text,
              "\"s.abf\": its synch array lists 3 episodes of 100 samples each (lSynchArraySize, lLength), its "
              "header states 2 of 100 samples each (lActualEpisodes, lNumSamplesPerEpisode), and its data section "
              "holds 300 samples (lActualAcqLength); the synch array's 3 episodes, which fill the data section, "
              "were read.");
  }
}

// No two parts agree: which samples belong to which episode is not known.
TEST(AbfEpisodeCounts, FilesWhoseSynchArrayHeaderAndDataAllDisagreeAreRefusedNamingTheFields) {
  std::string abf2 = Abf2(10, 100, 1);
  StoreLE(&abf2[abf2fixture::kActualEpisodes], std::uint32_t{7});
  const std::string abf1Reason =
      "its synch array (lSynchArraySize, lLength), its header's episodes (lActualEpisodes, lNumSamplesPerEpisode) "
      "and its data section (lActualAcqLength) disagree on where its episodes lie";
  const std::string abf2Reason =
      "its SynchArray section, its header's episodes (lActualEpisodes, lNumSamplesPerEpisode) and its Data section "
      "disagree on where its episodes lie";
  struct Case {
    const char* what;
    std::string bytes;
    bool library;
    std::string message;
  } cases[] = {
      // Our library refuses the ABF 1 file as well, and the built-in reader then reads it.
      {"ABF 1, header's episodes of 120 samples, library on", Abf1(9, 100, 1, 9, 120), true,
       ReadFailure("Error reading ABF file", "s.abf", abf1Reason)},
      {"ABF 1, header's episodes of 120 samples, library off", Abf1(9, 100, 1, 9, 120), false,
       ReadFailure("Error reading ABF file", "s.abf", abf1Reason)},
      {"ABF 2, header's 7 episodes", abf2, true, ReadFailure("Error reading new Abf file", "s.abf", abf2Reason)},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectRefused(Load(dir, c.bytes, c.library), c.message);
  }
  EXPECT_EQ(abflib::OpenFileCount(), 0);
}

namespace {

// ABF 1 without a synch array: `episodes` episodes of `length` samples and
// `extra` samples after them, one channel; the header states `stated`
// episodes of `length` samples.
std::string Abf1Plain(int episodes, int length, int extra, int stated) {
  AbfTestFile f(1);
  f.SamplesPerEpisode(length).Set(abf::kActualEpisodes, std::int32_t{stated});
  for (int e = 0; e < episodes; ++e)
    for (int i = 0; i < length; ++i) f.samples.push_back(Stored(e, i));
  for (int i = 0; i < extra; ++i) f.samples.push_back(Stored(episodes, i));
  return f.Bytes();
}

// ABF 2 without a synch array: sweeps of `lengths` samples, one channel,
// the header stating `stated` episodes of `length` samples.
std::string Abf2Plain(const std::vector<int>& lengths, int length, std::uint32_t stated) {
  Abf2Layout layout;
  layout.channels = 1;
  layout.synch = false;
  layout.sweepLengths = lengths;
  layout.headerEpisode = length;
  std::string bytes = MakeAbf2(layout);
  StoreLE(&bytes[abf2fixture::kActualEpisodes], stated);
  return bytes;
}

// The notice of a load whose episodes are the data section's `whole`
// (a text such as "5 whole episodes") because the header states `stated`.
std::string DataNotice(bool abf2, long long stated, int length, int dataSamples, const std::string& whole) {
  return "\"s.abf\": its header states " + std::to_string(stated) + (stated == 1 ? " episode" : " episodes") +
         " of " + std::to_string(length) + " samples each (lActualEpisodes, lNumSamplesPerEpisode), and its data "
         "section holds " + std::to_string(dataSamples) + " samples (" + (abf2 ? "its Data section" : "lActualAcqLength") +
         "): " + whole + "; the data section's episodes were read.";
}

}  // namespace

// Without a synch array the data section's whole episodes are read, by both
// readers, whatever count the header states, and the count is said. Before,
// our library read the header's 3 of 5 episodes in silence while the
// built-in reader read 5; a count of 9 for 3 episodes (and 2147483647 in
// ABF 2) was refused by our library; 40 samples after the last whole
// episode were left out in silence.
TEST(AbfEpisodeCounts, WithoutASynchArrayTheDataSectionsWholeEpisodesAreReadAndTheHeadersCountSaid) {
  const std::string abf1 = Abf1Plain(5, 100, 0, 3);
  struct Case {
    const char* what;
    std::string bytes;
    bool abf2;
    int episodes;
    std::vector<std::string> messages;
  } cases[] = {
      {"ABF 1: 5 episodes, 3 stated", abf1, false, 5, {DataNotice(false, 3, 100, 500, "5 whole episodes")}},
      {"ABF 1: 3 episodes, 9 stated", Abf1Plain(3, 100, 0, 9), false, 3,
       {DataNotice(false, 9, 100, 300, "3 whole episodes")}},
      {"ABF 1: 3 episodes and 40 samples, 3 stated", Abf1Plain(3, 100, 40, 3), false, 3,
       {DataNotice(false, 3, 100, 340, "3 whole episodes and 40 samples more, which were left out")}},
      // The file ends after 2 of the data section's episodes: cut short as well.
      {"ABF 1: 5 episodes, 3 stated, cut after 2", abf1.substr(0, 6144 + 2 * 200), false, 2,
       {DataNotice(false, 3, 100, 500, "5 whole episodes"), "\"s.abf\" is cut short: 2 of its 5 episodes could be read."}},
      {"ABF 2: 3 episodes, 2147483647 stated", Abf2Plain({100, 100, 100}, 100, 0x7fffffff), true, 3,
       {DataNotice(true, 2147483647, 100, 300, "3 whole episodes")}},
      {"ABF 2: 3 episodes and 40 samples, 1 stated", Abf2Plain({100, 100, 100, 40}, 100, 1), true, 3,
       {DataNotice(true, 1, 100, 340, "3 whole episodes and 40 samples more, which were left out")}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    for (const Reader& reader : c.abf2 ? std::span<const Reader>(kAbf2Readers) : std::span<const Reader>(kAbf1Readers)) {
      SCOPED_TRACE(std::string(c.what) + " through " + reader.what);
      const LoadedFile f = Load(dir, c.bytes, reader.library);
      ASSERT_TRUE(f.result.ok);
      ASSERT_EQ(f.messages.size(), c.messages.size());
      for (std::size_t m = 0; m < c.messages.size(); ++m) EXPECT_EQ(f.messages[m].text, c.messages[m]);
      ExpectEpisodes(f.recording, c.abf2, c.episodes, 100);
    }
  }
  EXPECT_EQ(abflib::OpenFileCount(), 0);
}

// A data section shorter than one episode of the header's length holds
// nothing certain. Before: "Error in ABF_ReadOpen" (ABF 1) and "its contents
// are damaged or not of this kind" (ABF 2), naming no field.
TEST(AbfEpisodeCounts, ADataSectionOfNotOneWholeEpisodeIsRefusedNamingTheFields) {
  const std::string abf1Reason =
      "its data section (lActualAcqLength) holds not one whole episode of the length its header states "
      "(lNumSamplesPerEpisode)";
  const std::string abf2Reason =
      "its Data section holds not one whole episode of the length its header states (lNumSamplesPerEpisode)";
  struct Case {
    const char* what;
    std::string bytes;
    bool library;
    std::string message;
  } cases[] = {
      {"ABF 1, library on", Abf1Plain(0, 100, 50, 1), true, ReadFailure("Error reading ABF file", "s.abf", abf1Reason)},
      {"ABF 1, library off", Abf1Plain(0, 100, 50, 1), false,
       ReadFailure("Error reading ABF file", "s.abf", abf1Reason)},
      {"ABF 2", Abf2Plain({50}, 100, 1), true, ReadFailure("Error reading new Abf file", "s.abf", abf2Reason)},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectRefused(Load(dir, c.bytes, c.library), c.message);
  }
  EXPECT_EQ(abflib::OpenFileCount(), 0);
}
