#include "core/util/FileReplacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace {

// Temporary files are named ".<name>.vud-XXXXXX" beside their target, so
// that the leftovers of one target can be told from other files; a long
// name is cut so that the temporary name stays within the system's limit.
constexpr char kTempMark[] = ".vud-";
constexpr std::size_t kTempRandom = 6;
constexpr std::size_t kNameMax = 255;

std::string TempPrefix(const std::string& name) {
  return "." + name.substr(0, kNameMax - 1 - (sizeof kTempMark - 1) - kTempRandom) + kTempMark;
}
constexpr int kMaxLinks = 40;  // as the system's own limit on link chains

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a chain of symbolic links ends at; the name itself when it is no
// link or does not exist yet. Empty, with errno set, for a chain too long.
std::string FollowLinks(std::string path) {
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::vector<char> buffer(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return path;
    const std::string link(buffer.data(), static_cast<std::size_t>(n));
    path = !link.empty() && link[0] == '/' ? link : FolderOf(path) + "/" + link;
  }
  errno = ELOOP;
  return "";
}

// The permission bits a new file gets.
mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Removes the temporary files of `name` in `folder` that no save holds
// (each save holds a lock on its own until it ends; a killed one holds none).
void RemoveLeftovers(const std::string& folder, const std::string& name) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const std::string prefix = TempPrefix(name);
  while (const dirent* item = ::readdir(dir)) {
    const std::string entry = item->d_name;
    if (entry.size() != prefix.size() + kTempRandom || entry.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string path = folder + "/" + entry;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
    ::close(fd);
  }
  ::closedir(dir);
}

// Flushes the folder's entries to the disk, so that a rename in it lasts.
// Some file systems do not flush folders; the rename has happened anyway.
void FlushFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

FileReplacement::~FileReplacement() { Abandon(); }

bool FileReplacement::Begin(const std::string& target) {
  Abandon();
  target_ = target;
  error_ = 0;
  resolved_ = FollowLinks(target);
  if (resolved_.empty()) {
    error_ = errno;
    return false;
  }
  struct stat st {};
  owner_ = group_ = -1;
  if (::stat(resolved_.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      error_ = S_ISDIR(st.st_mode) ? EISDIR : kErrNotRegularFile;
      return false;
    }
    mode_ = st.st_mode & 07777;
    owner_ = st.st_uid;
    group_ = st.st_gid;
  } else {
    mode_ = NewFileMode();
  }
  const std::string folder = FolderOf(resolved_);
  const std::string name = NameOf(resolved_);
  RemoveLeftovers(folder, name);

  std::string pattern = folder + "/" + TempPrefix(name) + std::string(kTempRandom, 'X');
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    error_ = errno;
    return false;
  }
  temp_ = pattern;
  lockFd_ = fd;
  ::flock(lockFd_, LOCK_EX);
  if (!file_.Open(temp_, BinaryFile::Mode::Create)) {
    error_ = file_.LastError();
    Abandon();
    return false;
  }
  return true;
}

void FileReplacement::Commit() {
  try {
    file_.Flush(true);
    file_.Close();
  } catch (const FileException& e) {
    Abandon();
    throw FileException(target_, e.Error(), "could not write");
  }
  // The replaced file's owner and group carry over where the system lets
  // this process give them (root may; a user may keep a group of theirs);
  // the bits are set after, as a change of owner clears some of them.
  if (owner_ >= 0 && ::fchown(lockFd_, static_cast<uid_t>(owner_), static_cast<gid_t>(group_)) != 0 &&
      ::fchown(lockFd_, static_cast<uid_t>(-1), static_cast<gid_t>(group_)) != 0) {
    // Neither is ours to give: the new file stays this process's.
  }
  ::fchmod(lockFd_, static_cast<mode_t>(mode_));
  if (std::rename(temp_.c_str(), resolved_.c_str()) != 0) {
    const int error = errno;
    Abandon();
    throw FileException(target_, error, "could not replace");
  }
  temp_.clear();
  ::close(lockFd_);
  lockFd_ = -1;
  FlushFolder(FolderOf(resolved_));
}

void FileReplacement::Abandon() {
  file_.Abort();
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  if (lockFd_ >= 0) ::close(lockFd_);
  lockFd_ = -1;
}

int ReplaceFile(const std::string& target, const std::function<void(BinaryFile&)>& write) {
  FileReplacement replacement;
  if (!replacement.Begin(target)) return replacement.Error();
  try {
    write(replacement.File());
    replacement.Commit();
  } catch (const FileException& e) {
    replacement.Abandon();
    return e.Error() != 0 ? e.Error() : EIO;
  }
  return 0;
}
