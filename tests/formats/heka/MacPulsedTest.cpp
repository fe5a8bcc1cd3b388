// The Mac (.pgf version 7) and PULSED 7/8 readers and the detection of the
// Pulse companions.
#include <gtest/gtest.h>

#include <cstdio>

#include "PulseTestSupport.h"
#include "formats/RecordingDump.h"
#include "support/ReadFailure.h"

using namespace pulsefix;

namespace {

// A big-endian set, the only byte order the Mac reader accepts; tests that need another one change
// the returned value before building it.
Files MacFiles() {
  Files f;
  f.flavor = Flavor::kMac;
  f.bigEndian = true;
  f.pgfVersion = 7;
  f.version = "v7.2";
  return f;
}

// Little-endian unless asked otherwise, since this reader handles both byte orders.
Files PulsedFiles(bool big = false) {
  Files f;
  f.flavor = Flavor::kPulsed;
  f.bigEndian = big;
  f.version = "v8.30";
  return f;
}

// Pairs of text and caption in the order shown. Comparing the whole list also catches an extra or
// a repeated message.
std::vector<std::pair<std::string, std::string>> Shown(const Outcome& o) {
  std::vector<std::pair<std::string, std::string>> v;
  for (const auto& m : o.messages) v.emplace_back(m.text, m.caption);
  return v;
}

}  // namespace

// Mac sweeps are located by adding up the lengths of those before them, so lengths that differ are
// needed to expose a wrong sum.
TEST(MacFile, SweepsFollowEachOtherFromTheStartOfTheDatFile) {
  Files f = MacFiles();
  PulSeries& s = f.groups[0].series[0];
  s.sweeps.assign(3, Sweep{});
  // 4, 5 and 6 samples starting at 0, 100 and 200. The third sweep begins after 9 samples and runs
  // from 200 to 205.
  for (int k = 0; k < 3; ++k) s.sweeps[static_cast<std::size_t>(k)].first = Ramp(4 + k, 100 * k);
  Outcome o = LoadFiles(f);
  ASSERT_TRUE(o.ok) << o.Log();
  EXPECT_EQ(o.fileType, kFileMacPulse);
  EXPECT_EQ(o.rec.sourceFormat, kSourceHeka);
  for (int k = 0; k < 3; ++k) {
    auto samples = o.rec.GetEntry(k).ChannelSamples(0);
    ASSERT_EQ(samples.size(), static_cast<std::size_t>(4 + k));
    EXPECT_EQ(samples[0], 100 * k);
    EXPECT_EQ(samples.back(), 100 * k + 3 + k);
  }
  EXPECT_EQ(o.rec.GetSeries(0).itemText.useDefault, 1) << "Mac series keep their default label";
  EXPECT_EQ(o.rec.GetSeries(0).itemText.text, "");
}

// Leak and second traces take their room in the running position whether
// or not the second trace is read.
TEST(MacFile, RunningPositionStepsOverLeakAndSecondTraces) {
  struct Case {
    int leakCount;
    std::uint8_t second;
    int setting;
    int expect;  // first sample of sweep 0
  };
  // The second trace replaces the first only if the sweep has one and the setting asks for it;
  // each other combination yields the first trace's 100.
  const std::vector<Case> cases = {
      {0, 0, 0, 100}, {4, 0, 0, 100}, {0, 1, 1, 300}, {0, 1, 0, 100}, {4, 1, 1, 300}, {4, 1, 0, 100},
  };
  for (const Case& c : cases) {
    Files f = MacFiles();
    f.stims[0].leakCount = c.leakCount;
    Sweep w;
    w.first = Ramp(3, 100);
    w.leak = Ramp(3, 200);
    w.second = Ramp(3, 300);
    w.secondTrace = c.second;
    Sweep next = w;
    next.first = Ramp(3, 400);
    // The following sweep has no second trace, so it shows its first trace whatever the setting
    // is, and its start depends only on the room taken by the sweep before it.
    next.secondTrace = 0;
    f.groups[0].series[0].sweeps = {w, next};
    VudSettings settings;
    settings.UseSecondTrace = c.setting;
    Outcome o = LoadFiles(f, settings);
    ASSERT_TRUE(o.ok) << o.Log();
    EXPECT_EQ(o.rec.GetEntry(0).ChannelSamples(0)[0], c.expect);
    // In the row with a leak, a second trace and the setting off, three stretches of three samples
    // must be stepped over, though the second trace is never loaded.
    EXPECT_EQ(o.rec.GetEntry(1).ChannelSamples(0)[0], 400);
    if (c.leakCount) {
      // The leak trace is the sweep's own even when the second trace has taken the place of the
      // first.
      EXPECT_EQ(o.rec.GetEntry(0).ChannelLeak(0)[0], 200);
    }
  }
}

// Detection accepts version 7 in either byte order and reports a Mac file without swapping; it is
// the reader that then turns the little-endian tree down.
TEST(MacFile, LittleEndianTreeIsRefused) {
  Files f = MacFiles();
  f.bigEndian = false;
  Outcome o = LoadFiles(f);
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.fileType, kFileMacPulse);
  EXPECT_EQ(o.swap, 0);
  EXPECT_EQ(Shown(o), (std::vector<std::pair<std::string, std::string>>{
                          {ReadFailure("Error reading mac file", "rec.dat", "ERROR IN READING PGF FILE: wrong Magic number"),
                           "ERROR"}}));
}

TEST(MacFile, StimulationNumberIsCheckedToo) {
  // Numbers count from 1 and the file has one stimulation, so 0 and 2 are the nearest values on
  // either side. The Mac reader refuses 0, where the PULSED reader falls back to stimulation 1.
  for (int number : {0, 2}) {
    Files f = MacFiles();
    f.groups[0].series[0].sweeps[0].stimulation = number;
    Outcome o = LoadFiles(f);
    EXPECT_FALSE(o.ok);
    EXPECT_TRUE(o.Shows(ReadFailure("Error reading mac file", "rec.dat",
                                    "ERROR IN READING PUL FILE: stimulation number out of range"),
                        "ERROR"))
        << o.Log();
  }
}

TEST(MacFile, MissingCompanionIsReported) {
  for (const char* missing : {"pul", "pgf"}) {
    TempDir dir;
    const std::string dat = WriteFiles(Build(MacFiles()), dir.Path());
    std::remove((dir.Path() + "/rec." + missing).c_str());
    for (int type : {kFileMacPulse, kFilePulsed78}) {
      // The type is passed in because detection would call a file with one companion missing
      // unknown and never reach these readers.
      Outcome o = LoadDat(dat, {}, type, 1);
      EXPECT_FALSE(o.ok);
      ASSERT_EQ(o.messages.size(), 1u);
      // Both readers give the same reason, with MAC-FILE in it; only the opening words name the
      // format.
      EXPECT_EQ(o.messages[0].text,
                ReadFailure(type == kFileMacPulse ? "Error reading mac file" : "Error reading PULSED VERSION 7/8 file",
                            "rec.dat", std::string("ERROR IN READING MAC-FILE: could not open ") + missing + " file"));
      EXPECT_EQ(o.messages[0].caption, "ERROR");
    }
  }
}

TEST(MacFile, ShortRecords) {
  const Bytes whole = Build(MacFiles());
  // One message each: the file, and the reader's words with their captions.
  struct Cut {
    // 'g' cuts the .pgf file, any other letter the .pul file.
    char file;
    std::size_t at;
    std::string why;
  };
  // Offset of the first series record in the .pul file, behind the records of the levels above it.
  const std::size_t series = 466 + 110;
  // The stimulation record covers 354 bytes from offset 26, so the first cut falls inside it and
  // the second 50 bytes into its segment. A series record has 402 bytes: series + 401 lacks its
  // last byte, and the last cut leaves it whole but shortens the sweep behind it.
  const std::vector<Cut> cuts = {
      {'g', 26 + 300, "ERROR IN READING PGF FILE: could not read stim record"},
      {'g', 26 + 354 + 50, "ERROR IN READING PGF FILE: could not read stim segment"},
      {'l', series + 401, "ERROR IN READING PUL FILE: could not read series"},
      {'l', series + 402 + 181, "ERROR IN READING PUL FILE: could not read sweep"},
  };
  for (const Cut& cut : cuts) {
    TempDir dir;
    // A fresh copy for each cut, because resize discards bytes that the next row needs.
    Bytes b = whole;
    (cut.file == 'g' ? b.pgf : b.pul).resize(cut.at);
    Outcome o = LoadDat(WriteFiles(b, dir.Path()), {}, kFileMacPulse, 1);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(Shown(o), (std::vector<std::pair<std::string, std::string>>{
                            {ReadFailure("Error reading mac file", "rec.dat", cut.why), "ERROR"}}))
        << cut.file << cut.at;
  }
}

TEST(PulsedFile, ShortRecords) {
  Files f = PulsedFiles();
  // Two segments, so that one can be read before the cut; the message then has to name the index
  // of the one that failed.
  f.stims[0].segments.assign(2, Segment{});
  const Bytes whole = Build(f);
  // One message each: the file, and the reader's words with their captions.
  struct Cut {
    char file;
    std::size_t at;
    std::string message;
  };
  const std::size_t series = 466 + 110;
  const std::string head = "Error reading PULSED VERSION 7/8 file \"rec.dat\": ";
  // Records are longer here than in Mac files: 380 bytes for a stimulation, 54 for a segment and
  // 444 for a series. The second cut lies ten bytes into the second segment, hence i: 1 of 2. Both
  // .pgf failures join two notices in one message, separated by a line break.
  const std::vector<Cut> cuts = {
      {'g', 26 + 300,
       head + "ERROR IN READING PUL FILE: could not read stim.\nERROR IN READING PGF FILE: could not read stim record"},
      {'g', 26 + 380 + 54 + 10,
       head + "ERROR IN READING PUL FILE: could not read StimSegV78.\nERROR IN READING PGF FILE: could not read stim "
              "segment\ni: 1\nstim.Nchild: 2"},
      {'l', series + 443, head + "ERROR IN READING PUL FILE: could not read series."},
      {'l', series + 444 + 197, head + "ERROR IN READING PUL A FILE: could not read sweep."},
  };
  for (const Cut& cut : cuts) {
    TempDir dir;
    Bytes b = whole;
    (cut.file == 'g' ? b.pgf : b.pul).resize(cut.at);
    Outcome o = LoadDat(WriteFiles(b, dir.Path()), {}, kFilePulsed78, 0);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(Shown(o), (std::vector<std::pair<std::string, std::string>>{{cut.message, "ERROR"}}))
        << cut.file << cut.at;
  }
}

TEST(PulsedFile, StimulationZeroIsReportedOnceWithTheSweepCount) {
  Files f = RichFiles(Flavor::kPulsed, "v8.30", true);
  f.stims[0].segments[2].segmentClass = 0;  // no ramp to name: this notice is the only one
  // The first sweep of the second series; the message counts series from 1 and calls it series 2.
  f.groups[0].series[1].sweeps[0].stimulation = 0;
  Outcome o = LoadFiles(f);
  // The bad number is corrected and reported, not refused: the recording still loads.
  ASSERT_TRUE(o.ok) << o.Log();
  EXPECT_EQ(Shown(o), (std::vector<std::pair<std::string, std::string>>{
                          {"\"rec.dat\": Stimulation number < 1 in 1 sweep of series 2: stimulation 1 was used for it.",
                           "Alert"}}));
  // The series step finds the corrected number as well.
  EXPECT_DOUBLE_EQ(o.rec.GetSeries(1).SampleTime, 5e-5);
  // The label comes from stimulation 1 too, which shows that the correction reached the series and
  // not just the sweep.
  EXPECT_EQ(o.rec.GetSeries(1).itemText.text, "step");
}

// The sub-version in the root text moves the stimulation's segment count
// and the record distances; the wrong text misreads the same bytes.
TEST(PulsedFile, RootTextChoosesTheRecordLengths) {
  for (Flavor flavor : {Flavor::kPulsed841, Flavor::kPulsed853}) {
    Files f = RichFiles(flavor, flavor == Flavor::kPulsed853 ? "v8.53" : "v8.41", false);
    TempDir dir;
    Bytes b = Build(f);
    const std::string dat = WriteFiles(b, dir.Path());
    Outcome right = LoadDat(dat);
    ASSERT_TRUE(right.ok) << right.Log();
    // The new text has the same five characters' length, so every record stays where it was and
    // only the stated version changes.
    b.pul.replace(26, 5, "v8.30");
    WriteFiles(b, dir.Path());
    Outcome wrong = LoadDat(dat);
    // The second load may fail or succeed with wrong values; the test only requires that it does
    // not give the same recording.
    EXPECT_FALSE(right.rec == wrong.rec);
  }
}

TEST(PulseDetection, CompanionFilesDecide) {
  struct Case {
    const char* name;
    // Bytes 20 and 21 of the .pgf file, its version as a 16-bit number: 7, 0 reads as 7 in
    // little-endian order and 0, 7 in big-endian order.
    unsigned char b0, b1;
    const char* version;
    int code;
    int swap;
  };
  // The root texts v8.74 and v8.07 take precedence over the companion's version; with other texts
  // 7 means Mac and 8 means PULSED, and 9 is neither. The byte order follows from which of the two
  // bytes is set.
  const std::vector<Case> cases = {
      {"7 little-endian", 7, 0, "v7.0", kFileMacPulse, 0},
      {"7 big-endian", 0, 7, "v7.0", kFileMacPulse, 1},
      {"8 little-endian", 8, 0, "v8.30", kFilePulsed78, 0},
      {"8 big-endian", 0, 8, "v8.30", kFilePulsed78, 1},
      {"9", 9, 0, "v8.30", kFileUnknown, 1},
      {"8.x before the companion step", 8, 0, "v8.74", kFilePulse874, 0},
      {"v8.07 before 8.74", 0, 8, "v8.07", kFilePulseV807, 1},
      {"v8.07 with 7 little-endian", 7, 0, "v8.07", kFilePulseV807, 0},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Files f;
    f.version = c.version;
    Bytes b = Build(f);
    b.pgf[20] = static_cast<char>(c.b0);
    b.pgf[21] = static_cast<char>(c.b1);
    platform::ScriptedBackend ui;
    platform::ScopedBackend guard(ui);
    BinaryFile file;
    const std::string dat = WriteFiles(b, dir.Path());
    ASSERT_TRUE(file.Open(dat, BinaryFile::Mode::Read));
    EXPECT_EQ(DetectFileType(file, dat, VudSettings{}), c.code) << c.name;
    // The byte order is compared only where a type was recognised.
    if (c.code != kFileUnknown) {
      EXPECT_EQ(SwapBytesFlag(), c.swap) << c.name;
    }
    // Detection probes silently here, even when it ends with an unknown type.
    EXPECT_TRUE(ui.Messages().empty()) << c.name << ui.MessageLog();
  }
}

// A lone companion is taken as no Pulse file at all, without a message; the complaint about a
// missing one comes from the readers.
TEST(PulseDetection, OneCompanionIsNotEnough) {
  for (const char* missing : {"pul", "pgf"}) {
    TempDir dir;
    const std::string dat = WriteFiles(Build(Files{}), dir.Path());
    std::remove((dir.Path() + "/rec." + missing).c_str());
    platform::ScriptedBackend ui;
    platform::ScopedBackend guard(ui);
    BinaryFile file;
    ASSERT_TRUE(file.Open(dat, BinaryFile::Mode::Read));
    EXPECT_EQ(DetectFileType(file, dat, VudSettings{}), kFileUnknown);
    EXPECT_TRUE(ui.Messages().empty());
  }
}

TEST(PulseDetection, ShortStimulusRootIsReportedOnce) {
  // An empty file, and one that ends between the two version bytes at 20 and 21, are among the
  // lengths tried.
  for (std::size_t length : {0u, 21u, 27u}) {
    TempDir dir;
    Bytes b = Build(Files{});
    b.pgf.resize(length);
    platform::ScriptedBackend ui;
    platform::ScopedBackend guard(ui);
    BinaryFile file;
    const std::string dat = WriteFiles(b, dir.Path());
    ASSERT_TRUE(file.Open(dat, BinaryFile::Mode::Read));
    EXPECT_EQ(DetectFileType(file, dat, VudSettings{}), kFileUnknown);
    // Exactly one message, even though detection has several Pulse formats to tell apart.
    ASSERT_EQ(ui.Messages().size(), 1u) << ui.MessageLog();
    EXPECT_EQ(ui.Messages()[0].text, "could not read stim root");
    EXPECT_EQ(ui.Messages()[0].caption, "ERROR IN READING PGF FILE");
  }
}

TEST(PulseDetection, CompanionExtensionsInAnyCase) {
  // All capitals and mixed case, with different patterns for the two extensions, so each must be
  // matched on its own.
  for (auto [pul, pgf] : {std::pair{"PUL", "PGF"}, std::pair{"Pul", "pGf"}}) {
    TempDir dir;
    const Bytes b = Build(RichFiles(Flavor::k865, "v8.74", true));
    const std::string dat = dir.Write("rec.dat", b.dat);
    dir.Write(std::string("rec.") + pul, b.pul);
    dir.Write(std::string("rec.") + pgf, b.pgf);
    Outcome o = LoadDat(dat);
    EXPECT_TRUE(o.ok) << pul << o.Log();
    EXPECT_EQ(o.fileType, kFilePulse874);
    // Entries can be built only from the trees in the companions, so the count shows that both
    // were opened and not merely found.
    EXPECT_EQ(o.rec.GetEntryCount(), 5);
  }
}
