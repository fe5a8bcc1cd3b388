// Files of events, read by both ABF readers alike: every event whole (the
// built-in reader cuts a long one into pieces of whole frames, in order),
// or refused by both with the field at fault named. Each reader is asked
// directly, as the load path asks it for its file type.
#include <gtest/gtest.h>

#include <cmath>

#include "Abf2Fixture.h"
#include "AbfTestFile.h"
#include "AbfTestSupport.h"
#include "formats/abf/AbfLibrary.h"
#include "support/ReadFailure.h"
#include "support/TempDir.h"

using namespace abf;

namespace {

constexpr double kCount = 10.0 / 32768 * 1e-3;  // V per stored count ("mV" at gain 1)

// Stored sample i of the data section: unique, so that an entry read from
// the wrong place or channel shows.
std::int16_t Stored(int i) { return static_cast<std::int16_t>(i % 30000 - 15000); }

// An ABF 1 event file of `channels` channels whose synch array lists
// `events` as (start, length) pairs; the data section holds `samples`
// samples.
std::string EventFile(int mode, int channels, std::vector<std::int32_t> events, int samples) {
  AbfTestFile f(channels);
  f.Mode(mode).SamplesPerEpisode(4 * channels);
  for (int i = 0; i < samples; ++i) f.samples.push_back(Stored(i));
  f.synch = std::move(events);
  return f.Bytes();
}

// An entry as read: its points and where in the data section its first
// sample of the first channel lies.
struct Piece {
  int points;
  int first;
};

}  // namespace

// Before: the event of 3000 frames of 3 channels came from the built-in
// reader as 1820 + 1179 points, the second piece starting with channel 1;
// the overlapping fixed-length events as entries of 2, 0, 0, 2 and 4 points.
TEST(AbfEventFiles, BothReadersReadEveryEventWholeAndInWholeFrames) {
  struct Case {
    const char* what;
    std::string bytes;
    int channels;
    std::vector<Piece> builtIn;  // pieces of at most 16384 / 3 samples, cut at whole frames
    std::vector<Piece> library;  // one entry per event
  } cases[] = {
      {"a variable-length event of 3000 frames of 3 channels, then one of 10",
       EventFile(kVariableLengthEvents, 3, {100, 9000, 20000, 30}, 9030), 3,
       {{1820, 0}, {1180, 5460}, {10, 9000}}, {{3000, 0}, {10, 9000}}},
      {"an empty variable-length event first, then two of 2 channels",
       EventFile(kVariableLengthEvents, 2, {0, 0, 10, 8, 20, 6}, 14), 2, {{0, 0}, {4, 0}, {3, 8}},
       {{0, 0}, {4, 0}, {3, 8}}},
      {"fixed-length events of 4 samples that overlap or start together",
       EventFile(kFixedLengthEvents, 1, {0, 4, 2, 4, 2, 4, 2, 4, 10, 4}, 20), 1,
       {{4, 0}, {4, 4}, {4, 8}, {4, 12}, {4, 16}}, {{4, 0}, {4, 4}, {4, 8}, {4, 12}, {4, 16}}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.Write("e.abf", c.bytes);
    for (const AbfReader& reader : kAbfReaders) {
      SCOPED_TRACE(std::string(c.what) + " through " + reader.what);
      const LoadedFile f = LoadAs(path, reader.fileType);
      ASSERT_TRUE(f.result.ok) << (f.messages.empty() ? "" : f.messages[0].text);
      EXPECT_TRUE(f.messages.empty());
      const std::vector<Piece>& want = reader.fileType == kFileAbf ? c.builtIn : c.library;
      const Recording& r = f.recording;
      ASSERT_EQ(r.GetEntryCount(), static_cast<int>(want.size()));
      EXPECT_NEAR(r.GetSeries(0).SampleTime, 50e-6, 1e-10);
      for (std::size_t e = 0; e < want.size(); ++e) {
        const Entry& entry = r.GetEntry(static_cast<int>(e));
        ASSERT_EQ(entry.GetChannelNumPoints(0), want[e].points) << "entry " << e;
        if (want[e].points == 0) continue;
        const double step = entry.GetChannelScale(0);
        const double expected = Stored(want[e].first) * kCount;
        EXPECT_NEAR(entry.ChannelSamples(0)[0] * step, expected, std::max(1e-6 * std::fabs(expected), step))
            << "entry " << e;
      }
    }
  }
  EXPECT_EQ(abflib::OpenFileCount(), 0);
}

// Before: a synch array of size or pointer 0 loaded in our library as equal
// slices of the header's length, and the built-in reader refused it naming
// nothing; events out of order or starting before the recording loaded in
// our library in silence, and the built-in reader said they "do not fit its
// data section"; events that split frames were refused by our library, and
// the built-in reader (to which the load path then turns) read them shifted.
TEST(AbfEventFiles, SynchArraysThatCannotPlaceTheEventsAreRefusedByBothNamingTheField) {
  const std::string fine = EventFile(kVariableLengthEvents, 1, {0, 4, 10, 4, 20, 4}, 12);
  Abf2Layout abf2;
  abf2.mode = 1;
  abf2.channels = 1;
  abf2.sweepLengths = {4, 6, 4};
  abf2.synch = false;
  Abf2Layout abf2Events = abf2;
  abf2Events.synch = true;
  std::string abf2OutOfOrder = MakeAbf2(abf2Events);
  // The third event (the fixture starts them at 0, 40 and 100) before the second.
  StoreLE(&abf2OutOfOrder[abf2fixture::SynchStart(1, abf2.sweepLengths, false) + 16], std::int32_t{5});
  struct Case {
    const char* what;
    std::string bytes;
    bool abf2;
    std::string reason;
  } cases[] = {
      {"a synch array of size 0", Patched(fine, kSynchArraySize, 0), false,
       "it holds events, and its synch array, which says where each lies (lSynchArrayPtr, lSynchArraySize), is "
       "missing"},
      {"a synch array at block 0", Patched(fine, kSynchArrayPtr, 0), false,
       "it holds events, and its synch array, which says where each lies (lSynchArrayPtr, lSynchArraySize), is "
       "missing"},
      {"fixed-length events out of order", EventFile(kFixedLengthEvents, 1, {0, 4, 30, 4, 20, 4}, 12), false,
       "its synch array lists an event that starts before the one listed ahead of it (lStart)"},
      {"an event before the recording", EventFile(kVariableLengthEvents, 1, {-3, 4, 10, 4}, 8), false,
       "its synch array lists an event that starts before the recording does (a negative lStart)"},
      {"events of 8, 9, 7, 8 and 8 samples of 2 channels",
       EventFile(kVariableLengthEvents, 2, {0, 8, 10, 9, 20, 7, 30, 8, 40, 8}, 40), false,
       "its synch array lists a length (lLength) that is not a whole number of samples of each of its channels "
       "(nADCNumChannels)"},
      {"an event of a negative length", EventFile(kVariableLengthEvents, 1, {0, 8, 10, -4, 20, 8}, 12), false,
       "its synch array lists a length (lLength) that is negative, or zero for an episode"},
      {"events past the data", EventFile(kVariableLengthEvents, 1, {0, 8, 10, 8}, 12), false,
       "the lengths its synch array lists (lLength) add up to more samples than its data section holds "
       "(lActualAcqLength)"},
      {"ABF 2 events without a synch array", MakeAbf2(abf2), true,
       "it holds events, and its SynchArray section, which says where each lies, is missing or empty"},
      {"ABF 2 events out of order", abf2OutOfOrder, true,
       "its SynchArray section lists an event that starts before the one listed ahead of it (lStart)"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.Write("e.abf", c.bytes);
    for (const AbfReader& reader : kAbfReaders) {
      // Only our library reads ABF 2 files.
      if (c.abf2 && reader.fileType == kFileAbf) continue;
      SCOPED_TRACE(std::string(c.what) + " through " + reader.what);
      const LoadedFile f = LoadAs(path, reader.fileType);
      EXPECT_FALSE(f.result.ok);
      EXPECT_EQ(f.recording.GetEntryCount(), 0);
      ASSERT_EQ(f.messages.size(), 1u);
      EXPECT_EQ(f.messages[0].text, ReadFailure(reader.failure, "e.abf", c.reason));
    }
  }
  EXPECT_EQ(abflib::OpenFileCount(), 0);
}
