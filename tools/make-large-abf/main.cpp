// make-large-abf [--abf2] [--floats] [--channels N] SAMPLES FILE
//
// Writes a gap-free ABF recording of SAMPLES samples (all channels
// together) for the benchmarks of long recordings; see LargeAbf.h.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "LargeAbf.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: make-large-abf [--abf2] [--floats] [--channels N] SAMPLES FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  large_abf::Layout layout;
  std::string count, path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--abf2") layout.abf2 = true;
    else if (arg == "--floats") layout.floats = true;
    else if (arg == "--channels" && i + 1 < argc) layout.channels = std::atoi(argv[++i]);
    else if (count.empty()) count = arg;
    else if (path.empty()) path = arg;
    else return Usage();
  }
  if (path.empty() || layout.channels < 1 || layout.channels > 16) return Usage();
  layout.samples = std::strtoull(count.c_str(), nullptr, 10);
  if (layout.samples == 0 || layout.samples > 2'000'000'000) return Usage();
  layout.samples -= layout.samples % static_cast<unsigned>(layout.channels);
  if (!large_abf::Write(path, layout)) {
    std::fprintf(stderr, "make-large-abf: cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}
