/*
 * Checks how an Igor binary wave goes from bytes to a recording, in two stages that the tests
 * address apart. LoadIgorBinaryWave checks the header and returns the type, the point count and
 * little-endian data; IgorWaveToRecording turns these into integer samples with a scale, and
 * ImportIgorBinaryWave covers the whole path from file to recording, including the x step. Load
 * and Import run the first and the last under a scripted backend and keep the messages. Refused
 * waves must leave the recording as it was, which the tests check by comparing it with a copy
 * taken before. A last group of checks covers the export of traces as floats.
 */
#include "formats/igor/IgorBinaryWave.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "core/recording/Recording.h"
#include "core/util/BinaryFile.h"
#include "core/util/ByteOrder.h"
#include "formats/igor/IgorWaveImport.h"
#include "IgorWaveFixture.h"
#include "platform/scripted/ScriptedBackend.h"
#include "support/TempDir.h"
#include "support/TestData.h"

namespace {

using namespace igortest;

// What the low-level reader returned. The data is kept as raw bytes, because its element type is
// known only from type.
struct Loaded {
  int rc = 0;
  int type = 0;
  long points = 0;
  std::vector<unsigned char> data;
  std::vector<platform::ShownMessage> messages;
};

// A file that does not open gives the defaults, with rc 0 and no data. The callers here pass files
// they have just written.
Loaded Load(const std::string& path) {
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard(ui);
  Loaded l;
  BinaryFile f;
  if (!f.Open(path, BinaryFile::Mode::Read)) return l;
  l.rc = LoadIgorBinaryWave(f, &l.type, &l.points, &l.data);
  l.messages = ui.Messages();
  return l;
}

struct Imported {
  bool ok = false;
  Recording recording;
  std::vector<std::string> messages;
};

// Starts from an empty recording. Tests that check that a refused import changes nothing call
// ImportIgorBinaryWave themselves with a filled one. Caption and text are joined as "caption:
// text", so one comparison covers both.
Imported Import(const std::string& path) {
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard(ui);
  Imported i;
  i.ok = ImportIgorBinaryWave(path, i.recording);
  for (const auto& m : ui.Messages()) i.messages.push_back(m.caption + ": " + m.text);
  return i;
}

// Copies the samples into a vector of 32-bit integers, which can be compared with a written-out
// list.
std::vector<std::int32_t> Samples(const Recording& r) {
  auto s = r.GetEntry(0).ChannelSamples(0);
  return {s.begin(), s.end()};
}

}  // namespace

TEST(IgorWave, NumericSharedWavesImportWithTheOracleValues) {
  VUD_REQUIRE_TESTDATA("igor");
  // The number beside each name is the wave's header version. It decides which field the notice
  // names for the x step: sfA[0] in version 5, hsA in the others.
  const std::vector<std::pair<const char*, int>> waves = {
      {"mac-version2.ibw", 2}, {"win-double.ibw", 2}, {"win-version2.ibw", 2}, {"win-version5.ibw", 5}};
  for (auto [name, version] : waves) {
    Imported i = Import(TestDataPath(std::string("igor/") + name));
    ASSERT_TRUE(i.ok) << name;
    // The oracle: 5 points 5, 4, 3, 2, 1. The largest becomes 10000.
    EXPECT_EQ(Samples(i.recording), (std::vector<std::int32_t>{10000, 8000, 6000, 4000, 2000})) << name;
    // A sample times the scale gives back the wave's value: 8000 * 0.0005 = 4, the second point.
    EXPECT_DOUBLE_EQ(i.recording.GetEntry(0).GetChannelScale(0), 5.0 / 10000.0) << name;
    // The waves' x step is 1 and they name no unit: 1 s a point, as the
    // oracle has it (dt=1 s), said once, naming the file.
    EXPECT_DOUBLE_EQ(i.recording.GetSeries(0).SampleTime, 1.0);
    ASSERT_EQ(i.recording.GetSeries(0).GetSegmentCount(), 1);
    // The segment lasts the trace: 5 points of 1 s.
    EXPECT_DOUBLE_EQ(i.recording.GetSeries(0).segments[0].T, 5.0);
    EXPECT_EQ(i.messages, (std::vector<std::string>{"Alert: \"" + std::string(name) +
                                                    "\": The wave names no unit for its x scaling; its x step (" +
                                                    (version == 5 ? "sfA[0]" : "hsA") +
                                                    "), 1, was read as seconds: 1 s a point."}))
        << name;
  }
}

TEST(IgorWave, TextAndEmptyWavesAreRefused) {
  VUD_REQUIRE_TESTDATA("igor");
  struct Case {
    const char* file;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"mac-textWave.ibw", "This is a text wave."},
      {"win-textWave.ibw", "This is a text wave."},
      {"win-zeroPointWave.ibw", "The wave has no points to import."},
  };
  for (const Case& c : cases) {
    // Given tables first, so that a refused import that cleared or resized the recording would
    // differ from it.
    Recording before;
    before.AllocTables(2, 1);
    Imported i;
    i.recording = before;
    {
      platform::ScriptedBackend ui;
      platform::ScopedBackend guard(ui);
      i.ok = ImportIgorBinaryWave(TestDataPath(std::string("igor/") + c.file), i.recording);
      // One message: the file, and the reader's own words on what is wrong.
      const auto& shown = ui.Messages();
      ASSERT_EQ(shown.size(), 1u) << c.file;
      EXPECT_EQ(shown[0].caption + ": " + shown[0].text,
                std::string("ERROR: Error reading Igor wave file \"") + c.file + "\": " + c.message)
          << c.file;
    }
    EXPECT_FALSE(i.ok) << c.file;
    EXPECT_EQ(i.recording, before) << "a failed import leaves the clipboard alone";
  }
}

// A file that cannot be opened is named, with the reason.
TEST(IgorWave, AFileThatDoesNotOpenIsNamed) {
  // The path is asked of the temporary directory but never written. This message gives the full
  // path, where errors about the contents give the file name only.
  TempDir dir;
  const std::string path = dir.File("missing.ibw");
  const Imported i = Import(path);
  EXPECT_FALSE(i.ok);
  EXPECT_EQ(i.messages, std::vector<std::string>{"Sorry: could not open file \"" + path + "\": No such file or directory"});
}

TEST(IgorWave, HeaderChecks) {
  TempDir dir;
  const std::string good = MakeWave5(kIgorFloat32, 3, Data<float>({1, 2, 3}), false);
  std::string offByOne = good;
  // Alters one header byte and leaves the stored checksum as it is, so the two no longer agree.
  offByOne[2] = static_cast<char>(offByOne[2] + 1);
  std::string version4 = good;
  // The version is a little-endian 16-bit word here, so its low byte comes first and becomes 4.
  version4[0] = 4;
  struct Case {
    const char* what;
    std::string bytes;
    int rc;
  };
  // Two failures are kept apart: a header cut short at 200 bytes gives kIgorEndOfFile, while
  // contradictions give -1, such as 4 float points that need 16 bytes when only 12 are there. A
  // text wave loads with 0, since it is refused only later, on import.
  const std::vector<Case> cases = {
      {"valid", good, 0},
      {"checksum off by one", offByOne, -1},
      {"version 4", version4, -1},
      {"data shorter than the points need", MakeWave5(kIgorFloat32, 4, Data<float>({1, 2, 3}), false), -1},
      {"file ends inside the data", good.substr(0, good.size() - 1), -1},
      {"file ends inside the header", good.substr(0, 200), kIgorEndOfFile},
      {"negative point count", MakeWave5(kIgorFloat32, -1, "", false), -1},
      {"invalid type", MakeWave5(0x03, 1, Data<float>({1}), false), -1},
      {"text wave", MakeWave5(kIgorText, 3, "abc", false), 0},
  };
  for (const Case& c : cases) {
    // Each capture has to be ended by GetCapturedStdout before the next round starts one, as only
    // one can be active at a time.
    testing::internal::CaptureStdout();
    Loaded l = Load(dir.Write("w.ibw", c.bytes));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.what << ": nothing on standard output";
    EXPECT_EQ(l.rc, c.rc) << c.what;
    if (c.rc != 0) {
      // A failed load must hand back no partial data that a caller could take for samples.
      EXPECT_TRUE(l.data.empty()) << c.what;
    }
  }
  Loaded v4 = Load(dir.Write("w.ibw", version4));
  ASSERT_EQ(v4.messages.size(), 1u) << "no box with the bare version";
  EXPECT_EQ(v4.messages[0].text, "This does not appear to be a valid Igor binary wave file.");
  EXPECT_EQ(v4.messages[0].caption, "Error");
}

TEST(IgorWave, BigEndianVersion5FloatWave) {
  std::vector<float> values(100);
  // Steps of a quarter from -7 to 17.75 are exact in a float, so the values can be compared with
  // EXPECT_EQ after the byte swap.
  for (int i = 0; i < 100; ++i) values[static_cast<std::size_t>(i)] = 0.25f * i - 7.0f;
  TempDir dir;
  Loaded l = Load(dir.Write("be.ibw", MakeWave5(kIgorFloat32, 100, Data(values, true), true)));
  ASSERT_EQ(l.rc, 0);
  EXPECT_EQ(l.type, kIgorFloat32);
  EXPECT_EQ(l.points, 100);
  ASSERT_EQ(l.data.size(), 400u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(LoadLE<float>(l.data.data() + 4 * i), values[static_cast<std::size_t>(i)]);
  // Complex big-endian values are reordered part by part.
  Loaded c = Load(dir.Write("c.ibw", MakeWave5(kIgorFloat32 | kIgorComplex, 2, Data<float>({1, 2, 3, 4}, true), true)));
  ASSERT_EQ(c.rc, 0);
  // Offset 4 is the imaginary part of the first point. Swapping all 8 bytes of a point as one unit
  // would exchange its two parts and give 1 here.
  EXPECT_EQ(LoadLE<float>(c.data.data() + 4), 2.0f);
}

TEST(IgorWave, ConversionIntoTheClipboardEntry) {
  struct Case {
    const char* what;
    int type;
    std::string data;
    long points;
    std::vector<std::int32_t> samples;
    double scale;
  };
  std::vector<double> doubles(500);
  for (int i = 0; i < 500; ++i) doubles[static_cast<std::size_t>(i)] = 2.5e-9 * std::sin(i * 0.1 + 0.3);
  // Puts the exact maximum into the data, since the sine only comes near it. The scale is then
  // exactly known: 2.5e-9 / 10000 = 2.5e-13.
  doubles[7] = 2.5e-9;
  std::vector<std::int32_t> doubleSamples;
  // Each to the nearest integer unit (10000 / 2.5e-9 = 4e12 units a volt).
  for (double v : doubles) doubleSamples.push_back(static_cast<std::int32_t>(std::lround(v * 4e12)));
  // Waves of 8 and 16 bits keep their values with scale 1. Those of 32 bits and floats are
  // stretched so that the largest magnitude becomes 10000: for -20 and 40 the factor is 250, which
  // gives -5000 and 10000 with scale 40 / 10000 = 0.004. An all-zero wave has no largest value to
  // divide by and takes scale 1.
  const std::vector<Case> cases = {
      {"double wave up to 2.5e-9", kIgorFloat64, Data(doubles), 500, doubleSamples, 2.5e-13},
      {"16-bit -300", kIgorInt16, Data<std::int16_t>({-300, 7}), 2, {-300, 7}, 1.0},
      {"zeros", kIgorFloat32, Data<float>({0, 0, 0}), 3, {0, 0, 0}, 1.0},
      {"unsigned 16-bit 65000", kIgorInt16 | kIgorUnsigned, Data<std::uint16_t>({65000, 3}), 2, {65000, 3}, 1.0},
      {"unsigned 8-bit 200", kIgorInt8 | kIgorUnsigned, Data<std::uint8_t>({200, 1}), 2, {200, 1}, 1.0},
      // 4e9 is the largest: 10000 / 4e9 = 2.5e-6, so 1e9 gives 2500.
      {"unsigned 32-bit 4e9", kIgorInt32 | kIgorUnsigned, Data<std::uint32_t>({4000000000u, 1000000000u}), 2,
       {10000, 2500}, 4e5},
      // Real parts 1 and 3 (imaginary -2 and 40 ignored): 3 becomes 10000.
      {"complex floats give their real parts", kIgorFloat32 | kIgorComplex, Data<float>({1, -2, 3, 40}), 2,
       {3333, 10000}, 3e-4},
      {"complex doubles give their real parts", kIgorFloat64 | kIgorComplex, Data<double>({-4, 9, 2, 9}), 2,
       {-10000, 5000}, 4e-4},
      {"complex 16-bit give their real parts", kIgorInt16 | kIgorComplex, Data<std::int16_t>({-7, 1, 8, 2}), 2,
       {-7, 8}, 1.0},
      {"8-bit", kIgorInt8, Data<std::int8_t>({-5, 100}), 2, {-5, 100}, 1.0},
      {"32-bit", kIgorInt32, Data<std::int32_t>({-20, 40}), 2, {-5000, 10000}, 4e-3},
      // 10000 / 2^-996 (about 1.5e-300) still fits a double.
      {"tiny but scalable doubles", kIgorFloat64, Data<double>({std::ldexp(1.0, -996), -std::ldexp(1.0, -997)}), 2,
       {10000, -5000}, std::ldexp(1.0, -996) / 10000},
      {"NaN and infinity become 0", kIgorFloat32,
       Data<float>({std::numeric_limits<float>::quiet_NaN(), 2, -std::numeric_limits<float>::infinity()}), 3,
       {0, 10000, 0}, 2e-4},
  };
  for (const Case& c : cases) {
    platform::ScriptedBackend ui;
    platform::ScopedBackend guard(ui);
    const std::vector<unsigned char> data(c.data.begin(), c.data.end());
    Recording r;
    ASSERT_TRUE(IgorWaveToRecording(c.type, c.points, data, r, 0.001)) << c.what;
    EXPECT_EQ(Samples(r), c.samples) << c.what;
    // The tolerance is relative to the expected scale, because the scales run from far below
    // 1e-290 up to 4e5 and no fixed one would suit them all.
    EXPECT_NEAR(r.GetEntry(0).GetChannelScale(0), c.scale, 1e-12 * c.scale) << c.what;
    EXPECT_EQ(r.GetSeries(0).SampleTime, 0.001);
    EXPECT_TRUE(ui.Messages().empty());
  }
  // Refused: the type, and largest magnitudes whose scale factor 10000/m
  // would overflow (a subnormal one among them).
  struct Refusal {
    const char* what;
    int type;
    std::string data;
    const char* message;
  };
  // The limit is what a double can hold, about 1.8e308: 10000 / 1e-305 is 1e309 and overflows,
  // while the 2^-996 accepted above needs a factor of only about 6.7e303.
  const std::vector<Refusal> refusals = {
      {"unknown type", 0x80, std::string(8, '\0'), "WRONG TYPE"},
      {"subnormal largest value", kIgorFloat64, Data<double>({3.5e-310, -1e-310}),
       "The wave's values are too small to import."},
      {"largest value 1e-305", kIgorFloat64, Data<double>({1e-305, 0}), "The wave's values are too small to import."},
  };
  for (const Refusal& c : refusals) {
    platform::ScriptedBackend ui;
    platform::ScopedBackend guard(ui);
    Recording r;
    // Filled before the call, so that the comparison at the end can show a change made ahead of
    // the refusal.
    r.AllocTables(2, 1);
    const Recording before = r;
    EXPECT_FALSE(IgorWaveToRecording(c.type, 1, std::vector<unsigned char>(c.data.begin(), c.data.end()), r, 0.001))
        << c.what;
    ASSERT_EQ(ui.Messages().size(), 1u) << c.what;
    EXPECT_EQ(ui.Messages()[0].text, c.message);
    EXPECT_EQ(ui.Messages()[0].caption, "Sorry");
    EXPECT_EQ(r, before) << c.what;
  }
}

TEST(IgorWave, EveryVersionAndByteOrderOfTheFixtureLoads) {
  TempDir dir;
  // Each of the four header versions is written in both byte orders. The data comes back
  // little-endian either way, so the third 16-bit value always reads as 6 at byte 4.
  for (int version : {1, 2, 3, 5})
    for (bool big : {false, true}) {
      SCOPED_TRACE(std::to_string(version) + (big ? " big-endian" : " little-endian"));
      Loaded l = Load(dir.Write("w.ibw", MakeWave(version, kIgorInt16, 3, Data<std::int16_t>({-4, 5, 6}, big), big)));
      ASSERT_EQ(l.rc, 0);
      EXPECT_EQ(l.type, kIgorInt16);
      EXPECT_EQ(l.points, 3);
      ASSERT_EQ(l.data.size(), 6u);
      EXPECT_EQ(LoadLE<std::int16_t>(l.data.data() + 4), 6);
    }
}

TEST(IgorWave, FloatExport) {
  Recording r;
  r.AllocTables(2, 1);
  r.GetSeries(0).entryCount = 2;
  // With this gain a sample of 123 stands for 1.23e-11, and the export writes it as 12.3, that is,
  // multiplied by 1e12.
  r.GetSeries(0).Gain = 1e-13;
  r.GetEntry(0).SetChannelData(0, std::vector<std::int32_t>(1000, 123));
  r.GetEntry(1).SetChannelData(0, std::vector<std::int32_t>(1200, -5));
  // Only the second trace has a leak, so the first must come out the same in both rounds.
  r.GetEntry(1).SetChannelLeak(0, std::vector<std::int32_t>(1200, 2));
  r.ApplySeriesScales();
  TempDir dir;
  for (bool leakSubtract : {true, false}) {
    BinaryFile f;
    // Both rounds use the same file name. The size check in the second round also shows that
    // Create starts from an empty file.
    ASSERT_TRUE(f.Open(dir.File("f.bin"), BinaryFile::Mode::Create));
    WriteFloatTraces(f, r, 0, 0, 1, 0, leakSubtract);
    f.Close();
    const std::string bytes = TempDir::Read(dir.File("f.bin"));
    // The two traces are written one after the other with nothing between them: (1000 + 1200)
    // samples of 4 bytes.
    ASSERT_EQ(bytes.size(), 8800u);
    EXPECT_EQ(LoadLE<float>(bytes.data()), 12.3f);
    // Byte 4000 is the first sample of the second trace. The stored samples are already
    // leak-subtracted, so with subtraction -5 is written as -0.5; without it the leak is added
    // back, and -5 + 2 = -3 gives -0.3.
    EXPECT_EQ(LoadLE<float>(bytes.data() + 4000), leakSubtract ? -0.5f : -0.3f);
  }
}

TEST(IgorWave, TruncatedSharedWavesNeverCrash) {
  VUD_REQUIRE_TESTDATA("igor/win-version5.ibw");
  TempDir dir;
  for (const char* name : {"win-version5.ibw", "mac-version2.ibw", "win-double.ibw"}) {
    const std::string bytes = TempDir::Read(TestDataPath(std::string("igor/") + name));
    // Tries each length from 0 up to one byte short of the whole file. Both outcomes are allowed;
    // what counts is that a refusal comes with its message.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
      // Cut after the data (in the note) the wave still imports.
      Imported i = Import(dir.Write("cut.ibw", bytes.substr(0, cut)));
      if (!i.ok) {
        ASSERT_FALSE(i.messages.empty()) << name << " cut at " << cut;
        const std::string& last = i.messages.back();
        // A search that may match only at position 0, so this asks whether the message starts with
        // the text. Only the last message is tested, which leaves room for earlier ones.
        EXPECT_EQ(last.rfind("ERROR: Error reading Igor wave file \"cut.ibw\": ", 0), 0u)
            << name << " cut at " << cut << ": " << last;
      }
    }
  }
}

// A wave is read at its own x step in its own time unit; one that names no
// time unit is read in seconds (Igor's unit of time), which the load says,
// naming the file. Before: 1 ms a point whatever the wave said, in silence.
TEST(IgorWave, TheWavesXStepGivesTheSamplingInterval) {
  // The first three cases say the same 5e-5 s in different units: 0.05 ms and 50 us must come out
  // equal to 5e-5 s. The fourth writes the micro sign as the single byte B5. The last two have no
  // time unit, so the step is taken as it stands and the notice quotes it.
  const struct {
    int version;
    double step;
    std::string unit;
    double seconds;
    std::string notice;  // after the file's name
  } cases[] = {
      {2, 5e-5, "s", 5e-5, ""},
      {5, 0.05, "ms", 5e-5, ""},
      {3, 50, "us", 5e-5, ""},
      {1, 20, "\xB5s", 2e-5, ""},
      {5, 2e-5, "", 2e-5,
       "The wave names no unit for its x scaling; its x step (sfA[0]), 2e-05, was read as seconds: 2e-05 s a point."},
      {2, 0.1, "V", 0.1, "The wave's x unit \"V\" is no time; its x step (hsA), 0.1, was read as seconds: 0.1 s a point."},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + " " + std::to_string(c.step) + " " + c.unit);
    const Imported i = Import(dir.Write("x.ibw", MakeWave(c.version, kIgorFloat32, 3, Data<float>({1, 2, 3}), false, 0,
                                                          c.step, c.unit)));
    ASSERT_TRUE(i.ok);
    EXPECT_NEAR(i.recording.GetSeries(0).SampleTime, c.seconds, 1e-12 * c.seconds);
    // The segment is to last for the three points of the wave, so an interval converted for
    // SampleTime but not for the segment would fail here.
    EXPECT_NEAR(i.recording.GetSeries(0).segments[0].T, 3 * c.seconds, 1e-12 * c.seconds);
    // A wave with a proper time unit must import without any message.
    if (c.notice.empty()) EXPECT_TRUE(i.messages.empty());
    else EXPECT_EQ(i.messages, std::vector<std::string>{"Alert: \"x.ibw\": " + c.notice});
  }
  // Steps that give no interval an acquisition makes are refused, naming the file and the field.
  const struct {
    // The limits apply to the interval after conversion to seconds: -1 ms is reported as -0.001 s.
    // The cases lie below 1 ns, at zero, below zero and above 1000 s.
    int version;
    double step;
    std::string unit;
    std::string message;
  } refusals[] = {
      {5, 1e-12, "s", "the sampling interval its x step (sfA[0]) gives of 1e-12 s"},
      {2, 0.0, "", "the sampling interval its x step (hsA) gives of 0 s"},
      {3, -1.0, "ms", "the sampling interval its x step (hsA) gives of -0.001 s"},
      {5, 5000.0, "", "the sampling interval its x step (sfA[0]) gives of 5000 s"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.message);
    Recording before;
    before.AllocTables(1, 1);
    platform::ScriptedBackend ui;
    platform::ScopedBackend guard(ui);
    // The import works on a copy, so the original stays at hand for the comparison.
    Recording r = before;
    EXPECT_FALSE(ImportIgorBinaryWave(
        dir.Write("x.ibw", MakeWave(c.version, kIgorFloat32, 3, Data<float>({1, 2, 3}), false, 0, c.step, c.unit)), r));
    EXPECT_EQ(r, before);
    ASSERT_EQ(ui.Messages().size(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, "Error reading Igor wave file \"x.ibw\": " + c.message +
                                         " is none an acquisition makes (they lie between 1 ns and 1000 s).");
  }
}

// Before: NaN and infinite values imported as 0 without a word. Now the
// import says how many and of which kind, naming the file; the others keep
// their values, and a wave of finite values says nothing of them.
TEST(IgorWave, ValuesThatAreNotFiniteAreReadAsZeroAndSaid) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  TempDir dir;
  // The three waves differ only in what stands at the places of the zeros. The float wave has two
  // NaN and one negative infinity, counted apart and summed to 3; the single infinity of the
  // double wave checks the singular wording.
  const struct {
    const char* what;
    std::string data;
    int type;
    std::vector<std::string> said;
  } cases[] = {
      {"floats", Data<float>({2.0f, nan, -inf, -1.0f, nan}), kIgorFloat32,
       {"Alert: \"n.ibw\": 3 samples are not finite numbers (2 NaN, 1 -inf); they were read as 0."}},
      {"doubles", Data<double>({2.0, std::numeric_limits<double>::infinity(), 0, -1.0, 0}), kIgorFloat64,
       {"Alert: \"n.ibw\": 1 sample is not a finite number (1 +inf); it was read as 0."}},
      {"finite", Data<float>({2.0f, 0, 0, -1.0f, 0}), kIgorFloat32, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A step of 1 in the unit "s" keeps the notice about a missing time unit out of the messages
    // compared below.
    const Imported i = Import(dir.Write("n.ibw", MakeWave(2, c.type, 5, c.data, false, 0, 1.0, "s")));
    ASSERT_TRUE(i.ok);
    EXPECT_EQ(i.messages, c.said);
    // The same samples are expected in all three cases. An infinity must not count as the largest
    // value: 2 still becomes 10000 and -1 becomes -5000, as in the finite wave.
    EXPECT_EQ(Samples(i.recording), (std::vector<std::int32_t>{10000, 0, 0, -5000, 0}));
  }
}
