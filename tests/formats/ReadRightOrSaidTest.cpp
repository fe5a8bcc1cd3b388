// Files of unusual but telling kinds opened as File Open opens them: each
// loads the file's own values, or is refused naming the field, or loads
// saying what it took, naming the file and the field or text; a control of
// each kind loads in silence.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "abf/Abf2Fixture.h"
#include "abf/AbfTestFile.h"
#include "abf/AbfTestSupport.h"
#include "axograph/AxographFixture.h"
#include "support/ReadFailure.h"
#include "support/TempDir.h"

namespace readright {

// How the file is opened: File Open on the default settings (our ABF
// library on), File Open with "Use abfio.dll" off, or our ABF library
// alone, as the load path runs it for a file it takes.
enum class Path { kDefault, kBuiltIn, kLibraryAlone };

struct Row {
  const char* what;
  std::string name;
  std::string bytes;
  Path path;
  std::vector<std::string> said;  // every message, exactly
  const char* unit;               // the recording's unit text; null for a refused file
  std::vector<double> first;      // the first values of the first entry, in that unit
  double dt = 0.0;                // s; 0: not checked
};

// ABF 1, mV, a 10 V range over 32768 steps, gain 1: volts per stored step.
constexpr double kMilliVoltStep = 10.0 / 32768 * 1e-3;

// A gap-free ABF 1 file of `ignored` points its acquisition ignored (stored
// -5000 - i) before 50 samples (100 i - 2000).
std::string GapFreeWithIgnoredPoints(std::int16_t ignored) {
  AbfTestFile f(1);
  f.Mode(abf::kGapFree).SamplesPerEpisode(20);
  for (int i = 0; i < ignored; ++i) f.samples.push_back(static_cast<std::int16_t>(-5000 - i));
  for (int i = 0; i < 50; ++i) f.samples.push_back(static_cast<std::int16_t>(100 * i - 2000));
  const std::string bytes = f.Bytes();
  return Patched(Patched(bytes, abf::kNumPointsIgnored, ignored), abf::kActualAcqLength, std::int32_t{50});
}

std::vector<double> GapFreeValues(int count) {
  std::vector<double> v;
  for (int i = 0; i < count; ++i) v.push_back((100 * i - 2000) * kMilliVoltStep);
  return v;
}

// A version 1.65 file whose data start at block 4, inside the 6144-byte
// header of its version. Its samples where that header would hold the
// telegraphs say "telegraph on, gain 5" to a reader that takes them for it.
std::string DataInsideTheLongHeader() {
  AbfTestFile f(1, 1.65f, 2048);
  f.SamplesPerEpisode(2000);
  for (int i = 0; i < 2000; ++i) f.samples.push_back(static_cast<std::int16_t>(3 * i - 1000));
  f.samples[(abf::kTelegraphEnable - 2048) / 2] = 1;
  f.samples[(abf::kTelegraphAdditGain - 2048) / 2 + 1] = 0x40A0;  // 5.0f, high half
  return f.Bytes();
}

// A one-channel ABF 2 file of the fixture, its unit `unit`.
std::string Abf2(const std::string& unit) {
  Abf2Layout layout;
  layout.channels = 1;
  layout.unit = unit;
  return MakeAbf2(layout);
}

std::vector<double> Abf2Values(double perStep) {
  std::vector<double> v;
  for (int i = 0; i < 3; ++i) v.push_back(Abf2Sample(0, 0, i) * perStep);
  return v;
}

// An AxoGraph X file (big-endian) of a time column and one signal, with the
// title length of column `column` (0-based) stated as `titleBytes`.
std::string AxgxWithTitleLength(const std::vector<axotest::Column>& columns, std::size_t column, int titleBytes) {
  std::string bytes = axotest::MakeAxgx(columns);
  std::size_t at = 12;
  for (std::size_t c = 0; c < column; ++c) {
    const std::size_t title = 2 * axotest::Utf16(columns[c].title).size();
    at += 12 + title + (columns[c].type == 9 ? 16 : 8 * columns[c].values.size());
  }
  return Patched(bytes, at + 8, ReverseBytes(static_cast<std::int32_t>(titleBytes)));
}

// An AxoGraph X file of these columns, long enough to be looked at (a file
// of fewer than 100 bytes is no recording): what follows the last column is
// not read.
std::string Axgx(const std::vector<axotest::Column>& columns) {
  return axotest::MakeAxgx(columns) + std::string(100, '\0');
}

axotest::Column Time(const std::string& title, double increment, int points) {
  return {9, title, {}, 0.0, increment, points};
}

const std::vector<double> kOneToThree = {1.0, 2.0, 3.0};

std::vector<std::string> TextsOf(const LoadedFile& f) {
  std::vector<std::string> texts;
  for (const auto& m : f.messages) texts.push_back(m.text);
  return texts;
}

LoadedFile Open(const std::string& path, Path how) {
  VudSettings settings;
  settings.UseAbfLibrary = how == Path::kBuiltIn ? 0 : 1;
  return how == Path::kLibraryAlone ? LoadAs(path, kFileNewAbf, settings) : LoadThroughDispatch(path, settings);
}

}  // namespace readright

// Before, on the default settings:
// - a gap-free ABF 1 file with ignored points loaded every sample that many
//   places early (our ABF library), unlike the built-in reader and neo;
// - a version 1.65 file with its data at block 4 took its telegraph from
//   sample bytes: its values came out 5 times too small, in silence;
// - ABF 2: lADCUnitsIndex 0 and an ADC record of zeros loaded in A at gain
//   1, and "mmHg", "Volts", "°C" took their first letter as a prefix, all in
//   silence;
// - AxoGraph: an odd title length shifted the values a byte, a data title
//   naming no unit was read as A in silence, "Âµ" was an unknown unit, a
//   notice quoted a title of 300000 characters whole, and a refused file
//   was followed by a notice about values never loaded.
TEST(ReadRightOrSaid, EachClassLoadsItsOwnValuesIsRefusedOrSaysWhatItTook) {
  using namespace readright;
  using axotest::Column;
  const std::string longTitle = "I" + std::string(300000, 'x');
  const std::vector<double> micro = {1e-6, 2e-6, 3e-6};
  const std::vector<Row> rows = {
      // ABF 1: ignored points, both readers alike.
      {"gap-free, 10 points ignored", "g.abf", GapFreeWithIgnoredPoints(10), Path::kDefault, {}, "V",
       GapFreeValues(4), 5e-5},
      {"gap-free, 10 points ignored, built-in reader", "g.abf", GapFreeWithIgnoredPoints(10), Path::kBuiltIn, {}, "V",
       GapFreeValues(4), 5e-5},
      {"control: gap-free, none ignored", "g.abf", GapFreeWithIgnoredPoints(0), Path::kDefault, {}, "V",
       GapFreeValues(4), 5e-5},
      // ABF 1: data inside the header of its version.
      {"1.65, data at block 4: read by its first 2048 bytes, and said", "h.abf", DataInsideTheLongHeader(),
       Path::kDefault,
       {"\"h.abf\": its header field lDataSectionPtr puts the data section inside the 6144-byte header of an ABF 1.6 "
        "or later file; only its first 2048 bytes were read as its header, and its samples from byte 2048 on."},
       "V", {-1000 * kMilliVoltStep, -997 * kMilliVoltStep}, 5e-5},
      {"1.65, data at block 4: our ABF library refuses it", "h.abf", DataInsideTheLongHeader(), Path::kLibraryAlone,
       {ReadFailure("Error reading new Abf file", "h.abf",
                    "its header field lDataSectionPtr puts the data section inside the 6144-byte header of an ABF "
                    "1.6 or later file")},
       nullptr, {}},
      // ABF 2: unit indices, records of zeros, units that are neither A nor V.
      {"lADCUnitsIndex 0", "u.abf", Patched(Abf2("pA"), abf2fixture::kAdc + 78, std::int32_t{0}), Path::kDefault,
       {"\"u.abf\": the unit of ADC 0 could not be read (its lADCUnitsIndex, 0, names no string of the Strings "
        "section); its values were taken as A, without a prefix."},
       "A", Abf2Values(kGain)},
      {"an ADC record of zeros", "u.abf",
       [] {
         std::string bytes = Abf2("pA");
         std::fill(bytes.begin() + abf2fixture::kAdc, bytes.begin() + abf2fixture::kAdc + 128, '\0');
         return bytes;
       }(),
       Path::kDefault,
       {"\"u.abf\": the unit of ADC 0 could not be read (its lADCUnitsIndex, 0, names no string of the Strings "
        "section); its values were taken as A, without a prefix.",
        "\"u.abf\": ADC 0 states no gain (its fInstrumentScaleFactor of ADC 0 is 0); its values were taken with a "
        "gain of 1."},
       "A", Abf2Values(10.0 / 32768)},
      {"mmHg", "u.abf", Abf2("mmHg"), Path::kDefault,
       {"\"u.abf\": the unit of ADC 0 is \"mmHg\", neither amperes nor volts; its values were taken as A, without a "
        "prefix."},
       "A", Abf2Values(kGain)},
      {"degrees Celsius", "u.abf", Abf2("\xC2\xB0" "C"), Path::kDefault,
       {"\"u.abf\": the unit of ADC 0 is \"\xC2\xB0" "C\", neither amperes nor volts; its values were taken as A, "
        "without a prefix."},
       "A", Abf2Values(kGain)},
      {"a unit of 150 characters", "u.abf", Abf2(std::string(150, 'k')), Path::kDefault,
       {"\"u.abf\": the unit of ADC 0 is \"" + std::string(100, 'k') +
        "\" (the first 100 of its 150 characters), neither amperes nor volts; its values were taken as A, without a "
        "prefix."},
       "A", Abf2Values(kGain)},
      {"Volts", "u.abf", Abf2("Volts"), Path::kDefault, {}, "V", Abf2Values(kGain)},
      {"control: pA", "u.abf", Abf2("pA"), Path::kDefault, {}, "A", Abf2Values(kGain * 1e-12), 1e-4},
      // AxoGraph: titles.
      {"a title of 11 bytes", "a.axgx",
       AxgxWithTitleLength({Time("Time (ms)", 0.1, 3), {7, "I (pA)", kOneToThree}}, 1, 11), Path::kDefault,
       {ReadFailure("Error reading Axograph file", "a.axgx",
                    "the title of column 2 is 11 bytes long, an odd number, which no title of UTF-16 characters has")},
       nullptr, {}},
      {"a title that runs into its values", "a.axgx",
       AxgxWithTitleLength({Time("Time (ms)", 0.1, 3), {7, "I (pA)", kOneToThree}}, 1, 14), Path::kDefault,
       {ReadFailure("Error reading Axograph file", "a.axgx",
                    "the title of column 2 (14 bytes) and its 3 points run past the end of the file")},
       nullptr, {}},
      {"a data title that names no unit", "a.axgx", Axgx({Time("Time (ms)", 0.1, 3), {7, "Current", kOneToThree}}),
       Path::kDefault,
       {"\"a.axgx\": Its signal's title (\"Current\") names no unit; its values were read as A, without a prefix."},
       "A", kOneToThree, 1e-4},
      {"a unit left open", "a.axgx", Axgx({Time("Time (ms)", 0.1, 3), {7, "I (pA", kOneToThree}}),
       Path::kDefault,
       {"\"a.axgx\": Its signal's title (\"I (pA\") names no unit; its values were read as A, without a prefix."},
       "A", kOneToThree, 1e-4},
      {"micro as UTF-8 bytes widened, \"\xC3\x82\xC2\xB5\"", "a.axgx",
       Axgx({Time("Time (\xC3\x82\xC2\xB5s)", 0.1, 3), {7, "I (\xC3\x82\xC2\xB5" "A)", kOneToThree}}),
       Path::kDefault, {}, "A", micro, 1e-7},
      {"a title of 300001 characters", "a.axgx", Axgx({Time("Time (ms)", 0.1, 3), {7, longTitle, kOneToThree}}),
       Path::kDefault,
       {"\"a.axgx\": Its signal's title (\"" + longTitle.substr(0, 100) +
        "\" (the first 100 of its 300001 characters)) names no unit; its values were read as A, without a prefix."},
       "A", kOneToThree, 1e-4},
      {"refused: only the refusal", "a.axgx", Axgx({Time("Time", 1e-7, 3), {7, "I (pA)", kOneToThree}}),
       Path::kDefault,
       {ReadFailure("Error reading Axograph file", "a.axgx",
                    IntervalReason("its sampling interval (the increment of its time column, read as ms)", 1e-10))},
       nullptr, {}},
      {"control: µA", "a.axgx", Axgx({Time("Time (ms)", 0.1, 3), {7, "I (\xC2\xB5" "A)", kOneToThree}}),
       Path::kDefault, {}, "A", micro, 1e-4},
  };
  TempDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const LoadedFile f = Open(dir.Write(row.name, row.bytes), row.path);
    EXPECT_EQ(TextsOf(f), row.said);
    ASSERT_EQ(f.result.ok, row.unit != nullptr);
    if (!row.unit) continue;
    const Recording& r = f.recording;
    EXPECT_EQ(r.header.GetUnitText(), row.unit);
    if (row.dt > 0) EXPECT_NEAR(r.GetSeries(0).SampleTime, row.dt, 1e-9 * row.dt);
    const Entry& e = r.GetEntry(0);
    ASSERT_GE(e.ChannelSamples(0).size(), row.first.size());
    double largest = 0.0;
    for (double v : row.first) largest = std::max(largest, std::fabs(v));
    for (std::size_t i = 0; i < row.first.size(); ++i)
      EXPECT_NEAR(e.ChannelSamples(0)[i] * e.GetChannelScale(0), row.first[i], 1e-4 * largest) << i;
  }
}
