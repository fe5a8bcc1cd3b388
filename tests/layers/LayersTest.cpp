// Includes run one way: core/util, then platform, then the rest of core and
// resources, then formats and the subsystems, then shell, then app. A file
// may include its own layer and those below; this test reads every source
// file and names each include that reaches upwards. The subsystems' engine
// folders also open no window: their dialogs, windows and controls live in
// the shell's folder of the subsystem.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Layer {
  const char* prefix;
  int rank;
};

// Longest prefix first, so that platform/qt/ is not taken for platform/.
const std::vector<Layer> kLayers = {
    {"platform/qt/", 2},     {"platform/scripted/", 2}, {"core/util/", 0},
    {"platform/", 1},        {"core/", 2},              {"resources/", 2},
    {"formats/", 3},         {"editing/", 3},           {"fitting/", 3},
    {"noise/", 3},           {"singlechannel/", 3},     {"models/", 3},
    {"shell/", 4},           {"app/", 5},
};

std::optional<int> RankOf(const std::string& path) {
  for (const Layer& layer : kLayers)
    if (path.rfind(layer.prefix, 0) == 0) return layer.rank;
  return std::nullopt;
}

const std::vector<std::string> kEngineFolders = {"editing/", "fitting/", "noise/", "singlechannel/", "models/"};

// The platform headers of dialogs, prompts, windows, frames, menus and
// controls. An engine may still report a message, show the wait cursor,
// poll the stop flag and the keys, and draw on a canvas it is given.
const std::vector<std::string> kWindowHeaders = {
    "platform/Dialog.h",  "platform/InputQuery.h", "platform/FileDialog.h",    "platform/Controls.h",
    "platform/Menu.h",    "platform/Window.h",     "platform/WindowFactory.h", "platform/Frames.h",
    "platform/FrameSupport.h",
};

bool StartsWithAny(const std::string& path, const std::vector<std::string>& prefixes) {
  for (const std::string& p : prefixes)
    if (path.rfind(p, 0) == 0) return true;
  return false;
}

// Whether a file at `path` may include `target`: not above its own layer,
// and no window header from an engine folder.
bool MayInclude(const std::string& path, const std::string& target) {
  const std::optional<int> own = RankOf(path);
  if (!own) return true;
  const std::optional<int> rank = RankOf(target);
  if (rank && *rank > *own) return false;
  if (StartsWithAny(path, kEngineFolders))
    for (const std::string& h : kWindowHeaders)
      if (target == h) return false;
  return true;
}

// "path:line includes target" for every include of `file` that it may not make.
std::vector<std::string> ForbiddenIncludes(const fs::path& root, const fs::path& file) {
  const std::string rel = fs::relative(file, root).generic_string();
  std::vector<std::string> found;
  static const std::regex include(R"(^\s*#\s*include\s*"([^"]+)\")");
  std::ifstream in(file);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    std::smatch m;
    if (!std::regex_search(line, m, include)) continue;
    if (!MayInclude(rel, m[1].str())) found.push_back(rel + ":" + std::to_string(n) + " includes " + m[1].str());
  }
  return found;
}

}  // namespace

TEST(Layers, NoIncludeRunsUpwardsOrOpensAWindowFromAnEngine) {
  const fs::path root = VUD_SOURCE_DIR;
  std::vector<std::string> faults;
  int files = 0;
  for (const Layer& layer : kLayers) {
    const fs::path dir = root / layer.prefix;
    if (!fs::exists(dir)) continue;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      const std::string ext = e.path().extension().string();
      if (!e.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
      ++files;
      for (std::string& f : ForbiddenIncludes(root, e.path())) faults.push_back(std::move(f));
    }
  }
  EXPECT_GT(files, 100) << "the source tree was not found under " << root;
  std::string all;
  for (const std::string& f : faults) all += f + "\n";
  EXPECT_TRUE(faults.empty()) << all;
}

// The readers share a layer with the analysis engines but build recordings
// from core/recording alone: none of them reaches into an engine.
TEST(Layers, ReadersReachIntoNoAnalysisEngine) {
  const fs::path root = VUD_SOURCE_DIR;
  static const std::regex engineInclude(R"(^\s*#\s*include\s*"((editing|fitting|noise|singlechannel|models)/[^"]+)\")");
  std::string faults;
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(root / "formats")) {
    const std::string ext = e.path().extension().string();
    if (!e.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    ++files;
    std::ifstream in(e.path());
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      std::smatch m;
      if (std::regex_search(line, m, engineInclude))
        faults += fs::relative(e.path(), root).generic_string() + ":" + std::to_string(n) + " includes " +
                  m[1].str() + "\n";
    }
  }
  EXPECT_GT(files, 20) << "the readers were not found under " << root;
  EXPECT_TRUE(faults.empty()) << faults;
}

TEST(Layers, RanksFollowTheLayout) {
  struct Case {
    const char* path;
    int rank;
  };
  const Case cases[] = {
      {"core/util/NumberText.h", 0},   {"platform/Menu.h", 1},      {"platform/qt/QtCanvas.h", 2},
      {"core/settings/VudSettings.h", 2}, {"formats/abf/AbfFile.h", 3}, {"models/Model.h", 3},
      {"shell/tree/Tree.h", 4},             {"app/main.cpp", 5},
  };
  for (const Case& c : cases) EXPECT_EQ(RankOf(c.path), c.rank) << c.path;
  EXPECT_EQ(RankOf("tests/support/TempDir.h"), std::nullopt);
}

TEST(Layers, EnginesReportButOpenNoWindow) {
  struct Case {
    const char* path;
    const char* target;
    bool allowed;
  };
  const Case cases[] = {
      {"noise/SliceFits.cpp", "platform/MessageBoxes.h", true},
      {"fitting/FitLoop.cpp", "platform/System.h", true},
      {"models/gating/GatingCell.cpp", "platform/Keys.h", true},
      {"singlechannel/Idealize.cpp", "platform/WaitCursor.h", true},
      {"noise/SliceFits.h", "platform/Canvas.h", true},
      {"fitting/FitLoop.cpp", "platform/InputQuery.h", false},
      {"noise/NoiseDialogs.h", "platform/Dialog.h", false},
      {"models/editor/ModelFrame.h", "platform/Frames.h", false},
      {"editing/Leak.cpp", "platform/Controls.h", false},
      {"shell/noise/NoiseDialogs.h", "platform/Dialog.h", true},
      {"formats/heka/PatchMasterCommands.cpp", "platform/FileDialog.h", true},
      {"fitting/FitLoop.cpp", "shell/fitting/PlatformFitLoopIo.h", false},
  };
  for (const Case& c : cases) EXPECT_EQ(MayInclude(c.path, c.target), c.allowed) << c.path << " -> " << c.target;
}
