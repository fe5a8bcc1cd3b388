// Shared set-up of the PatchMaster tests: a scripted user, a temporary
// folder and loading of bundle bytes through the load path.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/recording/Recording.h"
#include "formats/Dispatch.h"
#include "platform/scripted/ScriptedBackend.h"
#include "core/settings/VudSettings.h"
#include "support/TempDir.h"

class PatchMasterTest : public ::testing::Test {
 protected:
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard{ui};
  TempDir dir;
  VudSettings settings;

  struct Loaded {
    LoadResult result;
    Recording recording;
  };

  // Detects and reads the bytes as the document's load path does.
  Loaded Load(const std::string& bytes, const std::string& name = "cell.dat") {
    const std::string path = dir.Write(name, bytes);
    BinaryFile file;
    EXPECT_TRUE(file.Open(path, BinaryFile::Mode::Read));
    Loaded loaded;
    loaded.result = ReadRecordingFile(file, path, settings, loaded.recording);
    return loaded;
  }

  bool Shown(const std::string& text) const {
    const auto& m = ui.Messages();
    return std::any_of(m.begin(), m.end(), [&](const platform::ShownMessage& s) { return s.text == text; });
  }
  // Whether the load offered to read the file again without its last trace.
  bool RetryOffered() const {
    static const std::string question = "Try to read the file omitting the last trace?";
    const auto& m = ui.Messages();
    return std::any_of(m.begin(), m.end(), [](const platform::ShownMessage& s) {
      return s.caption == "Please confirm" && s.text.size() >= question.size() &&
             s.text.compare(s.text.size() - question.size(), question.size(), question) == 0;
    });
  }
  int CountShown(const std::string& text) const {
    const auto& m = ui.Messages();
    return static_cast<int>(std::count_if(m.begin(), m.end(), [&](const auto& s) { return s.text == text; }));
  }
};
