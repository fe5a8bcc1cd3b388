// Services of the operating system that need no window: temporary files,
// the single-instance check, the stop flag of long computations.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace platform {

// Creates a new, empty file with a unique name in the temporary folder
// ($TMPDIR or /tmp), readable and writable by the user only. Returns its
// path, or an empty text when it could not be created.
std::string CreateTempFile(const std::string& prefix);

// The temporary folder.
std::string TempFolder();

// The installed physical memory in bytes (0 when the system does not say).
std::uint64_t PhysicalMemoryBytes();

// Lets the heap keep what is freed for the next allocations instead of
// handing it back to the system at once. A computation that takes a few MB
// of work arrays and frees them (a fit) otherwise maps fresh pages each
// time, and their first touch can cost more than the computation (several
// times over on a virtual machine). Called once at the start.
void KeepFreedMemory();

// Holds an exclusive lock on a file for the life of the process; a second
// program holding the same name sees the lock taken.
class InstanceLock {
 public:
  // name: the lock's name (a file in the user's runtime folder).
  explicit InstanceLock(const std::string& name);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  // True when another process held the lock when this one was made.
  bool AnotherInstanceRunning() const { return other_; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
  bool other_ = false;
};

// The STOP button's flag: set by the STOP window, read and cleared by the
// computation. The one datum shared between threads.
std::atomic<int>& StopFlag();

}  // namespace platform

namespace platform {
// One poll of the STOP button inside a long computation: keeps the window
// alive (pending events are processed) and tells whether STOP was pressed.
bool PollStop();
}  // namespace platform
