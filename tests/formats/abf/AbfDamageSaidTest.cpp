// Damaged ABF files through the load path of File Open: a section or field
// that values depend on is checked before they are used, and the file is
// refused naming it, or loaded saying what was taken in its place; float
// samples that are not finite are read as 0 and said.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Abf2Fixture.h"
#include "AbfTestFile.h"
#include "AbfTestSupport.h"
#include "formats/abf/AbfLibrary.h"
#include "support/ReadFailure.h"
#include "support/TempDir.h"

namespace {

// Section table entries of the ABF 2 fixture's file-info block.
constexpr std::size_t kAdcEntry = 92, kDacEntry = 108, kEpochEntry = 124, kStringsEntry = 220, kDataEntry = 236;

// A section table entry set to (block, record bytes, records).
std::string WithSection(std::string bytes, std::size_t entry, std::uint32_t block, std::uint32_t recordBytes,
                        std::int64_t records) {
  return Patched(Patched(Patched(std::move(bytes), entry, block), entry + 4, recordBytes), entry + 8, records);
}

LoadedFile Load(const std::string& path, bool library = true) {
  VudSettings settings;
  settings.UseAbfLibrary = library ? 1 : 0;
  return LoadThroughDispatch(path, settings);
}

double Value(const Recording& r, int entry, int i) {
  return r.GetEntry(entry).GetChannelData(0)[static_cast<std::size_t>(i)] * r.GetEntry(entry).GetChannelScale(0);
}

std::vector<std::string> Texts(const LoadedFile& f) {
  std::vector<std::string> texts;
  for (const auto& m : f.messages) texts.push_back(m.text);
  return texts;
}

// Before: each loaded, its "pA" unit lost, every value 10^12 too large
// (0.61 pA as 0.61 A), and said nothing. The unit could not be read; the
// file still can be, and says which unit its values were taken in.
TEST(AbfDamageSaid, Abf2FilesWhoseStringsCannotBeReadSayTheUnitTaken) {
  const std::string good = MakeAbf2(Abf2Layout{});
  const std::size_t stringsBytes = LoadLE<std::uint32_t>(reinterpret_cast<const unsigned char*>(good.data()) + 224);
  const struct {
    const char* what;
    std::string bytes;
    std::string problem;
  } cases[] = {
      {"past the end of the file", Patched(good, kStringsEntry, std::uint32_t{4000}),
       "the Strings section lies past the end of the file"},
      {"of size 0", Patched(good, kStringsEntry + 4, std::uint32_t{0}),
       "the Strings section is shorter than its 44-byte header"},
      {"cut to 45 bytes", Patched(good, kStringsEntry + 4, std::uint32_t{45}),
       "its lADCUnitsIndex, 2, names no string of the Strings section"},
      {"without its signature", Patched(good, 7 * 512, std::uint32_t{0x58585858}),
       "the Strings section does not begin with \"SSCH\""},
      {"inside the Data section", WithSection(good, kStringsEntry, 9, static_cast<std::uint32_t>(stringsBytes), 2),
       "the Strings section overlaps the Data section"},
      {"named by no entry", WithSection(good, kStringsEntry, 0, 0, 0),
       "its section table names no Strings section"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const LoadedFile f = Load(dir.Write("d.abf", c.bytes));
    ASSERT_TRUE(f.result.ok) << Texts(f).size();
    EXPECT_EQ(Texts(f), std::vector<std::string>{"\"d.abf\": the unit of ADC 0 could not be read (" + c.problem +
                                                 "); its values were taken as A, without a prefix."});
    EXPECT_EQ(f.recording.header.GetUnitText(), "A");
    for (int i : {0, 49}) EXPECT_NEAR(Value(f.recording, 1, i), Abf2Sample(0, 1, i) * kGain, 1e-6);
  }
  // Whole, the file says nothing and reads pA.
  const LoadedFile f = Load(dir.Write("d.abf", good));
  ASSERT_TRUE(f.result.ok);
  EXPECT_TRUE(f.messages.empty()) << Texts(f).front();
  EXPECT_NEAR(Value(f.recording, 1, 49), Abf2Sample(0, 1, 49) * kGain * 1e-12, 1e-18);
  EXPECT_EQ(abflib::OpenFileCount(), 0);
}

// Before: each loaded in silence, in A, "p" and "m" with their prefix, and
// a unit Vud does not know ("degC") with its first letter taken as one. A
// unit text that names no unit is said, quoted, with the unit taken in its
// place; so is one that names a unit that is neither amperes nor volts; one
// of amperes or volts says nothing.
TEST(AbfDamageSaid, Abf2UnitTextsThatNameNoUnitAreSaid) {
  const std::string noUnit = "could not be read (its text, ";
  const struct {
    const char* what;
    std::string unit;
    std::string said;  // after "the unit of ADC 0 "; empty: nothing is said
    const char* unitText;
    double factor;  // of the values in the file's unit
  } cases[] = {
      {"bytes FF FE", "\xFF\xFE", noUnit + "\"\\xFF\\xFE\", names no unit)", "A", 1.0},
      {"control bytes", "\x01\x02", noUnit + "\"\\x01\\x02\", names no unit)", "A", 1.0},
      {"a tab in pA", "p\tA", noUnit + "\"p\\x09A\", names no unit)", "A", 1.0},
      {"an empty text", "", "could not be read (its text is empty)", "A", 1.0},
      {"blanks", "   ", "could not be read (its text is empty)", "A", 1.0},
      {"the prefix p alone", "p", noUnit + "\"p\", names no unit)", "A", 1.0},
      {"the prefix m alone", "m", noUnit + "\"m\", names no unit)", "A", 1.0},
      {"the micro sign alone", "\xC2\xB5", noUnit + "\"\xC2\xB5\", names no unit)", "A", 1.0},
      {"pA", "pA", "", "A", 1e-12},
      {"mV", "mV", "", "V", 1e-3},
      {"the micro sign in Latin-1", "\xB5" "A", "", "A", 1e-6},
      {"the Greek mu", "\xCE\xBC" "A", "", "A", 1e-6},
      {"a unit Vud does not know", "degC", "is \"degC\", neither amperes nor volts", "A", 1.0},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Abf2Layout layout;
    layout.unit = c.unit;
    const LoadedFile f = Load(dir.Write("d.abf", MakeAbf2(layout)));
    ASSERT_TRUE(f.result.ok);
    const std::vector<std::string> said =
        c.said.empty() ? std::vector<std::string>{}
                       : std::vector<std::string>{"\"d.abf\": the unit of ADC 0 " + c.said +
                                                  "; its values were taken as A, without a prefix."};
    EXPECT_EQ(Texts(f), said);
    EXPECT_EQ(f.recording.header.GetUnitText(), c.unitText);
    for (int i : {0, 49})
      EXPECT_NEAR(Value(f.recording, 1, i), Abf2Sample(0, 1, i) * kGain * c.factor, 1e-6 * c.factor);
  }
  EXPECT_EQ(abflib::OpenFileCount(), 0);
}

// Before: records of 2, 8 or 44 bytes, or sections placed on others, took
// gains and offsets from the wrong bytes (values x 5e8 or x 5e-4) and an
// event file read its synch array as samples, all in silence.
TEST(AbfDamageSaid, Abf2SectionsOfValuesAtFaultAreRefusedByName) {
  const std::string good = MakeAbf2(Abf2Layout{});
  Abf2Layout events;
  events.mode = 1;
  events.channels = 1;
  events.sweepLengths = {4, 4, 4};
  const std::string eventFile = MakeAbf2(events);
  const auto synchBlock = static_cast<std::uint32_t>(abf2fixture::SynchStart(1, events.sweepLengths, false) / 512);
  // Free block 4 holds a (digital) Epoch section, which no reader reads:
  // where it lies is no fault of the file (Abf2StaleEntriesTest.cpp).
  const std::string withEpoch = WithSection(good, kEpochEntry, 4, 32, 1);
  const struct {
    const char* what;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"ADC records of 2 bytes", Patched(good, kAdcEntry + 4, std::uint32_t{2}),
       "the records of the ADC section are not 128 bytes long, as every ADC record is"},
      {"ADC records of 8 bytes", Patched(good, kAdcEntry + 4, std::uint32_t{8}),
       "the records of the ADC section are not 128 bytes long, as every ADC record is"},
      {"ADC records of 44 bytes", Patched(good, kAdcEntry + 4, std::uint32_t{44}),
       "the records of the ADC section are not 128 bytes long, as every ADC record is"},
      {"the ADC section on the Protocol section", Patched(good, kAdcEntry, std::uint32_t{1}),
       "the ADC section overlaps the Protocol section"},
      {"DAC records of 100 bytes", Patched(good, kDacEntry + 4, std::uint32_t{100}),
       "the records of the DAC section are not 256 bytes long, as every DAC record is"},
      {"the DAC section on the Strings section", Patched(good, kDacEntry, std::uint32_t{7}),
       "the DAC section overlaps the Strings section"},
      {"an event file's Data section on its synch array", Patched(eventFile, kDataEntry, synchBlock),
       "the Data section overlaps the SynchArray section"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const LoadedFile f = Load(dir.Write("d.abf", c.bytes));
    EXPECT_FALSE(f.result.ok) << DumpRecordingOf(f);
    EXPECT_EQ(Texts(f), std::vector<std::string>{ReadFailure("Error reading new Abf file", "d.abf", c.reason)});
    EXPECT_EQ(f.recording.GetEntryCount(), 0);
  }
  // Untouched, both files load.
  for (const std::string& bytes : {good, eventFile, withEpoch}) {
    const LoadedFile f = Load(dir.Write("d.abf", bytes));
    EXPECT_TRUE(f.result.ok) << (f.messages.empty() ? "" : f.messages[0].text);
  }
  EXPECT_EQ(abflib::OpenFileCount(), 0);
}

// Before: "Unexpected file format: "d.abf" is none of the recordings Vud
// reads." An ABF 2 file is one Vud reads, with our ABF library.
TEST(AbfDamageSaid, AnAbf2FileWithoutTheLibrarySaysWhichSettingReadsIt) {
  TempDir dir;
  const std::string path = dir.Write("d.abf", MakeAbf2(Abf2Layout{}));
  const LoadedFile off = Load(path, false);
  EXPECT_FALSE(off.result.ok);
  EXPECT_EQ(Texts(off), std::vector<std::string>{ReadFailure(
                            "Error reading ABF file", "d.abf",
                            "it is an ABF 2 file, which Vud reads with \"Use abfio.dll\" turned on in the General "
                            "Settings")});
  const LoadedFile on = Load(path, true);
  EXPECT_TRUE(on.result.ok);
  EXPECT_TRUE(on.messages.empty());
}

// Before: "Error in ABF_ReadOpen." from both readers, whatever "Use
// abfio.dll" says (an ABF 1 file our library refuses goes to the built-in
// reader), and our library read a file of operation mode 17 as episodic.
TEST(AbfDamageSaid, Abf1RefusalsNameTheirField) {
  const std::string kVersion = "its header field fFileVersionNumber is no ABF 1 version that Vud reads";
  const std::string kMode = "its header field nOperationMode is not 1 to 5";
  AbfTestFile f(1);
  f.SamplesPerEpisode(100);
  f.samples.assign(300, 5);
  f.synch = {0, 100, 1000, 100, 2000, 100};
  const std::string good = f.Bytes();
  const struct {
    const char* what;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"the synch array past the end", Patched(good, abf::kSynchArrayPtr, std::int32_t{4000}),
       "its synch array (lSynchArrayPtr, lSynchArraySize) lies past the end of the file"},
      {"a synch array longer than the file", Patched(good, abf::kSynchArraySize, std::int32_t{5000}),
       "its synch array (lSynchArrayPtr, lSynchArraySize) lies past the end of the file"},
      {"lActualAcqLength 0", Patched(good, abf::kActualAcqLength, std::int32_t{0}),
       "its data section (lActualAcqLength) holds no sample"},
      {"lActualAcqLength -1", Patched(good, abf::kActualAcqLength, std::int32_t{-1}),
       "its header field lActualAcqLength is negative"},
      {"lDataSectionPtr -1", Patched(good, abf::kDataSectionPtr, std::int32_t{-1}),
       "its header field lDataSectionPtr is negative"},
      {"nADCNumChannels 0", Patched(good, abf::kADCNumChannels, std::int16_t{0}),
       "its header field nADCNumChannels is not 1 to 16"},
      {"nADCNumChannels 32767", Patched(good, abf::kADCNumChannels, std::int16_t{32767}),
       "its header field nADCNumChannels is not 1 to 16"},
      {"fFileVersionNumber 0", Patched(good, abf::kFileVersion, 0.0f), kVersion},
      {"fFileVersionNumber -0", Patched(good, abf::kFileVersion, -0.0f), kVersion},
      {"fFileVersionNumber NaN", Patched(good, abf::kFileVersion, kNaN), kVersion},
      {"fFileVersionNumber inf", Patched(good, abf::kFileVersion, kInf), kVersion},
      {"fFileVersionNumber 2.5", Patched(good, abf::kFileVersion, 2.5f), kVersion},
      {"nOperationMode -32768", Patched(good, abf::kOperationMode, std::int16_t{-32768}), kMode},
      {"nOperationMode 17", Patched(good, abf::kOperationMode, std::int16_t{17}), kMode},
      {"nOperationMode 0", Patched(good, abf::kOperationMode, std::int16_t{0}), kMode},
  };
  TempDir dir;
  for (const auto& c : cases)
    for (bool library : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (library ? ", library on" : ", library off"));
      const LoadedFile loaded = Load(dir.Write("d.abf", c.bytes), library);
      EXPECT_FALSE(loaded.result.ok);
      EXPECT_EQ(Texts(loaded), std::vector<std::string>{ReadFailure("Error reading ABF file", "d.abf", c.reason)});
      // Our library on its own says the same of the file.
      const LoadedFile own = LoadAs(dir.File("d.abf"), kFileNewAbf);
      EXPECT_EQ(Texts(own), std::vector<std::string>{ReadFailure("Error reading new Abf file", "d.abf", c.reason)});
    }
  EXPECT_TRUE(Load(dir.Write("d.abf", good)).result.ok);
}

// Before: NaN and infinite samples loaded as 0 without a word, in both ABF 1
// readers and in ABF 2 files; the other samples were right and still are.
TEST(AbfDamageSaid, FloatSamplesThatAreNotFiniteAreReadAsZeroAndSaid) {
  TempDir dir;
  AbfTestFile abf1(1);
  abf1.SamplesPerEpisode(6);
  abf1.floatSamples = {1.5f, kNaN, -2.0f, kInf, -kInf, kNaN, 0.25f, 1.0f, 2.0f, 3.0f, -4.0f, 0.5f};
  const std::string abf1Path = dir.Write("f.abf", abf1.Bytes());
  Abf2Layout layout;
  layout.channels = 1;
  layout.floats = true;
  std::string abf2 = MakeAbf2(layout);
  for (std::size_t i : {std::size_t{1}, std::size_t{60}}) StoreLE(&abf2[abf2fixture::kDataStart + 4 * i], kNaN);
  StoreLE(&abf2[abf2fixture::kDataStart + 4 * 2], -kInf);
  const std::string abf2Path = dir.Write("g.abf", abf2);
  const std::string said1 = "\"f.abf\": 4 samples are not finite numbers (2 NaN, 1 +inf, 1 -inf); they were read as 0.";
  const struct {
    const char* what;
    std::string path;
    int fileType;
    std::string said;
    std::vector<double> first;  // the first episode's values, in the base unit
    double largest;             // the largest magnitude of all, which the precision is relative to
  } cases[] = {
      {"ABF 1, the built-in reader", abf1Path, kFileAbf, said1, {1.5e-3, 0, -2e-3, 0, 0, 0}, 4e-3},
      {"ABF 1, our ABF library", abf1Path, kFileNewAbf, said1, {1.5e-3, 0, -2e-3, 0, 0, 0}, 4e-3},
      {"ABF 2", abf2Path, kFileNewAbf,
       "\"g.abf\": 3 samples are not finite numbers (2 NaN, 1 -inf); they were read as 0.",
       {Abf2Sample(0, 0, 0) * 0.5e-12, 0, 0, Abf2Sample(0, 0, 3) * 0.5e-12}, 67e-12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const LoadedFile f = LoadAs(c.path, c.fileType);
    ASSERT_TRUE(f.result.ok);
    EXPECT_EQ(Texts(f), std::vector<std::string>{c.said});
    for (std::size_t i = 0; i < c.first.size(); ++i)
      EXPECT_NEAR(Value(f.recording, 0, static_cast<int>(i)), c.first[i], 1e-7 * c.largest) << i;
  }
  // Finite floats only: nothing is said.
  abf1.floatSamples[1] = abf1.floatSamples[3] = abf1.floatSamples[4] = abf1.floatSamples[5] = 1.0f;
  const std::string finite = dir.Write("h.abf", abf1.Bytes());
  for (int type : {kFileAbf, kFileNewAbf}) EXPECT_TRUE(LoadAs(finite, type).messages.empty()) << type;
}

}  // namespace
