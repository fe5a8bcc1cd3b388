// vud-dump [-s FIELD=VALUE]... FILE, or vud-dump --help
//
// Loads FILE through the document's load path, exactly as the program opens
// it, and prints the plain summary of formats/RecordingDump.h. Each -s sets
// one field of the settings record by its name (the others keep their
// defaults). Every question gets its default answer and every message goes
// to standard error; a load that fails exits with status 1.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "formats/RecordingDump.h"
#include "shell/frame/MainFrame.h"
#include "core/settings/SettingsFields.h"
#include "shell/document/VudDoc.h"

namespace {

constexpr const char* kUsage =
    "usage: vud-dump [-s FIELD=VALUE]... FILE\n"
    "Loads FILE as the program opens it and prints a summary of the recording.\n"
    "  -s FIELD=VALUE  sets a field of the settings record (e.g. -s AbfChannel=2)\n"
    "  -h, --help      prints this text\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> assignments;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (arg == "-s") {
      if (++i >= argc) return Usage();
      assignments.push_back(argv[i]);
    } else if (arg.rfind("-s", 0) == 0 && arg.size() > 2) {
      assignments.push_back(arg.substr(2));
    } else if (path.empty() && !arg.empty()) {
      path = arg;
    } else {
      return Usage();
    }
  }
  if (path.empty()) return Usage();

  try {
    CMainFrame frame;
    for (const std::string& a : assignments) {
      const std::size_t eq = a.find('=');
      if (eq == std::string::npos) return Usage();
      const std::string name = a.substr(0, eq);
      switch (SetSettingsField(frame.live, name, a.substr(eq + 1))) {
        case SettingsFieldResult::Set: break;
        case SettingsFieldResult::UnknownField:
          std::fprintf(stderr, "vud-dump: no settings field %s\n", name.c_str());
          return 2;
        case SettingsFieldResult::BadValue:
          std::fprintf(stderr, "vud-dump: %s is no value for %s\n", a.substr(eq + 1).c_str(), name.c_str());
          return 2;
      }
    }
    CVudDoc doc;
    if (!doc.OnOpenDocument(path)) return 1;
    const std::string dump = DumpRecording(doc.recording);
    std::fwrite(dump.data(), 1, dump.size(), stdout);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vud-dump: %s\n", e.what());
    return 1;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
