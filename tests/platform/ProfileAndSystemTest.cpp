#include <gtest/gtest.h>

#include <filesystem>

#include "core/util/BinaryFile.h"
#include "platform/Profile.h"
#include "platform/System.h"
#include "support/TempDir.h"

using namespace platform;

TEST(Profile, KeysSurviveAReload) {
  TempDir dir;
  const std::string path = dir.File("conf/vud/Vud.ini");
  {
    Profile p(path);
    p.WriteString("UserFuncSection", "UserFuncItem0", "A[0]*EXP(-X/A[1])");
    p.WriteInt("Settings", "Count", 7);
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

  TempDir dir;
  std::string beside = CreateTempFileBeside(dir.File("cell.dat"));
  EXPECT_EQ(std::filesystem::path(beside).parent_path(), std::filesystem::path(dir.Path()));
}

TEST(System, SecondInstanceSeesTheLock) {
  InstanceLock first("vud-test-lock");
  EXPECT_FALSE(first.AnotherInstanceRunning());
  InstanceLock second("vud-test-lock");
  EXPECT_TRUE(second.AnotherInstanceRunning());
}
