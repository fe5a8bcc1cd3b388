// Includes run one way: core/util, then platform, then the rest of core and
// resources, then formats and the subsystems, then shell, then app. A file
// may include its own layer and those below; this test reads every source
// file and names each include that reaches upwards.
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

// "path:line includes target" for every include of `file` above its layer.
std::vector<std::string> UpwardIncludes(const fs::path& root, const fs::path& file) {
  const std::string rel = fs::relative(file, root).generic_string();
  const std::optional<int> own = RankOf(rel);
  std::vector<std::string> found;
  if (!own) return found;
  static const std::regex include(R"(^\s*#\s*include\s*"([^"]+)\")");
  std::ifstream in(file);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    std::smatch m;
    if (!std::regex_search(line, m, include)) continue;
    const std::optional<int> target = RankOf(m[1].str());
    if (target && *target > *own) found.push_back(rel + ":" + std::to_string(n) + " includes " + m[1].str());
  }
  return found;
}

}  // namespace

TEST(Layers, NoIncludeRunsUpwards) {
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
      for (std::string& f : UpwardIncludes(root, e.path())) faults.push_back(std::move(f));
    }
  }
  EXPECT_GT(files, 100) << "the source tree was not found under " << root;
  std::string all;
  for (const std::string& f : faults) all += f + "\n";
  EXPECT_TRUE(faults.empty()) << all;
}

TEST(Layers, RanksFollowTheLayout) {
  struct Case {
    const char* path;
    int rank;
  };
  const Case cases[] = {
      {"core/util/NumberText.h", 0},   {"platform/Menu.h", 1},      {"platform/qt/QtCanvas.h", 2},
      {"core/settings/VudSettings.h", 2}, {"formats/abf/AbfFile.h", 3}, {"models/Model.h", 3},
      {"shell/Tree.h", 4},             {"app/main.cpp", 5},
  };
  for (const Case& c : cases) EXPECT_EQ(RankOf(c.path), c.rank) << c.path;
  EXPECT_EQ(RankOf("tests/support/TempDir.h"), std::nullopt);
}
