// Damaged ABF 2 files are refused naming the section, or the field, that
// cannot be read.
#include <gtest/gtest.h>

#include <limits>

#include "Abf2Fixture.h"
#include "AbfTestSupport.h"
#include "formats/abf/AbfLibrary.h"
#include "support/ReadFailure.h"
#include "support/TempDir.h"

namespace abf2_refusals {

// Our library refuses the bytes with one message, naming the file and
// `reason`, and keeps no entry.
void ExpectRefused(const TempDir& dir, const std::string& bytes, const std::string& reason) {
  // Each call overwrites the same d.abf, so the expected message can name one fixed file. The type
  // is passed explicitly, which asks for the ABF 2 reader whatever the damaged bytes look like.
  const LoadedFile f = LoadAs(dir.Write("d.abf", bytes), kFileNewAbf);
  EXPECT_FALSE(f.result.ok);
  // An ASSERT, as the next line indexes the first message.
  ASSERT_EQ(f.messages.size(), 1u);
  EXPECT_EQ(f.messages[0].text, ReadFailure("Error reading new Abf file", "d.abf", reason));
  EXPECT_EQ(f.recording.GetEntryCount(), 0);
}

}  // namespace abf2_refusals

using abf2_refusals::ExpectRefused;

// Before: every one ended "its contents are damaged or not of this kind".
TEST(Abf2Refusals, EachNamesTheSectionOrFieldThatFailed) {
  // With one channel and the other defaults the file holds 3 * 50 samples of 2 bytes from byte
  // 4096 on. They end at 4396, the synch array starts at the next block boundary, 4608, and its
  // three records of 8 bytes end the file at 4632.
  Abf2Layout layout;
  layout.channels = 1;
  const std::string good = MakeAbf2(layout);
  // Byte offsets of entries in the section table. An entry is 16 bytes: the starting block (4
  // bytes), the record size at +4 (4 bytes) and the record count at +8 (8 bytes). Blocks are 512
  // bytes, so block 4000 starts at byte 2048000, far beyond this file.
  constexpr std::size_t kProtocolEntry = 76, kDacEntry = 108, kEpochEntry = 156, kDataEntry = 236,
                        kSynchEntry = 316;
  // Each case damages a fresh copy of the good file, so the reason can only come from its own
  // change. The value's type matters in Patched, as it sets how many bytes are written. The
  // fixture leaves the EpochPerDAC entry blank, so that case has to fill in block and record size
  // before its count of 500 means anything.
  const struct {
    const char* what;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"the SynchArray section past the end of the file", Patched(good, kSynchEntry, std::uint32_t{4000}),
       "the SynchArray section lies past the end of the file"},
      {"records of the SynchArray section of 4 bytes", Patched(good, kSynchEntry + 4, std::uint32_t{4}),
       "the records of the SynchArray section are shorter than a start and a length (8 bytes)"},
      {"a data record of size 1", Patched(good, kDataEntry + 4, std::uint32_t{1}),
       "the records of the Data section are not one sample long (2 bytes for nDataFormat 0, 4 for 1)"},
      {"a negative count of the Data section", Patched(good, kDataEntry + 8, std::int64_t{-5}),
       "its Data section states a negative number of samples"},
      {"the DAC section past the end of the file", Patched(good, kDacEntry, std::uint32_t{1000}),
       "the DAC section lies past the end of the file"},
      {"an EpochPerDAC section of 500 records",
       Patched(Patched(Patched(good, kEpochEntry, std::uint32_t{6}), kEpochEntry + 4, std::uint32_t{1}),
               kEpochEntry + 8, std::int64_t{500}),
       "the EpochPerDAC section lists more records than an ABF file holds of it"},
      {"no Protocol section", Patched(good, kProtocolEntry, std::uint32_t{0}),
       "its section table names no Protocol section"},
      {"the Protocol section past the end of the file", Patched(good, kProtocolEntry, std::uint32_t{4000}),
       "the Protocol section lies past the end of the file"},
      {"fADCSequenceInterval 0", Patched(good, abf2fixture::kProtocol + 2, 0.0f),
       "its Protocol section's fADCSequenceInterval is not a positive number"},
      {"fADCRange -10", Patched(good, abf2fixture::kProtocol + 110, -10.0f),
       "its Protocol section's fADCRange is not a positive number"},
      {"17 ADCs", Patched(good, abf2fixture::kAdcSectionCount, std::int64_t{17}),
       "its ADC section lists more than 16 ADCs"},
      {"ADC number 20", Patched(good, abf2fixture::kAdc, std::int16_t{20}),
       "its ADC section names an ADC (nADCNum) outside 0 to 15, or one ADC twice"},
      {"a file of 300 bytes", good.substr(0, 300), "it ends inside its 512-byte file information block"},
      // Before: loaded with the gain taken as 1, in silence.
      {"fInstrumentScaleFactor NaN", Patched(good, abf2fixture::kAdc + 40, std::numeric_limits<float>::quiet_NaN()),
       "its ABF header field fInstrumentScaleFactor of ADC 0 holds no usable number"},
      {"fADCProgrammableGain -inf", Patched(good, abf2fixture::kAdc + 28, -std::numeric_limits<float>::infinity()),
       "its ABF header field fADCProgrammableGain of ADC 0 holds no usable number"},
      {"fTelegraphAdditGain NaN, telegraphed",
       Patched(Patched(good, abf2fixture::kAdc + 2, std::int16_t{1}), abf2fixture::kAdc + 6,
               std::numeric_limits<float>::quiet_NaN()),
       "its ABF header field fTelegraphAdditGain of ADC 0 holds no usable number"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    // The checks sit in a shared helper, so a failure would not otherwise tell which case it
    // belongs to.
    SCOPED_TRACE(c.what);
    ExpectRefused(dir, c.bytes, c.reason);
  }
  // A refusal at whatever stage must also close the file: a handle left open by one of the cases
  // would still be counted here.
  EXPECT_EQ(abflib::OpenFileCount(), 0);
}

// Before: an EpochPerDAC entry of -1 or -2^63 records loaded the file without
// its epochs (1 stimulus segment instead of 4), a SynchArray entry of -1
// record took the episodes from the header in silence, and an operation
// mode of 17 read the file as episodic.
TEST(Abf2Refusals, NegativeCountsAndUnknownModesAreRefusedNamingTheSection) {
  constexpr std::size_t kAdcEntry = 92, kDacEntry = 108, kEpochEntry = 156, kSynchEntry = 316, kProtocolEntry = 76;
  Abf2Layout layout;
  layout.channels = 1;
  std::string good = MakeAbf2(layout);
  // Two steps on DAC 0 in free block 3: 10 samples at -20 mV, 15 at 10 mV.
  const std::size_t epochs = 3 * 512;
  // The loop variable is a 16-bit integer on purpose: StoreLE writes as many bytes as its argument
  // has, and the epoch number takes two.
  for (std::int16_t e : {0, 1}) {
    // Records are 48 bytes apart, so the second starts at 1536 + 48 = 1584. The fields written are
    // the epoch number, the DAC number, the epoch type (1, a step), the level in mV and, at +14,
    // the duration in samples.
    const std::size_t at = epochs + 48 * static_cast<std::size_t>(e);
    StoreLE(&good[at], e);
    StoreLE(&good[at + 2], std::int16_t{0});
    StoreLE(&good[at + 4], std::int16_t{1});
    StoreLE(&good[at + 6], e == 0 ? -20.0f : 10.0f);
    StoreLE(&good[at + 14], std::int32_t{e == 0 ? 10 : 15});
  }
  // The records count only once the table names them: block 3, 48 bytes each, two of them. The
  // cases below start from this file, so a negative epoch count stands against epochs that are
  // really there.
  good = Patched(Patched(Patched(good, kEpochEntry, std::uint32_t{3}), kEpochEntry + 4, std::uint32_t{48}),
                 kEpochEntry + 8, std::int64_t{2});
  // The extreme count matters because of overflow: -2^63 times a record size of 48 wraps to 0 in
  // 64 bits, so a test of the section's size in bytes alone could take it for an empty section.
  // The sign of the count itself has to be tested.
  const std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
  // The entries changed here keep a valid block and record size, so the count alone is at fault.
  // The modes lie on both sides of 1 to 5, with 0 just below the range and -32768 the lowest a
  // 16-bit field can hold.
  const struct {
    const char* what;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"EpochPerDAC -1", Patched(good, kEpochEntry + 8, std::int64_t{-1}),
       "the EpochPerDAC section states a negative number of records"},
      {"EpochPerDAC -2^63", Patched(good, kEpochEntry + 8, lowest),
       "the EpochPerDAC section states a negative number of records"},
      {"DAC -1", Patched(good, kDacEntry + 8, std::int64_t{-1}), "the DAC section states a negative number of records"},
      {"ADC -1", Patched(good, kAdcEntry + 8, std::int64_t{-1}), "the ADC section states a negative number of records"},
      {"Protocol -1", Patched(good, kProtocolEntry + 8, std::int64_t{-1}),
       "the Protocol section states a negative number of records"},
      {"SynchArray -1", Patched(good, kSynchEntry + 8, std::int64_t{-1}),
       "the SynchArray section states a negative number of records"},
      {"nOperationMode 17", Patched(good, abf2fixture::kProtocol, std::int16_t{17}),
       "its Protocol section's nOperationMode is not 1 to 5"},
      {"nOperationMode -32768", Patched(good, abf2fixture::kProtocol, std::int16_t{-32768}),
       "its Protocol section's nOperationMode is not 1 to 5"},
      {"nOperationMode 0", Patched(good, abf2fixture::kProtocol, std::int16_t{0}),
       "its Protocol section's nOperationMode is not 1 to 5"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectRefused(dir, c.bytes, c.reason);
  }
  // Whole, the file loads its three sweeps with a holding period and both steps.
  const LoadedFile f = LoadAs(dir.Write("d.abf", good), kFileNewAbf);
  ASSERT_TRUE(f.result.ok);
  EXPECT_TRUE(f.messages.empty());
  EXPECT_EQ(f.recording.GetEntryCount(), 3);
  const Series& series = f.recording.GetSeries(0);
  // The two steps are segments 1 and 2, between one segment before them and one after. The count
  // is asserted first because the lines below index the segments.
  ASSERT_EQ(series.GetSegmentCount(), 4);
  // Levels are stored in mV and kept in V, so -20 becomes -0.02.
  EXPECT_DOUBLE_EQ(series.segments[1].V, -0.02);
  // The duration is the sample count times the fixture's interval of 100 µs per channel: 10
  // samples give 1 ms, and the 15 of the second step 1.5 ms.
  EXPECT_NEAR(series.segments[1].T, 10 * 100e-6, 1e-12);
  EXPECT_DOUBLE_EQ(series.segments[2].V, 0.01);
  EXPECT_NEAR(series.segments[2].T, 15 * 100e-6, 1e-12);
  // Entries that place nothing may state any count: a DAC entry of no block.
  const LoadedFile blank = LoadAs(dir.Write("d.abf", Patched(Patched(good, kDacEntry, std::uint32_t{0}), kDacEntry + 8,
                                                            std::int64_t{-1})),
                                  kFileNewAbf);
  // The same count of -1 was refused above while the DAC entry named block 6; with block 0 the
  // entry names no section and its count is not judged.
  EXPECT_TRUE(blank.result.ok);
  EXPECT_EQ(abflib::OpenFileCount(), 0);
}
