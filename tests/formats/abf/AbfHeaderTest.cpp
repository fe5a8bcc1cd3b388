// Header reading: ABF 1.x files as they are, other files refused, and the
// float headers of Fetchex and Clampex converted into the ABF layout.
#include "formats/abf/AbfHeader.h"

#include <gtest/gtest.h>

#include <cstring>

#include "AbfTestFile.h"
#include "formats/abf/AbfFaults.h"
#include "formats/abf/AbfFile.h"
#include "support/TempDir.h"

using namespace abf;

namespace {

// An old pCLAMP file: 80 header floats (old[n] at byte n), the comment at
// 320, the unit block at 397, samples from byte 1024.
class OldPclampFile {
 public:
  // The header is two 512-byte blocks of zeros, so a float or text that a test leaves unset reads
  // as 0 or empty, and the samples begin at block 2.
  OldPclampFile() : bytes_(1024, '\0') {}
  // n is a byte offset, not an index: it must be a multiple of 4 and stay below 320, where the
  // comment begins.
  OldPclampFile& Old(int n, float v) {
    StoreLE<float>(bytes_.data() + n, v);
    return *this;
  }
  // Copies the characters without a terminator or padding, so a field that needs trailing spaces
  // must get them from the caller. The text must end by byte 1024, the size of the buffer.
  OldPclampFile& Text(std::size_t at, const std::string& text) {
    std::memcpy(bytes_.data() + at, text.data(), text.size());
    return *this;
  }
  // The 80 parameters in Microsoft binary format.
  void ToMsBin() {
    // Rewrites the floats in place; each value is loaded before its four bytes are overwritten.
    // Call this after the last Old, because Old stores IEEE floats, which would then stand among
    // converted ones. The text from byte 320 on is left as it is.
    for (int n = 0; n < 320; n += 4) {
      float v = LoadLE<float>(bytes_.data() + n);
      IeeeToMsBin(v, bytes_.data() + n);
    }
  }
  // The count is the total over all channels. Each sample holds its index modulo 1000, so sample
  // 512 is 512 and sample 1024 is 24, and a value shows where reading began.
  std::string Bytes(std::size_t samples) const {
    std::string out = bytes_;
    for (std::size_t i = 0; i < samples; ++i) {
      const auto v = static_cast<std::int16_t>(i % 1000);
      out.append(reinterpret_cast<const char*>(&v), 2);
    }
    return out;
  }

 private:
  std::string bytes_;
};

// A gap-free Fetchex 5.0 file of one channel: 4 blocks of 512 samples.
OldPclampFile Fetchex50() {
  OldPclampFile f;
  f.Old(0, 10).Old(4, 1).Old(8, 512).Old(12, 4).Old(16, 100).Old(32, 5.0f).Old(44, 512).Old(56, 1);
  f.Old(96, -60).Old(192, 2.0f);
  f.Text(320, "fetchex comment").Text(397 + 48, "pA      ").Text(397 + 16, "mV      ");
  return f;
}

// Passes no rule set to AbfReadHeader, so the header is read by the built-in rules. A file that
// cannot be opened gives -1.
int ReadHeaderOf(const std::string& path, AbfHeader& header) {
  BinaryFile file;
  if (!file.Open(path, BinaryFile::Mode::Read)) return -1;
  return AbfReadHeader(file, header);
}

}  // namespace

TEST(AbfHeader, MsBinaryFloatsConvert) {
  struct Case {
    unsigned char bytes[4];
    float value;
  };
  // The last byte is the exponent, with 0x81 for 2^0, and the top bit of the third byte is the
  // sign. For 10, 0x84 gives 2^3 and 0x20 adds 32/128, so 1.25 x 8 = 10. Exponent byte 0x01 would
  // mean 2^-128, below the normal float range, and must become 0.
  const Case cases[] = {
      {{0x00, 0x00, 0x00, 0x81}, 1.0f},  {{0x00, 0x00, 0x80, 0x81}, -1.0f}, {{0x00, 0x00, 0x20, 0x84}, 10.0f},
      {{0x00, 0x00, 0x48, 0x87}, 100.0f}, {{0x12, 0x34, 0x56, 0x01}, 0.0f},  {{0, 0, 0, 0}, 0.0f},
  };
  for (const Case& c : cases) {
    // No case expects -7, so a conversion that returned 0 without storing a result would show up
    // even where the expected value is 0.
    float v = -7;
    EXPECT_EQ(MsBinToIeee(c.bytes, &v), 0);
    EXPECT_EQ(v, c.value);
  }
  // Both formats carry 24 significant bits, so a value within the range of both comes back exactly
  // and can be compared for equality.
  for (float v : {0.5f, 3.25f, -1234.5f, 1e-20f, 65536.0f}) {
    unsigned char m[4];
    IeeeToMsBin(v, m);
    float back = 0;
    MsBinToIeee(m, &back);
    EXPECT_EQ(back, v);
  }
}

TEST(AbfHeader, FilesThatAreNotAbf1AreRefused) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string bytes;
    int rc;
  };
  AbfTestFile abf2(1, 2.0f);
  abf2.samples.assign(100, 1);
  AbfTestFile abf183(1, 1.83f);
  abf183.SamplesPerEpisode(100);
  abf183.samples.assign(100, 1);
  // The padding makes the text longer than a 2048-byte ABF header, so its length is not what gets
  // it refused.
  std::string atf = "ATF\t1.0\n" + std::string(4000, ' ');
  std::string signature2 = abf183.Bytes();
  // Only the first four bytes change. The rest stays the 1.83 file that the last case accepts, so
  // the signature alone decides.
  std::memcpy(signature2.data(), "ABF2", 4);
  const std::vector<Case> cases = {
      {"text file", atf, kHeaderUnrecognised},
      {"ABF 2.0 in the 1.x layout", abf2.Bytes(), kHeaderBadVersion},
      {"ABF2 signature", signature2, kHeaderUnrecognised},
      {"too short for a probe", std::string("ABF "), kHeaderUnrecognised},
      {"ABF 1.83", abf183.Bytes(), kHeaderOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AbfHeader header;
    EXPECT_EQ(ReadHeaderOf(dir.Write("f.abf", c.bytes), header), c.rc);
  }
  // Through the file routines: not recognised is error 1; a version they do
  // not read is refused naming the field.
  AbfInitFileTable();
  AbfHeader header;
  int slot = -1;
  unsigned samples = 0, episodes = 0;
  EXPECT_EQ(AbfOpenFile(dir.Write("a.atf", atf), &slot, 0, header, &samples, &episodes), kErrNotAbf);
  EXPECT_EQ(AbfOpenFile(dir.Write("b.abf", abf2.Bytes()), &slot, 0, header, &samples, &episodes),
            kAbfFaultFileVersion);
  AbfCloseAllFiles();
}

TEST(AbfHeader, MicrosoftBinaryFetchexHeaderConverts) {
  TempDir dir;
  OldPclampFile f = Fetchex50();
  f.ToMsBin();
  const std::string path = dir.Write("old.dat", f.Bytes(2048));
  AbfHeader h;
  ASSERT_EQ(ReadHeaderOf(path, h), kHeaderOk);
  EXPECT_EQ(h.Text(kSignature, 4), "FTCX");
  EXPECT_EQ(h.I16(kFileType), kFileTypeFetchex);
  EXPECT_EQ(h.I16(kMsBinFormat), 1);
  EXPECT_EQ(h.F32(kFileVersion), 5.0f);
  EXPECT_EQ(h.OperationMode(), kGapFree);
  EXPECT_EQ(h.ChannelCount(), 1);
  EXPECT_EQ(h.I32(kActualAcqLength), 2048);
  EXPECT_EQ(h.F32(kADCSampleInterval), 100.0f);
  EXPECT_EQ(h.I32(kNumSamplesPerEpisode), 512);
  // The pointer counts 512-byte blocks: 2 x 512 = 1024, the end of the old header.
  EXPECT_EQ(h.I32(kDataSectionPtr), 2);
  EXPECT_EQ(h.F32(kADCRange), 10.0f);
  EXPECT_EQ(h.I32(kADCResolution), 2048);
  // The old gain of 2.0 at byte 192 arrives divided by 1000.
  EXPECT_EQ(h.F32At(kInstrumentScaleFactor, 0), 0.002f);
  EXPECT_EQ(h.F32At(kDACHoldingLevel, 0), -60.0f);
  EXPECT_EQ(h.F32At(kDACScaleFactor, 0), 1000.0f);
  EXPECT_EQ(h.ChannelUnits(0), "pA      ");
  EXPECT_EQ(h.Text(kDACChannelUnits, 2), "mV");
  EXPECT_EQ(h.Comment(), "fetchex comment");
  // The sequence lists the sampled ADCs and -1 marks its unused entries, so one channel gives 0
  // and then -1.
  EXPECT_EQ(h.I16At(kADCSamplingSeq, 0), 0);
  EXPECT_EQ(h.I16At(kADCSamplingSeq, 1), -1);
  // The channel tables of later versions are not in this file: all zero.
  for (int c = 0; c < 16; ++c) EXPECT_EQ(h.F32At(kInstrumentOffset, c), 0.0f);

  // And its samples read as a gap-free file.
  AbfInitFileTable();
  AbfHeader opened;
  int slot = -1;
  unsigned samples = 0, episodes = 0;
  ASSERT_EQ(AbfOpenFile(path, &slot, 0, opened, &samples, &episodes), kOk);
  EXPECT_EQ(episodes, 4u);
  std::vector<unsigned char> buffer;
  unsigned n = 0;
  // Episodes count from 1 here. The second one follows 512 samples, so the ramp makes its first
  // value 512.
  ASSERT_EQ(AbfReadEpisode(slot, 2, buffer, &n), kOk);
  EXPECT_EQ(LoadLE<std::int16_t>(buffer.data()), 512);
  AbfCloseAllFiles();
}

TEST(AbfHeader, FetchexConversionCases) {
  TempDir dir;
  struct Case {
    const char* what;
    std::function<void(OldPclampFile&)> change;
    std::size_t samples;
    int rc;
    // Runs only when the header is accepted; the refused cases leave it null.
    std::function<void(const AbfHeader&)> check;
  };
  const std::vector<Case> cases = {
      {"episode length not a multiple of 512 before 5.1", [](OldPclampFile& f) { f.Old(44, 500); }, 2048,
       kHeaderNotSupported, nullptr},
      {"shorter than the header claims", [](OldPclampFile&) {}, 1500, kHeaderOk,
       [](const AbfHeader& h) { EXPECT_EQ(h.I32(kActualAcqLength), 1500); }},
      {"reversed channel order maps logical 0 to physical 7",
       [](OldPclampFile& f) { f.Old(4, 2).Old(8, 256).Old(120, 1).Text(397 + 64, "mV      "); }, 2048, kHeaderOk,
       [](const AbfHeader& h) {
         // Logical channels 0 and 1 are physical 7 and 6. Entries from 8 on have no counterpart
         // and hold -1.
         EXPECT_EQ(h.I16At(kADCPtoLChannelMap, 0), 7);
         EXPECT_EQ(h.I16At(kADCPtoLChannelMap, 7), 0);
         EXPECT_EQ(h.I16At(kADCPtoLChannelMap, 8), -1);
         // The sequence holds physical numbers, with logical channel 1 (ADC 6) ahead of logical
         // channel 0 (ADC 7). Units and scale factors are indexed by physical number too, so the
         // first unit text, "pA", lands at 7.
         EXPECT_EQ(h.I16At(kADCSamplingSeq, 0), 6);
         EXPECT_EQ(h.I16At(kADCSamplingSeq, 1), 7);
         EXPECT_EQ(h.I16At(kADCSamplingSeq, 2), -1);
         EXPECT_EQ(h.ChannelUnits(7), "pA      ");
         EXPECT_EQ(h.ChannelUnits(6), "mV      ");
         EXPECT_EQ(h.F32At(kInstrumentScaleFactor, 7), 0.002f);
       }},
      {"event file before 5.0 keeps its table ahead of the data",
       [](OldPclampFile& f) { f.Old(32, 4.0f).Old(56, 0).Old(12, 3); }, 2048, kHeaderOk,
       [](const AbfHeader& h) {
         EXPECT_EQ(h.OperationMode(), kVariableLengthEvents);
         // The three entries from old[12] take the block at 2, which moves the data from block 2
         // to block 3.
         EXPECT_EQ(h.I32(kSynchArrayPtr), 2);
         EXPECT_EQ(h.I32(kSynchArraySize), 3);
         EXPECT_EQ(h.I32(kDataSectionPtr), 3);
       }},
      {"17 channels", [](OldPclampFile& f) { f.Old(4, 17); }, 2048, kHeaderNotSupported, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh header, so one case's changes cannot reach the next.
    OldPclampFile f = Fetchex50();
    c.change(f);
    AbfHeader h;
    EXPECT_EQ(ReadHeaderOf(dir.Write("f.dat", f.Bytes(c.samples)), h), c.rc);
    if (c.rc == kHeaderOk && c.check) c.check(h);
  }
}

TEST(AbfHeader, ClampexEpisodesAndEpochsConvert) {
  TempDir dir;
  OldPclampFile f;
  // Clampex 4: two channels (old[188] + 1), 3 episodes of 2 blocks, waveform kind 4.
  f.Old(0, 1).Old(8, 1024).Old(12, 3).Old(16, 50).Old(32, 4.0f).Old(92, 2).Old(188, 1);
  f.Old(68, 4).Old(100, -80).Old(108, -20).Old(116, 300).Old(180, 100).Old(172, -40);
  AbfHeader h;
  const std::string path = dir.Write("c.dat", f.Bytes(3 * 1024));
  ASSERT_EQ(ReadHeaderOf(path, h), kHeaderOk);
  EXPECT_EQ(h.Text(kSignature, 4), "CLPX");
  EXPECT_EQ(h.OperationMode(), kEpisodic);
  EXPECT_EQ(h.ChannelCount(), 2);
  EXPECT_EQ(h.I32(kNumSamplesPerEpisode), 1024);
  EXPECT_EQ(h.I32(kActualAcqLength), 3072);
  EXPECT_EQ(h.I32(kDataSectionPtr), 2);
  // Durations are per channel: 300/2, (1000 - 100 - 300)/2, 100/2; epoch 3 is empty.
  const std::int16_t types[] = {1, 1, 1, 0};
  const std::int16_t durations[] = {150, 300, 50, 0};
  // The levels come from old[100], old[108] and old[172]; the empty fourth epoch has type,
  // duration and level 0.
  const float levels[] = {-80, -20, -40, 0};
  for (int e = 0; e < 4; ++e) {
    EXPECT_EQ(h.I16At(kEpochType, e), types[e]) << e;
    EXPECT_EQ(h.I16At(kEpochInitDuration, e), durations[e]) << e;
    EXPECT_EQ(h.F32At(kEpochInitLevel, e), levels[e]) << e;
  }
  // Cut to two and a half episodes: two remain.
  AbfHeader cut;
  ASSERT_EQ(ReadHeaderOf(dir.Write("cut.dat", f.Bytes(2560)), cut), kHeaderOk);
  EXPECT_EQ(cut.I32(kActualEpisodes), 2);
  // Only whole episodes count: 2560 samples hold two of 1024, and the 512 left over are dropped
  // from the length.
  EXPECT_EQ(cut.I32(kActualAcqLength), 2048);
}

// The two readers take the same bytes; they differ only where their rules say.
TEST(AbfHeader, BuiltInAndLibraryRulesDifferOnlyWhereTheySay) {
  struct Case {
    const char* what;
    float version;
    // Where the samples begin: 6144 leaves room for the extended header, 2048 ends after the basic
    // one.
    std::size_t headerBytes;
    std::size_t cutSamples;  // samples taken off the end
    int builtInRc, libraryRc;
    std::size_t builtInHeld, libraryHeld;
    std::int32_t builtInAcq, libraryAcq;  // kActualAcqLength as read
  };
  // Cutting 30 of 200 samples leaves 170: the built-in rules round down to one episode of 100,
  // while the library rules keep the 200 of the header. With data at 2048, the library rules hold
  // on to the end of the file, 2048 + 200 x 2 bytes, so samples are held as header bytes.
  const std::vector<Case> cases = {
      {"1.83, whole", 1.83f, 6144, 0, kHeaderOk, kHeaderOk, 6144, 6144, 200, 200},
      {"1.83, cut by 30 samples", 1.83f, 6144, 30, kHeaderOk, kHeaderOk, 6144, 6144, 100, 200},
      {"1.62: extended part only for the library", 1.62f, 6144, 0, kHeaderOk, kHeaderOk, 2048, 6144, 200, 200},
      {"1.83 with data inside the extended part", 1.83f, 2048, 0, kHeaderOk, kHeaderOk, 2048, 2048 + 400, 200, 200},
      {"1.3", 1.3f, 2048, 0, kHeaderOk, kHeaderOk, 2048, 2048, 200, 200},
      {"0.5: refused by the built-in reader", 0.5f, 2048, 0, kHeaderBadVersion, kHeaderOk, 0, 2048, 0, 200},
      {"2.0", 2.0f, 6144, 0, kHeaderBadVersion, kHeaderBadVersion, 0, 0, 0, 0},
  };
  TempDir dir;
  for (const Case& c : cases) {
    AbfTestFile f(1, c.version, c.headerBytes);
    f.SamplesPerEpisode(100);
    f.samples.assign(200, 7);
    f.Set(kActualEpisodes, std::int32_t{2});
    std::string bytes = f.Bytes();
    // Samples are two bytes each, so a cut of 30 takes 60 bytes off the end.
    bytes.resize(bytes.size() - 2 * c.cutSamples);
    const std::string path = dir.Write("rules.abf", bytes);
    BinaryFile file;
    ASSERT_TRUE(file.Open(path, BinaryFile::Mode::Read));
    AbfHeader builtIn, library;
    EXPECT_EQ(AbfReadHeader(file, builtIn), c.builtInRc) << c.what;
    // Reads the same open file a second time, so the result must not depend on the position the
    // first read left.
    EXPECT_EQ(AbfReadHeader(file, library, kAbfLibraryRules), c.libraryRc) << c.what;
    // A refused header has no values to compare; the zeros in its table row are only fillers.
    if (c.builtInRc == kHeaderOk) {
      EXPECT_EQ(builtIn.held, c.builtInHeld) << c.what;
      EXPECT_EQ(builtIn.I32(kActualAcqLength), c.builtInAcq) << c.what;
    }
    if (c.libraryRc == kHeaderOk) {
      EXPECT_EQ(library.held, c.libraryHeld) << c.what;
      EXPECT_EQ(library.I32(kActualAcqLength), c.libraryAcq) << c.what;
    }
  }
}
