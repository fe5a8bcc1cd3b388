/*
 * Runs the Save and Load Settings commands and the start-up read against real files in a temporary
 * folder, with scripted answers in place of the dialogs. Answers are queued before a command runs;
 * afterwards the tests look at the recorded requests and messages, the record, the folder and the
 * path kept in the profile. A command that fails or is cancelled must leave the record, the
 * existing file and the profile path as they were. The start-up read takes its path from the
 * profile and shows no message.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <random>
#include <string>

#include "SettingsFieldTable.h"
#include "core/numerics/FilterDispatch.h"
#include "core/settings/SettingsFields.h"
#include "core/settings/SettingsRanges.h"
#include "platform/Profile.h"
#include "platform/scripted/ScriptedBackend.h"

using namespace settings_test;
using platform::ScopedBackend;
using platform::ScriptedBackend;

namespace {

// The live record and cell start with their defaults, while the other pair supplies the contents
// of files to load. Tests compare FileBytes before and after a command to see whether it changed
// any stored value.
class SettingsLoadSaveTest : public ::testing::Test {
 protected:
  SettingsLoadSaveTest() {
    // Every test starts with this known path, so an unchanged profile can be told from one that
    // was rewritten.
    profile().WriteString(settings_file::kProfileSection, settings_file::kProfileItem, "/old/path.set");
    FillDistinct(other, otherCell);
    // A file that Save Settings could have written: every value in its range.
    ClampSettingsToRanges(other);
    ClampGatingCellToRanges(otherCell);
  }
  // The profile entry and the write failure outlive the fixture, so they are reset here even when
  // a test stops early at a failed ASSERT. The value -1 turns the write failure off.
  ~SettingsLoadSaveTest() override {
    profile().RemoveKey(settings_file::kProfileSection, settings_file::kProfileItem);
    BinaryFile::FailWritesAfter(-1);
  }
  static platform::Profile& profile() { return platform::CurrentProfile(); }
  static std::string ProfilePath() {
    return profile().GetString(settings_file::kProfileSection, settings_file::kProfileItem);
  }
  // Counts every entry, so a temporary file left by a save is noticed whatever its name.
  int FilesIn(const std::string& folder) const {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
    return n;
  }

  ScriptedBackend ui;
  ScopedBackend guard{ui};
  TempDir dir;
  VudSettings live;
  GatingCellSettings cell;
  VudSettings other;  // stored fields off their defaults where their ranges allow
  GatingCellSettings otherCell;
};

}  // namespace

TEST_F(SettingsLoadSaveTest, SaveAsksForAFileAndRemembersIt) {
  live.DisplayGain = 3.5;
  // The answer has no extension; the default one is added, so file and profile both get
  // "mine.set".
  ui.AnswerFile(dir.File("mine"));
  EXPECT_EQ(live.SaveWithDialog(cell), kSettingsCommandDone);

  ASSERT_EQ(ui.FileRequests().size(), 1u);
  const auto& request = ui.FileRequests()[0];
  EXPECT_FALSE(request.open);
  EXPECT_TRUE(request.overwritePrompt);
  EXPECT_EQ(request.defaultExtension, "set");
  EXPECT_EQ(request.fileName, "/old/path.set");
  EXPECT_EQ(request.filter, "Set Files (*.set) |*.set| All Files (*.*) |*.*||");
  EXPECT_EQ(ProfilePath(), dir.File("mine.set"));
  EXPECT_EQ(TempDir::Read(dir.File("mine.set")), FileBytes(live, cell));
  EXPECT_EQ(FilesIn(dir.Path()), 1) << "no temporary file left behind";
}

TEST_F(SettingsLoadSaveTest, CancelChangesNothing) {
  ui.AnswerFile(std::nullopt);
  EXPECT_EQ(live.SaveWithDialog(cell), kSettingsCommandCancelled);
  // An answer serves one dialog, so the second command needs its own.
  ui.AnswerFile(std::nullopt);
  EXPECT_EQ(live.LoadWithDialog(cell), kSettingsCommandCancelled);
  EXPECT_EQ(ProfilePath(), "/old/path.set");
  EXPECT_EQ(FilesIn(dir.Path()), 0);
}

TEST_F(SettingsLoadSaveTest, FailedSaveKeepsTheOldFileAndTheProfile) {
  const std::string path = dir.Write("kept.set", "old contents");
  ui.AnswerFile(path);
  // The chosen file exists, so the save first asks whether to replace it. That question is message
  // 0 and the failure report is message 1.
  ui.AnswerMessage(platform::IDYES);  // replace it
  // Even the smallest settings file is far longer than 100 bytes, so the writing breaks off
  // midway. The old contents can survive only if the new ones do not go straight into the chosen
  // file.
  BinaryFile::FailWritesAfter(100);
  EXPECT_EQ(live.SaveWithDialog(cell), kSettingsCommandFailed);
  // Switched off at once, so that only the save under test is affected.
  BinaryFile::FailWritesAfter(-1);

  EXPECT_EQ(TempDir::Read(path), "old contents");
  EXPECT_EQ(ProfilePath(), "/old/path.set");
  EXPECT_EQ(FilesIn(dir.Path()), 1);
  ASSERT_EQ(ui.Messages().size(), 2u) << ui.MessageLog();
  EXPECT_NE(ui.Messages()[1].text.find("Could not save the settings"), std::string::npos);
}

TEST_F(SettingsLoadSaveTest, LoadReadsTheFileAndRemembersIt) {
  // The file is complete and within all ranges, so it must load without any message.
  const std::string path = dir.Write("other.set", FileBytes(other, otherCell));
  ui.AnswerFile(path);
  EXPECT_EQ(live.LoadWithDialog(cell), kSettingsCommandDone);

  const auto& request = ui.FileRequests().at(0);
  EXPECT_TRUE(request.open);
  EXPECT_TRUE(request.fileMustExist);
  EXPECT_EQ(request.defaultExtension, "set");
  EXPECT_EQ(request.fileName, "/old/path.set");
  EXPECT_EQ(request.filter, "Set Files (*.set) |*.set| All Files (*.*) |*.*||");
  EXPECT_EQ(live.DisplayGain, other.DisplayGain);
  EXPECT_EQ(cell.qMax, otherCell.qMax);
  EXPECT_EQ(live.FirstRecord, 0) << "a complete file keeps the record range";
  EXPECT_EQ(ProfilePath(), path);
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
}

// A file can hold values that no dialog takes: "Max no. of coeffs" of
// 2147483647 would make the next Gaussian filter at a small cut-off ask for
// gigabytes. Load Settings refuses such a file whole, naming the first
// values; the start-up read brings them into their ranges silently.
TEST_F(SettingsLoadSaveTest, LoadRefusesValuesOutsideTheirRangesAndNamesThem) {
  // Starting from a record already in range makes the four values set below the only ones that can
  // be listed.
  VudSettings wild = other;
  wild.MaxFilterCoefficients = 2147483647;
  wild.FilterOrder = 0;
  wild.Cursor[1] = 7.5;
  GatingCellSettings wildCell = otherCell;
  wildCell.dataSet.kind = -4;
  const std::string path = dir.Write("wild.set", FileBytes(wild, wildCell));
  const std::string before = FileBytes(live, cell);
  ui.AnswerFile(path);
  EXPECT_EQ(live.LoadWithDialog(cell), kSettingsCommandFailed);
  EXPECT_EQ(FileBytes(live, cell), before) << "nothing changed";
  EXPECT_EQ(ProfilePath(), "/old/path.set");
  ASSERT_EQ(ui.Messages().size(), 1u) << ui.MessageLog();
  // The full text is compared, so the order of the listed values counts too: record fields first,
  // not in the order they were set above, and the gating cell last. Four values fit without the
  // "..." that marks a shortened list.
  EXPECT_EQ(ui.Messages()[0].text,
            "The file \"" + path +
                "\" is no settings file this program can use: 4 values lie outside the allowed ranges:\r\n"
                "Cursor[1] = 7.5\r\n"
                "FilterOrder = 0\r\n"
                "MaxFilterCoefficients = 2147483647\r\n"
                "gating cell fit-data mode = -4\r\n"
                "The settings were not changed.");

  // Drops the refusal message, so the check for silence below covers only the start-up read.
  ui.ClearRecords();
  profile().WriteString(settings_file::kProfileSection, settings_file::kProfileItem, path);
  VudSettings started;
  GatingCellSettings startedCell;
  EXPECT_EQ(started.ReadProfileSettingsFile(startedCell), kSettingsComplete);
  // Each value ends at its nearest limit: 2147483647 at 100000, the order 0 at 1, the cursor 7.5
  // at 1 and the mode -4 at 0.
  EXPECT_EQ(started.MaxFilterCoefficients, 100000);
  EXPECT_EQ(started.FilterOrder, 1);
  EXPECT_EQ(started.Cursor[1], 1.0);
  EXPECT_EQ(startedCell.dataSet.kind, 0);
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();

  // The filter of the started settings at a cut-off of 1e-8 of the sampling
  // rate: a kernel of 199999 weights, 99999 on either side.
  const FilterReach reach = FilterReachOf(
      DigitalFilterSettings{started.FilterKind, started.FilterOrder, started.MaxFilterCoefficients}, 1e-8);
  // The 100000 coefficients include the centre one, which leaves 99999 on each side and 99999 + 1
  // + 99999 = 199999 weights.
  EXPECT_EQ(reach.before, 99999);
  EXPECT_EQ(reach.after, 99999);
}

// The format has no header: 3000 random bytes read as a shorter, older
// settings file. Only the ranges tell, and they refuse it; a good file
// loads afterwards as if the random one had never been offered.
TEST_F(SettingsLoadSaveTest, RandomBytesAreRefusedAndChangeNothing) {
  // A fixed seed gives the same bytes in every run, so the result does not depend on luck.
  std::mt19937 random(20261215);
  std::string bytes(3000, '\0');
  for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
  const std::string path = dir.Write("random.set", bytes);
  {
    // Shows that the refusal below comes from the ranges: the reader alone accepts these bytes.
    // The probe has its own record and its own scope, so the live record is untouched and the file
    // object is gone before the command opens the path.
    VudSettings probe;
    GatingCellSettings probeCell;
    BinaryFile file;
    ASSERT_TRUE(file.Open(path, BinaryFile::Mode::Read));
    ASSERT_EQ(probe.ReadFromFile(file, probeCell), kSettingsOlderFile) << "the bytes do read as an older file";
  }
  // A shorter file would set the record range, so values other than the defaults make such a
  // change visible.
  live.FirstRecord = 3;
  live.LastRecord = 7;
  const std::string before = FileBytes(live, cell);
  ui.AnswerFile(path);
  EXPECT_EQ(live.LoadWithDialog(cell), kSettingsCommandFailed);
  EXPECT_EQ(FileBytes(live, cell), before);
  EXPECT_EQ(ProfilePath(), "/old/path.set");
  ASSERT_EQ(ui.Messages().size(), 1u) << ui.MessageLog();
  const std::string& text = ui.Messages()[0].text;
  // A search from the end that may start only at position 0 finds the text only if the message
  // begins with it.
  EXPECT_EQ(text.rfind("The file \"" + path + "\" is no settings file this program can use: ", 0), 0u) << text;
  EXPECT_NE(text.find("\r\n...\r\nThe settings were not changed."), std::string::npos) << text;
  // Each named value contributes one equals sign, so the count relies on the path containing none.
  EXPECT_EQ(std::count(text.begin(), text.end(), '='), 5) << "the first five values are named: " << text;

  ui.ClearRecords();
  const std::string good = dir.Write("good.set", FileBytes(other, otherCell));
  ui.AnswerFile(good);
  EXPECT_EQ(live.LoadWithDialog(cell), kSettingsCommandDone);
  EXPECT_EQ(live.DisplayGain, other.DisplayGain);
  EXPECT_EQ(live.SeriesFitValues, other.SeriesFitValues);
  EXPECT_EQ(live.FirstRecord, 3) << "a complete file keeps the record range";
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
}

// What Save Settings writes, Load Settings takes back, even when a fit left
// a value that no range allows (it is saved at its limit or its default).
TEST_F(SettingsLoadSaveTest, ASavedFileLoadsAgain) {
  live = other;
  // The two values cover both repairs: NaN has no nearest limit and is saved as the default 0,
  // while -5 is saved as the lower limit of the gain.
  live.A[3] = std::numeric_limits<double>::quiet_NaN();
  live.DisplayGain = -5.0;
  ui.AnswerFile(dir.File("saved.set"));
  ASSERT_EQ(live.SaveWithDialog(cell), kSettingsCommandDone);
  // A fresh record, so the values checked below can come only from the file.
  VudSettings loaded;
  GatingCellSettings loadedCell;
  ui.AnswerFile(dir.File("saved.set"));
  EXPECT_EQ(loaded.LoadWithDialog(loadedCell), kSettingsCommandDone) << ui.MessageLog();
  EXPECT_EQ(loaded.A[3], 0.0);
  EXPECT_EQ(loaded.DisplayGain, settings_range::kDisplayGain.min);
  // The neighbour of the repaired element must come through unchanged.
  EXPECT_EQ(loaded.A[4], other.A[4]);
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
}

TEST_F(SettingsLoadSaveTest, UnusableFilesAreReportedAndChangeNothing) {
  const std::string full = FileBytes(other, otherCell);
  std::string damaged = full;
  PutValue(damaged, StartsOf(other).b + 3132, std::int32_t{-1});  // the number of user variables
  const struct {
    const char* what;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"419 bytes", full.substr(0, 419), "too short to be a settings file"},
      {"negative number of variables", damaged, "is damaged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The records add up over the loop; without this the second case would count the message of
    // the first as well.
    ui.ClearRecords();
    const std::string before = FileBytes(live, cell);
    ui.AnswerFile(dir.Write("bad.set", c.bytes));
    EXPECT_EQ(live.LoadWithDialog(cell), kSettingsCommandFailed);
    EXPECT_EQ(FileBytes(live, cell), before);
    EXPECT_EQ(ProfilePath(), "/old/path.set");
    ASSERT_EQ(ui.Messages().size(), 1u) << ui.MessageLog();
    EXPECT_NE(ui.Messages()[0].text.find(c.message), std::string::npos) << ui.Messages()[0].text;
  }
}

TEST_F(SettingsLoadSaveTest, OlderFileLoadsSilently) {
  // 1000 bytes are more than the required minimum but end long before part C, so the gain is
  // loaded and DecimalDot keeps its default.
  const std::string path = dir.Write("old.set", FileBytes(other, otherCell).substr(0, 1000));
  ui.AnswerFile(path);
  EXPECT_EQ(live.LoadWithDialog(cell), kSettingsCommandDone);
  EXPECT_EQ(live.DisplayGain, other.DisplayGain);
  EXPECT_EQ(live.DecimalDot, 1) << "not in the file";
  EXPECT_EQ(ProfilePath(), path);
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
}

TEST_F(SettingsLoadSaveTest, StartUpReadsTheProfileFileSilently) {
  // The path set by the fixture leads to no file. The result is then 0 and no message appears.
  EXPECT_EQ(live.ReadProfileSettingsFile(cell), 0) << "the profile names no existing file";
  const std::string path = dir.Write("start.set", FileBytes(other, otherCell).substr(0, 419));
  profile().WriteString(settings_file::kProfileSection, settings_file::kProfileItem, path);
  EXPECT_EQ(live.ReadProfileSettingsFile(cell), kSettingsTooShort);
  EXPECT_EQ(live.DisplayGain, 1.0);
  // Written under the same name, so the profile already points to the complete file.
  dir.Write("start.set", FileBytes(other, otherCell));
  EXPECT_EQ(live.ReadProfileSettingsFile(cell), kSettingsComplete);
  EXPECT_EQ(live.DisplayGain, other.DisplayGain);
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
}
