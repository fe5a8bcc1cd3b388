// The ABF file routines: slots, how the data is cut into episodes, event
// tables, channels, and the checks of counts taken from the header.
#include "formats/abf/AbfFile.h"

#include <gtest/gtest.h>

#include <numeric>

#include "AbfTestFile.h"
#include "formats/abf/AbfFaults.h"
#include "support/TempDir.h"

using namespace abf;

namespace {

// Each test builds an ABF file in memory with AbfTestFile, writes it to a temporary directory and
// opens it through Open, which gathers what AbfOpenFile reports into an Opened. The slot in that
// result is then the handle for reading episodes or channels and for closing. The slot table is
// shared by the whole process and holds three files, so the fixture resets it before a test and
// closes what is left afterwards. Samples are mostly a ramp, so that a value read back tells its
// position in the data.
struct Opened {
  int rc = -1;
  int slot = -1;
  // Goes in as the chunk size asked for and comes back as the size per channel that the open
  // settled on: 20000 asked of a two-channel file returns 8192.
  unsigned maxSamples = 0;
  unsigned episodes = 0;
  AbfHeader header;
};

// The slot keeps its initial -1 unless AbfOpenFile writes one, which lets a test check that a
// refused file got none. The caller owns the slot; nothing here closes it.
Opened Open(const std::string& path, unsigned maxSamples = 0, unsigned flags = 0) {
  Opened o;
  o.maxSamples = maxSamples;
  o.rc = AbfOpenFile(path, &o.slot, flags, o.header, &o.maxSamples, &o.episodes);
  return o;
}

// With the default start, index i holds i + 1, so 201 is the sample at index 200. The count wraps
// after 30000 values, which keeps the default ramp within 16 bits however long the data is.
std::vector<std::int16_t> Ramp(std::size_t n, int from = 1) {
  std::vector<std::int16_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::int16_t>(from + static_cast<int>(i % 30000));
  return v;
}

// The buffer must hold at least 2 * n bytes, as the copy does not check its size.
std::vector<std::int16_t> AsInt16(const std::vector<unsigned char>& bytes, unsigned n) {
  std::vector<std::int16_t> v(n);
  std::memcpy(v.data(), bytes.data(), 2 * static_cast<std::size_t>(n));
  return v;
}

// The directory is a member, so it is destroyed only after TearDown has closed the files in it.
class AbfFileTest : public ::testing::Test {
 protected:
  void SetUp() override { AbfInitFileTable(); }
  void TearDown() override { AbfCloseAllFiles(); }
  TempDir dir;
};

// The header's episode length of 8192 differs from the 128 most tests ask for, so the chunk size
// they see comes from the request and not from the header.
std::string GapFree(const TempDir& dir, const std::string& name, std::size_t samples, int channels = 1) {
  AbfTestFile f(channels);
  f.Mode(kGapFree).SamplesPerEpisode(8192);
  f.samples = Ramp(samples);
  return dir.Write(name, f.Bytes());
}

}  // namespace

TEST_F(AbfFileTest, FourthOpenFailsWithError3AndLeavesTheOthersOpen) {
  const std::string path = GapFree(dir, "g.abf", 1000);
  int slots[3];
  for (int& s : slots) {
    Opened o = Open(path, 128);
    ASSERT_EQ(o.rc, kOk);
    s = o.slot;
  }
  EXPECT_EQ(slots[0], 0);
  EXPECT_EQ(slots[2], 2);
  // The table is full here: slots 0, 1 and 2 are taken. The failure must be both returned and kept
  // for AbfLastError.
  Opened fourth = Open(path, 128);
  EXPECT_EQ(fourth.rc, kErrNoFreeSlot);
  EXPECT_EQ(AbfLastError(), kErrNoFreeSlot);
  std::vector<unsigned char> buffer;
  unsigned n = 0;
  for (int s : slots) EXPECT_EQ(AbfReadEpisode(s, 1, buffer, &n), kOk);
  EXPECT_EQ(AbfCloseFile(1), kOk);
  EXPECT_EQ(AbfCloseFile(1), kErrBadSlot);
  // The lowest free slot is handed out again, here the one in the middle that was just closed.
  EXPECT_EQ(Open(path, 128).slot, 1);
}

TEST_F(AbfFileTest, GapFreeLastEpisodeHoldsTheRemainder) {
  struct Case {
    std::size_t samples;
    unsigned episodes;
    unsigned last;
  };
  // 512 is 4 * 128 with no empty fifth chunk, 515 leaves 3 samples for a fifth, and 100 makes a
  // single chunk that is short.
  for (const Case c : {Case{512, 4, 128}, Case{515, 5, 3}, Case{100, 1, 100}}) {
    SCOPED_TRACE(c.samples);
    const std::string path = GapFree(dir, "g.abf", c.samples);
    Opened o = Open(path, 128);
    ASSERT_EQ(o.rc, kOk);
    EXPECT_EQ(o.maxSamples, 128u);
    EXPECT_EQ(o.episodes, c.episodes);
    // The buffer starts too small and filled with a marker. For 515 samples the last chunk has 3
    // samples, or 6 bytes, so bytes 6 to 9 would still show the marker if the read did not clear
    // the rest.
    std::vector<unsigned char> buffer(10, 0xEE);
    unsigned n = 0;
    ASSERT_EQ(AbfReadEpisode(o.slot, c.episodes, buffer, &n), kOk);
    EXPECT_EQ(n, c.last);
    ASSERT_EQ(buffer.size(), 256u) << "room for the whole chunk";
    auto values = AsInt16(buffer, 128);
    const auto want = Ramp(c.samples);
    // Chunk 5 of 515 samples starts at index 4 * 128 = 512, where the ramp holds 513.
    EXPECT_EQ(values[0], want[(c.episodes - 1) * 128]);
    for (unsigned i = n; i < 128; ++i) EXPECT_EQ(values[i], 0) << i;
    // The next case writes the same file name, so this one is closed first.
    AbfCloseFile(o.slot);
  }
}

TEST_F(AbfFileTest, GapFreeFilesAreReadAsAtMost32767Chunks) {
  // The extra 1000 samples would make seven more full chunks and one of 104, so the limit really
  // cuts something off.
  const std::size_t samples = static_cast<std::size_t>(kMaxGapFreeChunks) * 128 + 1000;
  const std::string path = GapFree(dir, "long.abf", samples);
  Opened o = Open(path, 128);
  ASSERT_EQ(o.rc, kOk);
  EXPECT_EQ(o.episodes, static_cast<unsigned>(kMaxGapFreeChunks));
  std::vector<unsigned char> buffer;
  unsigned n = 0;
  ASSERT_EQ(AbfReadEpisode(o.slot, kMaxGapFreeChunks, buffer, &n), kOk);
  // The last chunk allowed stays at 128 samples; the surplus is not added to it.
  EXPECT_EQ(n, 128u);
  EXPECT_EQ(AbfReadEpisode(o.slot, kMaxGapFreeChunks + 1, buffer, &n), kErrEpisode);
}

TEST_F(AbfFileTest, ChunkRequests) {
  const std::string two = GapFree(dir, "two.abf", 40000, 2);
  struct Case {
    unsigned request;
    int rc;
    unsigned perChannel;
  };
  // Too small a request is refused, while one that is too large is lowered to 8192 and the open
  // succeeds. Zero leaves the choice to the library.
  for (const Case c : {Case{100, kErrChunk, 0}, Case{128, kOk, 128}, Case{20000, kOk, 8192},
                       Case{0, kOk, 512}}) {
    SCOPED_TRACE(c.request);
    Opened o = Open(two, c.request);
    EXPECT_EQ(o.rc, c.rc);
    if (o.rc == kOk) {
      EXPECT_EQ(o.maxSamples, c.perChannel);
      // This count covers both channels, whereas maxSamples is per channel.
      EXPECT_EQ(AbfSamplesPerEpisode(o.slot), 2 * c.perChannel);
      AbfCloseFile(o.slot);
    }
  }
}

TEST_F(AbfFileTest, EpisodeZeroAndBeyondTheCountFail) {
  AbfTestFile f(1);
  f.SamplesPerEpisode(100);
  f.samples = Ramp(300);
  Opened o = Open(dir.Write("e.abf", f.Bytes()));
  ASSERT_EQ(o.rc, kOk);
  ASSERT_EQ(o.episodes, 3u);
  std::vector<unsigned char> buffer;
  unsigned n = 0;
  // Episodes are numbered from 1, so 0 is as invalid as 4 in a file of three.
  EXPECT_EQ(AbfReadEpisode(o.slot, 0, buffer, &n), kErrEpisode);
  EXPECT_EQ(AbfReadEpisode(o.slot, 4, buffer, &n), kErrEpisode);
  EXPECT_EQ(AbfReadChannel(o.slot, 4, 0, buffer, &n), kErrEpisode);
  ASSERT_EQ(AbfReadEpisode(o.slot, 3, buffer, &n), kOk);
  EXPECT_EQ(AsInt16(buffer, n)[0], 201);
  EXPECT_EQ(AbfReadEpisode(7, 1, buffer, &n), kErrBadSlot);
}

TEST_F(AbfFileTest, ChannelsAreDemultiplexedFromTheSequence) {
  AbfTestFile f(2);
  // Samples alternate between channel 3 and channel 1, in that order. AbfReadChannel takes these
  // channel numbers and not positions in the sequence, so channel 3 gives 10, 11, 12, 13 from the
  // first episode.
  f.SetAt(kADCSamplingSeq, 0, std::int16_t{3}).SetAt(kADCSamplingSeq, 1, std::int16_t{1});
  f.SamplesPerEpisode(8);
  f.samples = {10, 20, 11, 21, 12, 22, 13, 23, 14, 24, 15, 25, 16, 26, 17, 27};
  Opened o = Open(dir.Write("m.abf", f.Bytes()));
  ASSERT_EQ(o.rc, kOk);
  std::vector<unsigned char> buffer;
  unsigned n = 0;
  ASSERT_EQ(AbfReadChannel(o.slot, 2, 1, buffer, &n), kOk);
  EXPECT_EQ(AsInt16(buffer, n), (std::vector<std::int16_t>{24, 25, 26, 27}));
  ASSERT_EQ(AbfReadChannel(o.slot, 1, 3, buffer, &n), kOk);
  EXPECT_EQ(AsInt16(buffer, n), (std::vector<std::int16_t>{10, 11, 12, 13}));
  EXPECT_EQ(AbfReadChannel(o.slot, 1, 5, buffer, &n), kErrChannel);
  EXPECT_EQ(AbfCheckChannel(o.slot, 5), kErrChannel);
  EXPECT_EQ(AbfCheckChannel(o.slot, 3), kOk);
  EXPECT_EQ(AbfCheckChannel(3, 0), kErrBadSlot);
}

TEST_F(AbfFileTest, VariableLengthEventsAreCutIntoChunks) {
  AbfTestFile f(1);
  f.Mode(kVariableLengthEvents).SamplesPerEpisode(128);
  // An event of exactly one chunk, then one of two and a half.
  f.synch = {0, 128, 1000, 320};
  f.samples = Ramp(448);
  Opened o = Open(dir.Write("v.abf", f.Bytes()), 128);
  ASSERT_EQ(o.rc, kOk);
  ASSERT_EQ(o.episodes, 4u);
  // The first event of 128 fills one chunk; the second of 320 gives 128, 128 and 64. A chunk never
  // spans two events.
  const unsigned lengths[] = {128, 128, 128, 64};
  std::vector<unsigned char> buffer;
  unsigned n = 0;
  for (unsigned e = 1; e <= 4; ++e) {
    EXPECT_EQ(AbfGetEpisodeLength(o.slot, e), lengths[e - 1]);
    ASSERT_EQ(AbfReadEpisode(o.slot, e, buffer, &n), kOk);
    EXPECT_EQ(n, lengths[e - 1]);
  }
  // The data is packed without the time gap between events, so the fourth chunk starts at index 3
  // * 128 = 384 although its event starts at time 1000.
  EXPECT_EQ(AsInt16(buffer, n)[0], Ramp(448)[384]);
}

TEST_F(AbfFileTest, OverlappingFixedLengthEventsAreShortenedUnlessKept) {
  AbfTestFile f(1);
  f.Mode(kFixedLengthEvents).SamplesPerEpisode(100);
  // The first event runs from 0 to 100 and the second starts at 50, so they share 50 samples of
  // time. Shortening leaves the first with 50; the data section still stores 100 for each.
  f.synch = {0, 100, 50, 100};
  f.samples = Ramp(200);
  const std::string path = dir.Write("f.abf", f.Bytes());
  Opened shortened = Open(path);
  ASSERT_EQ(shortened.rc, kOk);
  EXPECT_EQ(AbfGetEpisodeLength(shortened.slot, 1), 50u);
  EXPECT_EQ(AbfGetEpisodeLength(shortened.slot, 2), 100u);
  Opened kept = Open(path, 0, kOpenKeepOverlaps);
  ASSERT_EQ(kept.rc, kOk);
  EXPECT_EQ(AbfGetEpisodeLength(kept.slot, 1), 100u);
  std::vector<unsigned char> buffer;
  unsigned n = 0;
  ASSERT_EQ(AbfReadEpisode(kept.slot, 2, buffer, &n), kOk);
  EXPECT_EQ(AsInt16(buffer, n)[0], Ramp(200)[100]) << "the second event follows the full first one";
}

TEST_F(AbfFileTest, InconsistentHeadersAndEventTablesAreRefused) {
  struct Case {
    const char* what;
    std::function<void(AbfTestFile&)> change;
    int rc;
  };
  // Each change starts from a valid file of 500 samples in episodes of 100. The out-of-order
  // events start at 100 and then 20, and the last event table asks for 250 + 251 = 501 samples,
  // one more than there are.
  const std::vector<Case> cases = {
      {"17 channels", [](AbfTestFile& f) { f.Set(kADCNumChannels, std::int16_t{17}); }, kAbfFaultChannelCount},
      {"no channel", [](AbfTestFile& f) { f.Set(kADCNumChannels, std::int16_t{0}); }, kAbfFaultChannelCount},
      {"episode longer than the data", [](AbfTestFile& f) { f.SamplesPerEpisode(1 << 30); }, kAbfFaultNoWholeEpisode},
      {"unknown mode", [](AbfTestFile& f) { f.Mode(9); }, kAbfFaultOperationMode},
      {"event file without synch array", [](AbfTestFile& f) { f.Mode(kFixedLengthEvents); }, kAbfFaultNoSynchArray},
      // Events that cover the data, so that their start is the only fault.
      {"negative event start",
       [](AbfTestFile& f) { f.Mode(kFixedLengthEvents), f.synch = {-5, 500}; }, kAbfFaultSynchStart},
      {"events out of order",
       [](AbfTestFile& f) { f.Mode(kFixedLengthEvents), f.synch = {100, 250, 20, 250}; }, kAbfFaultSynchOrder},
      {"event beyond the samples",
       [](AbfTestFile& f) { f.Mode(kFixedLengthEvents), f.synch = {0, 250, 300, 251}; }, kAbfFaultSynchBeyondData},
      {"ABF 2.0", [](AbfTestFile& f) { f.Set(kFileVersion, 2.0f); }, kAbfFaultFileVersion},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AbfTestFile f(1);
    f.SamplesPerEpisode(100);
    f.samples = Ramp(500);
    // Runs after the defaults are set, so that it can override them.
    c.change(f);
    Opened o = Open(dir.Write("bad.abf", f.Bytes()));
    EXPECT_EQ(o.rc, c.rc);
    EXPECT_EQ(o.slot, -1);
  }
  // A failed open leaves the slot free.
  const std::string good = GapFree(dir, "good.abf", 500);
  // More opens have failed by now than there are slots, so getting slot 0 shows that each failure
  // gave its slot back.
  EXPECT_EQ(Open(good, 128).slot, 0);
}

TEST_F(AbfFileTest, DataPointerAndSynchArrayBeyondTheFileAreRefused) {
  AbfTestFile f(1);
  f.Mode(kFixedLengthEvents).SamplesPerEpisode(100);
  f.synch = {0, 100};
  f.samples = Ramp(100);
  std::string bytes = f.Bytes();
  // Every variant edits its own copy, so only one header field is wrong at a time.
  std::string farSynch = bytes;
  StoreLE<std::int32_t>(farSynch.data() + kSynchArrayPtr, 1 << 20);
  EXPECT_EQ(Open(dir.Write("s.abf", farSynch)).rc, kAbfFaultSynchBeyondFile);
  std::string longSynch = bytes;
  StoreLE<std::int32_t>(longSynch.data() + kSynchArraySize, 5000);
  EXPECT_EQ(Open(dir.Write("l.abf", longSynch)).rc, kAbfFaultSynchBeyondFile);
  std::string farData = bytes;
  // The pointer counts blocks of 512 bytes, so this is byte 2^33. A 32-bit offset would wrap to 0
  // and miss the fault.
  StoreLE<std::int32_t>(farData.data() + kDataSectionPtr, 1 << 24);
  EXPECT_EQ(Open(dir.Write("d.abf", farData)).rc, kAbfFaultDataBeyondFile);
}

TEST_F(AbfFileTest, AcquisitionLongerThanTheFileIsCutToWhatItHolds) {
  AbfTestFile f(1);
  f.SamplesPerEpisode(100);
  f.samples = Ramp(1000);
  std::string bytes = f.Bytes();
  // 500 bytes are 250 samples, which leaves 750. Only whole episodes count, so the length in the
  // header becomes 700.
  bytes.resize(bytes.size() - 500);  // seven and a half episodes left
  Opened o = Open(dir.Write("cut.abf", bytes));
  ASSERT_EQ(o.rc, kOk);
  EXPECT_EQ(o.episodes, 7u);
  EXPECT_EQ(o.header.I32(kActualAcqLength), 700);
  EXPECT_EQ(o.header.statedAcqLength, 1000) << "what the file states, for the reader to tell";
}

TEST_F(AbfFileTest, ChannelScaleFromGainsAndTelegraph) {
  struct Case {
    const char* what;
    std::function<void(AbfTestFile&)> change;
    float version;
    double scale;
    double offset;
  };
  // The scale of one count when all gains are 1. Gains multiply together and divide it: 0.5 * 4
  // gives unit / 2.
  const double unit = 10.0 / 32768;
  const std::vector<Case> cases = {
      {"plain", [](AbfTestFile&) {}, 1.83f, unit, 0},
      {"scale factor and programmable gain",
       [](AbfTestFile& f) { f.SetAt(kInstrumentScaleFactor, 0, 0.5f).SetAt(kADCProgrammableGain, 0, 4.0f); }, 1.83f,
       unit / 2, 0},
      {"per-channel telegraph of newer files",
       [](AbfTestFile& f) { f.SetAt(kTelegraphEnable, 0, std::int16_t{1}).SetAt(kTelegraphAdditGain, 0, 5.0f); },
       1.83f, unit / 5, 0},
      {"old autosample ignored where the telegraph is per channel",
       [](AbfTestFile& f) { f.Set(kAutosampleEnable, std::int16_t{1}).Set(kAutosampleAdditGain, 20.0f); }, 1.83f,
       unit, 0},
      {"old autosample of older files",
       [](AbfTestFile& f) { f.Set(kAutosampleEnable, std::int16_t{1}).Set(kAutosampleAdditGain, 20.0f); }, 1.5f,
       unit / 20, 0},
      {"signal conditioner",
       [](AbfTestFile& f) {
         // The signal gain divides the scale like the other gains, and the signal offset is
         // subtracted from the instrument offset: 1.0 - 0.25 = 0.75.
         f.Set(kSignalType, std::int16_t{1}).SetAt(kSignalGain, 0, 2.0f).SetAt(kSignalOffset, 0, 0.25f);
         f.SetAt(kInstrumentOffset, 0, 1.0f);
       },
       1.83f, unit / 2, 0.75},
      {"zero gain taken as 1", [](AbfTestFile& f) { f.SetAt(kInstrumentScaleFactor, 0, 0.0f); }, 1.83f, unit, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The last argument has to go with the version: 2048 for the 1.5 file, 6144 for the 1.83 ones.
    AbfTestFile f(1, c.version, c.version < 1.6f ? 2048 : 6144);
    f.SamplesPerEpisode(10);
    f.samples = Ramp(10);
    c.change(f);
    Opened o = Open(dir.Write("s.abf", f.Bytes()));
    ASSERT_EQ(o.rc, kOk);
    double scale = 0, offset = 0;
    AbfGetChannelScale(o.header, 0, &scale, &offset);
    EXPECT_NEAR(scale, c.scale, 1e-12);
    EXPECT_NEAR(offset, c.offset, 1e-12);
    // There are more cases than slots, so without this the fourth open would fail.
    AbfCloseFile(o.slot);
  }
}
