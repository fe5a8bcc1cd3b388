// The structural editing commands as the user gives them: menu ids and keys
// through the frame, prompts and boxes answered by the script.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "shell/EditingFrameFixture.h"
#include "shell/RecordingFixture.h"
#include "editing/Channels.h"
#include "core/util/NumberText.h"
#include "editing/EditingFixture.h"
#include "platform/MessageBoxes.h"
#include "shell/editing/DiagConcatSeries.h"
#include "shell/frame/FrameCommands.h"
#include "shell/view/VudView.h"
#include "support/TempDir.h"

namespace {

using editing_fixture::Samples;
using editing_fixture::Uniform;
using platform::DialogAction;
namespace cmd = editing_command;

// Sample i of entry e is 100 e + i; every entry has the same scale.
Recording Plain(const std::vector<int>& entries, int points = 10) {
  // The value names its source: 301 is sample 1 of entry 3. This holds while an entry has at most
  // 100 points, since sample 100 of one entry would equal sample 0 of the next.
  return Uniform(entries, points, [](int e, int i) { return 100 * e + i; });
}

// Takes the first sample of channel 0 of each entry, in order. For a recording from Plain this is
// 100 times the original entry index, so {0, 300} means that entries 0 and 3 were taken. An entry
// whose channel 0 has no points gives -1 instead of a read past its end.
std::vector<std::int32_t> Tags(const Recording& r) {
  std::vector<std::int32_t> v;
  for (const Entry& e : r.Entries()) v.push_back(e.GetChannelNumPoints(0) ? Samples(e)[0] : -1);
  return v;
}

// The frame is a second base, so a test reaches doc, ui and control directly. The table-driven
// tests build further EditingFrame objects of their own, to start each case with an unchanged
// document.
class EditingCommandsTest : public ::testing::Test, public EditingFrame {};

TEST_F(EditingCommandsTest, EveryEditingCommandIsEnabled) {
  Open(Plain({2}));
  // Goes through the command table itself, so an id that is added there without a handler fails
  // here and prints its number.
  for (const FrameCommand& command : EditingCommands()) EXPECT_TRUE(splitt->HandlesCommand(command.id)) << command.id;
  EXPECT_TRUE(frame->IsCommandEnabled(cmd::kCopy));
  EXPECT_TRUE(frame->IsCommandEnabled(cmd::kSwapDataFit));
}

TEST_F(EditingCommandsTest, AverageSeriesAsksForTheRange) {
  Open(Plain({2, 2, 2, 2}));
  SelectEntry(0);
  // The command counts as handled though nothing is averaged: with an entry selected it returns
  // before it asks anything.
  EXPECT_TRUE(Command(cmd::kAverageOfSeries));
  EXPECT_TRUE(ui.Dialogs().empty()) << "only with a series selected";

  SelectSeries(1);
  // The prompts count series from 1, while SelectSeries counts from 0. Series index 1 is therefore
  // "2" here and in the default text checked below.
  Answer("2");
  Answer("2");  // from equal to to is refused
  Command(cmd::kAverageOfSeries);
  EXPECT_EQ(Clipboard().EntryCount(), 0);
  EXPECT_EQ(Clipboard().pasteReminder, 0);

  ui.ClearRecords();
  ui.AnswerDialogOk();  // the default: the selected series
  Answer("3");
  Command(cmd::kAverageOfSeries);
  ASSERT_EQ(ui.Dialogs().size(), 2u);
  EXPECT_EQ(ui.Dialogs()[0].finalStates.at(IODiag::kValueId).text, "2");
  ASSERT_EQ(Clipboard().EntryCount(), 2);
  // Entries 2 and 4, 3 and 5: the means are 300 + i and 400 + i.
  EXPECT_EQ(Samples(Clipboard().recording.GetEntry(0))[1], 301);
  EXPECT_EQ(Samples(Clipboard().recording.GetEntry(1))[1], 401);
  EXPECT_EQ(Clipboard().pasteReminder, 1);
  EXPECT_FALSE(doc.IsModified());
}

TEST_F(EditingCommandsTest, MergeForNoiseRemembersTheGroupSize) {
  Open(Plain({1, 1, 1, 1, 1, 1, 1}));
  // The other pane is made active first; otherwise the check of ActivePane below could pass
  // without the command having done anything.
  child->SetActivePane(*splitt->GetMainView());
  SelectSeries(0);
  // The answers are taken in the order of the prompts: first series, last series, group size.
  Answer("1");
  Answer("7");
  Answer("3");
  Command(cmd::kMergeForNoise);
  EXPECT_EQ(child->ActivePane(), tree) << "the tree pane is made active first";
  ASSERT_EQ(Clipboard().EntryCount(), 2);
  // Seven entries in groups of three give 0 to 2 and 3 to 5; entry 6 fills no group and is left
  // out. Each result joins three entries of 10 points, hence the 30 points below, and starts with
  // the first sample of its group.
  EXPECT_EQ(Tags(Clipboard().recording), (std::vector<std::int32_t>{0, 300}));
  EXPECT_EQ(Clipboard().recording.GetEntry(1).GetChannelNumPoints(0), 30);
  EXPECT_EQ(Live().SeriesMergeCount, 3);
  EXPECT_EQ(Clipboard().pasteReminder, 1);

  ui.ClearRecords();
  Answer("1");
  Answer("7");
  // Accepting the third prompt unchanged shows that its default is the group size of the previous
  // run.
  ui.AnswerDialogOk();
  Command(cmd::kMergeForNoise);
  ASSERT_EQ(ui.Dialogs().size(), 3u);
  EXPECT_EQ(ui.Dialogs()[2].finalStates.at(IODiag::kValueId).text, "3");
}

TEST_F(EditingCommandsTest, MergeSeveralAndSameNameSeries) {
  // Entries 0 and 3 are alone in the series 0 and 2, which share a name; entries 1 and 2 form the
  // series between them, which the extraction by name has to pass over.
  Recording r = Plain({1, 2, 1});
  r.GetSeries(0).itemText.text = "IV";
  r.GetSeries(2).itemText.text = "IV";
  Open(r);
  Select(Tree::kRootCode);
  ui.AnswerDialogOk();  // first series: 1 for the root
  Answer("3");
  Command(cmd::kMergeSeveralSeries);
  EXPECT_EQ(ui.Dialogs()[0].finalStates.at(IODiag::kValueId).text, "1");
  EXPECT_EQ(Tags(Clipboard().recording), (std::vector<std::int32_t>{0, 100, 200, 300}));

  ui.ClearRecords();
  SelectEntry(3);
  ui.AnswerDialogOk();  // the name of the entry's series
  Command(cmd::kExtractSameNameSeries);
  EXPECT_EQ(ui.Dialogs()[0].finalStates.at(IODiag::kValueId).text, "IV");
  EXPECT_EQ(Tags(Clipboard().recording), (std::vector<std::int32_t>{0, 300}));

  // The earlier extraction has already set the reminder. It is cleared so that the 1 expected
  // below can only come from the command that finds no series.
  Clipboard().pasteReminder = 0;
  const Recording before = Clipboard().recording;
  Answer("nobody");
  Command(cmd::kExtractSameNameSeries);
  EXPECT_TRUE(Clipboard().recording == before);
  EXPECT_EQ(Clipboard().pasteReminder, 1) << "the reminder shows all the same";
}

// Cut and Delete select what is left next to the removed item, never an item
// before the first.
TEST_F(EditingCommandsTest, CutAndDeleteKeepASelection) {
  // The codes are those of the tree: entry e is e + 1, and series s is -s. Code 4 is thus entry 3,
  // the only one of series 1, and code 0 is series 0.
  struct Case {
    const char* what;
    int code;       // selected before
    int command;
    int caret;      // selected after
    std::vector<int> entryCounts;
  };
  // From the counts {3, 1, 2}, the selection goes to the item that moves up into the gap: after
  // entry 0 is cut, code 1 is the former entry 1. Where nothing follows in the same place it goes
  // back: cutting the last series selects series 1, and cutting entry 3 takes its emptied series
  // along and selects series 0.
  const std::vector<Case> cases = {
      {"cut entry 0", 1, cmd::kCut, 1, {2, 1, 2}},
      {"cut the only entry of series 1", 4, cmd::kCut, 0, {3, 2}},
      {"delete entry 0", 1, cmd::kDeleteKey, 1, {2, 1, 2}},
      {"delete series 0", 0, cmd::kDeleteKey, 0, {1, 2}},
      {"cut series 2", -2, cmd::kCut, -1, {3, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case removes something, so it needs a frame and a document of its own.
    EditingFrame fresh;
    fresh.Open(Plain({3, 1, 2}));
    fresh.Select(c.code);
    fresh.Command(c.command);
    std::vector<int> counts;
    for (const Series& s : fresh.doc.recording.AllSeries()) counts.push_back(s.entryCount);
    EXPECT_EQ(counts, c.entryCounts);
    ASSERT_NE(fresh.control->GetSelectedItem(), 0u);
    EXPECT_EQ(fresh.Caret(), c.caret);
    EXPECT_TRUE(fresh.doc.IsModified());
  }
}

TEST_F(EditingCommandsTest, CutOfAnOnlyEntryMovesItsSeries) {
  Open(Plain({2, 1, 2}));
  SelectEntry(2);
  Command(cmd::kCut);
  EXPECT_EQ(doc.recording.GetSeriesCount(), 2);
  ASSERT_EQ(Clipboard().recording.GetSeriesCount(), 1);
  EXPECT_EQ(Clipboard().recording.GetSeries(0).itemText.text, "S1");
  EXPECT_EQ(Tags(Clipboard().recording), (std::vector<std::int32_t>{200}));
}

TEST_F(EditingCommandsTest, PasteAfterInAnEmptyDocument) {
  Recording source = Plain({2});
  mainFrame->CopySeriesToClipboard(0, source, false);
  Open(Recording{});
  EXPECT_TRUE(Command(cmd::kPasteAfter));
  EXPECT_EQ(Tags(doc.recording), (std::vector<std::int32_t>{0, 100}));
  EXPECT_TRUE(doc.IsModified());
  EXPECT_EQ(control->GetCount(), 4) << "root, series and two entries";
}

TEST_F(EditingCommandsTest, ExchangeThroughTheMenuAndTheKey) {
  // Both recordings begin with sample 0, so the tag alone could not tell them apart. The incoming
  // entry has 4 points instead of 10, and its length shows that it arrived.
  Recording other = Plain({1}, 4);
  mainFrame->CopyEntryToClipboard(0, 0, other, false);
  Open(Plain({2, 2}));
  SelectEntry(1);
  // The menu choice is queued before the click, because the menu opens and is answered while the
  // click is being handled.
  ui.AnswerMenu(cmd::kMenuExchange);
  control->UserRightClickItem(Item(2), {5, 5});
  EXPECT_EQ(doc.recording.GetEntry(1).GetChannelNumPoints(0), 4);
  EXPECT_EQ(Tags(Clipboard().recording), (std::vector<std::int32_t>{100}));
  EXPECT_TRUE(doc.IsModified()) << "an exchange is an unsaved change";
  EXPECT_EQ(Caret(), 2);

  // The first exchange has set the flag; it is cleared so that the second must set it again. That
  // second exchange swaps the same two entries back, which restores the original order.
  doc.SetModifiedFlag(false);
  Command(cmd::kExchange);
  EXPECT_EQ(Tags(doc.recording), (std::vector<std::int32_t>{0, 100, 200, 300}));
  EXPECT_TRUE(doc.IsModified());

  // Series 1 holds two entries, and an exchange works with exactly one, so the document must stay
  // equal to its copy.
  mainFrame->CopySeriesToClipboard(1, doc.recording, false);
  const Recording before = doc.recording;
  Command(cmd::kExchange);
  EXPECT_TRUE(doc.recording == before);
  ASSERT_FALSE(ui.Messages().empty());
  EXPECT_EQ(ui.Messages().back().text, "more than 1 entry in clipboard");
}

// Every command that changes what the file would hold marks the document,
// so that closing asks to save; the others leave it as it was.
TEST_F(EditingCommandsTest, ChangesMarkTheDocumentModified) {
  struct Case {
    const char* what;
    int command;
    int select;  // tree code
    // Runs after the document is open and before the selection is made; it may be empty when the
    // command needs no clipboard or fit.
    std::function<void(EditingFrame&)> prepare;
    bool modifies;
  };
  auto entryInClipboard = [](EditingFrame& t) {
    Recording source = Plain({1}, 10);
    t.mainFrame->CopyEntryToClipboard(0, 0, source, false);
  };
  // The fit values are negative and the samples are not, so swapping the two is sure to change the
  // data.
  auto withFit = [](EditingFrame& t) {
    t.doc.recording.AllocFitCurve(0, 3);
    t.doc.recording.GetFitCurve(0).values = {-1, -2, -3};
  };
  const std::vector<Case> cases = {
      {"paste as fit", cmd::kPasteAsFit, 1, entryInClipboard, true},
      {"paste as fit between cursors", cmd::kPasteAsFitBetweenCursors, 1, entryInClipboard, true},
      {"delete piece", cmd::kDeletePiece, 1, nullptr, true},
      {"replace piece", cmd::kReplacePiece, 1, entryInClipboard, true},
      {"swap data-fit", cmd::kSwapDataFit, 1, withFit, true},
      {"paste as new channel", cmd::kChannelPasteAsNew, 1, entryInClipboard, true},
      {"paste pulse protocol",
       cmd::kPastePulseProtocol,
       1,
       [](EditingFrame& t) {
         // The protocol is put straight into the main frame's own store, which is separate from
         // the entry clipboard, so the case tests pasting without relying on the copy command.
         Recording source = Plain({1});
         source.GetSeries(0).segments.assign(5, StimSegment{});
         CopyPulseProtocol(t.mainFrame->pulseProtocol, source, 0);
       },
       true},
      {"copy", cmd::kCopy, 1, nullptr, false},
      {"extract piece", cmd::kExtractPiece, 1, nullptr, false},
      {"copy pulse protocol", cmd::kCopyPulseProtocol, 0, nullptr, false},
      {"remove changed marks", cmd::kRemoveChangedAll, 1, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EditingFrame t;
    t.Open(Plain({2, 2}));
    if (c.prepare) c.prepare(t);
    t.Select(c.select);
    // Copied only after the preparation, which may itself alter the recording, as withFit does.
    // Only the command's own effect is compared.
    const Recording before = t.doc.recording;
    EXPECT_TRUE(t.Command(c.command));
    EXPECT_EQ(t.doc.IsModified(), c.modifies);
    // Ties the flag to the content: the file bytes must differ exactly when the document is
    // marked. A command that marks without changing, or changes without marking, fails.
    EXPECT_EQ(fixture::FileBytes(t.doc.recording) != fixture::FileBytes(before), c.modifies);
    // A refused command would report itself in a box, so an empty log rules out a "not modified"
    // that is really a refusal.
    EXPECT_TRUE(t.ui.Messages().empty()) << t.ui.MessageLog();
  }
}

TEST_F(EditingCommandsTest, ChannelCommands) {
  Open(Plain({3}));
  SelectSeries(0);
  Command(cmd::kChannelDelete);
  ASSERT_EQ(ui.Messages().size(), 1u) << "refused before the question";
  EXPECT_EQ(ui.Messages()[0].text, "only 1 channel present in at least 1 entry");
  EXPECT_EQ(ui.Messages()[0].caption, "Sorry");

  ui.ClearRecords();
  // The clipboard is still empty here. The next attempts fill it with one entry, which is too few
  // for the three of the series, and then keep it while the root, which names no entry, is
  // selected.
  Command(cmd::kChannelPasteAsNew);
  EXPECT_EQ(ui.MessageLog(), "[Sorry] Nothing to paste\n");
  Recording one = Uniform({1}, 10, [](int, int) { return 77; });
  mainFrame->CopySeriesToClipboard(0, one, false);
  ui.ClearRecords();
  Command(cmd::kChannelPasteAsNew);
  EXPECT_EQ(ui.MessageLog(), "[Sorry] not enough entries to paste\n");
  Select(Tree::kRootCode);
  ui.ClearRecords();
  Command(cmd::kChannelPasteAsNew);
  EXPECT_EQ(ui.MessageLog(), "[Sorry] Nothing selected\n");

  // A second channel on entry 0, then its deletion answered No and Yes.
  SelectEntry(0);
  // With a single entry selected, the one clipboard entry is enough.
  Command(cmd::kChannelPasteAsNew);
  ASSERT_EQ(doc.recording.GetEntry(0).GetChannelCount(), 2);
  doc.SetModifiedFlag(false);
  ui.ClearRecords();
  ui.AnswerMessage(platform::IDNO);
  Command(cmd::kChannelDelete);
  EXPECT_EQ(ui.MessageLog(), "[Please confirm] Delete channel?\n");
  EXPECT_EQ(doc.recording.GetEntry(0).GetChannelCount(), 2);
  ui.AnswerMessage(platform::IDYES);
  Command(cmd::kChannelDelete);
  EXPECT_EQ(doc.recording.GetEntry(0).GetChannelCount(), 1);
  // Channel 0 is the one deleted, so the pasted channel moves down to index 0, where Tags reads
  // its 77.
  EXPECT_EQ(Tags(doc.recording)[0], 77) << "the pasted channel stays";
  EXPECT_EQ(Tags(Clipboard().recording), (std::vector<std::int32_t>{0})) << "the deleted one is in the clipboard";
  EXPECT_TRUE(doc.IsModified());
}

TEST_F(EditingCommandsTest, PulseProtocolFromSeriesToSeries) {
  Recording r = Plain({1, 1});
  r.GetSeries(0).segments.assign(5, StimSegment{});
  r.GetSeries(1).segments.assign(3, StimSegment{});
  Open(r);
  SelectSeries(0);
  Command(cmd::kCopyPulseProtocol);
  // An entry is selected rather than a series: the protocol goes to the series that holds it. Its
  // 3 segments become 5, not 8, so the paste replaces and does not append.
  SelectEntry(1);
  Command(cmd::kPastePulseProtocol);
  EXPECT_EQ(doc.recording.GetSeries(1).GetSegmentCount(), 5);
  EXPECT_TRUE(ui.Messages().empty());
}

TEST_F(EditingCommandsTest, ConcatenateSeriesDialog) {
  Open(Plain({1, 2, 1, 2, 1}));
  // The ticks outlive the recording they were made for. With five series here, index 40 must add
  // nothing to the result.
  Live().SeriesSelected[40] = 1;  // a tick from a recording with more series
  ui.AnswerDialogOk({DialogAction::Check(DiagConcatSeries::CheckBoxId(1), true),
                     DialogAction::Check(DiagConcatSeries::CheckBoxId(3), true),
                     DialogAction::Check(DiagConcatSeries::CheckBoxId(4), true)});
  Command(cmd::kConcatenateSeries);
  ASSERT_EQ(ui.Dialogs().size(), 1u);
  EXPECT_EQ(ui.Dialogs()[0].caption, "Concatenate series'");
  // The five series use boxes 0 to 4, so box 5 is the first without a series.
  EXPECT_FALSE(ui.Dialogs()[0].finalStates.at(DiagConcatSeries::CheckBoxId(5)).enabled);
  EXPECT_EQ(doc.recording.GetSeries(1).entryCount, 5);
  // Series 1 had entries 1 and 2 and receives copies of 4, 5 and 6 from series 3 and 4, which
  // makes five. The sources stay where they were, so their tags appear twice, and entry 3 of the
  // unticked series 2 moves back behind the copies.
  EXPECT_EQ(Tags(doc.recording), (std::vector<std::int32_t>{0, 100, 200, 400, 500, 600, 300, 400, 500, 600}));
  EXPECT_EQ(Live().SeriesSelected[3], 1);
  EXPECT_EQ(Caret(), -1);
  EXPECT_TRUE(doc.IsModified());

  DiagConcatSeries dialog;
  // Set before OnInitDialog; Select All then ticks boxes 0 to 2 and leaves box 3 alone.
  dialog.seriesCount = 3;
  dialog.OnInitDialog();
  dialog.Click(DiagConcatSeries::kSelectAllId);
  EXPECT_TRUE(dialog.IsDlgButtonChecked(DiagConcatSeries::CheckBoxId(2)));
  EXPECT_FALSE(dialog.IsDlgButtonChecked(DiagConcatSeries::CheckBoxId(3)));
  dialog.Click(DiagConcatSeries::kUnselectAllId);
  EXPECT_FALSE(dialog.IsDlgButtonChecked(DiagConcatSeries::CheckBoxId(0)));
  // The ids are not one continuous run: 10 to 49 are the index plus 1464, but 50 falls back to
  // 1454 instead of 1514. Code that needs an id must ask CheckBoxId and not count on from the
  // first.
  EXPECT_EQ(DiagConcatSeries::CheckBoxId(10), 1474);
  EXPECT_EQ(DiagConcatSeries::CheckBoxId(49), 1513);
  EXPECT_EQ(DiagConcatSeries::CheckBoxId(50), 1454);
}

TEST_F(EditingCommandsTest, ConcatenateAndCutInPieces) {
  Open(Plain({3, 1}));
  SelectSeries(0);
  ui.AnswerDialogOk();  // the whole series
  Command(cmd::kConcatenate);
  ASSERT_EQ(Clipboard().EntryCount(), 1);
  EXPECT_EQ(Clipboard().recording.GetEntry(0).GetChannelNumPoints(0), 30);
  EXPECT_EQ(Clipboard().pasteReminder, 1);

  ui.ClearRecords();
  // Series 0 with its three entries is still selected, so the command refuses before it asks for a
  // number.
  Command(cmd::kCutEntryInPieces);
  EXPECT_EQ(ui.MessageLog(), "[Sorry] A single entry must be selected\n");
  SelectSeries(1);  // a series of one entry stands for it
  Answer("1");
  Command(cmd::kCutEntryInPieces);
  EXPECT_EQ(ui.Messages().back().text, "NCut <2");
  EXPECT_EQ(Live().CutPiecesCount, 2);
  Answer("3");
  Command(cmd::kCutEntryInPieces);
  std::vector<int> counts;
  for (const Entry& e : Clipboard().recording.Entries()) counts.push_back(e.GetChannelNumPoints(0));
  // The piece length is rounded up: 10 points in 3 pieces give 4, and the last piece takes the
  // remaining 2.
  EXPECT_EQ(counts, (std::vector<int>{4, 4, 2}));
  EXPECT_EQ(Live().CutPiecesCount, 3);
  EXPECT_FALSE(doc.IsModified());
}

TEST_F(EditingCommandsTest, ExtractRecordsReadsTheList) {
  TempDir dir;
  Open(Plain({10}, 3));
  // The list is looked for beside the document under the same base name, so the path must be set
  // before the command runs.
  doc.SetPathName(dir.File("cell3.dat"), false);
  // Writes one 32-bit number for each entry, lowest byte first, whatever the byte order of the
  // machine: a 1 becomes the bytes 1, 0, 0, 0.
  auto writeList = [&](const std::vector<std::int32_t>& flags) {
    std::string bytes;
    for (std::int32_t v : flags)
      for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * b)) & 0xFF));
    dir.Write("cell3.lst", bytes);
  };
  auto extract = [&](int answer) {  // 0: no question expected
    SelectSeries(0);
    ui.ClearRecords();
    ui.AnswerDialogOk();  // the range: the whole series
    if (answer) ui.AnswerMessage(answer);
    Command(cmd::kExtractRecords);
  };

  extract(0);
  EXPECT_EQ(ui.Dialogs().size(), 1u);
  EXPECT_TRUE(ui.Messages().empty()) << "without a list there is no question";
  EXPECT_EQ(Clipboard().EntryCount(), 10);

  // The flags are set at positions 3 and 7, which gives the tags 300 and 700.
  writeList({0, 0, 0, 1, 0, 0, 0, 1, 0, 0});
  extract(platform::IDYES);
  EXPECT_EQ(ui.MessageLog(), "[Please confirm] Extract only selected records?\n");
  EXPECT_EQ(Tags(Clipboard().recording), (std::vector<std::int32_t>{300, 700}));
  EXPECT_EQ(Clipboard().pasteReminder, 1);

  extract(platform::IDNO);
  EXPECT_EQ(Clipboard().EntryCount(), 10);

  // Two flags cannot describe ten entries. The list is dropped with a message and the extraction
  // goes on as if there were none.
  writeList({0, 1});
  extract(platform::IDYES);
  EXPECT_EQ(ui.Messages().back().text, "Error reading old selection file");
  EXPECT_EQ(ui.Messages().back().caption, "Will not take old selection");
  EXPECT_EQ(Clipboard().EntryCount(), 10) << "the range is taken";

  writeList(std::vector<std::int32_t>(10, 0));
  extract(platform::IDYES);
  EXPECT_EQ(ui.Messages().back().text, "No records selected");
  EXPECT_FALSE(doc.IsModified());
}

TEST_F(EditingCommandsTest, EditCopyTakesTheSelectedTextOfTheAnalysisPage) {
  Open(Plain({2}));
  CVudView& view = *splitt->GetMainView();
  Live().ViewType = CVudView::kResultsTable;
  platform::RecordingCanvas canvas;
  // The edit control of the results page exists only once the page has been painted, so the view
  // type is set first and the pointer is checked before use.
  view.OnPaint(canvas);
  ASSERT_NE(view.ResultsEdit(), nullptr);
  view.ResultsEdit()->SetText("12.5\t3.25\r\n");
  // Characters 0 to 3, which are "12.5" without the tab.
  view.ResultsEdit()->SetSel(0, 4);
  child->SetActivePane(view);
  SelectEntry(1);
  Command(cmd::kCopy);
  EXPECT_EQ(ui.GetClipboardText(), "12.5");
  EXPECT_EQ(Clipboard().EntryCount(), 0);

  // A start of -1 removes the selection but leaves the text in place, so Copy has to look at the
  // selection and not at whether there is text.
  view.ResultsEdit()->SetSel(-1, 0);
  Command(cmd::kCopy);
  EXPECT_EQ(Tags(Clipboard().recording), (std::vector<std::int32_t>{100})) << "no text selected: the entry";
}

TEST_F(EditingCommandsTest, RemoveChangedMarks) {
  Recording r = Plain({2, 2});
  for (Entry& e : r.Entries()) e.changed = 1;
  Open(r);
  // Series 1 holds entries 2 and 3. Entry 1, just before it, must keep its mark.
  SelectSeries(1);
  Command(cmd::kRemoveChangedSelected);
  EXPECT_EQ(doc.recording.GetEntry(1).changed, 1);
  EXPECT_EQ(doc.recording.GetEntry(2).changed, 0);
  EXPECT_EQ(doc.recording.GetEntry(3).changed, 0);
  SelectEntry(0);
  Command(cmd::kRemoveChangedSelected);
  EXPECT_EQ(doc.recording.GetEntry(0).changed, 0);
  EXPECT_EQ(doc.recording.GetEntry(1).changed, 1);
  // Entry 0 is still selected, yet the mark of entry 1 goes: this command does not depend on the
  // selection.
  Command(cmd::kRemoveChangedAll);
  EXPECT_EQ(doc.recording.GetEntry(1).changed, 0);
}


// Deleting the piece between the green cursors changes the samples that the
// cursors measure: the mean and variance of the selected entry are taken
// again from the new samples (a brute-force mean here), and the analysis
// pane's entry line shows them.
TEST_F(EditingCommandsTest, DeletePieceMeasuresTheSelectionAgain) {
  // A ramp with a plateau of 1000 in samples 40 to 60, so that taking samples out moves the mean
  // clearly.
  Open(Uniform({1}, 101, [](int, int i) { return i >= 40 && i <= 60 ? 1000 : i; }));
  Live().Cursor = {0.1, 0.2, 0.3, 0.5, 0.25};
  SelectEntry(0);
  // A reference, so the checks after the command read the new results through it. The old mean has
  // to be copied out beforehand for the comparison at the end.
  const EntryResults& r = doc.recording.GetResults(0);
  const double meanBefore = r[1];
  ASSERT_NE(meanBefore, 0.0);

  EXPECT_TRUE(Command(cmd::kDeletePiece));
  const std::vector<std::int32_t> after = Samples(doc.recording.GetEntry(0));
  ASSERT_LT(after.size(), 101u);
  // The indices are asked for after the deletion, because they must address the shortened entry.
  const int from = doc.PositionToIndex(0, 0, 0.3);
  const int to = doc.PositionToIndex(0, 0, 0.5);
  // Both cursor samples belong to the piece; the + 1 is there because the end of an iterator range
  // is excluded.
  const std::vector<double> piece(after.begin() + from, after.begin() + to + 1);
  double mean = 0.0, variance = 0.0;
  for (double v : piece) mean += v / static_cast<double>(piece.size());
  // Needs the finished mean, hence the second loop. The divisor is the number of samples n, not n
  // - 1.
  for (double v : piece) variance += (v - mean) * (v - mean) / static_cast<double>(piece.size());
  // The results are scaled by 1e-12, and the variance by its square, 1e-24. The tolerance is
  // scaled likewise, which keeps it relative; a fixed one would accept almost anything at this
  // size.
  EXPECT_NEAR(r[1], mean * 1e-12, 1e-9 * mean * 1e-12);
  EXPECT_NEAR(r[2], variance * 1e-24, 1e-9 * variance * 1e-24);
  EXPECT_NE(r[1], meanBefore);

  CVudView& view = *splitt->GetMainView();
  view.OnViewGeneral();
  platform::RecordingCanvas canvas(800, 400);
  view.OnPaint(canvas);
  // The line is built from the stored results with the same 8 digits, so it matches only if the
  // pane shows the new values.
  EXPECT_TRUE(canvas.HasText("mean " + SignificantText(r[1], 8) + "  var " + SignificantText(r[2], 8)));
}

}  // namespace
