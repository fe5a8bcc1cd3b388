// A synch array that disagrees with the header's episodes or the data
// section: both ABF readers read the episodes two of the three agree on and
// say which part disagrees, with its counts, or refuse the file naming the
// fields; never a shorter or shifted recording in silence.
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
// the synch array lists `listed` episodes of `listedSamples` samples.
std::string HeaderNotice(bool abf2, int listed, int listedSamples, int stated, int length) {
  const std::string synchFields = abf2 ? "its SynchArray section" : "lSynchArraySize, lLength";
  const std::string dataField = abf2 ? "its Data section" : "lActualAcqLength";
  return "\"s.abf\": its synch array lists " + std::to_string(listed) + (listed == 1 ? " episode" : " episodes") +
         " of " + std::to_string(listedSamples) + " samples in all (" + synchFields + "), its header states " +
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
      {"ABF 2: 17 listed of 37", Abf2(37, 52, 17), true, 37, 52, HeaderNotice(true, 17, 17 * 52, 37, 52)},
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
      const Recording& r = f.recording;
      ASSERT_EQ(r.GetEntryCount(), c.episodes);
      for (int e : {0, 1, c.episodes - 1}) {
        const Entry& entry = r.GetEntry(e);
        ASSERT_EQ(entry.GetChannelNumPoints(0), c.length) << "episode " << e;
        const double step = entry.GetChannelScale(0);
        for (int i : {0, c.length - 1}) {
          const double expected = c.abf2 ? Abf2Sample(0, e, i) * kAbf2Count : Stored(e, i) * kAbf1Count;
          EXPECT_NEAR(entry.ChannelSamples(0)[static_cast<std::size_t>(i)] * step, expected,
                      std::max(1e-6 * std::fabs(expected), step))
              << "episode " << e << " sample " << i;
        }
      }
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
              "\"s.abf\": its synch array lists 3 episodes of 300 samples in all (lSynchArraySize, lLength), its "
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
    const LoadedFile f = Load(dir, c.bytes, c.library);
    EXPECT_FALSE(f.result.ok);
    EXPECT_EQ(f.recording.GetEntryCount(), 0);
    ASSERT_EQ(f.messages.size(), 1u);
    EXPECT_EQ(f.messages[0].text, c.message);
  }
  EXPECT_EQ(abflib::OpenFileCount(), 0);
}
