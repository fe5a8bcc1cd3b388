// The export and import commands as the user runs them: by menu id in a
// child frame of the scripted window system, every dialog, prompt and file
// name answered by the script.
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>

#include "shell/ChildFrameFixture.h"
#include "shell/RecordingFixture.h"
#include "core/util/BinaryFile.h"
#include "core/util/ByteOrder.h"
#include "core/util/NumberText.h"
#include "editing/TraceClipboard.h"
#include "formats/exports/TrenmodFiles.h"
#include "platform/InputQuery.h"
#include "platform/Profile.h"
#include "platform/WindowFactory.h"
#include "platform/scripted/RecordingCanvas.h"
#include "platform/scripted/ScriptedBackend.h"
#include "shell/frame/DiagCCC.h"
#include "shell/formats/DiagExport.h"
#include "shell/formats/DiagImportColumns.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/tree/Tree.h"
#include "shell/document/VudDoc.h"

#include "FormatCommandIds.h"

namespace {

using platform::DialogAction;
using platform::ScriptedTree;
using platform::TreeItem;

using namespace format_command;

// Two series (entries 0..2 and 3..4) of 20 samples, saved as cell.dat.
class ExportCommandsTest : public frametest::ChildFrameTest {
 protected:
  ExportCommandsTest() : ChildFrameTest({3, 2}) {}

  // The export dialog confirmed with the given format.
  void ChooseFormat(int type) {
    ui.AnswerDialogOk();  // the record range as proposed
    ui.AnswerDialog({DialogAction::Check(DiagExport::kFormatIds[static_cast<std::size_t>(type)], true),
                     DialogAction::Press(platform::IDOK)});
  }

  // An ASCII export of the selected series with a time column into
  // out.dat: the export dialog is given each of `refusedScalings`, then
  // `scaling`; the time-scale prompt each of `refusedTimes`, then `time`.
  // Returns the file's text.
  std::string ExportTyping(const std::vector<std::string>& refusedScalings, const std::string& scaling,
                           const std::vector<std::string>& refusedTimes, const std::string& time) {
    Live().WriteTimeColumn = 1;
    ui.AnswerDialogOk();  // the record range as proposed
    std::vector<DialogAction> exportDialog = {DialogAction::Check(DiagExport::kFormatIds[0], true)};
    for (const std::string& text : refusedScalings)
      exportDialog.insert(exportDialog.end(),
                          {DialogAction::Text(DiagExport::kScalingId, text), DialogAction::Press(platform::IDOK)});
    exportDialog.insert(exportDialog.end(),
                        {DialogAction::Text(DiagExport::kScalingId, scaling), DialogAction::Press(platform::IDOK)});
    std::vector<DialogAction> timePrompt;
    for (const std::string& text : refusedTimes)
      timePrompt.insert(timePrompt.end(), {Value(text), DialogAction::Press(platform::IDOK)});
    timePrompt.insert(timePrompt.end(), {Value(time), DialogAction::Press(platform::IDOK)});
    ui.AnswerDialog(exportDialog);
    const std::string path = dir.File("out.dat");
    ui.AnswerFile(path);
    ui.AnswerDialog(timePrompt);
    EXPECT_TRUE(Run(kExport));
    return TempDir::Read(path);
  }
};

TEST_F(ExportCommandsTest, RootSelectedEndsAtTheRangeChooser) {
  Select(Tree::kRootCode);
  ASSERT_TRUE(Run(kExport));
  EXPECT_EQ(Texts(), std::vector<std::string>{"No entry or series selected"});
  EXPECT_TRUE(ui.Dialogs().empty());
  EXPECT_TRUE(ui.FileRequests().empty());
}

TEST_F(ExportCommandsTest, ProposedFileNames) {
  struct Case {
    int code;
    int type;
    const char* name;
  };
  const Case cases[] = {
      {0, 0, "cell-s1.dat"}, {-1, 4, "cell-s2.dat"}, {4, 9, "cell-e4.dat"}, {-1, 2, "cell-s2.abf"}, {2, 2, "cell-e2.abf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Select(c.code);
    ChooseFormat(c.type);
    ui.AnswerFile(std::nullopt);
    ASSERT_TRUE(Run(kExport));
    ASSERT_EQ(ui.FileRequests().size(), 1u) << ui.MessageLog();
    EXPECT_FALSE(ui.FileRequests()[0].open);
    EXPECT_TRUE(ui.FileRequests()[0].overwritePrompt);
    EXPECT_EQ(ui.FileRequests()[0].fileName, dir.File(c.name));
    EXPECT_EQ(ui.Dialogs().at(0).caption, "Export traces") << "the range dialog carries the command title";
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("cell-s1.dat")));
}

TEST_F(ExportCommandsTest, PulseAndUnknownFormatsOpenNoFileDialog) {
  Select(0);
  ChooseFormat(3);
  ASSERT_TRUE(Run(kExport));
  EXPECT_EQ(Texts(), std::vector<std::string>{"Pulse not implemented"});
  EXPECT_TRUE(ui.FileRequests().empty());

  ui.ClearRecords();
  ui.AnswerDialogOk();
  ui.AnswerDialogWith([](platform::Dialog& d) {
    for (int id : DiagExport::kFormatIds) d.CheckDlgButton(id, false);
    d.Click(platform::IDOK);
  });
  ASSERT_TRUE(Run(kExport));
  EXPECT_EQ(Live().ExportType, DiagExport::kNoFormat);
  EXPECT_EQ(Texts(), std::vector<std::string>{"Not implemented"});
  EXPECT_EQ(ui.Messages()[0].caption, "Sorry");
  EXPECT_TRUE(ui.FileRequests().empty());
}

TEST_F(ExportCommandsTest, ExportDialogModes) {
  DiagExport dialog;
  dialog.settings.ExportType = 8;
  dialog.SetAsciiOnly();
  ui.AnswerDialog({});
  dialog.DoModal();
  const auto& states = ui.Dialogs().back().finalStates;
  for (int type = 0; type < 13; ++type) {
    const int id = DiagExport::kFormatIds[static_cast<std::size_t>(type)];
    EXPECT_EQ(states.at(id).checked, type == 0) << type;
    EXPECT_EQ(states.at(id).enabled, DiagExport::IsAsciiFormat(type)) << type;
  }
  EXPECT_FALSE(states.at(DiagExport::kFilteredId).enabled);
  EXPECT_TRUE(states.at(DiagExport::kBetweenGreenCursorsId).enabled);

  DiagExport odd;
  odd.settings.ExportType = 77;
  odd.DisableGreenCursorOption();
  ui.AnswerDialogOk({DialogAction::Text(DiagExport::kScalingId, "2.5"), DialogAction::Check(DiagExport::kIncludeTimeId, false)});
  ASSERT_EQ(odd.DoModal(), platform::IDOK);
  EXPECT_EQ(odd.settings.ExportType, 0) << "an unknown type opens with type 0 checked";
  EXPECT_EQ(odd.settings.ExportScaling, 2.5);
  EXPECT_EQ(odd.settings.WriteTimeColumn, 0);
  EXPECT_FALSE(ui.Dialogs().back().finalStates.at(DiagExport::kBetweenGreenCursorsId).enabled);
}

// The scale factor is the export dialog's "Scaling Factor", asked once;
// after the file name only the time scale is asked. Text that is no number
// is refused in either place, and the dialog stays open.
TEST_F(ExportCommandsTest, AsciiExportAsksItsScaleFactorOnceAndKeepsIt) {
  Select(-1);
  Live().LeakSubtract = 1;
  Live().WriteTimeColumn = 1;
  ui.AnswerDialogOk();  // the record range as proposed
  ui.AnswerDialog({DialogAction::Check(DiagExport::kFormatIds[0], true), DialogAction::Text(DiagExport::kScalingId, "abc"),
                   DialogAction::Press(platform::IDOK), DialogAction::Text(DiagExport::kScalingId, "1e12"),
                   DialogAction::Press(platform::IDOK)});
  const std::string path = dir.File("out.dat");
  ui.AnswerFile(path);
  ui.AnswerDialog({Value("abc"), DialogAction::Press(platform::IDOK), Value("1000"), DialogAction::Press(platform::IDOK)});
  ASSERT_TRUE(Run(kExport));
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Scaling Factor: Please enter a number.",
                                                "scale time: Please enter a number greater than 0."}));
  ASSERT_EQ(ui.Dialogs().size(), 3u) << "the range, the export dialog and one prompt";
  EXPECT_EQ(ui.Dialogs()[2].finalStates.at(IODiag::kPromptId).text, "scale time");
  EXPECT_EQ(Live().ExportScaling, 1e12);
  EXPECT_EQ(Live().ExportTimeScaling, 1000);
  const std::string text = TempDir::Read(path);
  const Recording& r = doc.recording;
  // Series 1 samples 0.2 ms apart with a scale of 2 pA: the first row.
  const std::string first = "0. " + SignificantText(r.GetEntry(3).GetData(0)[0] * 2.0, 10) + " " +
                            SignificantText(r.GetEntry(4).GetData(0)[0] * 2.0, 10) + " \r\n";
  EXPECT_EQ(text.substr(0, first.size()), first);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 20);
}

// A scale factor or time scale that is no finite number would write an
// infinity or NaN for every sample: each is refused as text is, with the
// field's name, until a number comes.
TEST_F(ExportCommandsTest, NumbersThatAreNotFiniteAreRefusedLikeText) {
  const std::vector<std::string> notFinite = {"1e999", "-1e999", "inf", "-Infinity", "nan", " NAN "};
  Select(-1);
  const std::string text = ExportTyping(notFinite, "1e12", notFinite, "1000");
  std::vector<std::string> expected(notFinite.size(), "Scaling Factor: Please enter a number.");
  expected.resize(2 * notFinite.size(), "scale time: Please enter a number greater than 0.");
  EXPECT_EQ(Texts(), expected);
  EXPECT_EQ(Live().ExportScaling, 1e12);
  EXPECT_EQ(Live().ExportTimeScaling, 1000.0);
  const Recording& r = doc.recording;
  // Series 1 samples 0.2 ms apart with a scale of 2 pA: the first row, in pA.
  const std::string first = "0. " + SignificantText(r.GetEntry(3).GetData(0)[0] * 2.0, 10) + " ";
  EXPECT_EQ(text.substr(0, first.size()), first);
  EXPECT_EQ(text.find("inf"), std::string::npos);
  EXPECT_EQ(text.find("nan"), std::string::npos);
}

// A scale factor of 0, or one that rounds to 0, would write a file of zeros;
// a time scale of 0 or below, a time column that stands still or runs
// backwards. Each is refused with the field's name until a usable number
// comes; a negative scale factor turns the sign and is taken.
TEST_F(ExportCommandsTest, FactorsThatLoseTheValuesOrTheTimeAreRefused) {
  Select(-1);
  const std::vector<std::string> zeros = {"0", "-0", "1e-400", "0.000"};
  const std::vector<std::string> notForward = {"0", "-1", "-1000", "1e-400"};
  const std::string text = ExportTyping(zeros, "-1e12", notForward, "1000");
  std::vector<std::string> expected(zeros.size(), "Scaling Factor: Please enter a number other than 0.");
  expected.resize(zeros.size() + notForward.size(), "scale time: Please enter a number greater than 0.");
  EXPECT_EQ(Texts(), expected);
  EXPECT_EQ(Live().ExportScaling, -1e12);
  EXPECT_EQ(Live().ExportTimeScaling, 1000.0);
  const Recording& r = doc.recording;
  // Series 1 samples 0.2 ms apart with a scale of 2 pA: the first two rows begin
  // at 0 and 0.2 ms, the values in pA with their sign turned.
  const std::string first = "0. " + SignificantText(-r.GetEntry(3).GetData(0)[0] * 2.0, 10) + " ";
  EXPECT_EQ(text.substr(0, first.size()), first);
  const std::string second = "0.2 " + SignificantText(-r.GetEntry(3).GetData(0)[1] * 2.0, 10) + " ";
  EXPECT_EQ(text.substr(text.find('\n') + 1, second.size()), second);
}

TEST_F(ExportCommandsTest, CancelAtScaleTimeLeavesTheFileUntouched) {
  const std::string path = dir.Write("keep.dat", "precious");
  Select(0);
  ChooseFormat(0);
  ui.AnswerFile(path);
  ui.AnswerDialogCancel();
  ASSERT_TRUE(Run(kExport));
  EXPECT_EQ(TempDir::Read(path), "precious");
  int files = 0;
  for ([[maybe_unused]] const auto& f : std::filesystem::directory_iterator(dir.Path())) ++files;
  EXPECT_EQ(files, 1);
}

TEST_F(ExportCommandsTest, AWriteFailingHalfWayKeepsTheOldFileAndSaysSo) {
  std::string old(3000, '\0');
  for (std::size_t i = 0; i < old.size(); ++i) old[i] = static_cast<char>(i);
  const std::string path = dir.Write("old.bin", old);
  Select(0);
  ChooseFormat(9);
  ui.AnswerFile(path);
  BinaryFile::FailWritesAfter(200);
  ASSERT_TRUE(Run(kExport));
  BinaryFile::FailWritesAfter(-1);
  ASSERT_EQ(ui.Messages().size(), 2u) << ui.MessageLog();
  EXPECT_NE(ui.Messages()[0].text.find("already exists"), std::string::npos);
  EXPECT_NE(ui.Messages()[1].text.find("Could not write"), std::string::npos);
  EXPECT_EQ(TempDir::Read(path), old);
}

// A sample of 40000 among samples a unit apart: the two-byte export halves
// them all and says so, with the unit of the file, which has no header.
TEST_F(ExportCommandsTest, TwoByteExportRescalesASampleOf40000AndSaysSo) {
  for (int e = 0; e < 3; ++e) {
    Entry& entry = doc.recording.GetEntry(e);
    for (int i = 0; i < entry.GetNumPoints(0); ++i) entry.GetData(0)[i] = 1000 * e + i;
  }
  doc.recording.GetEntry(1).GetData(0)[5] = 40000;
  Select(0);
  ChooseFormat(8);
  ui.AnswerFile(dir.File("two.bin"));
  ASSERT_TRUE(Run(kExport));
  ASSERT_EQ(ui.Messages().size(), 1u) << ui.MessageLog();
  const double unit = 2 * doc.recording.GetSeriesScale(0, 0);
  EXPECT_EQ(ui.Messages()[0].text,
            "\"two.bin\": The samples were written on the 16-bit grid their range needs: one unit of the file is " +
                ShortNumberText(unit, 6, 2) +
                " A. The samples do not fit 16 bits: they were rescaled, and some moved by more than half of their "
                "least step (by up to " +
                ShortNumberText(unit / 2, 3, 2) + " A).");
  const std::string bytes = TempDir::Read(dir.File("two.bin"));
  const Entry& second = doc.recording.GetEntry(1);
  const std::size_t at = 2 * static_cast<std::size_t>(doc.recording.GetEntry(0).GetNumPoints(0) + 5);
  ASSERT_GT(bytes.size(), at + 1);
  EXPECT_EQ(LoadLE<std::int16_t>(reinterpret_cast<const unsigned char*>(bytes.data()) + at), 20000);
  EXPECT_EQ(second.GetData(0)[5], 40000) << "the recording keeps its samples";
}

// Samples beyond 16 bits on a coarse grid of their own (as a reader of
// 16-bit data may give them) export without a message; others are rescaled
// with one.
// The notice names the file it speaks of and comes once the STOP window has
// gone (under it, the box took the next click meant for the menu). Before,
// it named no file and came while the STOP window was up.
TEST_F(ExportCommandsTest, AbfExportSpeaksOnlyWhenValuesChange) {
  Live().ShowStopButton = 1;
  for (const bool ownGrid : {true, false}) {
    SCOPED_TRACE(ownGrid ? "on a grid of its own" : "a unit apart");
    ui.ClearRecords();
    doc.recording = fixture::MakeRecording({3}, 20);
    for (Entry& e : doc.recording.Entries())
      for (int i = 0; i < e.GetNumPoints(0); ++i) e.GetData(0)[i] = (ownGrid ? 3000 : 1) * (100 + i);
    doc.recording.GetEntry(0).GetData(0)[3] = ownGrid ? 30000 * 3000 : 70000;
    doc.treeBuilt = 0;
    platform::RecordingCanvas canvas;
    tree->OnPaint(canvas);
    Select(0);
    ChooseFormat(2);
    const std::string path = dir.File(ownGrid ? "own.abf" : "unit.abf");
    ui.AnswerFile(path);
    ASSERT_TRUE(Run(kExport));
    ASSERT_EQ(ui.Messages().size(), ownGrid ? 0u : 1u) << ui.MessageLog();
    EXPECT_GE(ui.StopWindowShows(), 1) << "the export shows its STOP window";
    if (!ownGrid) {
      EXPECT_EQ(ui.Messages()[0].text.rfind("\"unit.abf\": The samples do not fit 16 bits: they were rescaled", 0), 0u)
          << ui.MessageLog();
      EXPECT_FALSE(ui.Messages()[0].overStopWindow);
    }
    EXPECT_GE(std::filesystem::file_size(path), 8192u + 2 * 3 * 20);
  }
}

TEST_F(ExportCommandsTest, StopKeepsWhatWasWritten) {
  doc.recording = fixture::MakeRecording({1}, 20000);
  doc.treeBuilt = 0;
  platform::RecordingCanvas canvas;
  tree->OnPaint(canvas);
  Select(0);
  Live().ShowStopButton = 1;
  ChooseFormat(9);
  const std::string path = dir.File("stopped.bin");
  ui.AnswerFile(path);
  ui.PressStopAtPoll(1);
  ASSERT_TRUE(Run(kExport));
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
  const auto size = std::filesystem::file_size(path);
  EXPECT_GT(size, 0u);
  EXPECT_LT(size, 8u * 20000);
  EXPECT_EQ(size % 8, 0u);
}

TEST_F(ExportCommandsTest, RightClickExportToFile) {
  Select(0);
  control->SelectItem(Item(-1));  // the caret moved without a new selection
  ui.AnswerMenu(tree_command::kExportToFile);
  ChooseFormat(11);
  ui.AnswerFile(std::nullopt);
  control->UserRightClickItem(Item(-1), {5, 5});
  ASSERT_EQ(ui.FileRequests().size(), 1u) << ui.MessageLog();
  EXPECT_EQ(ui.FileRequests()[0].fileName, dir.File("cell-s2.dat"));
}

// --- Fetchex ---

// The segment prompt says what it takes and stays open; nothing is asked or
// written after it.
TEST_F(ExportCommandsTest, FetchexBlockCountsOutsideOneToFourAreRefused) {
  for (const char* blocks : {"0", "5", "99", "abc"}) {
    SCOPED_TRACE(blocks);
    ui.ClearRecords();
    Select(0);
    ui.AnswerDialogOk({DialogAction::Text(DiagCCC::kFirstId, "1"), DialogAction::Text(DiagCCC::kLastId, "3")});
    ui.AnswerDialogOk({Value(blocks)});
    ASSERT_TRUE(Run(kFetchex));
    EXPECT_EQ(Texts(), std::vector<std::string>{
                           "How many 512-points segments? (1 ... 4): Please enter an integer between 1 and 4."});
    EXPECT_EQ(ui.Dialogs().back().result, platform::IDCANCEL) << "the prompt stayed open until cancelled";
    EXPECT_TRUE(ui.FileRequests().empty());
  }
}

// 3000 samples in episodes of 512: the file holds 2560, and the user is
// told of the 440 it leaves out before it is written.
TEST_F(ExportCommandsTest, FetchexSaysWhatItLeavesOutBeforeWriting) {
  doc.recording = fixture::MakeRecording({3}, 1000);
  doc.recording.GetEntry(1).GetData(0)[7] = 40000;
  doc.treeBuilt = 0;
  platform::RecordingCanvas canvas;
  tree->OnPaint(canvas);
  const std::string cut =
      "The file can hold 2560 of the 3000 samples: the last 440 will not be written (they do not fill a whole "
      "segment of 512 points). Write the file?";
  for (const int answer : {platform::IDCANCEL, platform::IDOK}) {
    SCOPED_TRACE(answer);
    ui.ClearRecords();
    Select(0);
    ui.AnswerDialogOk({DialogAction::Text(DiagCCC::kFirstId, "1"), DialogAction::Text(DiagCCC::kLastId, "3")});
    ui.AnswerDialogOk({Value("1")});
    ui.AnswerMessage(answer);
    if (answer == platform::IDOK) ui.AnswerFile(dir.File("f.dat"));
    ASSERT_TRUE(Run(kFetchex));
    ASSERT_GE(ui.Messages().size(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, cut);
    EXPECT_EQ(ui.Messages()[0].buttons, platform::Buttons::OKCancel);
    if (answer == platform::IDCANCEL) {
      EXPECT_TRUE(ui.FileRequests().empty());
      EXPECT_FALSE(std::filesystem::exists(dir.File("f.dat")));
      continue;
    }
    EXPECT_EQ(ui.Dialogs().at(0).caption, "Export fetchex 5.5");
    EXPECT_EQ(ui.FileRequests().at(0).fileName, dir.File("cell-e1.dat"));
    EXPECT_EQ(std::filesystem::file_size(dir.File("f.dat")), 6144u) << "1024 header bytes and 2560 samples";
    ASSERT_EQ(ui.Messages().size(), 2u);
    EXPECT_NE(ui.Messages()[1].text.find("they were rescaled"), std::string::npos) << ui.MessageLog();
  }
}

// --- Trenmod ---

// Typed text in the number prompts of the export commands: each answer that
// is no number, or lies outside what the prompt takes, is refused with the
// prompt's own words, and nothing is asked or written after it.
TEST_F(ExportCommandsTest, NumberPromptsRefuseTypedText) {
  const struct {
    int command;
    const char* typed;
    const char* message;
  } cases[] = {
      {kExportBinary, "abc", "0=IV 1=tail 2=env 3=IVdir, 5=envre, 6=ivreact, 4 = slow gate: "
                             "Please enter an integer between 0 and 6."},
      {kExportBinary, "7", "0=IV 1=tail 2=env 3=IVdir, 5=envre, 6=ivreact, 4 = slow gate: "
                           "Please enter an integer between 0 and 6."},
      {kFetchex, "1.5", "How many 512-points segments? (1 ... 4): Please enter an integer between 1 and 4."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Select(0);
    ui.AnswerDialogOk({DialogAction::Text(DiagCCC::kFirstId, "1"), DialogAction::Text(DiagCCC::kLastId, "3")});
    ui.AnswerDialogOk({Value(c.typed)});
    ASSERT_TRUE(Run(c.command));
    EXPECT_EQ(Texts(), std::vector<std::string>{c.message});
    EXPECT_TRUE(ui.FileRequests().empty());
  }
}

TEST_F(ExportCommandsTest, TrenmodExportAndLoadThroughTheMenu) {
  Select(0);
  Live().RelevantSegment = 0;
  Live().Cursor = {0.1, 0.2, 0.3, 0.6, 0.2};
  ui.AnswerDialogOk({DialogAction::Text(DiagCCC::kFirstId, "1"), DialogAction::Text(DiagCCC::kLastId, "3")});
  ui.AnswerDialogOk({Value("0")});
  const std::string path = dir.File("iv.bin");
  ui.AnswerFile(path);
  ASSERT_TRUE(Run(kExportBinary));
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
  EXPECT_EQ(ui.FileRequests().at(0).fileName, dir.File("cell-s1.bin"));
  const std::string bytes = TempDir::Read(path);
  ASSERT_GE(bytes.size(), 88u);
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  EXPECT_EQ(LoadLE<std::int32_t>(b), 0);
  EXPECT_EQ(LoadLE<std::int32_t>(b + 4), 3);
  const int points = LoadLE<std::int32_t>(b + 8);
  EXPECT_EQ(bytes.size(), 88u + 8u * 3 * static_cast<std::size_t>(points));
  EXPECT_NEAR(LoadLE<double>(b + 72), -80.0, 1e-9) << "VCond of the first entry";

  TraceClipboard& clipboard = mainFrame->traceClipboard;
  clipboard.pasteReminder = 0;
  ui.ClearRecords();
  ui.AnswerFile(path);
  ASSERT_TRUE(Run(kLoadBinary));
  ASSERT_EQ(clipboard.EntryCount(), 3) << ui.MessageLog();
  EXPECT_EQ(clipboard.clipboardHoldsOneEntry, 0);
  EXPECT_EQ(clipboard.pasteReminder, 0) << "LoadBinary leaves the reminder as it was";
  EXPECT_EQ(ui.Messages().back().caption, "maxdat");

  // A damaged file leaves the clipboard as it was.
  const Recording before = clipboard.recording;
  ui.ClearRecords();
  ui.AnswerFile(dir.Write("cut.bin", bytes.substr(0, bytes.size() - 5)));
  ASSERT_TRUE(Run(kLoadBinary));
  EXPECT_EQ(ui.Messages().back().text,
            "Could not read data from \"cut.bin\": it states more traces than its size can hold.");
  EXPECT_EQ(clipboard.recording, before);
}

TEST_F(ExportCommandsTest, TrenmodRefusalsComeBeforeTheFileDialog) {
  Select(0);
  Live().RelevantSegment = 7;
  ui.AnswerDialogOk({DialogAction::Text(DiagCCC::kFirstId, "1"), DialogAction::Text(DiagCCC::kLastId, "3")});
  ui.AnswerDialogOk({Value("0")});
  ASSERT_TRUE(Run(kExportBinary));
  EXPECT_EQ(Texts(), std::vector<std::string>{"Bad relevant segment"});
  EXPECT_TRUE(ui.FileRequests().empty());

  ui.ClearRecords();
  ui.AnswerDialogOk({DialogAction::Text(DiagCCC::kFirstId, "1"), DialogAction::Text(DiagCCC::kLastId, "3")});
  ui.AnswerDialogOk({Value("0")});
  ASSERT_TRUE(Run(kExportNewBinary));
  EXPECT_EQ(Texts(), std::vector<std::string>{"At least 1 segment"});
  EXPECT_EQ(ui.Messages()[0].caption, "Alert");
  EXPECT_TRUE(ui.FileRequests().empty());
}

TEST_F(ExportCommandsTest, FloatExportInPicoAmperes) {
  Select(0);
  Live().LeakSubtract = 0;
  ui.AnswerDialogOk({DialogAction::Text(DiagCCC::kFirstId, "2"), DialogAction::Text(DiagCCC::kLastId, "2")});
  const std::string path = dir.File("f.bin");
  ui.AnswerFile(path);
  ASSERT_TRUE(Run(kExportFloat));
  EXPECT_EQ(ui.Dialogs().at(0).caption, "Export binary in format float-ieee in pA");
  const std::string bytes = TempDir::Read(path);
  ASSERT_EQ(bytes.size(), 80u);
  const Entry& e = doc.recording.GetEntry(1);
  const float first = static_cast<float>((e.GetData(0)[0] + e.GetLeak(0)[0]) * 1e-12 * 1e12);
  EXPECT_EQ(LoadLE<float>(reinterpret_cast<const unsigned char*>(bytes.data())), first);
}

// --- imports ---

TEST_F(ExportCommandsTest, SingleColumnFromTheClipboard) {
  ui.SetClipboardText("1.5\r\n-2\r\n3e-3\r\n");
  ui.AnswerDialogOk();
  ui.AnswerDialogOk({Value("2000")});
  ASSERT_TRUE(Run(kImportColumn));
  ASSERT_EQ(ui.Messages().size(), 1u) << ui.MessageLog();
  EXPECT_EQ(ui.Messages()[0].caption, "Numbers read. You can paste the entry now from internal buffer");
  EXPECT_EQ(ui.Messages()[0].text, "3");
  const TraceClipboard& clipboard = mainFrame->traceClipboard;
  ASSERT_EQ(clipboard.EntryCount(), 1);
  EXPECT_EQ(clipboard.clipboardHoldsOneEntry, 1);
  EXPECT_EQ(clipboard.recording.GetEntry(0).GetData(0)[0], 12000);
  EXPECT_DOUBLE_EQ(clipboard.recording.GetSeries(0).SampleTime, 0.0005);
  EXPECT_EQ(splitt->samplingFrequency, 2000.0);
}

TEST_F(ExportCommandsTest, SingleColumnRefusalsLeaveTheClipboard) {
  // A folder is a name the open dialog takes but no file that opens.
  auto Folder = [&] {
    std::filesystem::create_directory(dir.File("folder"));
    return dir.File("folder");
  };
  TraceClipboard& clipboard = mainFrame->traceClipboard;
  clipboard.recording = fixture::MakeRecording({2});
  const Recording before = clipboard.recording;
  struct Case {
    int source;
    std::string clipboardText;
    std::optional<std::string> file;
    bool asksFrequency;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {0, "", std::nullopt, false, {"no text in clipboard"}},
      {1,
       "",
       dir.Write("empty.txt", ""),
       true,
       {"no values found in file", "Error reading number column file \"empty.txt\": it holds no numbers."}},
      {1, "", Folder(), false, {"could not open file \"" + dir.File("folder") + "\": Is a directory"}},
  };
  for (const Case& c : cases) {
    ui.ClearRecords();
    Live().SingleColumnSource = c.source;
    ui.SetClipboardText(c.clipboardText);
    ui.AnswerDialogOk();
    if (c.file) ui.AnswerFile(c.file);
    if (c.asksFrequency) ui.AnswerDialogOk({Value("1000")});
    ASSERT_TRUE(Run(kImportColumn));
    EXPECT_EQ(ui.UnscriptedCount(), 0);
    ASSERT_EQ(Texts(), c.messages);
    EXPECT_EQ(ui.Messages().front().caption, "Alert");
    EXPECT_EQ(clipboard.recording, before);
  }
}

// A file import reads the same numbers under a German locale (decimal comma).
TEST_F(ExportCommandsTest, SingleColumnFromAFileUnderAGermanLocale) {
  const std::string path = dir.Write("col.txt", "1.5\r\n E-3\r\n-2.5\r\n7\r\n");
  Live().SingleColumnSource = 1;
  auto import = [&] {
    ui.AnswerDialogOk();
    ui.AnswerFile(path);
    ui.AnswerDialogOk({Value("1000")});
    Run(kImportColumn);
    return mainFrame->traceClipboard.recording;
  };
  const Recording plain = import();
  ASSERT_EQ(Texts(), std::vector<std::string>{"3"});
  const Entry& entry = plain.GetEntry(0);
  // 16000 steps up to the largest magnitude, 7.
  EXPECT_NEAR(entry.GetData(0)[0] * entry.GetScale(0), 0.0015, 7.0 / 16000);
  EXPECT_NEAR(entry.GetData(0)[1] * entry.GetScale(0), -2.5, 7.0 / 16000);
  EXPECT_EQ(entry.GetData(0)[2], 16000);
  const char* old = std::setlocale(LC_ALL, nullptr);
  const std::string saved = old ? old : "C";
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE.utf8"))
    GTEST_SKIP() << "locale de_DE.UTF-8 not installed (scripts/install-deps generates it)";
  const Recording german = import();
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(german, plain);
}

TEST_F(ExportCommandsTest, ImportDialogsKeepTheirChoices) {
  Live().SingleColumnSource = 1;
  DiagImportSingleASCIIColumn single;
  single.settings = Live();
  ui.AnswerDialogOk();
  ASSERT_EQ(single.DoModal(), platform::IDOK);
  EXPECT_EQ(single.settings.SingleColumnSource, 1);
  EXPECT_TRUE(ui.Dialogs().back().finalStates.at(DiagImportSingleASCIIColumn::kFileId).checked);
  EXPECT_FALSE(ui.Dialogs().back().finalStates.at(1376).enabled);

  Live().ImportColumnLayout = 7;
  DiagImportMultipleColumns multiple;
  multiple.settings = Live();
  ui.AnswerDialogOk();
  ASSERT_EQ(multiple.DoModal(), platform::IDOK);
  EXPECT_EQ(multiple.settings.ImportColumnLayout, 0);

  ui.AnswerDialogCancel();
  ui.SetClipboardText("1.0 2.0\n");
  ASSERT_TRUE(Run(kImportColumns));
  EXPECT_EQ(Live().ImportColumnLayout, 7) << "Cancel changes nothing";
  EXPECT_EQ(mainFrame->traceClipboard.EntryCount(), 0);
}

TEST_F(ExportCommandsTest, TableWithATimeColumn) {
  ui.SetClipboardText("0.000\t1.5\t-2.0\r\n0.001\t2.5\t-4.0\r\n");
  ui.AnswerDialogOk({DialogAction::Check(DiagImportMultipleColumns::kTimeFirstId, true)});
  ASSERT_TRUE(Run(kImportColumns));
  std::vector<std::string> captions;
  for (const auto& m : ui.Messages()) captions.push_back(m.caption);
  EXPECT_EQ(captions, (std::vector<std::string>{"nlines", " columns found",
                                                " Numbers read. You can paste the entry now from internal buffer"}));
  EXPECT_EQ(ui.Messages()[2].text, "4");
  EXPECT_NEAR(splitt->samplingFrequency, 1000.0, 1e-9);
  const TraceClipboard& clipboard = mainFrame->traceClipboard;
  ASSERT_EQ(clipboard.EntryCount(), 2);
  EXPECT_EQ(clipboard.clipboardHoldsOneEntry, 0);
  EXPECT_EQ(clipboard.pasteReminder, 1);
  EXPECT_NEAR(clipboard.recording.GetSeries(0).SampleTime, 0.001, 1e-15);
  EXPECT_NEAR(clipboard.recording.GetEntry(1).GetData(0)[1] * clipboard.recording.GetEntry(1).GetScale(0), -4.0,
              1e-12);
}

TEST_F(ExportCommandsTest, TableWithoutNumbersLeavesTheClipboard) {
  TraceClipboard& clipboard = mainFrame->traceClipboard;
  clipboard.recording = fixture::MakeRecording({1});
  const Recording before = clipboard.recording;
  // A first line of blanks holds no number.
  ui.SetClipboardText(" \t\n1.0 2.0\n");
  ui.AnswerDialogOk();
  ASSERT_TRUE(Run(kImportColumns));
  EXPECT_EQ(Texts(), (std::vector<std::string>{"2", "no numbers found"}));
  EXPECT_EQ(clipboard.recording, before);
}

}  // namespace
