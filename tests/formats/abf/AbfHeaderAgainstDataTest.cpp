// A header whose episode length or sample count disagrees with the synch
// array or the data it holds: both ABF readers (the built-in one and our
// library, for ABF 1; our library for ABF 2) load the same episodes and say
// which count was taken, naming the field; a gap-free file that holds more
// than its header states says so.
#include <gtest/gtest.h>

#include <span>

#include "Abf2Fixture.h"
#include "AbfTestFile.h"
#include "AbfTestSupport.h"
#include "formats/abf/AbfLibrary.h"
#include "support/TempDir.h"

using namespace abf;

namespace {

constexpr double kAbf1Count = 10.0 / 32768 * 1e-3;             // V per stored count ("mV" at gain 1)
constexpr double kAbf2Count = 10.0 / (0.01 * 32768.0) * 1e-12;  // A per stored count (the fixture's "pA")

std::int16_t Stored(int i) { return static_cast<std::int16_t>(7 * i - 300); }

// ABF 1 of `channels` channels in `mode` whose header states episodes of
// `headerLength` samples (all channels), holding `samples` samples and a
// synch array of (start, length) pairs.
std::string Abf1(int mode, int channels, int headerLength, int samples, std::vector<std::int32_t> synch) {
  AbfTestFile f(channels);
  f.Mode(mode).SamplesPerEpisode(headerLength);
  for (int i = 0; i < samples; ++i) f.samples.push_back(Stored(i));
  f.synch = std::move(synch);
  return f.Bytes();
}

// ABF 2 of one channel: sweeps of `lengths` samples and a synch array that
// lists them, the header stating episodes of `headerLength`.
std::string Abf2(int mode, const std::vector<int>& lengths, int headerLength) {
  Abf2Layout layout;
  layout.mode = mode;
  layout.channels = 1;
  layout.sweepLengths = lengths;
  layout.headerEpisode = headerLength;
  return MakeAbf2(layout);
}

struct Reader {
  const char* what;
  int fileType;
};
const Reader kAbf1Readers[] = {{"the built-in reader", kFileAbf}, {"our ABF library", kFileNewAbf}};
const Reader kAbf2Readers[] = {{"our ABF library", kFileNewAbf}};

std::string SynchNotice(bool abf2, const std::string& synch, int stated, int headerLength, int data,
                        const std::string& read) {
  return "\"h.abf\": its synch array lists " + synch + " (" +
         (abf2 ? "its SynchArray section" : "lSynchArraySize, lLength") + "), its header states " +
         std::to_string(stated) + " of " + std::to_string(headerLength) +
         " samples each (lActualEpisodes, lNumSamplesPerEpisode), and its data section holds " + std::to_string(data) +
         " samples (" + (abf2 ? "its Data section" : "lActualAcqLength") + "); " + read;
}

}  // namespace

// Before: the library read the first two in silence, and the built-in
// reader refused them with "its contents are damaged or not of this kind";
// no reader mentioned an episode length that disagrees with the synch array
// (the third and fourth).
TEST(AbfHeaderAgainstData, EpisodesOfTheSynchArrayAreReadAndTheHeadersOtherLengthSaid) {
  const std::vector<std::int32_t> fiveOfFour = {0, 4, 10, 4, 20, 4, 30, 4, 40, 4};
  struct Case {
    const char* what;
    std::string bytes;
    bool abf2;
    int channels, episodes, points;
    std::string notice;
  } cases[] = {
      {"fixed-length events of 4 samples, the header's of 100", Abf1(kFixedLengthEvents, 1, 100, 20, fiveOfFour),
       false, 1, 5, 4,
       SynchNotice(false, "5 episodes of 4 samples each", 5, 100, 20,
                   "the synch array's 5 episodes, which fill the data section, were read.")},
      {"oscilloscope sweeps of 4 samples, the header's of 100",
       Abf1(kHighSpeedOscilloscope, 1, 100, 20, fiveOfFour), false, 1, 5, 4,
       SynchNotice(false, "5 episodes of 4 samples each", 5, 100, 20,
                   "the synch array's 5 episodes, which fill the data section, were read.")},
      {"episodes of 100 samples, the header's of 120", Abf1(kEpisodic, 1, 120, 300, {0, 100, 1000, 100, 2000, 100}),
       false, 1, 3, 100,
       SynchNotice(false, "3 episodes of 100 samples each", 3, 120, 300,
                   "the synch array's 3 episodes, which fill the data section, were read.")},
      {"ABF 2: fixed-length events of 4 samples, the header's of 100", Abf2(2, {4, 4, 4, 4, 4}, 100), true, 1, 5, 4,
       SynchNotice(true, "5 episodes of 4 samples each", 5, 100, 20,
                   "the synch array's 5 episodes, which fill the data section, were read.")},
      {"ABF 2: episodes of 100 samples, the header's of 120", Abf2(5, {100, 100, 100}, 120), true, 1, 3, 100,
       SynchNotice(true, "3 episodes of 100 samples each", 3, 120, 300,
                   "the synch array's 3 episodes, which fill the data section, were read.")},
      // Events of 2 channels whose lengths split a frame: the header's equal
      // events fill the data section and are read instead.
      {"fixed-length events of 2 channels of 8, 7, 9, 8 and 8 samples",
       Abf1(kFixedLengthEvents, 2, 8, 40, {0, 8, 10, 7, 20, 9, 30, 8, 40, 8}), false, 2, 5, 4,
       "\"h.abf\": its synch array lists 5 episodes (lSynchArraySize, lLength) that do not fit its data section, its "
       "header states 5 of 8 samples each (lActualEpisodes, lNumSamplesPerEpisode), and its data section holds 40 "
       "samples (lActualAcqLength); the header's 5 episodes, which fill the data section, were read."},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.Write("h.abf", c.bytes);
    for (const Reader& reader : c.abf2 ? std::span<const Reader>(kAbf2Readers) : std::span<const Reader>(kAbf1Readers)) {
      SCOPED_TRACE(std::string(c.what) + " through " + reader.what);
      const LoadedFile f = LoadAs(path, reader.fileType);
      ASSERT_TRUE(f.result.ok) << (f.messages.empty() ? "" : f.messages[0].text);
      ASSERT_EQ(f.messages.size(), 1u);
      EXPECT_EQ(f.messages[0].text, c.notice);
      const Recording& r = f.recording;
      ASSERT_EQ(r.GetEntryCount(), c.episodes);
      for (int e = 0; e < c.episodes; ++e) {
        const Entry& entry = r.GetEntry(e);
        ASSERT_EQ(entry.GetChannelNumPoints(0), c.points) << "episode " << e;
        // Episode e begins at sample e x points x channels of the data section.
        const int first = e * c.points * c.channels;
        const double expected = c.abf2 ? Abf2Sample(0, e, 0) * kAbf2Count : Stored(first) * kAbf1Count;
        EXPECT_NEAR(entry.ChannelSamples(0)[0] * entry.GetChannelScale(0), expected,
                    std::max(1e-6 * std::fabs(expected), entry.GetChannelScale(0)))
            << "episode " << e;
      }
    }
  }
  EXPECT_EQ(abflib::OpenFileCount(), 0);
}

namespace {

// A gap-free ABF 1 file holding `held` samples, its header stating `stated`,
// with a tag section at block `tagBlock` (0: none).
std::string GapFree1(int held, int stated, std::int32_t tagBlock = 0) {
  AbfTestFile f(1);
  f.Mode(kGapFree).SamplesPerEpisode(100);
  for (int i = 0; i < held; ++i) f.samples.push_back(Stored(i));
  std::string bytes = f.Bytes();
  StoreLE(&bytes[kActualAcqLength], std::int32_t{stated});
  if (tagBlock > 0) {
    StoreLE(&bytes[kTagSectionPtr], tagBlock);
    StoreLE(&bytes[kNumTagEntries], std::int32_t{1});
    bytes.resize(static_cast<std::size_t>(tagBlock) * 512 + 64, '\0');
  }
  return bytes;
}

std::string GapFree2(int held, int stated) {
  Abf2Layout layout;
  layout.mode = 3;
  layout.channels = 1;
  layout.sweepLengths = {held};
  std::string bytes = MakeAbf2(layout);
  StoreLE(&bytes[abf2fixture::kDataSectionCount], std::int64_t{stated});
  return bytes;
}

}  // namespace

// Before: both files loaded their 100 samples and said nothing of the 900
// after them.
TEST(AbfHeaderAgainstData, AGapFreeFileThatHoldsMoreThanItsHeaderStatesSaysSo) {
  const std::string more =
      " (lActualAcqLength), and the file holds 1800 bytes after them, room for 900 more, up to its end; the 100 "
      "samples stated were read.";
  struct Case {
    const char* what;
    std::string bytes;
    bool abf2;
    int stated;
    std::vector<std::string> messages;
  } cases[] = {
      {"ABF 1: 1000 samples, 100 stated", GapFree1(1000, 100), false, 100,
       {"\"g.abf\": its header states 100 samples" + more}},
      {"ABF 2: 1000 samples, 100 stated", GapFree2(1000, 100), true, 100,
       // The file ends with the rest of the block its 1000 samples end in.
       {"\"g.abf\": its header states 100 samples (its Data section), and the file holds 1848 bytes after them, "
        "room for 924 more, up to its end; the 100 samples stated were read."}},
      // The rest of the block the samples end in is padding, and a section
      // may follow it: nothing to say.
      {"ABF 1: 100 samples and the padding of their block", GapFree1(256, 100), false, 100, {}},
      {"ABF 1: 1000 samples, 100 stated, a tag section after the block of the 100", GapFree1(1000, 100, 13), false,
       100, {}},
      {"ABF 1: as many as stated", GapFree1(1000, 1000), false, 1000, {}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.Write("g.abf", c.bytes);
    for (const Reader& reader : c.abf2 ? std::span<const Reader>(kAbf2Readers) : std::span<const Reader>(kAbf1Readers)) {
      SCOPED_TRACE(std::string(c.what) + " through " + reader.what);
      const LoadedFile f = LoadAs(path, reader.fileType);
      ASSERT_TRUE(f.result.ok) << (f.messages.empty() ? "" : f.messages[0].text);
      std::vector<std::string> texts;
      for (const auto& m : f.messages) texts.push_back(m.text);
      EXPECT_EQ(texts, c.messages);
      ASSERT_EQ(f.recording.GetEntryCount(), 1);
      const Entry& entry = f.recording.GetEntry(0);
      const int stated = c.stated;
      ASSERT_EQ(entry.GetChannelNumPoints(0), stated);
      const double expected = c.abf2 ? Abf2Sample(0, 0, stated - 1) * kAbf2Count : Stored(stated - 1) * kAbf1Count;
      EXPECT_NEAR(entry.ChannelSamples(0)[static_cast<std::size_t>(stated - 1)] * entry.GetChannelScale(0), expected,
                  std::max(1e-6 * std::fabs(expected), entry.GetChannelScale(0)));
    }
  }
  EXPECT_EQ(abflib::OpenFileCount(), 0);
}
