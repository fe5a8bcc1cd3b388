/*
 * Writes ABF files with WriteAbf into a temporary directory and checks them in three ways: by
 * reading them back through the dispatch and our library, by comparing header fields and samples
 * at their byte offsets, and by having python3-neo read them. Most tests go through Write(), which
 * fills each channel and episode from Sample(), so the expected value of a point can be computed
 * again from its indices. WriteHeader() comes before WriteData() and needs the global header
 * template, which the fixture sets up before each test. One test frees that template on purpose
 * and puts it back.
 */
#include "formats/abf/AbfWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>

#include "AbfTestSupport.h"
#include "core/util/ByteOrder.h"
#include "formats/abf/AbfHeaderTemplate.h"
#include "formats/abf/AbfLibrary.h"
#include "formats/abf/AbfWriterLayout.h"
#include "formats/abf/NewAbf.h"
#include "support/TempDir.h"

namespace {

// Samples of channel c, episode e: a ramp with a sign change, distinct per
// channel and episode.
std::int16_t Sample(int c, int e, int i) { return static_cast<std::int16_t>((i * 37 + e * 1000 + c * 3000) % 20001 - 10000); }

struct WrittenFile {
  std::string path;
  std::vector<std::string> messages;
  bool ok = false;
};

// Writes the header and then one block per episode, in order. The writer is not const because
// WriteHeader() may change it, as it does with too large an epoch count. When the header is
// refused no data follows, but the file is still closed and the messages are still collected.
WrittenFile Write(const TempDir& dir, WriteAbf& w, const std::string& name = "out.abf") {
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard(ui);
  WrittenFile out;
  out.path = dir.File(name);
  BinaryFile f;
  if (!f.Open(out.path, BinaryFile::Mode::Create)) return out;
  out.ok = w.WriteHeader(f);
  if (out.ok) {
    for (int e = 0; e < w.episodes; ++e) {
      std::vector<std::vector<std::int16_t>> data(static_cast<std::size_t>(w.channels));
      // These point into the vectors of data, so each channel is filled completely before its
      // address is taken; a later push_back could move the samples.
      std::vector<const std::int16_t*> pointers;
      for (int c = 0; c < w.channels; ++c) {
        for (int i = 0; i < w.samplesPerEpisode; ++i) data[static_cast<std::size_t>(c)].push_back(Sample(c, e, i));
        pointers.push_back(data[static_cast<std::size_t>(c)].data());
      }
      // After the first failure the remaining episodes are not written, and ok stays false.
      out.ok = out.ok && w.WriteData(f, e, pointers.data(), w.samplesPerEpisode);
    }
  }
  f.Close();
  for (const auto& m : ui.Messages()) out.messages.push_back(m.text);
  return out;
}

std::string FileBytes(const std::string& path) { return TempDir::Read(path); }

template <typename T>
T At(const std::string& bytes, std::size_t offset) {
  return LoadLE<T>(bytes.data() + offset);
}

class AbfWriterTest : public ::testing::Test {
 protected:
  // The template is global and WriteHeader() refuses to work without it, so each test sets it up
  // anew, whatever the one before did to it.
  void SetUp() override { InitAbfHeaderTemplate(177); }
  TempDir dir;
};

}  // namespace

TEST_F(AbfWriterTest, RoundTripThroughOurLibraryGivesTheSamplesAndScale) {
  struct Case {
    int mode, channels, episodes, points;
    double interval, scale;
  };
  const std::vector<Case> cases = {
      {0, 1, 3, 1000, 5e-5, 3.0517578125e-13},  // episodic current in pA
      {0, 3, 2, 500, 1e-4, 2e-9},               // three channels, nA
      {1, 2, 1, 4000, 1e-3, 4e-6},              // gap-free, µA
  };
  for (const Case& c : cases) {
    WriteAbf w;
    w.mode = c.mode;
    w.channels = c.channels;
    w.episodes = c.episodes;
    w.samplesPerEpisode = c.points;
    w.interval = c.interval;
    // Each channel gets its own scale, so reading the wrong channel or applying another channel's
    // scale shows up in the values.
    for (int k = 0; k < c.channels; ++k) w.channelScale[static_cast<std::size_t>(k)] = c.scale * (k + 1);
    WrittenFile file = Write(dir, w);
    ASSERT_TRUE(file.ok);
    for (int channel = 1; channel <= c.channels; ++channel) {
      VudSettings settings;
      // The setting counts channels from 1, while Sample() and channelScale count from 0.
      settings.AbfChannel = channel;
      LoadedFile loaded = LoadThroughDispatch(file.path, settings);
      ASSERT_TRUE(loaded.result.ok) << c.channels << " channels, mode " << c.mode;
      EXPECT_EQ(loaded.result.fileType, kFileNewAbf);
      const Recording& r = loaded.recording;
      // A gap-free file (mode 1) comes back as a single entry that holds all its samples.
      ASSERT_EQ(r.GetEntryCount(), c.mode == 1 ? 1 : c.episodes);
      // The header keeps the interval per multiplexed sample as a float.
      EXPECT_NEAR(r.GetSeries(0).SampleTime, c.interval, 1e-6 * c.interval);
      const double scale = c.scale * channel;
      for (int e = 0; e < r.GetEntryCount(); ++e) {
        const Entry& entry = r.GetEntry(e);
        ASSERT_EQ(entry.GetChannelNumPoints(0), c.points * (c.mode == 1 ? c.episodes : 1));
        const double step = entry.GetChannelScale(0);
        // Every 97th sample is enough of a spot check: 11 of the 1000 points in the first case.
        for (int i = 0; i < entry.GetChannelNumPoints(0); i += 97) {
          const double expected = Sample(channel - 1, e, i) * scale;
          // The loaded integers may have another step than the written ones, so values are
          // compared, to within one loaded step or a millionth, whichever is larger.
          EXPECT_NEAR(entry.ChannelSamples(0)[static_cast<std::size_t>(i)] * step, expected,
                      std::max(1e-6 * std::fabs(expected), step));
        }
      }
    }
  }
}

TEST_F(AbfWriterTest, LibraryReadsBackTheExactIntegers) {
  WriteAbf w;
  w.channels = 2;
  w.episodes = 2;
  w.samplesPerEpisode = 300;
  // The two scales differ by a factor of more than 20000, so a scale shared between the channels
  // could not pass.
  w.channelScale[0] = 3e-15;
  w.channelScale[1] = 7e-11;
  ASSERT_TRUE(Write(dir, w).ok);
  ASSERT_TRUE(EnsureAbfDll(false));
  NewAbf abf(true);
  ASSERT_TRUE(abf.Open(dir.File("out.abf")));
  for (int c = 0; c < 2; ++c) {
    double prefix = 0.0;
    const double scale = abf.GetScaledChannelScale(c, &prefix);
    EXPECT_NEAR(scale, w.channelScale[static_cast<std::size_t>(c)], 1e-6 * w.channelScale[static_cast<std::size_t>(c)]);
    std::vector<float> values;
    // Episodes count from 0 here, so this is the second one, matching Sample(c, 1, i).
    ASSERT_TRUE(abf.ReadChannel(1, c, values));
    ASSERT_EQ(values.size(), 300u);
    for (int i = 0; i < 300; ++i)
      EXPECT_NEAR(values[static_cast<std::size_t>(i)] * prefix / w.channelScale[static_cast<std::size_t>(c)],
                  Sample(c, 1, i), 2e-3);
  }
}

TEST_F(AbfWriterTest, HeaderFieldsOfTheWriter) {
  WriteAbf w;
  w.interval = 0.001;
  w.holding = -0.07;
  w.channelScale[0] = 3e-15;  // full scale about 1e-10: "p", factor 1e-12
  w.epochs = 14;              // a series with 14 segments writes 10 epochs
  // The arrays hold kMaxEpochs entries, so the loop stops there and not at w.epochs, which is 14
  // at this point.
  for (int i = 0; i < WriteAbf::kMaxEpochs; ++i) {
    w.epochLevel[static_cast<std::size_t>(i)] = -0.08 + 0.01 * i;
    w.epochLevelIncrement[static_cast<std::size_t>(i)] = 0.0027;
    w.epochDuration[static_cast<std::size_t>(i)] = 0.0995;
    w.epochDurationIncrement[static_cast<std::size_t>(i)] = 0.3;
  }
  w.episodes = 2;
  w.samplesPerEpisode = 10;
  ASSERT_TRUE(Write(dir, w).ok);
  // WriteHeader() lowers the count in the writer itself.
  EXPECT_EQ(w.epochs, 10);
  const std::string h = FileBytes(dir.File("out.abf"));
  using namespace abf18;
  // Named here, so that a unity build's "using namespace abf" cannot make them ambiguous.
  using abf18::kActualAcqLength, abf18::kDataSectionPtr, abf18::kEpochInitDuration, abf18::kEpochLevelInc,
      abf18::kInstrumentScaleFactor, abf18::kOperationMode;
  EXPECT_EQ(h.substr(0, 4), "ABF ");
  EXPECT_EQ(At<std::int16_t>(h, kOperationMode), 5);
  // All multiplexed samples: 2 episodes of 10 points on one channel.
  EXPECT_EQ(At<std::int32_t>(h, kActualAcqLength), 20);
  // In blocks of 512 bytes: 16 * 512 = 8192, the offset at which the tests below find the samples.
  EXPECT_EQ(At<std::int32_t>(h, kDataSectionPtr), 16);
  EXPECT_EQ(h[kAdcUnits], 'p');
  // The factor is counts per written unit: 1e-12 / 3e-15 is about 333.3 counts per pA.
  EXPECT_FLOAT_EQ(At<float>(h, kInstrumentScaleFactor), static_cast<float>(1e-12 / 3e-15));
  EXPECT_EQ(At<std::int16_t>(h, kAdcSamplingSeq), 0);
  // The entry after the last channel in use is -1, which ends the sequence.
  EXPECT_EQ(At<std::int16_t>(h, kAdcSamplingSeq + 2), -1);
  // Levels are given in volts and stored in millivolts: -0.07 becomes -70.
  EXPECT_FLOAT_EQ(At<float>(h, kDacHoldingLevel), -70.0f);
  for (std::size_t e = 0; e < 10; ++e) {
    EXPECT_EQ(At<std::int16_t>(h, kOldEpochType + 2 * e), 1);
    // 99.5 samples are cut to 99, not rounded up to 100. The old table holds durations in 16 bits
    // and the newer one in 32, so both are checked, each with its own stride.
    EXPECT_EQ(At<std::int16_t>(h, kOldEpochInitDuration + 2 * e), 99) << "0.0995 s at 1 ms";
    EXPECT_EQ(At<std::int32_t>(h, kEpochInitDuration + 4 * e), 99);
    EXPECT_EQ(At<std::int16_t>(h, kOldEpochDurationInc + 2 * e), 300) << "0.3 s at 1 ms";
    EXPECT_FLOAT_EQ(At<float>(h, kOldEpochLevelInc + 4 * e), 2.7f) << "the increment keeps its fraction";
    EXPECT_FLOAT_EQ(At<float>(h, kEpochLevelInc + 4 * e), 2.7f);
  }
  // A current is written in pA and a voltage in mV, whatever its scale;
  // each file starts afresh.
  const struct {
    char base;
    double scale;
    const char* unit;
    double factor;
  } units[] = {{'V', 2e-6, "mV      ", 1e-3}, {'A', 3e-15, "pA      ", 1e-12}, {'A', 0.5, "pA      ", 1e-12},
               {'V', 1e-9, "mV      ", 1e-3}, {'?', 1e-13, "pA      ", 1e-12}};
  for (const auto& u : units) {
    w.channelBaseUnit[0] = u.base;
    w.channelScale[0] = u.scale;
    ASSERT_TRUE(Write(dir, w).ok);
    const std::string written = FileBytes(dir.File("out.abf"));
    // The field is compared over its full width, so the padding blanks count as well.
    EXPECT_EQ(written.substr(kAdcUnits, kAdcUnitLength), u.unit) << u.base << u.scale;
    EXPECT_FLOAT_EQ(At<float>(written, kInstrumentScaleFactor), static_cast<float>(u.factor / u.scale));
  }
}

// The header promises 6 samples per episode and the call delivers 3, so the writer has to fill the
// other 3 frames of both channels to keep the layout as stated.
TEST_F(AbfWriterTest, ShortEpisodesArePaddedWithZeros) {
  WriteAbf w;
  w.channels = 2;
  w.samplesPerEpisode = 6;
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard(ui);
  BinaryFile f;
  ASSERT_TRUE(f.Open(dir.File("pad.abf"), BinaryFile::Mode::Create));
  ASSERT_TRUE(w.WriteHeader(f));
  const std::int16_t a[] = {1, 2, 3}, b[] = {-1, -2, -3};
  const std::int16_t* channels[] = {a, b};
  ASSERT_TRUE(w.WriteData(f, 0, channels, 3));
  f.Close();
  const std::string bytes = FileBytes(dir.File("pad.abf"));
  std::vector<std::int16_t> data;
  // 6 frames of 2 channels make 12 integers, interleaved channel by channel.
  for (std::size_t i = 0; i < 12; ++i) data.push_back(At<std::int16_t>(bytes, 8192 + 2 * i));
  EXPECT_EQ(data, (std::vector<std::int16_t>{1, -1, 2, -2, 3, -3, 0, 0, 0, 0, 0, 0}));
}

TEST_F(AbfWriterTest, SamplesBeyondSixteenBitsAreRescaledOrRefused) {
  const std::int32_t wide[] = {40000, -65000, 7};
  const std::int32_t* channels[] = {wide};
  {
    WriteAbf w;
    w.samplesPerEpisode = 3;
    w.channelScale[0] = 1e-13;
    // 65000 needs a divisor of 2 to fit, as 32500 does. The scale doubles in return, so 40000 *
    // 1e-13 and 20000 * 2e-13 are the same current. This has to come before WriteHeader(), which
    // stores the scale.
    EXPECT_EQ(w.FitChannelTo16Bits(0, 65000), 2);
    EXPECT_DOUBLE_EQ(w.channelScale[0], 2e-13);
    platform::ScriptedBackend ui;
    platform::ScopedBackend guard(ui);
    BinaryFile f;
    ASSERT_TRUE(f.Open(dir.File("fit.abf"), BinaryFile::Mode::Create));
    ASSERT_TRUE(w.WriteHeader(f));
    ASSERT_TRUE(w.WriteData(f, 0, channels, 3));
    f.Close();
    const std::string bytes = FileBytes(dir.File("fit.abf"));
    EXPECT_EQ(At<std::int16_t>(bytes, 8192), 20000);
    EXPECT_EQ(At<std::int16_t>(bytes, 8194), -32500);
    // 7 / 2 = 3.5 is rounded to 4, not cut to 3.
    EXPECT_EQ(At<std::int16_t>(bytes, 8196), 4);
  }
  {
    // The same samples without the fitting step: the scale is unchanged and the write is refused.
    WriteAbf w;
    w.samplesPerEpisode = 3;
    platform::ScriptedBackend ui;
    platform::ScopedBackend guard(ui);
    BinaryFile f;
    ASSERT_TRUE(f.Open(dir.File("wrap.abf"), BinaryFile::Mode::Create));
    ASSERT_TRUE(w.WriteHeader(f));
    EXPECT_FALSE(w.WriteData(f, 0, channels, 3)) << "40000 would wrap to -25536";
    f.Close();
    ASSERT_EQ(ui.Messages().size(), 1u);
    // The refusal does not remove what is already there: the file keeps 8712 bytes, so a caller
    // must go by the return value.
    EXPECT_EQ(FileBytes(dir.File("wrap.abf")).size(), 8192u + 512u + 8u) << "header and synch array only";
  }
}

// Each case breaks one condition only: the uninitialised one has a valid channel count, and the
// bad counts come with a template in place.
TEST_F(AbfWriterTest, RefusesWhatTheHeaderCannotDescribe) {
  struct Case {
    bool initialised;
    int channels;
    const char* message;
  };
  const std::vector<Case> cases = {
      {false, 1, "FATAL ERROR IN WriteAbf::WriteHeader: NOT initialized"},
      {true, 0, "nchannels < 1 in WriteHeader"},
      {true, 17, "nchannels > MAXCHANNELSINWRTEABF in WriteHeader"},
  };
  for (const Case& c : cases) {
    if (c.initialised) InitAbfHeaderTemplate(177);
    else FreeAbfHeaderTemplate();
    WriteAbf w;
    w.channels = c.channels;
    WrittenFile file = Write(dir, w, "bad.abf");
    EXPECT_FALSE(file.ok);
    ASSERT_EQ(file.messages.size(), 1u);
    EXPECT_EQ(file.messages[0], c.message);
    // Write() has already created the file, so it exists, but the refusal comes before the first
    // byte is written.
    EXPECT_EQ(FileBytes(file.path).size(), 0u);
  }
  InitAbfHeaderTemplate(177);
}

// Debian's python3-neo, an ABF reader nobody on this project wrote, reads the
// file with the same values, rate and sweep count.
TEST_F(AbfWriterTest, NeoReadsTheWrittenFile) {
  if (std::system("/usr/bin/python3 -c 'import neo' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3-neo is not installed";
  WriteAbf w;
  w.channels = 2;
  w.episodes = 3;
  w.samplesPerEpisode = 400;
  // Two channels halve this to 1/6000 s per multiplexed sample, about 166.67 µs, which is no whole
  // number of microseconds.
  w.interval = 1.0 / 3000.0;  // a rate that a rounded-up interval would lose
  w.channelScale[0] = 3.0517578125e-13;
  w.channelScale[1] = 6.1e-12;
  ASSERT_TRUE(Write(dir, w).ok);
  const std::string script = dir.Write("read.py",
                                       "import sys, neo\n"
                                       "r = neo.rawio.AxonRawIO(filename=sys.argv[1])\n"
                                       "r.parse_header()\n"
                                       "n = r.segment_count(0)\n"
                                       "print(n, repr(r.get_signal_sampling_rate(0)))\n"
                                       "print(' '.join(r.header['signal_channels']['units']))\n"
                                       "for s in range(n):\n"
                                       "    raw = r.get_analogsignal_chunk(0, s, None, None, 0)\n"
                                       "    v = r.rescale_signal_raw_to_float(raw, dtype='float64', stream_index=0)\n"
                                       "    for c in range(v.shape[1]):\n"
                                       "        print(' '.join(repr(x) for x in v[:, c]))\n");
  // Error output joins the normal output, so a Python failure appears in the assertion messages
  // that print it.
  const std::string command = "/usr/bin/python3 " + script + " " + dir.File("out.abf") + " 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  std::string output;
  char buffer[65536];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) output.append(buffer, n);
  // The script prints the sweep count and rate, then the units, then one line per sweep and
  // channel. Extraction skips line breaks, so the loops below must nest in the same order as those
  // of the script.
  std::istringstream lines(output);
  int segments = 0;
  double rate = 0.0;
  lines >> segments >> rate;
  ASSERT_EQ(segments, 3) << output;
  EXPECT_NEAR(rate, 3000.0, 1e-3) << output;
  std::string unit0, unit1;
  lines >> unit0 >> unit1;
  EXPECT_EQ(unit0, "pA");
  EXPECT_EQ(unit1, "pA");
  for (int s = 0; s < 3; ++s)
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < 400; ++i) {
        double v = 0.0;
        ASSERT_TRUE(lines >> v) << output.substr(0, 400);
        const double expected = Sample(c, s, i) * w.channelScale[static_cast<std::size_t>(c)];
        // neo gives pA, so 1e-12 turns the value into amperes. The absolute 1e-18 leaves room
        // where the expected value is at or near zero and the relative part vanishes.
        EXPECT_NEAR(v * 1e-12, expected, 1e-6 * std::fabs(expected) + 1e-18) << s << " " << c << " " << i;
      }
}
