// The tree readers by version: version checks, byte order, root, record
// walk and sample positions.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "PulseTestSupport.h"
#include "formats/heka/PulseTreeReader.h"

using namespace pulsefix;

namespace {

// A name that matches none of the tests gives PulseK0123M, so names must be spelled exactly.
// Pulsed78Tree is not made here; the test that needs it builds it directly.
std::unique_ptr<PulseTreeReader> MakeReader(const std::string& name) {
  if (name == "Pulse86") return std::make_unique<Pulse86>();
  if (name == "Pulse865") return std::make_unique<Pulse865>();
  if (name == "Pulse870") return std::make_unique<Pulse870>();
  if (name == "Pulse874") return std::make_unique<Pulse874>();
  if (name == "Pulse78Qel") return std::make_unique<Pulse78Qel>();
  return std::make_unique<PulseK0123M>();
}

// The same texts serve as keys for MakeReader and as the class names expected inside message
// captions, so they must stay equal to both.
const std::vector<std::string> kClasses = {"Pulse86", "Pulse865", "Pulse870", "Pulse874", "Pulse78Qel",
                                           "PulseK0123M"};

// The .pgf version word stored as the given two bytes.
void SetPgfWord(Bytes& b, unsigned char first, unsigned char second) {
  // Overwrites what Build stored, whatever pgfVersion and byte order the Files asked for. The .pgf
  // text must already hold at least 22 bytes.
  b.pgf[20] = static_cast<char>(first);
  b.pgf[21] = static_cast<char>(second);
}

}  // namespace

// The word is read in both orders: bytes 0, 8 are 8 when big-endian and give swap 1, bytes 8, 0
// give swap 0. A 9 in either order is left to the root text and gives swap 0. For v8.07 the word 7
// is accepted in both orders, but 8 only big-endian.
TEST(PulseTree, PgfVersionWordGivesByteOrder) {
  struct Case {
    const char* name;
    unsigned char b0, b1;
    const char* cls;
    const char* version;
    int accepted;
    int swap;  // through the out-parameter; -1: not stored
  };
  const std::vector<Case> cases = {
      {"8 little-endian", 8, 0, "Pulse865", "v8.65", 1, 0},
      {"8 big-endian", 0, 8, "Pulse865", "v8.65", 1, 1},
      {"7 little-endian is a Mac file", 7, 0, "Pulse865", "v8.65", 0, -1},
      {"7 big-endian is a Mac file", 0, 7, "Pulse865", "v8.65", 0, -1},
      {"9: the root text decides", 9, 0, "Pulse865", "v8.65", 1, 0},
      {"9 big-endian: the root text decides", 0, 9, "Pulse865", "v8.65", 1, 0},
      {"v8.07: 8 little-endian is not it", 8, 0, "PulseK0123M", "v8.07", 0, -1},
      {"v8.07: 8 big-endian", 0, 8, "PulseK0123M", "v8.07", 1, 1},
      {"v8.07: 7 big-endian", 0, 7, "PulseK0123M", "v8.07", 1, 1},
      {"v8.07: 7 little-endian", 7, 0, "PulseK0123M", "v8.07", 1, 0},
  };
  for (const Case& c : cases) {
    platform::ScriptedBackend ui;
    platform::ScopedBackend guard(ui);
    TempDir dir;
    Files f;
    f.version = c.version;
    // Build writes the whole triple little-endian, and only the two version bytes change
    // afterwards. The big-endian cases therefore test how that word is judged, not the reading of
    // a full big-endian file.
    Bytes b = Build(f);
    SetPgfWord(b, c.b0, c.b1);
    const std::string dat = WriteFiles(b, dir.Path());
    auto reader = MakeReader(c.cls);
    // Starts at a value that no accepted file yields, so a refused file that still stored a byte
    // order would show.
    int swap = -1;
    EXPECT_EQ(reader->CheckVersion(dat, &swap), c.accepted) << c.name;
    EXPECT_EQ(swap, c.swap) << c.name;
    // A check that says no must do so without a message, since a refusal by one class is an
    // ordinary answer when several classes are tried.
    EXPECT_TRUE(ui.Messages().empty()) << c.name;
  }
}

// The root text must match in full and in case: "v8.655" has one character too many, "v8.6" one
// too few, and "V8.65" differs only in its capital, so no class takes them.
TEST(PulseTree, RootVersionTextsChooseTheClass) {
  struct Case {
    const char* text;
    const char* acceptedBy;  // "" for none
  };
  const std::vector<Case> cases = {
      {"v8.65", "Pulse865"}, {"v8.60", "Pulse86"},    {"v8.61", "Pulse86"},  {"v8.70", "Pulse870"},
      {"v8.74", "Pulse874"}, {"v8.80", "Pulse78Qel"}, {"v8.07", "PulseK0123M"},
      {"v8.655", ""},        {"V8.65", ""},           {"v8.6", ""},          {"", ""},
  };
  for (const Case& c : cases) {
    platform::ScriptedBackend ui;
    platform::ScopedBackend guard(ui);
    TempDir dir;
    Files f;
    f.version = c.text;
    Bytes b = Build(f);
    if (std::string(c.acceptedBy) == "PulseK0123M") SetPgfWord(b, 0, 8);  // v8.07 PC files say 8 only big-endian
    const std::string dat = WriteFiles(b, dir.Path());
    for (const std::string& cls : kClasses) {
      int swap = -1;
      // Each text is put to all six classes, so a text that two of them accepted would fail here.
      // An acceptedBy of "" equals no class name and thus expects 0 from every one.
      EXPECT_EQ(MakeReader(cls)->CheckVersion(dat, &swap), cls == c.acceptedBy ? 1 : 0)
          << "root text '" << c.text << "' with " << cls;
    }
  }
}

TEST(PulseTree, ShortPulFileCannotGiveItsRoot) {
  for (std::size_t length : {466u, 471u}) {
    platform::ScriptedBackend ui;
    platform::ScopedBackend guard(ui);
    TempDir dir;
    Files f;
    f.groups.clear();  // a complete root with a group count of 0
    Bytes b = Build(f);
    b.pul.resize(length);
    const std::string dat = WriteFiles(b, dir.Path());
    Pulse865 reader;
    int swap = -1;
    EXPECT_EQ(reader.CheckVersion(dat, &swap), 0);
    EXPECT_EQ(reader.ReadTrees(dat, 0, 0), 0);
    ASSERT_FALSE(ui.Messages().empty());
    // Only the last message is compared, because CheckVersion and ReadTrees report to the same
    // backend and this test does not fix how many messages come before it.
    EXPECT_EQ(ui.Messages().back().text, "could not read Root");
    EXPECT_EQ(ui.Messages().back().caption, "ERROR IN READING PUL FILE");
  }
}

// The readers keep one flat series table and one flat sweep table. Group limits vanish from both,
// and a series finds its sweeps through firstSweep.
TEST(PulseTree, GroupsLeaveOnlyTheirSeriesInFileOrder) {
  TempDir dir;
  Files f;
  f.groups = {Group{}, Group{}};
  int n = 0;
  for (Group& g : f.groups) {
    g.series = {PulSeries{}, PulSeries{}};
    for (PulSeries& s : g.series) {
      s.comment = "series " + std::to_string(n);
      // Gives the four series 1, 2, 1 and 2 sweeps, six in all, so the running sums before each
      // series are 0, 1, 3 and 4. With equal counts a sum taken from the wrong series could pass.
      s.sweeps.assign(static_cast<std::size_t>(n % 2 + 1), Sweep{});
      ++n;
    }
  }
  const std::string dat = WriteFiles(Build(f), dir.Path());
  Pulse865 reader;
  ASSERT_EQ(reader.ReadTrees(dat, 0, 0), 1);
  ASSERT_EQ(reader.SeriesCount(), 4);
  EXPECT_EQ(reader.SweepCount(), 6);
  const std::vector<int> firstSweeps = {0, 1, 3, 4};
  for (int s = 0; s < 4; ++s) {
    EXPECT_EQ(reader.SeriesTable()[static_cast<std::size_t>(s)].comment, "series " + std::to_string(s));
    EXPECT_EQ(reader.SeriesTable()[static_cast<std::size_t>(s)].firstSweep, firstSweeps[static_cast<std::size_t>(s)]);
  }
}

// Segments are stored in one list across stimulations, so the second stimulation starts at index
// 3, the segment count of the first.
TEST(PulseTree, SegmentsOfAllStimulationsFollowEachOther) {
  for (Flavor flavor : {Flavor::k865, Flavor::kV807}) {
    TempDir dir;
    Files f;
    f.flavor = flavor;
    f.version = flavor == Flavor::kV807 ? "v8.07" : "v8.65";
    Stim three, two;
    three.segments.assign(3, Segment{});
    two.segments.assign(2, Segment{});
    // The two marked voltages sit on either side of the border, at list positions 2 and 3. A
    // segment dropped, repeated or put in the wrong order there moves one of them.
    three.segments[2].voltage = 0.033;
    two.segments[0].voltage = 0.04;
    f.stims = {three, two};
    const std::string dat = WriteFiles(Build(f), dir.Path());
    std::unique_ptr<PulseTreeReader> reader = MakeReader(flavor == Flavor::kV807 ? "PulseK0123M" : "Pulse865");
    ASSERT_EQ(reader->ReadTrees(dat, 0, 0), 1);
    ASSERT_EQ(reader->Stimulations().size(), 2u);
    EXPECT_EQ(reader->Stimulations()[0].firstSegment, 0);
    EXPECT_EQ(reader->Stimulations()[1].firstSegment, 3);
    ASSERT_EQ(reader->Segments().size(), 5u);
    EXPECT_DOUBLE_EQ(reader->Segments()[2].voltage, 0.033);
    EXPECT_DOUBLE_EQ(reader->Segments()[3].voltage, 0.04);
  }
}

// The leak trace always follows the first; the second trace follows both.
TEST(PulseTree, SweepDataPicksTheTrace) {
  struct Case {
    std::uint8_t secondByte;
    int setting;
    int leakCount;
    int expectFirst;  // first sample of the trace that is read
  };
  // The second trace is read only when the sweep's byte and the setting have a bit in common: 1
  // and 1 give 300, while 2 and 1 share none and fall back to the first trace. The leak count must
  // not change the choice, only the place: the second trace starts 1000 samples after the start of
  // the first without a leak trace and 2000 after it with one.
  const std::vector<Case> cases = {
      {1, 1, 0, 300}, {1, 1, 4, 300}, {1, 0, 4, 100}, {1, 0, 0, 100},
      {0, 1, 0, 100}, {0, 1, 4, 100}, {2, 1, 0, 100},  // the setting and the byte share no bit
  };
  for (Flavor flavor : {Flavor::k865, Flavor::kV807, Flavor::kPulsed}) {
    for (const Case& c : cases) {
      TempDir dir;
      Files f;
      f.flavor = flavor;
      f.version = flavor == Flavor::kV807 ? "v8.07" : flavor == Flavor::kPulsed ? "v8.30" : "v8.65";
      f.stims[0].leakCount = c.leakCount;
      Sweep& w = f.groups[0].series[0].sweeps[0];
      // Constant traces of 100, 200 and 300 let one sample tell which trace was read. The check
      // looks at the last of the 1000, so a start that lies too late runs out of the chosen trace
      // and shows as well.
      w.first = Ramp(1000, 100, 0);
      w.leak = Ramp(1000, 200, 0);
      w.secondTrace = c.secondByte;
      w.second = Ramp(1000, 300, 0);
      const std::string dat = WriteFiles(Build(f), dir.Path());
      // The pointers are converted to the base type one by one, because the branches of a
      // conditional expression need a common type and the three derived pointers have none.
      std::unique_ptr<PulseTreeReader> reader =
          flavor == Flavor::kV807    ? std::unique_ptr<PulseTreeReader>(std::make_unique<PulseK0123M>())
          : flavor == Flavor::kPulsed ? std::unique_ptr<PulseTreeReader>(std::make_unique<Pulsed78Tree>())
                                      : std::unique_ptr<PulseTreeReader>(std::make_unique<Pulse865>());
      ASSERT_EQ(reader->ReadTrees(dat, 0, 0), 1);
      BinaryFile file;
      ASSERT_TRUE(file.Open(dat, BinaryFile::Mode::Read));
      std::vector<std::int16_t> samples, leak;
      // A leak vector is passed only when the stimulation has a leak count; otherwise the null
      // pointer asks for none.
      ASSERT_EQ(reader->ReadSweepData(0, samples, c.leakCount ? &leak : nullptr, c.setting, file), 1);
      ASSERT_EQ(samples.size(), 1000u);
      EXPECT_EQ(samples[999], c.expectFirst) << int(c.secondByte) << " " << c.setting << " " << c.leakCount;
      if (c.leakCount) {
        EXPECT_EQ(leak[0], 200);
      }
    }
  }
}

// With the .pgf gone and the .dat and .pul still there, both calls answer 0 and show nothing. A
// missing companion is thus told apart from a damaged one, which does bring a message.
TEST(PulseTree, MissingCompanionsFailQuietly) {
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard(ui);
  TempDir dir;
  Bytes b = Build(Files{});
  const std::string dat = WriteFiles(b, dir.Path());
  std::remove((dir.Path() + "/rec.pgf").c_str());
  Pulse865 reader;
  int swap = -1;
  EXPECT_EQ(reader.CheckVersion(dat, &swap), 0);
  EXPECT_EQ(reader.ReadTrees(dat, 0, 0), 0);
  EXPECT_TRUE(ui.Messages().empty());
}

TEST(PulseTree, MagicNumberMessages) {
  struct Case {
    bool bigEndian;
    std::string magic;
    const char* message;
  };
  // The magic text is "Tree" in big-endian files and "eerT" in little-endian ones, so each wrong
  // case uses the spelling of the other order. An empty entry cuts the .pgf to 3 bytes, one short
  // of the four; the little-endian reader gives the same message for that as for a wrong text.
  const std::vector<Case> cases = {
      {true, "eerT", "wrong Magic number"},
      {false, "Tree", "wrong Magic number in PC file"},
      {true, "", "could not read Magic number"},
      {false, "", "wrong Magic number in PC file"},
  };
  for (const std::string& cls : kClasses) {
    // The layout stays that of k865 for all six classes. This does not matter here, as reading
    // stops at the first four bytes, before a record whose size depends on the version.
    for (const Case& c : cases) {
      platform::ScriptedBackend ui;
      platform::ScopedBackend guard(ui);
      TempDir dir;
      Files f;
      f.bigEndian = c.bigEndian;
      Bytes b = Build(f);
      if (c.magic.empty())
        b.pgf.resize(3);
      else
        b.pgf.replace(0, 4, c.magic);
      const std::string dat = WriteFiles(b, dir.Path());
      EXPECT_EQ(MakeReader(cls)->ReadTrees(dat, c.bigEndian ? 1 : 0, 0), 0);
      ASSERT_EQ(ui.Messages().size(), 1u) << cls << ui.MessageLog();
      EXPECT_EQ(ui.Messages()[0].text, c.message);
      EXPECT_EQ(ui.Messages()[0].caption, "ERROR IN READING PGF FILE");
    }
  }
}

// The messages name the class that failed.
TEST(PulseTree, ShortRecordMessagesNameTheClass) {
  // Each cut ends a file inside one kind of record, and the test expects the full chain of
  // messages from the innermost reader outwards.
  struct Case {
    const char* cls;
    Flavor flavor;
    const char* version;
  };
  const std::vector<Case> classes = {
      {"Pulse86", Flavor::k86, "v8.61"},     {"Pulse865", Flavor::k865, "v8.65"},
      {"Pulse78Qel", Flavor::k865, "v8.80"}, {"PulseK0123M", Flavor::kV807, "v8.07"},
  };
  for (const Case& c : classes) {
    Files f;
    f.flavor = c.flavor;
    f.version = c.version;
    f.groups[0].series[0].sweeps.assign(2, Sweep{});
    const Bytes whole = Build(f);
    const std::string cls = c.cls;
    // Drops the leading "Pulse", so "Pulse865" gives "865" and "PulseK0123M" gives "K0123M", the
    // form used in the segment message.
    const std::string shortName = cls.substr(5);
    // The classes for which a short sweep brings three more messages after the first, with the
    // positions reached.
    const bool boxes = cls != "Pulse86" && cls != "PulseK0123M";
    struct Cut {
      char file;
      std::size_t at;
      std::vector<std::pair<std::string, std::string>> messages;
    };
    // Offsets where records start. For k865 the first segment lies at 26 + 412 = 438, the first
    // series at 576, and the second sweep at 576 + 444 + 220 = 1240, where 220 is the 216-byte
    // sweep and the 4 bytes that follow it. Adding less than a record's length to such a start
    // cuts inside that record.
    const std::size_t stim = 26;
    const std::size_t segment = stim + (c.flavor == Flavor::kV807 ? 380 : 412);
    const std::size_t series = 466 + 110;
    const std::size_t secondSweep = series + 444 + (c.flavor == Flavor::k86 ? 204 : c.flavor == Flavor::kV807 ? 198 : 220);
    std::string suffix = cls == "Pulse86" ? "861" : cls == "Pulse865" ? "8651" : cls == "Pulse78Qel" ? "78Qel1" : "K0123M1";
    std::vector<std::pair<std::string, std::string>> sweepMessages = {{"could not read sweep ", "ERROR IN READING sweep in " + cls}};
    // The positions count from 0, so the cut in the second sweep of the only series shows sweep 1,
    // group 0 and series 0.
    if (boxes) sweepMessages.insert(sweepMessages.end(), {{"1", "sweep"}, {"0", "group"}, {"0", "series"}});
    const std::vector<Cut> cuts = {
        {'g', 22, {{"could not read stim root", "ERROR IN READING PGF FILE"}}},
        {'g', stim + 100,
         {{"could not read stim ", "ERROR IN READING stim " + suffix + " FILE"},
          {"could not read stim record", "ERROR IN READING PGF FILE in " + cls}}},
        {'g', segment + 50,
         {{"could not read StimSegV" + shortName, "ERROR IN READING pgf FILE in " + cls},
          {"could not read stim segment in " + cls, "ERROR IN READING PGF FILE"}}},
        {'l', series + 200, {{"could not read series ", "ERROR IN READING PUL FILE in " + cls}}},
        {'l', secondSweep + 20, sweepMessages},
    };
    for (const Cut& cut : cuts) {
      platform::ScriptedBackend ui;
      platform::ScopedBackend guard(ui);
      TempDir dir;
      Bytes b = whole;
      (cut.file == 'g' ? b.pgf : b.pul).resize(cut.at);
      const std::string dat = WriteFiles(b, dir.Path());
      EXPECT_EQ(MakeReader(cls)->ReadTrees(dat, 0, 0), 0);
      std::vector<std::pair<std::string, std::string>> shown;
      for (const auto& m : ui.Messages()) shown.emplace_back(m.text, m.caption);
      // Compares text and caption in order and in number, so an added, lost or swapped message
      // fails.
      EXPECT_EQ(shown, cut.messages) << cls << " cut " << cut.file << cut.at;
    }
  }
}

TEST(PulseTree, ShortSamplesNameTheSampleSuffix) {
  struct Case {
    const char* cls;
    Flavor flavor;
    const char* version;
    const char* caption;
  };
  const std::vector<Case> cases = {
      {"Pulse86", Flavor::k86, "v8.60", "ERROR IN READING Pulse861 FILE"},
      {"Pulse874", Flavor::k865, "v8.74", "ERROR IN READING Pulse8741 FILE"},
      {"PulseK0123M", Flavor::kV807, "v8.07", "ERROR IN READING PulseK0123M1 FILE"},
  };
  for (const Case& c : cases) {
    for (bool leakCut : {false, true}) {
      platform::ScriptedBackend ui;
      platform::ScopedBackend guard(ui);
      TempDir dir;
      Files f;
      f.flavor = c.flavor;
      f.version = c.version;
      f.stims[0].leakCount = 1;
      Sweep& w = f.groups[0].series[0].sweeps[0];
      w.first = Ramp(100, 1);
      w.leak = Ramp(100, 2);
      Bytes b = Build(f);
      // The samples start at byte 6 and take 200 bytes a trace. A size of 156 ends after 75
      // samples of the first trace; 256 leaves that trace whole and ends after 25 samples of the
      // leak trace.
      b.dat.resize(leakCut ? 6 + 250 : 6 + 150);
      const std::string dat = WriteFiles(b, dir.Path());
      auto reader = MakeReader(c.cls);
      // The trees must still load, since the cut touches only the .dat; the failure belongs to
      // ReadSweepData alone.
      ASSERT_EQ(reader->ReadTrees(dat, 0, 0), 1);
      BinaryFile file;
      ASSERT_TRUE(file.Open(dat, BinaryFile::Mode::Read));
      std::vector<std::int16_t> samples, leak;
      EXPECT_EQ(reader->ReadSweepData(0, samples, &leak, 0, file), 0);
      ASSERT_EQ(ui.Messages().size(), 1u);
      EXPECT_EQ(ui.Messages()[0].text, leakCut ? "could not read P4 data of entry" : "could not read entry");
      // The caption names the class only when the first trace is short; a short leak trace has the
      // same caption for all three classes.
      EXPECT_EQ(ui.Messages()[0].caption, leakCut ? "ERROR IN READING MAC FILE" : c.caption);
    }
  }
}

// Text bytes keep their order in a big-endian file while numbers are swapped. The double and the
// point count are checked beside the texts to show that the swap did take place in the same
// records.
TEST(PulseTree, TextsReadTheSameInBothByteOrders) {
  for (bool big : {false, true}) {
    TempDir dir;
    Files f;
    f.bigEndian = big;
    f.stims[0].name = "ramp 14 chars";
    f.groups[0].series[0].comment = "a comment";
    const std::string dat = WriteFiles(Build(f), dir.Path());
    Pulse865 reader;
    ASSERT_EQ(reader.ReadTrees(dat, big ? 1 : 0, 0), 1);
    EXPECT_EQ(reader.Root().versionText, "v8.65");
    EXPECT_EQ(reader.Stimulations()[0].name, "ramp 14 chars");
    EXPECT_EQ(reader.SeriesTable()[0].comment, "a comment");
    EXPECT_DOUBLE_EQ(reader.Stimulations()[0].sampleInterval, 1e-4);
    EXPECT_EQ(reader.Sweeps()[0].points, 3);
  }
}
