/*
 * Gives each fuzz input a fresh start inside one long-lived process. The backend, the main frame
 * and the scratch folder are function-local statics, made on first use and shared by later inputs.
 * BeginInput has to come before WriteInput, because it empties the folder that the input is
 * written to.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "platform/Backend.h"
#include "platform/System.h"
#include "platform/scripted/ScriptedBackend.h"
#include "shell/frame/MainFrame.h"

namespace fuzz {

namespace {

// Every worker process of a parallel run needs a folder of its own.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = platform::TempFolder() + "/vudfuzzXXXXXX";
    // mkdtemp replaces the X's in place, so it gets a writable copy with a terminating zero.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) Fail("cannot make a temporary folder under " + platform::TempFolder());
    path_ = name.data();
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

const std::string& Folder() {
  // Removed when the process exits normally; abort, and so Fail, runs no destructors and leaves
  // the folder behind.
  static ScratchFolder folder;
  return folder.Path();
}

}  // namespace

platform::ScriptedBackend& BeginInput() {
  static platform::ScriptedBackend* user = [] {
    auto* backend = new platform::ScriptedBackend();
    platform::Install(backend);
    return backend;
  }();
  user->ClearRecords();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(Folder(), ec)) std::filesystem::remove_all(entry.path(), ec);
  return *user;
}

CMainFrame& MainFrame() {
  static CMainFrame* frame = new CMainFrame();
  // Overwrites whatever was set before, so a harness applies its own settings after this call.
  frame->live = VudSettings();
  frame->openMode = CMainFrame::kOpenNormal;
  return *frame;
}

std::string ScratchPath(const std::string& name) { return Folder() + "/" + name; }

std::string WriteInput(const std::string& name, std::string_view bytes) {
  const std::string path = ScratchPath(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing first flushes the buffered bytes, so a write that fails only then is caught by the
  // check too.
  out.close();
  if (!out) Fail("cannot write " + path);
  return path;
}

std::string WriteInput(const std::string& name, const std::uint8_t* data, std::size_t size) {
  return WriteInput(name, std::string_view(reinterpret_cast<const char*>(data), size));
}

std::string ReadBack(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz: %s\n", what.c_str());
  std::abort();
}

}  // namespace fuzz
