// Loading and saving documents: the old data stays whenever a load or a
// save fails, and the user is told.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "core/util/BinaryFile.h"
#include "formats/heka/PatchMasterBundleBuilder.h"
#include "platform/FileDialog.h"
#include "platform/Profile.h"
#include "platform/scripted/ScriptedBackend.h"
#include "shell/frame/MainFrame.h"
#include "shell/RecordingFixture.h"
#include "shell/document/VudDoc.h"
#include "support/FilterMatch.h"

namespace {

int FilesIn(const std::string& folder) {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

class DocFileTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::CurrentProfile().FromText(""); }
  void TearDown() override { BinaryFile::FailWritesAfter(-1); }
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard{ui};
  TempDir dir;
  CMainFrame frame;
  CVudDoc doc;
};

TEST_F(DocFileTest, LoadAdoptsTheRecordingAndRemembersItsFolder) {
  const Recording original = fixture::MakeRecording({2, 3});
  const std::string path = dir.File("cell.dat");
  fixture::WriteFile(original, path);
  frame.live.SeriesOfRange = 1;
  frame.live.FirstRecord = 0;
  frame.live.LastRecord = 9;
  frame.live.ViewType = 4;
  ASSERT_TRUE(doc.OnOpenDocument(path)) << ui.MessageLog();
  EXPECT_EQ(fixture::FileBytes(doc.recording), fixture::FileBytes(original));
  EXPECT_EQ(doc.recording.sourceFormat, kSourceOwnFile);
  EXPECT_EQ(doc.recording.header.converted, 0);
  EXPECT_EQ(doc.GetPathName(), path);
  EXPECT_FALSE(doc.IsModified());
  EXPECT_EQ(doc.currentSeries, 1);
  EXPECT_EQ(frame.live.FirstRecord, 2);
  EXPECT_EQ(frame.live.LastRecord, 4);
  EXPECT_EQ(frame.live.ViewType, 0);
  EXPECT_EQ(frame.initialDirectory, dir.Path());
  EXPECT_EQ(frame.fileFilter, "*.dat");
  EXPECT_EQ(frame.currentPath, path);
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
}

// A file that cannot be read leaves the open document and the trace
// clipboard as they were, and says so in one message: the file and the
// reader's reason, or "Unexpected file format" naming the file when no
// reader took it.
TEST_F(DocFileTest, FailedLoadKeepsDocumentAndClipboard) {
  const std::string good = dir.File("good.dat");
  fixture::WriteFile(fixture::MakeRecording({2, 3}), good);
  const std::string bytes = TempDir::Read(good);
  ASSERT_TRUE(doc.OnOpenDocument(good));
  const Recording loaded = doc.recording;
  frame.CopySeriesToClipboard(0, doc.recording, false);
  const Recording clipboard = frame.traceClipboard.recording;

  for (const std::size_t cut : {bytes.size() / 2, std::size_t{300}, std::size_t{10}, std::size_t{0}}) {
    ui.ClearRecords();
    const std::string bad = dir.Write("bad.dat", bytes.substr(0, cut));
    EXPECT_FALSE(doc.OnOpenDocument(bad)) << cut;
    EXPECT_TRUE(doc.recording == loaded) << cut;
    EXPECT_EQ(doc.GetPathName(), good);
    EXPECT_TRUE(frame.traceClipboard.recording == clipboard);
    ASSERT_EQ(ui.Messages().size(), 1u) << cut << "\n" << ui.MessageLog();
    const std::string& text = ui.Messages()[0].text;
    if (cut < 100)
      EXPECT_EQ(text, "Unexpected file format: \"bad.dat\" is none of the recordings Vud reads.");
    else
      EXPECT_EQ(text.rfind("Error reading analysis file \"bad.dat\": it is cut short or damaged.\n", 0), 0u) << text;
  }
}

// A PatchMaster bundle whose last sweep lies past its data part: the load
// asks once, naming the file and what is wrong, whether to try again
// without that sweep, and says nothing more whatever the answer. Where
// another sweep is at fault the retry could not succeed: one refusal, no
// question.
TEST_F(DocFileTest, APatchMasterRetryIsOfferedOnlyWhereItCanSucceed) {
  const std::string question =
      "Error reading Patchmaster file \"cut.dat\": Trace of sweep 3 lies outside the data part.\nEvery sweep before "
      "the last one could be read. Try to read the file omitting the last trace?";
  const struct {
    const char* what;
    int answer;
    bool firstSweepBroken;
    bool opens;
    std::string shown;
  } cases[] = {
      {"declined", platform::IDNO, false, false, question},
      {"retried, read without the last sweep", platform::IDYES, false, true, question},
      {"the first sweep at fault too", platform::IDYES, true, false,
       "Error reading Patchmaster file \"cut.dat\": Trace of sweep 1 lies outside the data part."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ui.ClearRecords();
    CVudDoc fresh;
    pmtest::Bundle bundle = pmtest::Simple({3});
    auto& sweeps = bundle.groups[0].series[0].sweeps;
    sweeps.back().traces[0].positionOverride = 999999;
    if (c.firstSweepBroken) sweeps.front().traces[0].positionOverride = 999999;
    ui.AnswerMessage(c.answer);
    EXPECT_EQ(fresh.OnOpenDocument(dir.Write("cut.dat", pmtest::Build(bundle))), c.opens) << ui.MessageLog();
    ASSERT_EQ(ui.Messages().size(), 1u) << ui.MessageLog();
    EXPECT_EQ(ui.Messages()[0].text, c.shown);
    EXPECT_EQ(fresh.recording.GetEntryCount(), c.opens ? 2 : 0);
  }
}

// Every failed open shows one message that names the file and what is
// wrong, the reader's own words joined into it. Before: an analysis file
// cut short showed two boxes, an old AxoGraph file two, and a PatchMaster
// bundle cut inside its trees seven, among them a retry that could not
// succeed.
TEST_F(DocFileTest, EachFailedOpenShowsOneMessageNamingTheFile) {
  const std::string whole = dir.File("whole.dat");
  fixture::WriteFile(fixture::MakeRecording({30, 10}), whole);
  const std::string own = TempDir::Read(whole);
  pmtest::Bundle bundle = pmtest::Simple({3});
  const std::string pm = pmtest::Build(bundle);
  const struct {
    std::string name;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"cut.DBF", own.substr(0, own.size() / 2),
       "Error reading analysis file \"cut.DBF\": it is cut short or damaged.\nERROR LOADING FILE: number of entries "
       "exceeds the file size"},
      {"old.axgr", "AxGr" + std::string(200, '\0'),
       "Error reading Axograph file \"old.axgr\": it is an old AxoGraph file (\"AxGr\"), which cannot be read; save "
       "it as an AxoGraph X file."},
      {"trees.dat", pm.substr(0, pm.size() - 100),
       "Error reading Patchmaster file \"trees.dat\": its stimulus tree (the .pgf part) is cut short or damaged."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui.ClearRecords();
    CVudDoc fresh;
    EXPECT_FALSE(fresh.OnOpenDocument(dir.Write(c.name, c.bytes)));
    ASSERT_EQ(ui.Messages().size(), 1u) << ui.MessageLog();
    EXPECT_EQ(ui.Messages()[0].caption, "ERROR");
    EXPECT_EQ(ui.Messages()[0].text.substr(0, c.message.size()), c.message);
  }
}

// Only a regular file opens as a recording: a named pipe without a writer
// (which used to make the open wait for ever), a device or a folder is
// refused at once, saying why.
TEST_F(DocFileTest, OnlyARegularFileOpensAsARecording) {
  ASSERT_EQ(::mkfifo(dir.File("pipe.dat").c_str(), 0644), 0);
  std::filesystem::create_directory(dir.File("folder.dat"));
  const std::pair<std::string, std::string> cases[] = {{dir.File("pipe.dat"), "Not a regular file"},
                                                       {"/dev/zero", "Not a regular file"},
                                                       {dir.File("folder.dat"), "Is a directory"}};
  for (const auto& [path, reason] : cases) {
    ui.ClearRecords();
    EXPECT_FALSE(doc.OnOpenDocument(path));
    ASSERT_EQ(ui.Messages().size(), 1u) << path;
    EXPECT_EQ(ui.Messages()[0].text, "Could not open the file " + path + ": " + reason + ".");
  }
}

TEST_F(DocFileTest, ConvertedRecordingIsSavedUnderItsDerivedName) {
  doc.recording = fixture::MakeRecording({1});
  doc.recording.header.converted = 1;
  doc.SetPathName(dir.File("cell.pul"), false);
  ui.AnswerMessage(platform::IDYES);
  ASSERT_TRUE(doc.OnFileSave()) << ui.MessageLog();
  EXPECT_EQ(ui.Messages()[0].text, "File was converted. Ok to save as: " + dir.File("cell.DUL") + " ?");
  EXPECT_EQ(ui.Messages()[0].caption, "Please confirm");
  EXPECT_EQ(doc.GetPathName(), dir.File("cell.DUL"));
  EXPECT_EQ(doc.recording.header.converted, 0);
  EXPECT_EQ(TempDir::Read(dir.File("cell.DUL")), fixture::FileBytes(doc.recording));
}

// After a recording read from cell.abf was saved (cell.DBF) or saved as
// another name, the open dialog starts where it was saved, on the file
// saved (a dialog that follows the folder of the name it proposes starts
// there too), with a first filter that lists it; Open next still walks
// from the file opened.
TEST_F(DocFileTest, TheOpenDialogFindsWhatWasSavedLast) {
  const std::string opened = dir.File("cell.abf");
  auto firstPatterns = [this] {
    ui.AnswerFile(std::nullopt);
    frame.OnFileOpen();
    const auto entries = platform::ParseFilter(ui.FileRequests().back().filter);
    return entries.empty() ? std::string() : entries[0].second;
  };
  doc.recording = fixture::MakeRecording({1});
  doc.recording.header.converted = 1;
  doc.SetPathName(opened, false);
  frame.currentPath = opened;
  frame.lastFilePath = opened;
  frame.fileFilter = "*.abf";
  frame.initialDirectory = "/elsewhere";
  EXPECT_FALSE(PatternsList(firstPatterns(), "cell.DBF")) << "before: the ABF files first";
  ui.AnswerMessage(platform::IDYES);
  ASSERT_TRUE(doc.OnFileSave()) << ui.MessageLog();
  EXPECT_TRUE(PatternsList(firstPatterns(), "cell.DBF"));
  EXPECT_EQ(ui.FileRequests().back().fileName, dir.File("cell.DBF"));
  EXPECT_EQ(ui.FileRequests().back().folder, dir.Path());
  EXPECT_EQ(frame.currentPath, opened);

  std::filesystem::create_directory(dir.File("kept"));
  ui.AnswerFile(dir.File("kept/copy.fbf"));
  ASSERT_TRUE(doc.OnFileSaveAs()) << ui.MessageLog();
  EXPECT_TRUE(PatternsList(firstPatterns(), "copy.fbf"));
  EXPECT_EQ(ui.FileRequests().back().fileName, dir.File("kept/copy.fbf"));
  EXPECT_EQ(ui.FileRequests().back().folder, dir.File("kept"));
  EXPECT_EQ(frame.currentPath, opened);
  ui.AnswerFile(std::nullopt);
  frame.OnOpenNext();
  EXPECT_EQ(ui.FileRequests().back().fileName, dir.File("cell-1.abf")) << "the neighbour of the file opened";
}

// A name typed without an extension is saved with the proposed name's, which
// the open dialog's recordings list; a typed extension stays.
TEST_F(DocFileTest, SaveAsAddsTheProposedExtensionToANameWithoutOne) {
  const struct {
    const char* opened;  // empty: a new recording, saved through Save
    bool converted;
    const char* typed;
    const char* saved;
  } cases[] = {{"cell.abf", true, "mine", "mine.FBF"},
               {"cell.dat", true, "mine", "mine.EAT"},
               {"own.DBF", false, "mine", "mine.DBF"},
               {"", false, "mine", "mine.dat"},
               {"cell.abf", true, "mine.txt", "mine.txt"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opened + std::string(" -> ") + c.typed);
    doc.recording = fixture::MakeRecording({1});
    doc.recording.header.converted = c.converted ? 1 : 0;
    doc.SetPathName(*c.opened ? dir.File(c.opened) : std::string(), false);
    ui.AnswerFile(dir.File(c.typed));
    ASSERT_TRUE(*c.opened ? doc.OnFileSaveAs() : doc.OnFileSave()) << ui.MessageLog();
    EXPECT_EQ(doc.GetPathName(), dir.File(c.saved));
    EXPECT_TRUE(std::filesystem::exists(dir.File(c.saved)));
    if (std::string(c.typed) == c.saved) continue;
    ui.AnswerFile(std::nullopt);
    frame.OnFileOpen();
    EXPECT_TRUE(PatternsList(platform::ParseFilter(ui.FileRequests().back().filter)[0].second, c.saved));
  }
}

TEST_F(DocFileTest, DecliningToOverwriteWritesNothing) {
  doc.recording = fixture::MakeRecording({1});
  doc.recording.header.converted = 1;
  doc.SetPathName(dir.File("cell.dat"), false);
  dir.Write("cell.EAT", "old");
  doc.SetModifiedFlag();
  ui.AnswerMessage(platform::IDYES);
  ui.AnswerMessage(platform::IDNO);
  EXPECT_FALSE(doc.OnFileSave());
  ASSERT_EQ(ui.Messages().size(), 2u);
  EXPECT_EQ(ui.Messages()[1].text, "File exists! Overite?");
  EXPECT_EQ(TempDir::Read(dir.File("cell.EAT")), "old");
  EXPECT_EQ(FilesIn(dir.Path()), 1);
  EXPECT_TRUE(doc.IsModified());
  EXPECT_EQ(doc.GetPathName(), dir.File("cell.dat"));
}

// A recording whose entries were all deleted would give a file that cannot
// be opened again: Save and Save As refuse it and keep the old file.
TEST_F(DocFileTest, EmptyRecordingIsNotSaved) {
  doc.recording = Recording();
  doc.SetPathName(dir.File("cell.dat"), false);
  dir.Write("cell.dat", "old");
  doc.SetModifiedFlag();
  EXPECT_FALSE(doc.OnFileSave());
  EXPECT_FALSE(doc.OnFileSaveAs());
  ASSERT_EQ(ui.Messages().size(), 2u) << ui.MessageLog();
  EXPECT_EQ(ui.Messages()[0].text, "The recording holds no entries - nothing was saved");
  EXPECT_EQ(TempDir::Read(dir.File("cell.dat")), "old");
  EXPECT_EQ(FilesIn(dir.Path()), 1);
  EXPECT_TRUE(doc.IsModified());
}

TEST_F(DocFileTest, SaveModifiedHonoursYesNoCancel) {
  struct Case {
    int answer;
    bool closes;
    bool saved;
  };
  for (const Case& c : std::vector<Case>{{platform::IDYES, true, true},
                                         {platform::IDNO, true, false},
                                         {platform::IDCANCEL, false, false}}) {
    TempDir folder;
    CVudDoc d;
    d.recording = fixture::MakeRecording({1});
    d.recording.header.converted = 0;
    d.SetPathName(folder.File("a.dat"), false);
    EXPECT_TRUE(d.SaveModified()) << "an unchanged document closes without a question";
    d.SetModifiedFlag();
    ui.ClearRecords();
    ui.AnswerMessage(c.answer);
    EXPECT_EQ(d.SaveModified(), c.closes) << c.answer;
    ASSERT_FALSE(ui.Messages().empty());
    EXPECT_EQ(ui.Messages()[0].text, "The file " + folder.File("a.dat") + "  has been changed. Do you want to save it?");
    EXPECT_EQ(ui.Messages()[0].buttons, platform::Buttons::YesNoCancel);
    EXPECT_EQ(FileExists(folder.File("a.dat")), c.saved);
  }
}

// A disk that fails in the middle of the save: the previous file stays
// byte for byte, the user sees the failure, the document stays modified.
TEST_F(DocFileTest, SaveFailingHalfWayKeepsThePreviousFile) {
  const std::string path = dir.File("cell.dat");
  fixture::WriteFile(fixture::MakeRecording({2, 3}), path);
  const std::string before = TempDir::Read(path);
  ASSERT_TRUE(doc.OnOpenDocument(path));
  doc.recording.GetEntry(0).GetChannelData(0)[0] = 77;
  doc.SetModifiedFlag();
  for (long long budget : {0LL, 100LL, static_cast<long long>(before.size() / 2)}) {
    ui.ClearRecords();
    BinaryFile::FailWritesAfter(budget);
    EXPECT_FALSE(doc.OnFileSave()) << budget;
    BinaryFile::FailWritesAfter(-1);
    EXPECT_EQ(TempDir::Read(path), before) << budget;
    EXPECT_EQ(FilesIn(dir.Path()), 1) << "no temporary file is left behind";
    ASSERT_EQ(ui.Messages().size(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, "Error writing file " + path + ": No space left on device");
    EXPECT_EQ(ui.Messages()[0].caption, "Alert");
    EXPECT_TRUE(doc.IsModified());
  }
  EXPECT_TRUE(doc.OnFileSave());
  EXPECT_NE(TempDir::Read(path), before);
  EXPECT_FALSE(doc.IsModified());
}

// A name that cannot be written at all: the message says which and why.
TEST_F(DocFileTest, SavesThatCannotStartNameTheFileAndTheReason) {
  doc.recording = fixture::MakeRecording({2});
  doc.recording.header.converted = 0;
  const std::string folder = dir.File("taken");
  std::filesystem::create_directory(folder);
  doc.SetPathName(folder, false);
  doc.SetModifiedFlag();
  EXPECT_FALSE(doc.OnFileSave());
  ui.AnswerFile(dir.File("no/such/folder/cell.dat"));
  EXPECT_FALSE(doc.OnFileSaveAs());
  ASSERT_EQ(ui.Messages().size(), 2u) << ui.MessageLog();
  EXPECT_EQ(ui.Messages()[0].text, "Could not open file " + folder + ": Is a directory");
  EXPECT_EQ(ui.Messages()[1].text, "Error writing file " + dir.File("no/such/folder/cell.dat") +
                                       ": No such file or directory");
  EXPECT_TRUE(doc.IsModified());
  EXPECT_EQ(FilesIn(dir.Path()), 1);
}

TEST_F(DocFileTest, SaveAsProposesTheSaveAsNameAndClearsTheChangedMarks) {
  doc.recording = fixture::MakeRecording({2});
  doc.recording.header.converted = 1;
  doc.recording.MarkSeriesChanged(0);
  doc.SetPathName(dir.File("cell.abf"), false);
  ui.AnswerFile(dir.File("chosen.dat"));
  ASSERT_TRUE(doc.OnFileSaveAs()) << ui.MessageLog();
  EXPECT_EQ(ui.FileRequests()[0].fileName, dir.File("cell.FBF"));
  EXPECT_FALSE(ui.FileRequests()[0].open);
  EXPECT_EQ(doc.GetPathName(), dir.File("chosen.dat"));
  EXPECT_EQ(doc.recording.GetEntry(1).changed, 0);
  EXPECT_EQ(doc.recording.header.converted, 0);
  CVudDoc reread;
  EXPECT_TRUE(reread.OnOpenDocument(dir.File("chosen.dat")));
  EXPECT_EQ(reread.recording.GetEntryCount(), 2);
}

}  // namespace
