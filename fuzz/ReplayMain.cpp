// fuzz-replay HARNESS DIR...: runs every file in the folders through the
// harness's entry point, once, in name order. The test build runs it on
// each harness's seed corpus and saved crash reproducers, so that what the
// fuzzers once found stays fixed without fuzzing in CI. A fault aborts
// under the sanitizers; a missing harness or an empty corpus fails.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ReplayHarnesses.h"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> FilesIn(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: fuzz-replay HARNESS DIR...\n");
    return 2;
  }
  const ReplayHarness* harness = nullptr;
  for (const ReplayHarness& h : kReplayHarnesses)
    if (std::strcmp(h.name, argv[1]) == 0) harness = &h;
  if (!harness) {
    std::fprintf(stderr, "fuzz-replay: no harness %s\n", argv[1]);
    return 2;
  }
  int count = 0;
  for (int i = 2; i < argc; ++i)
    for (const fs::path& file : FilesIn(argv[i])) {
      const std::string bytes = Bytes(file);
      std::fprintf(stderr, "%s\n", file.c_str());
      harness->run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
      ++count;
    }
  std::printf("fuzz-replay: %s ran %d files\n", harness->name, count);
  return count > 0 ? 0 : 1;
}
