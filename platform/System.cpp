/*
 * Wraps operating system calls for temporary files, memory, the instance lock and the stop flag.
 * Where a result is returned, failure shows as an empty text or 0 and not as an exception.
 */
#include "platform/System.h"

#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace platform {

namespace {

// mkstemp writes the unique name over the X's, so it needs a writable buffer ending in a zero
// byte. The file stays on disk, and removing it is left to the caller.
std::string MakeTemp(const std::string& pattern) {
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());  // creates with mode 0600
  if (fd < 0) return "";
  ::close(fd);
  return name.data();
}

// A slash would point into another folder, so "a/b" becomes "a_b".
std::string SafePrefix(const std::string& prefix) {
  std::string p;
  for (char c : prefix) p += (c == '/' || c == '\0') ? '_' : c;
  return p.empty() ? "vud" : p;
}

}  // namespace

std::string TempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return (tmp && *tmp) ? tmp : "/tmp";
}

std::uint64_t PhysicalMemoryBytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

void KeepFreedMemory() {
#if defined(__GLIBC__)
  // Blocks up to 32 MB from the heap, and up to 64 MB freed at its top
  // kept.
  constexpr int kMapped = 32 << 20;
  constexpr int kKept = 64 << 20;
  ::mallopt(M_MMAP_THRESHOLD, kMapped);
  ::mallopt(M_TRIM_THRESHOLD, kKept);
#endif
}

std::string CreateTempFile(const std::string& prefix) {
  return MakeTemp(TempFolder() + "/" + SafePrefix(prefix) + "XXXXXX");
}

InstanceLock::InstanceLock(const std::string& name) {
  const char* run = std::getenv("XDG_RUNTIME_DIR");
  std::string folder = (run && *run) ? run : TempFolder();
  path_ = folder + "/" + SafePrefix(name) + "-" + std::to_string(::getuid()) + ".lock";
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // Without a lock file other_ stays false, so the program counts as the only one running.
  if (fd_ < 0) return;
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    other_ = true;
    ::close(fd_);
    fd_ = -1;
  }
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

std::atomic<int>& StopFlag() {
  static std::atomic<int> flag{0};
  return flag;
}

}  // namespace platform

#include "platform/Backend.h"

namespace platform {
// Events are processed before the flag is read, so a STOP press handled among them counts in this
// same poll. The flag is not cleared here and stays set for later polls.
bool PollStop() {
  Current().ProcessEvents();
  return StopFlag().load() != 0;
}
}  // namespace platform
