// Splitting bundles into their parts, the tree test command, and the retry
// on a real bundle whose recording was cut short.
#include <gtest/gtest.h>

#include <filesystem>

#include "formats/heka/PatchMasterCommands.h"
#include "formats/heka/PatchMasterFile.h"
#include "PatchMasterBundleBuilder.h"
#include "PatchMasterFixture.h"
#include "platform/InputQuery.h"
#include "support/TestData.h"

namespace {

using platform::IDCANCEL;
using platform::IDNO;
using platform::IDOK;
using platform::IDYES;

// SlicesOf fills this by position, so the order dat, pul, pgf must stay the same in both places.
struct Slices {
  std::string dat, pul, pgf;
};

// Cuts the parts out by the start and length of the header's table, both counted in bytes from the
// start of the file. substr shortens a length that runs past the end, so a bundle with a false
// length still gives slices here, while a start beyond the end would throw.
Slices SlicesOf(const std::string& bundle, const PatchMasterFile& pm) {
  auto slice = [&](const PatchMasterPart& p) {
    return bundle.substr(static_cast<std::size_t>(p.start), static_cast<std::size_t>(p.length));
  };
  return {slice(pm.datPart), slice(pm.pulPart), slice(pm.pgfPart)};
}

// Compares what the split command writes with slices computed from the same header. MakeBundle has
// to run before RunSplit, which answers the file dialog with the path stored there.
class PatchMasterSplit : public PatchMasterTest {
 protected:
  std::string bundlePath;
  Slices expected;

  // Returns void because the ASSERT macros need it. A failed ASSERT leaves just this method, not
  // the test that called it.
  void MakeBundle(const std::string& bytes) {
    bundlePath = dir.Write("a.dat", bytes);
    BinaryFile file;
    ASSERT_TRUE(file.Open(bundlePath, BinaryFile::Mode::Read));
    PatchMasterFile pm;
    // Reads the header alone and not the trees, so a bundle with a damaged part can still be set
    // up.
    ASSERT_TRUE(pm.ReadBundleHeader(file));
    expected = SlicesOf(bytes, pm);
  }
  void RunSplit() {
    // The answer is queued before the command runs, since the command asks for the file itself.
    ui.AnswerFile(bundlePath);
    SplitPatchMasterFileCommand();
  }
  std::vector<std::string> FolderNames() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) names.push_back(e.path().filename());
    // A directory iterator gives no fixed order, and the tests compare the list as a whole.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(PatchMasterSplit, RealBundlesSplitIntoTheirSlices) {
  for (const char* name : {"heka_dat/loadheka_1.dat", "heka_dat/patchview_test_singleFP.dat"}) {
    VUD_REQUIRE_TESTDATA(name);
    MakeBundle(TempDir::Read(TestDataPath(name)));
    RunSplit();
    EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
    EXPECT_EQ(TempDir::Read(bundlePath + ".dat"), expected.dat) << name;
    EXPECT_EQ(TempDir::Read(bundlePath + ".pul"), expected.pul) << name;
    EXPECT_EQ(TempDir::Read(bundlePath + ".pgf"), expected.pgf) << name;
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"a.dat", "a.dat.dat", "a.dat.pgf", "a.dat.pul"}))
        << "no temporary file is left behind";
    // Both bundles are written as a.dat, so parts left from the first would bring up overwrite
    // questions in the second pass.
    for (const char* ext : {".dat", ".pul", ".pgf"}) std::filesystem::remove(bundlePath + ext);
  }
  ASSERT_EQ(ui.FileRequests().size(), 2u);
  EXPECT_EQ(ui.FileRequests()[0].fileName, "*.dat");
}

// Only .pul and .pgf exist beforehand, so no question about .dat is expected. The No to the second
// file also has to protect the first, although that one was answered with Yes.
TEST_F(PatchMasterSplit, ExistingPartsAreAskedAboutBeforeAnythingIsWritten) {
  pmtest::Bundle b = pmtest::Simple({2, 1});
  MakeBundle(pmtest::Build(b));
  dir.Write("a.dat.pul", "old pul");
  dir.Write("a.dat.pgf", "old pgf");

  ui.AnswerMessage(IDYES);  // a.dat.pul
  ui.AnswerMessage(IDNO);   // a.dat.pgf
  RunSplit();
  // Two questions and then the closing error: a refusal ends the command as a failed split.
  ASSERT_EQ(ui.Messages().size(), 3u) << ui.MessageLog();
  EXPECT_EQ(ui.Messages()[0].text, "Sure to overwrite " + bundlePath + ".pul");
  EXPECT_EQ(ui.Messages()[0].caption, "Please confirm");
  EXPECT_EQ(ui.Messages()[0].buttons, platform::Buttons::YesNo);
  EXPECT_EQ(ui.Messages()[1].text, "Sure to overwrite " + bundlePath + ".pgf");
  EXPECT_EQ(ui.Messages()[2].text, "could not read header of Patchmaster file");
  EXPECT_EQ(TempDir::Read(bundlePath + ".pul"), "old pul");
  EXPECT_EQ(TempDir::Read(bundlePath + ".pgf"), "old pgf");
  EXPECT_FALSE(FileExists(bundlePath + ".dat")) << "nothing is written after a No";

  ui.ClearRecords();
  RunSplit();  // Yes to both
  EXPECT_EQ(TempDir::Read(bundlePath + ".dat"), expected.dat);
  EXPECT_EQ(TempDir::Read(bundlePath + ".pul"), expected.pul);
  EXPECT_EQ(TempDir::Read(bundlePath + ".pgf"), expected.pgf);
}

TEST_F(PatchMasterSplit, APartOutsideTheFileWritesNothing) {
  pmtest::Bundle b = pmtest::Simple({2});
  std::string bytes = pmtest::Build(b);
  // The part starts behind the header, so a length equal to the whole file size must end past the
  // last byte.
  const std::int32_t tooLong = static_cast<std::int32_t>(bytes.size());
  // Byte 64 + 2 x 16 + 4 = 100 is the length field of the third item. memcpy avoids an unaligned
  // 32-bit write.
  std::memcpy(&bytes[64 + 2 * 16 + 4], &tooLong, 4);  // the .pgf runs past the end
  MakeBundle(bytes);
  RunSplit();
  EXPECT_TRUE(Shown("Could not read bytes from Ptachmaster file")) << ui.MessageLog();
  EXPECT_TRUE(Shown("could not read header of Patchmaster file"));
  // The .dat and .pul parts lie inside the file, yet they must not be written either when the
  // third part cannot be read.
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"a.dat"});
}

TEST_F(PatchMasterSplit, NotABundle) {
  // 300 bytes are more than the 256 of a bundle header, so the refusal is due to the content and
  // not to a short file.
  dir.Write("b.dat", std::string(300, 'x'));
  ui.AnswerFile(dir.File("b.dat"));
  SplitPatchMasterFileCommand();
  ASSERT_EQ(ui.Messages().size(), 2u) << ui.MessageLog();
  EXPECT_EQ(ui.Messages()[0].text, "could not read header");
  EXPECT_EQ(ui.Messages()[1].text, "could not read header of Patchmaster file");
}

// A bundle whose data part stops inside its last sweep, as when a recording
// is cut short: the parts that follow the data are moved up behind the cut.
std::string CutInsideLastSweep(const std::string& whole, const PatchMasterFile& pm, std::int64_t cut) {
  const Slices parts = SlicesOf(whole, pm);
  std::string bytes = whole.substr(0, static_cast<std::size_t>(cut));
  // Writes start and length of one table item as 32-bit values. It looks up the buffer at each
  // call, which matters because the appends below may move it.
  const auto setItem = [&](int item, std::size_t start, std::size_t length) {
    const std::int32_t s = static_cast<std::int32_t>(start), l = static_cast<std::int32_t>(length);
    std::memcpy(&bytes[64 + 16 * static_cast<std::size_t>(item)], &s, 4);
    std::memcpy(&bytes[68 + 16 * static_cast<std::size_t>(item)], &l, 4);
  };
  setItem(pm.datPart.item, static_cast<std::size_t>(pm.datPart.start),
          static_cast<std::size_t>(cut - pm.datPart.start));
  // The size before the append is where the part will start, so the table entry has to be set
  // before the bytes are added. The same holds for the .pgf part.
  setItem(pm.pulPart.item, bytes.size(), parts.pul.size());
  bytes += parts.pul;
  setItem(pm.pgfPart.item, bytes.size(), parts.pgf.size());
  bytes += parts.pgf;
  return bytes;
}

// The uncut bundle supplies the position of its last sweep, and the shortened copy is what gets
// loaded. An omitted sweep costs one entry, so the single-trace bundle gives 50 entries when its
// last trace is shortened and 49 when it is left out.
TEST_F(PatchMasterSplit, ARecordingCutShortOpensWithTheRetry) {
  struct Case {
    const char* name;
    int into;  // bytes into the last sweep's first trace
    bool retry;
    int entries;
  } cases[] = {
      // Two traces per sweep: the second channel then starts past the end.
      {"heka_dat/loadheka_1.dat", 1000, true, 33},
      {"heka_dat/loadheka_1.dat", 0, true, 33},
      // One trace: a trace that runs past the end is shortened, a trace that
      // starts there fails.
      {"heka_dat/patchview_test_singleFP.dat", 1000, false, 50},
      {"heka_dat/patchview_test_singleFP.dat", 0, true, 49},
  };
  for (const Case& c : cases) {
    VUD_REQUIRE_TESTDATA(c.name);
    ui.ClearRecords();
    const std::string whole = TempDir::Read(TestDataPath(c.name));
    PatchMasterFile pm;
    BinaryFile file;
    ASSERT_TRUE(file.Open(TestDataPath(c.name), BinaryFile::Mode::Read));
    ASSERT_TRUE(pm.Load(file));
    PatchMasterSweepRecord sweep;
    PatchMasterTraceRecord trace;
    // Sweep indexes start at 0 and run over the whole file, so the last one is the count minus 1.
    ASSERT_TRUE(pm.GetSweepByIndex(pm.SweepCount() - 1, sweep, trace, 0));
    const std::int64_t cut = trace.DataPosition() + c.into;

    ui.AnswerMessage(IDYES);
    Loaded loaded = Load(CutInsideLastSweep(whole, pm, cut));
    ASSERT_TRUE(loaded.result.ok) << c.name << " " << c.into << ui.MessageLog();
    EXPECT_EQ(RetryOffered(), c.retry) << c.name << " " << c.into;
    EXPECT_EQ(loaded.recording.GetEntryCount(), c.entries) << c.name << " " << c.into;
    // Without a retry the last trace was shortened to the bytes before the cut: 1000 bytes of
    // two-byte samples leave 500 points.
    if (!c.retry)
      EXPECT_EQ(loaded.recording.GetEntry(c.entries - 1).GetChannelNumPoints(0), c.into / 2) << c.name;
  }
}

// --- Test Patchmaster Tree ---

struct ScriptedInts {
  std::vector<std::pair<std::string, std::optional<int>>> answers;  // prompt, value (none: Cancel)
  std::size_t next = 0;
  std::vector<std::string> prompts;
  AskIntFunction Function() {
    // The function holds a pointer to this object, which must therefore outlive the command that
    // calls it.
    return [this](int& value, const std::string& prompt) {
      // Recorded before the value is overwritten, so the text shows the default and not the
      // answer.
      prompts.push_back(prompt + "=" + std::to_string(value));
      // Once the script is used up each further question is cancelled, so the command's loop ends
      // instead of asking for ever.
      if (next >= answers.size()) return static_cast<int>(IDCANCEL);
      auto [expectedPrompt, answer] = answers[next++];
      EXPECT_EQ(prompt, expectedPrompt);
      if (!answer) return static_cast<int>(IDCANCEL);
      value = *answer;
      return static_cast<int>(IDOK);
    };
  }
};

// Segment 1 is the second one, and its 0.025 has to appear as stored. The second pass asks for
// stimulation 4 of a file with one; channel and segment are still asked for before the error is
// shown.
TEST_F(PatchMasterTest, TestPatchmasterTreeShowsRawSegmentValues) {
  pmtest::Bundle b = pmtest::Simple({1});
  b.stimulations[0].name = "ramp";
  b.stimulations[0].channels = {{{0, -0.08, 1, 0, 0.01, 1}, {1, 0.025, 1, 0.005, 0.2, 1}}};
  const std::string path = dir.Write("cell.pgf", pmtest::StimulusTreeFile(b));
  ui.AnswerFile(path);
  ScriptedInts ints;
  ints.answers = {{"stim", 0}, {"chan", 0}, {"seg", 1},  {"starti", 8}, {"vartype", 3},
                  {"starti", 6}, {"vartype", 0}, {"starti", 79}, {"vartype", 3}, {"starti", std::nullopt},
                  {"stim", 4}, {"chan", 0}, {"seg", 0},  {"stim", std::nullopt}};
  TestPatchMasterTreeCommand(ints.Function());

  std::vector<std::pair<std::string, std::string>> shown;
  for (const auto& m : ui.Messages()) shown.emplace_back(m.caption, m.text);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Alert", "success"},      {"Alert", "ramp"},      {"A", "0.025"},          {"A", "1"}, {"dA", "1"},
      {"seVoltage", "0.025"},    {"Alert", "stim too large"}, {"Alert", "could not assign"},
  };
  EXPECT_EQ(shown, expected) << ui.MessageLog();
  EXPECT_EQ(ui.FileRequests().at(0).fileName, "*.pgf");
  // Each answer stays the default of the next pass; starti and vartype start at 6 and 0.
  EXPECT_EQ(ints.prompts.at(3), "starti=6");
  EXPECT_EQ(ints.prompts.at(4), "vartype=0");
  // The first pass takes ten prompts, 0 to 9, so the second begins at index 10. Its defaults are
  // the answers 0, 0 and 1 of the first.
  EXPECT_EQ(ints.prompts.at(10), "stim=0");
  EXPECT_EQ(ints.prompts.at(11), "chan=0");
  EXPECT_EQ(ints.prompts.at(12), "seg=1");
}

TEST_F(PatchMasterTest, TestPatchmasterTreeOnAFileThatIsNoTree) {
  const std::string path = dir.Write("x.pgf", std::string(64, 'x'));
  ui.AnswerFile(path);
  ScriptedInts ints;
  // One full set of answers; the cancel that follows the script then ends the command after the
  // failed lookup.
  ints.answers = {{"stim", 0}, {"chan", 0}, {"seg", 0}};
  TestPatchMasterTreeCommand(ints.Function());
  std::vector<std::string> texts;
  for (const auto& m : ui.Messages()) texts.push_back(m.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"3-Error: File does not start with Tree !", "could not assign"}));
}

// Runs the command with its default way of asking, so each number goes through a real dialog
// resource.
TEST_F(PatchMasterTest, TestPatchmasterTreeAsksThroughTheGeneralInputDialog) {
  pmtest::Bundle b = pmtest::Simple({1});
  // Two stimulations make 3 an index past the end, while the tree itself reads well and gives
  // "success" first.
  b.stimulations.assign(2, pmtest::Stimulation{});
  const std::string path = dir.Write("cell.pgf", pmtest::StimulusTreeFile(b));
  ui.AnswerFile(path);
  ui.AnswerDialogOk({platform::DialogAction::Text(IODiag::kValueId, "3")});  // stim
  // OK without an action keeps the default that the dialog shows.
  ui.AnswerDialogOk({});                                                      // chan
  ui.AnswerDialogOk({});                                                      // seg
  ui.AnswerDialogCancel();
  TestPatchMasterTreeCommand();
  std::vector<std::string> texts;
  for (const auto& m : ui.Messages()) texts.push_back(m.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"success", "stim too large", "could not assign"}));
  ASSERT_EQ(ui.Dialogs().size(), 4u);
  EXPECT_EQ(ui.Dialogs()[0].resourceId, IODiag::kResourceId);
}

}  // namespace
