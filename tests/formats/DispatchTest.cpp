#include "formats/Dispatch.h"

#include <gtest/gtest.h>

#include "core/recording/Recording.h"
#include "platform/scripted/ScriptedBackend.h"
#include "core/settings/VudSettings.h"
#include "support/TempDir.h"

TEST(Dispatch, ShortAndUnknownFilesAreNotRecognised) {
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard(ui);
  TempDir dir;
  VudSettings settings;
  for (std::size_t size : {0u, 99u, 100u, 5000u}) {
    BinaryFile f;
    const std::string path = dir.Write("x.bin", std::string(size, '\x01'));
    ASSERT_TRUE(f.Open(path, BinaryFile::Mode::Read));
    EXPECT_EQ(DetectFileType(f, path, settings), kFileUnknown) << size;
    Recording r;
    EXPECT_FALSE(ReadRecordingFile(f, path, settings, r).ok);
  }
  EXPECT_TRUE(ui.Messages().empty()) << "an unknown file shows no message of the dispatch";
}

TEST(Dispatch, OwnAnalysisFileIsFoundAndRead) {
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard(ui);
  TempDir dir;
  VudSettings settings;
  Recording original;
  original.AllocTables(1, 1);
  const std::string path = dir.File("own.dat");
  {
    BinaryFile f;
    ASSERT_TRUE(f.Open(path, BinaryFile::Mode::Create));
    original.WriteToFile(f);
    f.Close();
  }
  BinaryFile f;
  ASSERT_TRUE(f.Open(path, BinaryFile::Mode::Read));
  EXPECT_EQ(DetectFileType(f, path, settings), kFileOwnAnalysis);
  Recording r;
  LoadResult result = ReadRecordingFile(f, path, settings, r);
  EXPECT_TRUE(result.ok) << ui.MessageLog();
  EXPECT_EQ(result.sourceFormat, kSourceOwnFile);
  EXPECT_EQ(r.GetEntryCount(), 1);
  EXPECT_EQ(r.header.converted, 0);
}
