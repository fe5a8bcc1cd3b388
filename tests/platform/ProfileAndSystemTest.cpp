/*
 * Checks that settings and recent files come back from disk after a reload, that failures to read
 * or save a profile reach the user interface, and that temporary files and the instance lock
 * behave. The reload test writes through one Profile and reads through a second one on the same
 * path. The failure test first installs a scripted backend, whose recorded messages show what the
 * user would be told, and then puts a pipe and a folder where a profile file belongs.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "core/util/BinaryFile.h"
#include "platform/Profile.h"
#include "platform/System.h"
#include "platform/scripted/ScriptedBackend.h"
#include "support/TempDir.h"

using namespace platform;

TEST(Profile, KeysSurviveAReload) {
  TempDir dir;
  const std::string path = dir.File("conf/vud/Vud.ini");
  {
    Profile p(path);
    p.WriteString("UserFuncSection", "UserFuncItem0", "A[0]*EXP(-X/A[1])");
    p.WriteInt("Settings", "Count", 7);
    // The loop adds twelve files, then f5 comes again, which brings it to the front ahead of f11.
    // Ten names are expected back, so the list is capped.
    for (int i = 0; i < 12; ++i) p.AddRecentFile("/data/f" + std::to_string(i) + ".dat");
    p.AddRecentFile("/data/f5.dat");
  }
  Profile p(path);
  EXPECT_EQ(p.GetString("UserFuncSection", "UserFuncItem0"), "A[0]*EXP(-X/A[1])");
  EXPECT_EQ(p.GetInt("Settings", "Count", 0), 7);
  EXPECT_EQ(p.GetInt("Settings", "Missing", -1), -1);
  auto recent = p.RecentFiles();
  ASSERT_EQ(recent.size(), 10u);
  EXPECT_EQ(recent[0], "/data/f5.dat");
  EXPECT_EQ(recent[1], "/data/f11.dat");
  Profile memory;
  memory.WriteString("a", "b", "line1\nline2");
  EXPECT_EQ(memory.GetString("a", "b"), "line1 line2");
}

// A profile that cannot be saved is reported like any other failed save,
// once until a save succeeds again, and leaves no temporary file; one that
// is no regular file is reported when it is read, without waiting on it.
TEST(Profile, FailuresToReadOrSaveAreReportedOnce) {
  ScriptedBackend ui;
  ScopedBackend guard(ui);
  TempDir dir;
  // Opening a pipe for reading normally blocks until something opens it for writing, so a profile
  // that did not check the file type first would hang here.
  ASSERT_EQ(::mkfifo(dir.File("pipe.ini").c_str(), 0644), 0);
  Profile pipe(dir.File("pipe.ini"));
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, "Could not read the profile " + dir.File("pipe.ini") + ": Not a regular file");

  ui.ClearRecords();
  const std::string path = dir.File("Vud.ini");
  std::filesystem::create_directory(path);  // in the way of the profile file
  Profile p(path);
  p.WriteString("Settings", "File", "/data/a.set");
  p.AddRecentFile("/data/b.dat");
  const std::string failure = "Could not save the profile " + path +
                              ": Is a directory. Recent files and the other remembered choices were not saved.";
  ASSERT_EQ(ui.Messages().size(), 2u) << ui.MessageLog();
  EXPECT_EQ(ui.Messages()[0].text, "Could not read the profile " + path + ": Is a directory");
  EXPECT_EQ(ui.Messages()[1].text, failure);

  // With the folder gone this save succeeds, and it also writes b.dat, which stayed in memory
  // through the failed saves. The success rearms the report, so the next failure adds a third
  // message.
  std::filesystem::remove(path);
  p.AddRecentFile("/data/c.dat");
  EXPECT_EQ(Profile(path).RecentFiles(), (std::vector<std::string>{"/data/c.dat", "/data/b.dat"}));
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  p.AddRecentFile("/data/d.dat");
  ASSERT_EQ(ui.Messages().size(), 3u) << "a new failure after a success is told again";
  EXPECT_EQ(ui.Messages()[2].text, failure);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path())) ++files;
  EXPECT_EQ(files, 2u) << "the pipe and the folder; no temporary file";
}

TEST(System, TempFilesAreUniquePrivateAndSafe) {
  std::string a = CreateTempFile("vud/../x");
  std::string b = CreateTempFile("vud");
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find("/../"), std::string::npos) << "a prefix cannot leave the temporary folder";
  EXPECT_EQ(std::filesystem::status(a).permissions() & std::filesystem::perms::group_all,
            std::filesystem::perms::none);
  std::filesystem::remove(a);
  std::filesystem::remove(b);
}

TEST(System, SecondInstanceSeesTheLock) {
  InstanceLock first("vud-test-lock");
  EXPECT_FALSE(first.AnotherInstanceRunning());
  // Both locks live in one process; the first holds the name until the test ends, so the second
  // must notice it.
  InstanceLock second("vud-test-lock");
  EXPECT_TRUE(second.AnotherInstanceRunning());
}
