// The application on the in-memory window system: start-up, File New, the
// recent files, availability of commands, and every command of the
// recording window run through the router on the sample recording.
#include "shell/frame/App.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/settings/GatingCellSettings.h"
#include "core/settings/SettingsFile.h"
#include "core/settings/VudSettings.h"
#include "core/util/BinaryFile.h"
#include "models/model/Model.h"
#include "platform/Profile.h"
#include "platform/scripted/ScriptedBackend.h"
#include "resources/CommandTable.h"
#include "platform/InputQuery.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/traces/Traces.h"
#include "shell/tree/Tree.h"
#include "shell/document/VudDoc.h"
#include "shell/view/VudView.h"
#include "shell/RecordingFixture.h"
#include "support/TempDir.h"

namespace {

using platform::DialogAction;

// The path is joined from string literals at compile time, so VUD_BINARY_DIR has to expand to a
// literal. The tests compare this text directly with document paths and recent file names, so it
// has to be in the full, normalized form that the application stores.
const std::string kSample = VUD_BINARY_DIR "/tools/make-sample/sample.dat";

// A complete application on a scripted backend. Its constructor has run when a test body starts,
// but InitInstance has not: a test first puts its entries in the profile, then calls InitInstance
// with the arguments it wants.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Start-up reads recent files, the settings file and the model file from the profile, so
    // entries written by one test must not steer the next. SetUp runs after the members are
    // constructed and before any InitInstance, which is early enough.
    platform::CurrentProfile().FromText("");
    // A skip in SetUp also skips the test body, so without the sample none of the fixture's tests
    // run, including those that open no recording.
    if (!std::filesystem::exists(kSample)) GTEST_SKIP() << "the sample recording was not built: " << kSample;
  }

  platform::MdiFrame& Frame() { return *app.GetMainWnd(); }
  platform::ScriptedMdiFrame& Scripted() { return dynamic_cast<platform::ScriptedMdiFrame&>(*app.GetMainWnd()); }
  // Follows the active window and dereferences it unchecked, so a child has to be open. After File
  // New, Child() and Doc() mean the new empty document and no longer the recording opened before
  // it.
  Splitt& Child() { return *app.GetActiveChildFrame(); }
  CVudDoc& Doc() { return *Child().GetDoc(); }
  // The settings belong to the main frame and not to a document, so this stays the same object
  // whichever child is active.
  VudSettings& Live() { return app.GetMainFrame()->live; }

  // The order of these four members matters. The backend and its guard come before the
  // application, so they are in place when it is constructed and are destroyed after it; quit
  // comes before app because the exit hook writes to it.
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard{ui};
  bool quit = false;
  CVudApp app{CVudApp::Hooks{{}, [this] { quit = true; }}};
};

// Flattens a menu depth first. An item with a submenu contributes its children and not itself;
// separators and items with id 0 are dropped. The result points into the given items, so it is
// valid only until that menu is rebuilt or destroyed.
void Collect(const std::vector<platform::MenuItem>& items, std::vector<const platform::MenuItem*>& out) {
  for (const platform::MenuItem& item : items) {
    if (!item.submenu.empty()) Collect(item.submenu, out);
    else if (!item.separator && item.id != 0) out.push_back(&item);
  }
}

// The untitled document of a start without arguments uses up the name Vud1 before it is closed, so
// the first File New gives Vud2. After a start with a file the same command gives Vud1.
TEST_F(AppTest, StartWithoutArgumentsShowsNoChild) {
  ASSERT_TRUE(app.InitInstance({}));
  EXPECT_TRUE(Frame().Children().empty()) << "the empty Vud1 is closed at start";
  // The frame's list of windows and the application's own list of child frames are separate, and
  // closing the start-up document has to empty both.
  EXPECT_TRUE(app.GetChildFrames().empty());
  EXPECT_EQ(Frame().GetShowState(), platform::ShowState::Maximized);
  EXPECT_EQ(Frame().Title(), "vud");
  ASSERT_NE(app.GetModelWindow(), nullptr);
  EXPECT_EQ(app.GetModelWindow()->Title(), "Model");
  EXPECT_EQ(app.GetModelWindow()->GetShowState(), platform::ShowState::Hidden);
  EXPECT_EQ(app.modelWindowShown, 0);
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
  EXPECT_EQ(TheApp(), &app);
  EXPECT_NE(TheMainFrame(), nullptr);
  // Menu 128 while no recording is open.
  ASSERT_EQ(Frame().GetMenu().items.size(), 2u);
  EXPECT_EQ(Frame().GetMenu().items[0].text, "&File");

  ASSERT_TRUE(Frame().TriggerCommand(app_command::kFileNew));
  ASSERT_EQ(Frame().Children().size(), 1u);
  EXPECT_EQ(Frame().ActiveChild()->Title(), "Vud2") << "Vud1 was the empty start-up document";
}

TEST_F(AppTest, StartWithTheSampleOpensOneMaximisedChildWithThreePanes) {
  ASSERT_TRUE(app.InitInstance({kSample}));
  ASSERT_EQ(Frame().Children().size(), 1u);
  platform::MdiChild* child = Frame().ActiveChild();
  ASSERT_NE(child, nullptr);
  EXPECT_TRUE(child->IsMaximized());
  EXPECT_EQ(child->Title(), "sample.dat") << "not closed although a new document would be Vud1";
  const std::vector<platform::Window*> panes = child->Panes();
  ASSERT_EQ(panes.size(), 3u);
  // Comparing the pointers fixes the order of the panes as tree, main view, lower view, which the
  // count alone would not.
  EXPECT_EQ(panes[0], Child().GetTreeView());
  EXPECT_EQ(panes[1], Child().GetMainView());
  EXPECT_EQ(panes[2], Child().GetLowerView());
  EXPECT_EQ(child->ActivePane(), Child().GetTreeView());
  EXPECT_EQ(Doc().recording.GetEntryCount(), 20);
  EXPECT_EQ(Doc().GetPathName(), kSample);
  EXPECT_EQ(platform::CurrentProfile().RecentFiles().front(), kSample);
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
}

// A failed open does not fail the start: InitInstance still returns true, the frame is shown
// maximized, and one message names the path. The path must not enter the recent files, or the next
// start would offer it.
TEST_F(AppTest, ARecordingThatCannotBeReadIsReportedAndTheProgramGoesOn) {
  ASSERT_TRUE(app.InitInstance({"/nonexistent/recording.dat"}));
  EXPECT_TRUE(Frame().Children().empty());
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, "Could not open the file /nonexistent/recording.dat: No such file or directory.");
  EXPECT_EQ(Frame().GetShowState(), platform::ShowState::Maximized);
  EXPECT_TRUE(platform::CurrentProfile().RecentFiles().empty());
}

TEST_F(AppTest, FileNewOpensAnEmptyMaximisedChild) {
  ASSERT_TRUE(app.InitInstance({kSample}));
  // Marks the sample's header so that a new document sharing or copying it would show. The check
  // below reads 0 because Doc() has moved on to the new child by then.
  Doc().recording.header.converted = 1;
  ASSERT_TRUE(Frame().TriggerCommand(app_command::kFileNew));
  ASSERT_EQ(Frame().Children().size(), 2u);
  platform::MdiChild* child = Frame().ActiveChild();
  EXPECT_EQ(child->Title(), "Vud1") << "a start with a file made no empty document";
  EXPECT_TRUE(child->IsMaximized());
  EXPECT_EQ(child->Panes().size(), 3u);
  EXPECT_EQ(Doc().recording.GetEntryCount(), 0);
  EXPECT_EQ(Doc().recording.header.converted, 0);
  EXPECT_EQ(app.GetChildFrames().size(), 2u);
}

TEST_F(AppTest, OpeningARecordingTwiceShowsItsWindow) {
  ASSERT_TRUE(app.InitInstance({kSample}));
  // Puts an empty document in front, so that the test can tell bringing the existing window
  // forward from leaving the active one alone.
  Frame().TriggerCommand(app_command::kFileNew);
  // The sample was opened first, so its frame is at the front of the list although it is no longer
  // the active one.
  CVudDoc* first = app.GetChildFrames().front()->GetDoc();
  EXPECT_EQ(app.OpenDocumentFile(kSample), first);
  EXPECT_EQ(Frame().Children().size(), 2u);
  EXPECT_EQ(app.GetActiveChildFrame()->GetDoc(), first);
}

TEST_F(AppTest, RecentFilesAreMenuItems) {
  const std::string missing = "/nonexistent/gone.dat";
  // The file added last comes first in the list. Adding the missing file before the sample makes
  // the sample item 1, at kRecentFile, and the missing file item 2, at kRecentFile + 1.
  platform::CurrentProfile().AddRecentFile(missing);
  platform::CurrentProfile().AddRecentFile(kSample);
  ASSERT_TRUE(app.InitInstance({}));
  const platform::MenuItem* first = Frame().GetMenu().Find(app_command::kRecentFile);
  ASSERT_NE(first, nullptr);
  // The text is an ampersand, the position counted from 1, a space and the path, so the digit is
  // the item's access key.
  EXPECT_EQ(first->text, "&1 " + kSample);
  EXPECT_TRUE(first->enabled);
  ASSERT_NE(Frame().GetMenu().Find(app_command::kRecentFile + 1), nullptr);

  // A file that cannot be opened leaves the list.
  ASSERT_TRUE(Frame().TriggerCommand(app_command::kRecentFile + 1));
  // The trigger above returned true although the open failed: its result says that a handler took
  // the command, not that the command succeeded.
  EXPECT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(platform::CurrentProfile().RecentFiles(), std::vector<std::string>{kSample});
  // The profile's list is already shorter, but the menu is looked at only after an idle pass. The
  // pointer in first belongs to the earlier menu and is not used from here on.
  app.OnIdle();
  EXPECT_EQ(Frame().GetMenu().Find(app_command::kRecentFile + 1), nullptr);

  ASSERT_TRUE(Frame().TriggerCommand(app_command::kRecentFile));
  EXPECT_EQ(Frame().Children().size(), 1u);
  EXPECT_EQ(Frame().ActiveChild()->Title(), "sample.dat");
}

TEST_F(AppTest, RecordingsAreKnownByTheirFullPaths) {
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(VUD_BINARY_DIR "/tools");
  // From the tools folder this argument names the sample by a relative path with a redundant "./"
  // in it. Start-up has to turn it into kSample, or one recording could appear under several names
  // in the recent files and be opened twice.
  const bool started = app.InitInstance({"make-sample/./sample.dat"});
  // The working directory belongs to the whole process. It is restored before the first assertion
  // because a failing ASSERT returns at once and would leave the later tests in the wrong folder.
  std::filesystem::current_path(before);
  ASSERT_TRUE(started);
  ASSERT_EQ(Frame().Children().size(), 1u);
  EXPECT_EQ(Doc().GetPathName(), kSample);
  EXPECT_EQ(platform::CurrentProfile().RecentFiles(), std::vector<std::string>{kSample});
  EXPECT_EQ(app.GetMainFrame()->currentPath, kSample) << "Open next starts from it";
}

TEST_F(AppTest, WithoutRecentFilesThePlaceholderIsGreyed) {
  ASSERT_TRUE(app.InitInstance({}));
  // The placeholder has the same id as the first real recent file, so text and enabled state are
  // what tell the two apart.
  const platform::MenuItem* placeholder = Frame().GetMenu().Find(app_command::kRecentFile);
  ASSERT_NE(placeholder, nullptr);
  EXPECT_EQ(placeholder->text, "Recent File");
  EXPECT_FALSE(placeholder->enabled);
}

// Checks one rule from three sides: an item or button is enabled exactly when the router finds a
// handler, first without a recording window, then with one, and last for an id that nothing
// handles.
TEST_F(AppTest, MenusKeysAndToolbarGreyExactlyWhatNoHandlerTakes) {
  ASSERT_TRUE(app.InitInstance({}));
  // Without a recording window only the application and the main frame act.
  for (const platform::ToolbarButton& button : Frame().Toolbar())
    EXPECT_EQ(button.enabled, button.commandId == 57601 || button.commandId == 57600 || button.commandId == 57643 ||
                                  button.commandId == 32771)
        << button.commandId;

  Frame().TriggerCommand(app_command::kFileNew);
  // The idle pass comes after File New and before the menu and toolbar are read, so that their
  // enabled states belong to the new window.
  app.OnIdle();
  std::vector<const platform::MenuItem*> items;
  Collect(Frame().GetMenu().items, items);
  // Guards the loop below, which would pass without checking anything if the menu came back empty
  // or nearly so.
  ASSERT_GT(items.size(), 200u) << "the recording window's menu";
  int enabled = 0;
  for (const platform::MenuItem* item : items) {
    const resources::MenuRow* row = resources::FindRow(resources::kDocumentMenu, item->id);
    // FindRow may give null for an id that is not in the table; such an item counts as not stored
    // and is expected to be grey. A handler alone is not enough either: the table's row must also
    // lack the grayed flag.
    const bool stored = row && !(row->flags & resources::kGrayed);
    // The ids of recent files depend on the profile's list and not on the table. Here the list is
    // empty, so the placeholder is grey although its id belongs to a command, and the rule below
    // would not fit it.
    if (item->id >= app_command::kRecentFile && item->id < app_command::kRecentFile + CVudApp::kRecentFiles) continue;
    EXPECT_EQ(item->enabled, stored && app.IsCommandHandled(item->id)) << item->text;
    enabled += item->enabled;
  }
  // The comparison in the loop would also hold if every item were grey and nothing handled. This
  // lower bound rules that out.
  EXPECT_GT(enabled, 25);
  for (const platform::ToolbarButton& button : Frame().Toolbar())
    EXPECT_EQ(button.enabled, app.IsCommandHandled(button.commandId)) << button.commandId;
  // Every command of the menus has its handler now; an id that no handler
  // takes is greyed and does nothing.
  constexpr int kNoHandler = 1;
  EXPECT_TRUE(app.IsCommandHandled(34082)) << "Construct Dwell Times";
  EXPECT_FALSE(app.IsCommandHandled(kNoHandler));
  EXPECT_FALSE(Frame().IsCommandEnabled(kNoHandler));
  EXPECT_FALSE(Frame().TriggerCommand(kNoHandler));
  EXPECT_TRUE(Frame().IsCommandEnabled(34058)) << "Fit Exponential";
  EXPECT_TRUE(Frame().IsCommandEnabled(32857)) << "Tab, a key-only command";
  // The table's default availability asks the same router.
  EXPECT_TRUE(resources::IsAvailable(32796));
  EXPECT_FALSE(resources::IsAvailable(kNoHandler));
}

// Every command of the recording window's table, as the router runs it on
// the sample with the answers its questions need.
TEST_F(AppTest, EveryChildFrameCommandRunsThroughTheRouter) {
  ASSERT_TRUE(app.InitInstance({kSample}));
  TempDir temp;
  // Commands 32794 and 32795 are both answered with this path, and the table runs 32794 first. The
  // file does not exist until one of the commands writes it, so its existence at the end shows
  // that the writing happened.
  const std::string settingsFile = temp.File("all.set");
  // The tree's caret leaves the first entry, which opening selected: the
  // tree's commands then find no selection of their own.
  ui.Screen()
      .Find<platform::ScriptedTree>(*app.GetActiveChildFrame()->GetTreeView(), tree_command::kTreeControl)
      ->SelectItem(0);
  // The document's selection is set directly and not through the tree. The document then has
  // something selected while the tree control has no entry, which is why the tree's commands
  // answer with the messages in sorry.
  Doc().seriesSelected = 1;
  Doc().entrySelected = 0;
  Doc().selectedIndex = 0;

  // The commands run in this order in one application, so each starts from what the earlier ones
  // left behind. Command 32960 has to stay behind those that report a message, because the check
  // of Messages().back() expects its result to be the last one.
  const int table[] = {
      32857, 32779, 32781, 32782, 32791, 32792, 32789, 32790, 32785, 32786, 32816, 32817, 32882, 32883,
      32796, 32797, 32940, 32941, 32942, 32807, 32812, 33003, 32934, 33235, 32923, 32924, 32925, 32926,
      32927, 32884, 32885, 32888, 32980, 32846, 32847, 32848, 32849, 32850, 32887, 32891, 32944, 32945,
      32963, 33007, 33055, 33057, 33123, 32840, 32823, 33058, 32794, 32795, 32900, 32793, 32894, 32889,
      33020, 32915, 33226, 32911, 32935, 32958, 33203, 32966, 33222, 32903, 32971, 32946, 32965, 33047,
      32928, 32929, 33244, 33249, 33256, 32851, 32895, 32916, 32968, 33001, 32905, 32960, 32878, 57607,
      57609, 57606,
  };
  // The answer to a dialog that asks for a single value: the text typed into its value field, to
  // be confirmed with OK.
  const auto ok = [](const char* value) { return std::vector<DialogAction>{DialogAction::Text(IODiag::kValueId, value)}; };
  // Each answer is a function, called just before its command, so the queued answers stay in step
  // with the commands that use them. A command that asks several times queues its answers in the
  // order of its questions. An id without an entry is expected to ask nothing.
  const std::map<int, std::function<void()>> answers = {
      {32923, [&] { ui.AnswerDialogOk(ok("1")); }},
      {32924, [&] { ui.AnswerDialogOk(ok("1")); }},
      {32925, [&] { ui.AnswerDialogOk(ok("2")); }},
      {32926, [&] { ui.AnswerDialogOk(ok("2")); }},
      {32927, [&] { ui.AnswerDialogOk(ok("4")), ui.AnswerDialogOk(ok("300")); }},
      {32794, [&] { ui.AnswerFile(settingsFile); }},
      {32795, [&] { ui.AnswerFile(settingsFile); }},
      {32895, [&] { ui.AnswerDialogOk(); }},
      {32851, [&] { ui.AnswerDialogOk(); }},
      {32916, [&] { ui.AnswerDialogOk(); }},
      {33001, [&] { ui.AnswerDialogCancel(); }},
      {32905, [&] { ui.AnswerDialogCancel(); }},
      {57607, [&] { ui.AnswerPrintDialog(true); }},
      {57606, [&] { ui.AnswerPrintDialog(false); }},
      {32900, [&] { ui.AnswerDialogCancel(); }},
      {33058, [&] { ui.AnswerDialogCancel(); }},
      {32915, [&] { ui.AnswerDialogCancel(); }},
      {32928, [&] { ui.AnswerFile(std::nullopt); }},
      {32929, [&] { ui.AnswerFile(std::nullopt); }},
      {33226, [&] { ui.AnswerDialogCancel(); }},
      {32960, [&] { ui.AnswerDialogOk(ok("2")), ui.AnswerDialogOk(ok("3")), ui.AnswerDialogCancel(); }},
      {33249, [&] { ui.AnswerDialogCancel(); }},
      {33256, [&] { ui.AnswerDialogCancel(); }},
      {32968, [&] { ui.AnswerDialogOk(); }},
  };
  // Each of these has a handler now.
  const std::set<int> mine = {32857, 32779, 32781, 32782, 32791, 32792, 32789, 32790, 32785, 32786, 32816,
                              32817, 32882, 32883, 32796, 32797, 32940, 32941, 32942, 32807, 32812, 33003,
                              32934, 33235, 32923, 32924, 32925, 32926, 32927, 32980, 32794, 32795, 32895,
                              32916, 33001, 32905, 32960, 32900, 32878, 57607, 57609, 57606, 33058, 32793,
                              32894, 32889, 33020, 32915, 32911, 32935, 32958, 33203, 32966, 33222, 32928,
                              32929, 33244, 33226, 33249, 33256, 32903, 32971, 32965, 32968};
  // The tree's commands read the tree's own selection, which has no item here.
  const std::map<int, std::string> sorry = {
      {32793, "No entry or series selected"}, {32911, "No entry selected"}, {33203, "Nothing selected"},
      {32935, "You have to select a single entry"}, {32958, "You have to select a single entry"},
      {33047, "Please construct first 'dwell-time histogram'"}, {32946, "Please construct first 'dwell-time histogram'"}};
  for (int id : table) {
    SCOPED_TRACE(id);
    const bool handled = app.IsCommandHandled(id);
    // Ids in mine must have a handler. For the others in the table it is enough that the three
    // views agree: handled, enabled, and the result of the trigger.
    if (mine.count(id)) {
      EXPECT_TRUE(handled);
    }
    EXPECT_EQ(Frame().IsCommandEnabled(id), handled) << "greyed exactly when no handler takes it";
    if (auto answer = answers.find(id); answer != answers.end()) answer->second();
    // The message log grows over the whole loop. Remembering its size limits the checks below to
    // the messages of this one command.
    const std::size_t before = ui.Messages().size();
    EXPECT_EQ(Frame().TriggerCommand(id), handled);
    for (std::size_t i = before; i < ui.Messages().size(); ++i) {
      if (auto text = sorry.find(id); text != sorry.end()) {
        EXPECT_EQ(ui.Messages()[i].caption, "Sorry");
        EXPECT_EQ(ui.Messages()[i].text, text->second);
        continue;
      }
      EXPECT_EQ(ui.Messages()[i].caption, id == 32960 ? "beta(x, y)" : "") << ui.Messages()[i].text;
    }
    // A command that closed the window would leave the following ones without a recording, so the
    // loop stops here and does not fail later under a misleading id.
    ASSERT_NE(app.GetActiveChildFrame(), nullptr);
  }
  // Shows that answers is complete: a question that found no queued answer would be counted here.
  EXPECT_EQ(ui.UnscriptedCount(), 0) << ui.MessageLog();
  // One message for each of the seven ids in sorry and one from command 32960 make eight, so no
  // other command in the table may report anything.
  ASSERT_EQ(ui.Messages().size(), 1u + sorry.size()) << ui.MessageLog();
  // The two values given to 32960 are 2 and 3: beta(2, 3) = 1! * 2! / 4! = 2/24 = 0.083333. The
  // third dialog is cancelled, so there is just one result.
  EXPECT_EQ(ui.Messages().back().text.substr(0, 8), "0.083333") << "beta(2, 3) = 1/12";
  EXPECT_TRUE(std::filesystem::exists(settingsFile));
  EXPECT_FALSE(Frame().IsToolbarVisible()) << "Hide/Show Toolbar ran once";
}

TEST_F(AppTest, AboutExitAndTheModelWindow) {
  ASSERT_TRUE(app.InitInstance({}));

  ASSERT_TRUE(Frame().TriggerCommand(app_command::kAbout));
  ASSERT_EQ(ui.Dialogs().size(), 1u);
  EXPECT_EQ(ui.Dialogs()[0].resourceId, CAboutDlg::kResourceId);
  EXPECT_EQ(ui.Dialogs()[0].caption, "About vud");

  ASSERT_TRUE(Frame().TriggerCommand(app_command::kFileNew));
  ASSERT_TRUE(Frame().TriggerCommand(app_command::kShowHideModelWindow));
  EXPECT_EQ(app.modelWindowShown, 1);
  EXPECT_EQ(app.GetModelWindow()->GetShowState(), platform::ShowState::Normal);
  EXPECT_EQ(Frame().GetShowState(), platform::ShowState::Maximized) << "the main window stays";
  // Closing the model window only hides it again.
  EXPECT_FALSE(app.GetModelWindow()->Close());
  EXPECT_EQ(app.modelWindowShown, 0);
  EXPECT_EQ(app.GetModelWindow()->GetShowState(), platform::ShowState::Hidden);
  EXPECT_EQ(Frame().GetShowState(), platform::ShowState::Maximized);
  // From the menu both ways, with the main window as the user left it.
  Frame().Show(platform::ShowState::Normal);
  // The model window is hidden at this point, so the first pass shows it and the second hides it.
  // The main window was set to Normal beforehand because start-up maximizes it: a command that
  // wrongly maximized it again would otherwise go unnoticed.
  for (int shown : {1, 0}) {
    ASSERT_TRUE(Frame().TriggerCommand(app_command::kShowHideModelWindow));
    EXPECT_EQ(app.modelWindowShown, shown);
    EXPECT_EQ(Frame().GetShowState(), platform::ShowState::Normal);
  }

  // Checked before Exit, so that the closing of the model window further up cannot be what ran the
  // quit hook.
  EXPECT_FALSE(quit);
  ASSERT_TRUE(Frame().TriggerCommand(app_command::kExit));
  EXPECT_TRUE(Frame().Children().empty());
  EXPECT_TRUE(quit);
}

TEST_F(AppTest, ASecondInstanceKnowsItIsNotTheFirst) {
  // The fixture's application is still alive here. The second one finds that out in its
  // constructor, as InitInstance is called on neither.
  CVudApp second;
  EXPECT_EQ(second.firstInstance, 0);
  EXPECT_EQ(second.atomName, "VudKalvor");
}

TEST_F(AppTest, TheModelFileNameGoesToTheProfile) {
  ASSERT_TRUE(app.InitInstance({}));
  app.modelFileName = "/models/three-state.mod";
  app.SaveModelFileName();
  EXPECT_EQ(platform::CurrentProfile().GetString(CVudApp::kModelFileSection, CVudApp::kModelFileItem),
            "/models/three-state.mod");
  // Reads back the name just saved. Unlike a missing recording, which is reported, a missing model
  // file is passed over without a message, so a model moved elsewhere does not disturb the start.
  app.LoadLastModelFile();  // names a missing file: silently nothing
  EXPECT_TRUE(ui.Messages().empty());
}

TEST_F(AppTest, StartUpLoadsTheLastModelFile) {
  TempDir dir;
  Model saved;
  saved.AddState(ModelState());
  saved.AddState(ModelState());
  ASSERT_TRUE(saved.SetRate(0, 1, "10", 0, 1));
  // A value that a newly constructed model would hardly have by chance, and one that binary
  // floating point holds exactly, so it can be compared with EXPECT_EQ after the round trip
  // through the file.
  saved.A[3] = 2.5;
  const std::string path = dir.File("two.mod");
  {
    BinaryFile file;
    ASSERT_TRUE(file.Open(path, BinaryFile::Mode::Create));
    saved.WriteToFile(file);
    file.Close();
  }
  // Has to happen before InitInstance, since start-up looks up the model file in the profile. The
  // folder in dir must also still exist at that moment, as the profile holds just the path.
  platform::CurrentProfile().WriteString(CVudApp::kModelFileSection, CVudApp::kModelFileItem, path);
  ASSERT_TRUE(app.InitInstance({}));
  EXPECT_EQ(app.model.NStates(), 2);
  EXPECT_TRUE(app.model.IsReady());
  EXPECT_EQ(app.model.A[3], 2.5);
  EXPECT_EQ(app.modelFileName, path);
  EXPECT_EQ(app.GetModelWindow()->Title(), path);
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
}

TEST_F(AppTest, AnUnreadableModelFileLeavesTheModelAsConstructed) {
  TempDir dir;
  // The length is given because the constructor that takes a plain character pointer would stop at
  // the first zero byte and write one byte instead of four. Nothing follows the state count in the
  // file.
  const std::string path = dir.Write("bad.mod", std::string("\x96\x00\x00\x00", 4));  // 150 states
  platform::CurrentProfile().WriteString(CVudApp::kModelFileSection, CVudApp::kModelFileItem, path);
  ASSERT_TRUE(app.InitInstance({}));
  // A failed load leaves no traces: no states, no remembered file name, and the window keeps its
  // default title.
  EXPECT_EQ(app.model.NStates(), 0);
  EXPECT_EQ(app.modelFileName, "");
  EXPECT_EQ(app.GetModelWindow()->Title(), "Model");
}

TEST_F(AppTest, ARecordingNamedLikeTheFirstNewDocumentStaysOpen) {
  TempDir dir;
  // The file has the very name that the untitled start-up document would get. Start-up therefore
  // cannot decide by the title which document to close.
  const std::string path = dir.File("Vud1");
  std::filesystem::copy_file(kSample, path);
  ASSERT_TRUE(app.InitInstance({path}));
  ASSERT_EQ(Frame().Children().size(), 1u) << "only the untitled document of a start without arguments goes";
  EXPECT_EQ(Frame().ActiveChild()->Title(), "Vud1");
  EXPECT_EQ(Doc().recording.GetEntryCount(), 20);
}

TEST_F(AppTest, TheWindowTitleFollowsSaveAs) {
  TempDir dir;
  ASSERT_TRUE(app.InitInstance({kSample}));
  ASSERT_EQ(Frame().ActiveChild()->Title(), "sample.dat");
  const std::string saved = dir.File("renamed.vud");
  // Answers are queued ahead of the command, because Save As asks for the name while
  // TriggerCommand is still running.
  ui.AnswerFile(saved);
  ASSERT_TRUE(Frame().TriggerCommand(document_command::kFileSaveAs));
  ASSERT_TRUE(std::filesystem::exists(saved));
  EXPECT_EQ(Doc().GetPathName(), saved);
  EXPECT_EQ(Frame().ActiveChild()->Title(), "renamed.vud");
  EXPECT_EQ(Frame().Title(), "vud") << "the frame keeps its own name";

  // A second window keeps its own name.
  ASSERT_TRUE(Frame().TriggerCommand(app_command::kFileNew));
  EXPECT_EQ(Frame().ActiveChild()->Title(), "Vud1");
  EXPECT_EQ(Frame().Children().front()->Title(), "renamed.vud");
}

// The stored display scale of a settings file, as the start-up reads it.
void StoreDisplayScale(const TempDir& dir, double gain, double offset) {
  // The rest of the settings keep their constructed values, so the scale is what distinguishes
  // this file from a default one.
  VudSettings stored;
  stored.DisplayGain = gain;
  stored.OffsetY = offset;
  const std::string path = dir.File("display.set");
  BinaryFile file;
  // ASSERT needs a function that returns void, and on failure it leaves just this helper; the
  // calling test goes on.
  ASSERT_TRUE(file.Open(path, BinaryFile::Mode::Create));
  stored.WriteToFile(file, GatingCellSettings{});
  file.Close();
  // The profile holds the path and not the settings, so the caller's TempDir has to live until
  // InitInstance has read the file.
  platform::CurrentProfile().WriteString(settings_file::kProfileSection, settings_file::kProfileItem, path);
}

// What Auto scale gives for the first entry, from its samples: the range
// min..max fills a pane that starts at pixel 0.
struct ScaleOfFirstEntry {
  double gain;
  double offset;
};
// With this gain and offset the pane is centred on (max + min) / 2 and reaches (max - min) / 2 to
// either side. For samples from -100 to 300 the gain is 65000 / 400 = 162.5 and the offset -200 /
// 400 = -0.5, which shows exactly -100 to 300. The entry needs at least one sample, and max must
// be above min.
ScaleOfFirstEntry AutoScaleOfFirstEntry(const CVudDoc& doc, int channel) {
  const auto samples = doc.recording.GetEntry(0).ChannelSamples(channel);
  const double min = *std::min_element(samples.begin(), samples.end());
  const double max = *std::max_element(samples.begin(), samples.end());
  return {65000.0 / (max - min), -(max + min) / (max - min)};
}

TEST_F(AppTest, ARecordingOpensAtAViewThatShowsItsFirstEntry) {
  // The Auto scale view of the sample's first entry, read once from a start
  // at the default scale.
  ScaleOfFirstEntry fill{};
  {
    // A separate application in its own block: it is gone before the cases start, and the profile
    // names no settings file yet, so it starts at the default scale.
    CVudApp probe{CVudApp::Hooks{}};
    ASSERT_TRUE(probe.InitInstance({kSample}));
    fill = AutoScaleOfFirstEntry(*probe.GetActiveChildFrame()->GetDoc(), probe.GetMainFrame()->live.GetChannel());
  }
  ASSERT_GT(fill.gain, 0.0);
  struct Case {
    double gain;
    double offset;
    bool autoScaled;
    const char* why;
  };
  // The centre of the pane depends on offset / gain, so scaling both by one factor keeps the trace
  // centred and changes only its height: a millionth of the pane in the first case, a fifth in the
  // last. The offset counts in half pane heights, so adding or subtracting 40 moves the trace
  // twenty pane heights away.
  const Case cases[] = {
      {fill.gain * 1e-6, fill.offset * 1e-6, true, "a stored scale that squeezes the trace into a line"},
      {fill.gain, fill.offset + 40.0, true, "a stored offset that puts the trace below the pane"},
      {fill.gain, fill.offset - 40.0, true, "a stored offset that puts the trace above the pane"},
      {fill.gain, fill.offset, false, "the trace fills the pane"},
      {fill.gain * 0.2, fill.offset * 0.2, false, "a fifth of the pane is enough"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    StoreDisplayScale(dir, c.gain, c.offset);
    CVudApp opened{CVudApp::Hooks{}};
    ASSERT_TRUE(opened.InitInstance({kSample}));
    const VudSettings& live = opened.GetMainFrame()->live;
    // The tolerance is relative to the gain, as its size depends on the sample's range. A case
    // that is not auto scaled must keep the stored value.
    EXPECT_NEAR(live.DisplayGain, c.autoScaled ? fill.gain : c.gain, 1e-12 * fill.gain);
    EXPECT_NEAR(live.OffsetY, c.autoScaled ? fill.offset : c.offset, 1e-12);
    EXPECT_EQ(opened.GetActiveChildFrame()->GetDoc()->selectedIndex, 0) << "the first entry is shown";
  }
}

TEST_F(AppTest, TheBatchPrintDrawsTheViewThePaneShows) {
  TempDir dir;
  // So small a gain would print the trace as a flat line. The page can pass the check of its rows
  // only if the batch run replaces the stored scale as the window does.
  StoreDisplayScale(dir, 1e-6, 0.0);
  // Keeps what the batch run writes to standard output out of the test log. The captured text is
  // dropped.
  testing::internal::CaptureStdout();
  ASSERT_TRUE(app.InitInstance({"--print", kSample}));
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(ui.PrintJobs().size(), 1u);
  const platform::PrintedJob& job = ui.PrintJobs()[0];
  ASSERT_EQ(job.pages.size(), 3u);
  const ScaleOfFirstEntry fill = AutoScaleOfFirstEntry(Doc(), Live().GetChannel());
  EXPECT_NEAR(Live().DisplayGain, fill.gain, 1e-12 * fill.gain);
  EXPECT_NEAR(Live().OffsetY, fill.offset, 1e-12);
  // The first series' traces (the black lines) reach many rows of the page,
  // not the one or two of a trace squeezed flat.
  const platform::RecordingCanvas& page = job.pages[1];
  // A set, so points on the same pixel row count once and the size is the number of different
  // heights the trace reaches.
  std::set<int> rows;
  for (const platform::CanvasOp& op : page.Ops())
    if ((op.kind == platform::CanvasOp::Kind::LineTo || op.kind == platform::CanvasOp::Kind::Polyline) &&
        op.pen == platform::Pen{})
      for (const platform::Point& p : op.points) rows.insert(p.y);
  EXPECT_GT(rows.size(), 100u);
}

// One entry of 4000 samples, 1 pA per unit: a baseline at `level` with a
// noise of +-noise units, and at sample 1000 a capacitive transient to
// -30000 units that relaxes back through 0 in a few samples.
std::string WriteTraceWithTransient(const TempDir& dir, int level, int noise) {
  // One series with a single entry, so the first entry, which decides the opening view, is the one
  // filled below.
  Recording r = fixture::MakeRecording({1}, 4000);
  std::vector<std::int32_t> v(4000);
  // The generator starts from a fixed state and relies on unsigned arithmetic wrapping around, so
  // the noise is the same in every run.
  unsigned state = 12345;
  for (std::int32_t& x : v) {
    state = state * 1103515245u + 12345u;
    // The remainder lies in 0..2 * noise, and subtracting noise centres it. With noise 20 it is
    // taken modulo 41, giving 0..40, so the samples lie between level - 20 and level + 20.
    x = level + static_cast<int>((state >> 16) % static_cast<unsigned>(2 * noise + 1)) - noise;
  }
  // Five samples out of 4000: enough to set the minimum of the entry, far too few to matter for
  // the bulk of it.
  const std::int32_t transient[] = {-30000, -12000, -4000, 0, level / 2};
  std::copy(std::begin(transient), std::end(transient), v.begin() + 1000);
  r.GetEntry(0).SetChannelData(0, v);
  const std::string path = dir.File("transient.dat");
  fixture::WriteFile(r, path);
  return path;
}

// The black trace points of a printed series page and the pane's frame (the
// last rectangle drawn, at the page's origin).
struct PrintedTrace {
  // Repeated rows are kept, unlike in the set of the test above, because the caller needs the
  // share of points that lie inside the pane.
  std::vector<int> rows;
  int height = 0;
};
PrintedTrace TraceOfPage(const platform::RecordingCanvas& page) {
  PrintedTrace trace;
  for (const platform::CanvasOp& op : page.Ops()) {
    // Each rectangle overwrites the one before, so the last one remains. As that frame starts at
    // the origin, its bottom edge equals its height.
    if (op.kind == platform::CanvasOp::Kind::Rectangle) trace.height = op.rect.bottom;
    if ((op.kind == platform::CanvasOp::Kind::LineTo || op.kind == platform::CanvasOp::Kind::Polyline) &&
        op.pen == platform::Pen{})
      for (const platform::Point& p : op.points) trace.rows.push_back(p.y);
  }
  return trace;
}

// A stored scale that a transient crosses, or that clips the trace from top
// to bottom, gives way to the Auto scale view in the window, on the printed
// page, and for a reopened analysis file alike; one that shows the bulk of
// the trace stays, transient or not.
TEST_F(AppTest, TheFirstViewIsJudgedOnTheBulkOfTheTrace) {
  // The pane shows |v| <= 32500 / gain units around -offset 32500 / gain.
  struct Case {
    int level, noise;
    double gain, offset;
    bool autoScaled;
    const char* why;
  } cases[] = {
      {5000, 20, 1000.0, 0.0, true, "at +-32 units only the transient crosses the pane; the baseline is below it"},
      {0, 20000, 100.0, 0.0, true, "at +-325 units a noise of +-20000 is clipped from top to bottom"},
      {5000, 20, 400.0, -61.5, false, "the baseline fills a quarter of the pane; only the transient leaves it"},
  };
  // The third case in numbers: 32500 / 400 = 81.25 units to either side of 61.5 * 81.25 = 4996.9,
  // so the pane shows about 4916 to 5078. The baseline from 4980 to 5020 takes 40 of these 162.5
  // units, the quarter named in the case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    const std::string path = WriteTraceWithTransient(dir, c.level, c.noise);
    StoreDisplayScale(dir, c.gain, c.offset);
    for (const bool print : {false, true}) {
      SCOPED_TRACE(print ? "vud --print" : "the window");
      platform::ScriptedBackend scripted;
      // Takes the place of the fixture's backend for this pass, so the print jobs counted below
      // come from this run alone. It is declared before the application so that it outlasts it.
      platform::ScopedBackend use{scripted};
      CVudApp opened{CVudApp::Hooks{}};
      testing::internal::CaptureStdout();
      ASSERT_TRUE(print ? opened.InitInstance({"--print", path}) : opened.InitInstance({path}));
      testing::internal::GetCapturedStdout();
      CMainFrame& main = *opened.GetMainFrame();
      const VudSettings& live = main.live;
      // The stored scale is judged on the bulk of the trace, but the view that replaces it covers
      // the full range, transient included. In the first case that is from -30000 to about 5020, a
      // gain near 1.86 instead of 1000.
      const ScaleOfFirstEntry fill = AutoScaleOfFirstEntry(*opened.GetActiveChildFrame()->GetDoc(), live.GetChannel());
      EXPECT_NEAR(live.DisplayGain, c.autoScaled ? fill.gain : c.gain, 1e-12 * c.gain);
      EXPECT_NEAR(live.OffsetY, c.autoScaled ? fill.offset : c.offset, 1e-9);
      if (!print) {
        // One step back is the stored scale.
        main.history.Undo();
        // live is a reference into the main frame, so it shows the undone state. Where nothing was
        // auto scaled the stored scale must still be there after the undo, so the same check
        // serves all three cases.
        EXPECT_EQ(live.DisplayGain, c.gain);
        EXPECT_EQ(live.OffsetY, c.offset);
        continue;
      }
      ASSERT_EQ(scripted.PrintJobs().size(), 1u);
      ASSERT_EQ(scripted.PrintJobs()[0].pages.size(), 2u);
      // The page shows the trace: nearly all of its points lie inside the
      // pane, and they reach more than a tenth of its height.
      const PrintedTrace trace = TraceOfPage(scripted.PrintJobs()[0].pages[1]);
      ASSERT_GT(trace.height, 0);
      ASSERT_FALSE(trace.rows.empty());
      const auto inside = std::count_if(trace.rows.begin(), trace.rows.end(),
                                        [&](int y) { return y >= 0 && y <= trace.height; });
      // The allowance of a twentieth leaves room for the transient, which runs out of the pane in
      // the third case.
      EXPECT_GT(static_cast<double>(inside), 0.95 * static_cast<double>(trace.rows.size()));
      const auto [low, high] = std::minmax_element(trace.rows.begin(), trace.rows.end());
      // Both ends are clipped to the pane before the distance is taken, so points far outside it
      // do not add to the height. A trace squeezed flat, or one lying wholly outside, fails here.
      EXPECT_GT(std::min(*high, trace.height) - std::max(*low, 0), trace.height / 10);
    }
  }
}

// Needs neither the application nor the sample, so it is a plain test that also runs where the
// fixture's tests are skipped.
TEST(DesktopEntry, NamesTheProgramAndTheRecordingTypes) {
  const std::string folder = VUD_SOURCE_DIR "/resources/";
  auto read = [](const std::string& path) {
    std::ifstream in(path);
    // The empty braces make the end iterator. A file that cannot be opened gives an empty string,
    // so the searches below fail and name what was not found.
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string desktop = read(folder + "vud.desktop");
  EXPECT_NE(desktop.find("[Desktop Entry]"), std::string::npos);
  // %f stands for a single file path, which reaches the program as the recording argument of a
  // start.
  EXPECT_NE(desktop.find("Exec=vud %f"), std::string::npos);
  EXPECT_NE(desktop.find("MimeType=application/x-vud-recording;"), std::string::npos);
  const std::string mime = read(folder + "vud-mime.xml");
  // The desktop entry refers to the type by name and this file defines it, so the two spellings
  // have to agree. The patterns checked below then tie the file extensions to that type.
  EXPECT_NE(mime.find("type=\"application/x-vud-recording\""), std::string::npos);
  for (const char* glob : {"*.abf", "*.dat", "*.pul", "*.axgx", "*.ibw"})
    EXPECT_NE(mime.find(std::string("pattern=\"") + glob + "\""), std::string::npos) << glob;
}

}  // namespace
