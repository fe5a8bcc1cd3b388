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

// A file refused after a reader or a probe said what it met shows one
// message: the file and why, then the reader's own words, so that among
// several files opened at once the user knows which one failed. Before,
// each refusal showed the reader's box and then a second naming the file.
TEST(Dispatch, EveryRefusalIsOneMessageNamingTheFile) {
  TempDir dir;
  Recording own;
  own.AllocTables(40, 1);
  {
    BinaryFile f;
    ASSERT_TRUE(f.Open(dir.File("whole.dat"), BinaryFile::Mode::Create));
    own.WriteToFile(f);
    f.Close();
  }
  const std::string ownBytes = TempDir::Read(dir.File("whole.dat"));
  // A bundle header (signature, version text, time) that lists 2 items, little-endian.
  std::string bundle = std::string("DAT2") + std::string(44, '\0') + std::string("\x02\0\0\0\x01", 5);
  bundle += std::string(200, '\0');
  // Pulse companions: a .pgf that ends before its root.
  dir.Write("pulse.pul", std::string(600, '\0'));
  dir.Write("pulse.pgf", std::string(10, '\0'));
  const struct {
    std::string name;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"cut.DBF", ownBytes.substr(0, ownBytes.size() / 2),
       "Error reading analysis file \"cut.DBF\": it is cut short or damaged.\nERROR LOADING FILE: number of entries "
       "exceeds the file size"},
      {"old.axgd", "AxGr" + std::string(200, '\0'),
       "Error reading Axograph file \"old.axgd\": it is an old AxoGraph file (\"AxGr\"), which cannot be read; save it "
       "as an AxoGraph X file."},
      // The probe's own words say why.
      {"bundle.dat", bundle, "Error reading Patchmaster file \"bundle.dat\": Less than 3 items."},
      {"pulse.dat", std::string(200, '\0'),
       "Error reading Pulse file \"pulse.dat\": its stimulus file \"pulse.pgf\" is cut short.\nERROR IN READING PGF "
       "FILE: could not read stim root"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::ScriptedBackend ui;
    platform::ScopedBackend guard(ui);
    const std::string path = dir.Write(c.name, c.bytes);
    BinaryFile f;
    ASSERT_TRUE(f.Open(path, BinaryFile::Mode::Read));
    Recording r;
    const LoadResult result = ReadRecordingFile(f, path, VudSettings(), r);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.reported);
    ASSERT_EQ(ui.Messages().size(), 1u) << ui.MessageLog();
    EXPECT_EQ(ui.Messages()[0].text, c.message);
    EXPECT_EQ(ui.Messages()[0].caption, "ERROR");
  }
}
