/*
 * Checks the Pulse++ reader on files that the fixture builds in memory, by two routes. Loading
 * through the dispatcher covers the whole path from the file type to a recording with its samples,
 * scales, segments and messages. Driving the reader directly, header first and then single sweeps,
 * shows which headers and sweep numbers it refuses. There a scripted backend collects the
 * messages, so that a silent refusal can be told from a reported one.
 */
#include "formats/pulsepp/Tovi.h"

#include <gtest/gtest.h>

#include "../abf/AbfTestSupport.h"
#include "PulsePlusPlusFixture.h"
#include "core/util/ByteOrder.h"
#include "support/TempDir.h"
#include "support/ReadFailure.h"
#include "support/ShapesNotice.h"

using namespace pulspptest;

TEST(PulsePlusPlus, ReadsTheSweepsAndTheSeries) {
  TempDir dir;
  const std::string bytes = PulseFile{}.Bytes();
  // Sample 0 of sweep 0 is 0 * 100 + 0 - 2 = -2, which is FF FE with the high byte first.
  EXPECT_EQ(static_cast<unsigned char>(bytes[5120]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(bytes[5121]), 0xFE);
  LoadedFile f = LoadThroughDispatch(dir.Write("p.dat", bytes));
  ASSERT_TRUE(f.result.ok);
  EXPECT_EQ(f.result.fileType, kFilePulsePlusPlus);
  EXPECT_EQ(f.result.sourceFormat, kSourcePulsePlusPlus);
  const Recording& r = f.recording;
  ASSERT_EQ(r.GetSeriesCount(), 1);
  ASSERT_EQ(r.GetEntryCount(), 3);
  const Series& s = r.GetSeries(0);
  EXPECT_EQ(s.firstEntry, 0);
  EXPECT_EQ(s.entryCount, 3);
  // The header holds 0.1 ms and the series holds seconds: 0.1 / 1000 = 0.0001.
  EXPECT_DOUBLE_EQ(s.SampleTime, 0.0001);
  EXPECT_DOUBLE_EQ(s.Gain, 1e-10);
  auto samples = [&r](int e) {
    auto v = r.GetEntry(e).ChannelSamples(0);
    return std::vector<std::int32_t>(v.begin(), v.end());
  };
  // The formula gives -2, -1, 0, 1, but the fixture stores 1 as sample 1, so 1 appears twice.
  EXPECT_EQ(samples(0), (std::vector<std::int32_t>{-2, 1, 0, 1}));
  EXPECT_EQ(samples(2), (std::vector<std::int32_t>{198, 199, 200, 201}));
  EXPECT_DOUBLE_EQ(r.GetEntry(2).GetChannelScale(0), 1e-10);

  ASSERT_EQ(s.GetSegmentCount(), 3);
  const StimSegment& a = s.segments[0];
  // Millivolts and milliseconds become volts and seconds: -80 gives -0.08 and 25 gives 0.025. The
  // fixture fills the other channels' sub-records with 1, so these values also show that channel 1
  // was picked.
  EXPECT_DOUBLE_EQ(a.V, -0.08);
  EXPECT_DOUBLE_EQ(a.DV, 0.01);
  EXPECT_DOUBLE_EQ(a.T, 0.025);
  // Kind 0 gives type 1 here because its second value is 10; segment 2 has the same kind with
  // second value 0 and gets type 0.
  EXPECT_EQ(a.type, 1);
  EXPECT_EQ(s.segments[1].type, 2);
  EXPECT_DOUBLE_EQ(s.segments[1].V, -0.04);
  // Segment 1 is a ramp (kind 1): opening the file says that it became a step.
  ASSERT_EQ(f.messages.size(), 1u);
  EXPECT_EQ(f.messages[0].text, ShapesNotice("p.dat", "series 1 segment 1, a ramp, as a step at -40 mV"));
  EXPECT_EQ(s.segments[2].type, 0) << "second value 0";
  EXPECT_DOUBLE_EQ(s.segments[2].FV, 1.0);
  EXPECT_DOUBLE_EQ(s.segments[2].DT, 0.0);
}

TEST(PulsePlusPlus, HeaderChecks) {
  struct Case {
    const char* what;
    PulseFile file;
    bool accepted;
  };
  PulseFile zeroInterval;
  zeroInterval.intervalMs = 0.0;
  PulseFile negativeChannel;
  negativeChannel.channel = -1;
  PulseFile channelFour;
  channelFour.channel = 4;
  PulseFile manySegments;
  // Only the count field changes; the file still describes three segments. Blocks of 72 bytes
  // start at 512, so 64 of them end at 512 + 72 * 64 = 5120, the end of the header, and a 65th
  // would lie in the sweeps.
  manySegments.segmentCount = 65;
  PulseFile sixtyFour;
  sixtyFour.segmentCount = 64;
  PulseFile noSweep;
  noSweep.sweeps = 0;
  const std::vector<Case> cases = {
      {"valid", PulseFile{}, true},
      {"sample interval 0", zeroInterval, false},
      {"negative channel", negativeChannel, false},
      {"channel beyond the header's sub-records", channelFour, false},
      {"65 segments", manySegments, false},
      {"64 segments", sixtyFour, true},
      {"no sweep", noSweep, false},
  };
  TempDir dir;
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard(ui);
  for (const Case& c : cases) {
    BinaryFile f;
    std::string bytes = c.file.Bytes();
    // Without sweeps the file is only the header, which is refused for its length alone. Two more
    // bytes leave the sweep count as the reason.
    if (bytes.size() <= 5120) bytes += "xx";
    ASSERT_TRUE(f.Open(dir.Write("p.dat", bytes), BinaryFile::Mode::Read));
    tovi reader;
    EXPECT_EQ(reader.ReadHeader(f), c.accepted) << c.what;
  }
  // Exactly the header: refused without a message.
  BinaryFile f;
  ASSERT_TRUE(f.Open(dir.Write("p.dat", PulseFile{}.Bytes().substr(0, 5120)), BinaryFile::Mode::Read));
  tovi reader;
  EXPECT_FALSE(reader.ReadHeader(f));
  EXPECT_TRUE(ui.Messages().empty());
}

TEST(PulsePlusPlus, SweepOutsideTheCountIsRefusedWithoutMessage) {
  TempDir dir;
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard(ui);
  BinaryFile f;
  ASSERT_TRUE(f.Open(dir.Write("p.dat", PulseFile{}.Bytes()), BinaryFile::Mode::Read));
  tovi reader;
  ASSERT_TRUE(reader.ReadHeader(f));
  // LoadSweep writes into the caller's memory, so the buffer must hold one sweep, here 4 points.
  std::vector<std::int16_t> buffer(4);
  EXPECT_TRUE(reader.LoadSweep(2, f, buffer.data()));
  EXPECT_FALSE(reader.LoadSweep(3, f, buffer.data()));
  EXPECT_FALSE(reader.LoadSweep(-1, f, buffer.data()));
  EXPECT_TRUE(ui.Messages().empty());
}

TEST(PulsePlusPlus, TruncatedFilesAndCorruptedCountsGiveAMessage) {
  TempDir dir;
  const std::string bytes = PulseFile{}.Bytes();
  PulseFile many;
  // The header claims 2147483647 sweeps while three are stored; without storedSweeps the fixture
  // would try to write them all.
  many.sweeps = 0x7fffffff;
  many.storedSweeps = 3;
  const std::string manyBytes = many.Bytes();
  LoadedFile f = LoadThroughDispatch(dir.Write("many.dat", manyBytes));
  EXPECT_EQ(f.result.fileType, kFilePulsePlusPlus);
  EXPECT_FALSE(f.result.ok);
  // One message: the file, and the reader's words.
  ASSERT_EQ(f.messages.size(), 1u);
  EXPECT_EQ(f.messages[0].text, ReadFailure("Error reading Pulse ++", "many.dat", "could not read sweep in tovi::LoadSweep") +
                                    "\ncould not read entry ERROR IN READING Pulse++ FILE");
  // The file has 5120 + 3 * 4 * 2 = 5144 bytes, so the cuts run from one byte of sweep data to one
  // byte short of complete.
  for (std::size_t cut = 5121; cut < bytes.size(); ++cut) {
    LoadedFile c = LoadThroughDispatch(dir.Write("cut.dat", bytes.substr(0, cut)));
    EXPECT_FALSE(c.result.ok) << cut;
    if (c.result.fileType == kFilePulsePlusPlus) {
      EXPECT_FALSE(c.messages.empty()) << cut;
    }
  }
}
