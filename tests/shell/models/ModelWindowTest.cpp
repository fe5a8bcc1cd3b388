// The model window of the running application on the in-memory window
// system: showing and closing it, its menu, Load and Save Model.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/util/BinaryFile.h"
#include "shell/models/ModelFrame.h"
#include "platform/InputQuery.h"
#include "platform/Profile.h"
#include "platform/scripted/ScriptedBackend.h"
#include "shell/frame/App.h"
#include "support/TempDir.h"

namespace {

namespace cmd = model_window_command;

// Runs the whole application on a scripted window system. Answers are queued in ui before a menu
// command is triggered, and the tests then compare three places that must agree on the model file:
// the window title, app.modelFileName and the profile entry.
class ModelWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The profile is shared by the process, so its text is replaced before InitInstance; otherwise
    // a model path remembered by an earlier test could still be in it.
    platform::CurrentProfile().FromText("");
    ASSERT_TRUE(app.InitInstance({}));
  }
  platform::SdiFrame& Window() { return *app.GetModelWindow(); }
  // Read from the profile on each call, so a test sees what the last command stored there.
  std::string ProfilePath() {
    return platform::CurrentProfile().GetString(CVudApp::kModelFileSection, CVudApp::kModelFileItem, "");
  }
  // A small model that can be saved and read back. The 1.25 in A[7] is exact in binary, so the
  // tests can compare it with plain equality, and they change this value to tell a reloaded model
  // from the one in memory.
  void BuildModel() {
    ModelState s;
    app.model.AddState(s);
    s.x = 0.8;
    app.model.AddState(s);
    app.model.SetRate(0, 1, "10", 0, 1);
    app.model.A[7] = 1.25;
  }

  // The order of these members matters: the guard puts the scripted backend in place before the
  // application is constructed, and as members are destroyed in reverse, the application is gone
  // before the guard and the backend.
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard{ui};
  CVudApp app;
  TempDir dir;
};

TEST_F(ModelWindowTest, TheCloseBoxOnlyHidesIt) {
  ASSERT_TRUE(app.GetMainWnd()->TriggerCommand(app_command::kFileNew));
  ASSERT_TRUE(app.GetMainWnd()->TriggerCommand(app_command::kShowHideModelWindow));
  EXPECT_EQ(Window().GetShowState(), platform::ShowState::Normal);
  // Close reports false because the window refuses to be closed and hides itself instead.
  EXPECT_FALSE(Window().Close());
  EXPECT_EQ(Window().GetShowState(), platform::ShowState::Hidden);
  // The flag has to follow the close box. The show/hide command is a toggle, and with a stale flag
  // the next use would hide the window again.
  EXPECT_EQ(app.modelWindowShown, 0);
  EXPECT_NE(app.GetMainWnd()->GetShowState(), platform::ShowState::Minimized);
  EXPECT_NE(app.GetMainWnd()->GetShowState(), platform::ShowState::Hidden);
  // Shown again: the same editor with the same model.
  ASSERT_TRUE(app.GetMainWnd()->TriggerCommand(app_command::kShowHideModelWindow));
  // Addresses are compared, not contents: a newly built editor or a copied model would fail here.
  EXPECT_EQ(Window().Content(), &app.GetModelFrame()->GetView());
  EXPECT_EQ(&app.GetModelFrame()->GetView().GetModel(), &app.model);
}

TEST_F(ModelWindowTest, EveryMenuItemIsEnabledAndReachesTheEditor) {
  const platform::Menu& menu = Window().GetMenu();
  std::vector<std::string> titles;
  for (const platform::MenuItem& top : menu.items) {
    titles.push_back(top.text);
    for (const platform::MenuItem& item : top.submenu) EXPECT_TRUE(item.enabled) << item.text;
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"File", "Edit", "Variables", "Functions", "Initial Probabilities"}));
  // Queued before the command, because the dialog runs inside TriggerCommand.
  ui.AnswerDialogOk({platform::DialogAction::Text(IODiag::kValueId, "x*3")});
  ASSERT_TRUE(Window().TriggerCommand(cmd::kAddVariable));
  EXPECT_EQ(app.model.NVariables(), 1);
  ui.AnswerDialogCancel();
  ASSERT_TRUE(Window().TriggerCommand(cmd::kEditInitialProbabilities));
  EXPECT_EQ(ui.Dialogs().back().resourceId, 227);
}

TEST_F(ModelWindowTest, SaveUnderANewNameAndLoadItBack) {
  BuildModel();
  // The name has no extension, so the checks below show that the default one, mod, is added
  // everywhere the path is kept.
  const std::string path = dir.File("three");
  ui.AnswerFile(path);
  ASSERT_TRUE(Window().TriggerCommand(cmd::kSaveModel));
  ASSERT_EQ(ui.FileRequests().size(), 1u);
  EXPECT_FALSE(ui.FileRequests()[0].open);
  EXPECT_EQ(ui.FileRequests()[0].defaultExtension, "mod");
  EXPECT_TRUE(ui.FileRequests()[0].overwritePrompt);
  const std::string saved = path + ".mod";
  EXPECT_EQ(Window().Title(), saved);
  EXPECT_EQ(app.modelFileName, saved);
  EXPECT_EQ(ProfilePath(), saved);
  // Counts the folder's entries. A temporary file left by the save would make it 2.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1) << "no file left beside it";

  // The next Load proposes it and reads it back.
  app.model.A[7] = 0.0;
  ui.AnswerFile(saved);
  ASSERT_TRUE(Window().TriggerCommand(cmd::kLoadModel));
  EXPECT_TRUE(ui.FileRequests()[1].open);
  EXPECT_TRUE(ui.FileRequests()[1].fileMustExist);
  EXPECT_EQ(ui.FileRequests()[1].fileName, saved);
  EXPECT_EQ(app.model.A[7], 1.25);
  EXPECT_EQ(app.model.NStates(), 2);
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
}

TEST_F(ModelWindowTest, ARefusedLoadKeepsTitlePathAndModel) {
  // A good save comes first, so there is a known title, path and profile entry for the refused
  // load to preserve.
  BuildModel();
  const std::string good = dir.File("good.mod");
  ui.AnswerFile(good);
  Window().TriggerCommand(cmd::kSaveModel);
  // The length is passed because the text holds zero bytes; without it the string would end after
  // the first byte.
  const std::string bad = dir.Write("bad.mod", std::string("\x96\x00\x00\x00", 4));  // 150 states
  ui.AnswerFile(bad);
  Window().TriggerCommand(cmd::kLoadModel);
  EXPECT_EQ(ui.Messages().size(), 1u) << "the reader says why";
  EXPECT_EQ(Window().Title(), good);
  EXPECT_EQ(app.modelFileName, good);
  EXPECT_EQ(ProfilePath(), good);
  EXPECT_EQ(app.model.NStates(), 2);
  // Cancel changes nothing either.
  ui.AnswerFile(std::nullopt);
  Window().TriggerCommand(cmd::kLoadModel);
  EXPECT_EQ(Window().Title(), good);
}

TEST_F(ModelWindowTest, AFailedSaveLeavesTheOldFile) {
  BuildModel();
  const std::string path = dir.File("kept.mod");
  ui.AnswerFile(path);
  Window().TriggerCommand(cmd::kSaveModel);
  // Mode 0640, which differs from the 0644 a new file gets under the common umask 022, so lost
  // permissions would be noticed.
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_read);
  std::ifstream in(path, std::ios::binary);
  const std::string before((std::istreambuf_iterator<char>(in)), {});

  // A name that is a folder cannot be replaced: the message, nothing else.
  std::filesystem::create_directory(dir.File("folder.mod"));
  // Changed so that the later successful save must write different content from the text read
  // above.
  app.model.A[7] = 5.0;
  ui.AnswerFile(dir.File("folder.mod"));
  Window().TriggerCommand(cmd::kSaveModel);
  ASSERT_FALSE(ui.Messages().empty());
  EXPECT_EQ(ui.Messages().back().text, "Could not write the file " + dir.File("folder.mod") + ": Is a directory.");
  EXPECT_EQ(Window().Title(), path);
  EXPECT_EQ(app.modelFileName, path);
  // The two entries are kept.mod and the folder itself; the failed save must clean up what it
  // wrote.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2) << "no file left beside it";

  // Saved over the old file: new content, its permissions kept.
  ui.AnswerFile(path);
  Window().TriggerCommand(cmd::kSaveModel);
  std::ifstream again(path, std::ios::binary);
  const std::string after((std::istreambuf_iterator<char>(again)), {});
  EXPECT_NE(after, before);
  // A save that writes a new file and renames it over the old one would lose these bits unless it
  // copies them.
  EXPECT_EQ(std::filesystem::status(path).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
}

}  // namespace
