// Damaged ABF 2 files are refused naming the section, or the field, that
// cannot be read.
#include <gtest/gtest.h>

#include "Abf2Fixture.h"
#include "AbfTestSupport.h"
#include "formats/abf/AbfLibrary.h"
#include "support/ReadFailure.h"
#include "support/TempDir.h"

// Before: every one ended "its contents are damaged or not of this kind".
TEST(Abf2Refusals, EachNamesTheSectionOrFieldThatFailed) {
  Abf2Layout layout;
  layout.channels = 1;
  const std::string good = MakeAbf2(layout);
  constexpr std::size_t kProtocolEntry = 76, kDacEntry = 108, kEpochEntry = 156, kDataEntry = 236,
                        kSynchEntry = 316;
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
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const LoadedFile f = LoadAs(dir.Write("d.abf", c.bytes), kFileNewAbf);
    EXPECT_FALSE(f.result.ok);
    ASSERT_EQ(f.messages.size(), 1u);
    EXPECT_EQ(f.messages[0].text, ReadFailure("Error reading new Abf file", "d.abf", c.reason));
  }
  EXPECT_EQ(abflib::OpenFileCount(), 0);
}
