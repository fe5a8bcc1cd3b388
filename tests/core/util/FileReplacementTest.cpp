// Saves through FileReplacement: links, permissions, leftovers of killed
// saves, failing folders and full disks, and files that are not regular.
#include "core/util/FileReplacement.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

#include "support/TempDir.h"

namespace {

// A set makes the order of the directory listing irrelevant. Dot files are listed too, so leftover
// temporary files show up.
std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// Follows links and masks off the file type. A file that cannot be examined gives 0, which matches
// none of the modes expected here.
unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

int WriteText(const std::string& target, const std::string& text) {
  return ReplaceFile(target, [&](BinaryFile& file) { file.Write(text); });
}

// Runs `body` in a child process and returns what it wrote to its pipe
// (its findings), or "skip: ..." when it could not set itself up.
std::string InChild(const std::function<std::string()>& body) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "skip: no pipe";
  // A change of user or of mounts made by the body ends with the child and does not touch the
  // tests that follow.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    const std::string said = body();
    if (!said.empty() && ::write(pipeFds[1], said.data(), said.size()) < 0) _exit(2);
    // _exit skips the destructors of the objects copied by fork and the exit handlers, so cleanup
    // is left to the parent.
    _exit(0);
  }
  ::close(pipeFds[1]);
  std::string said;
  char buffer[256];
  // The loop ends when the child's end of the pipe closes, which needs the parent's own write end
  // closed first. Reading before waiting also keeps a child with much to say from blocking on a
  // full pipe.
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    said.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return said;
}

// What a failed save must leave: the old file whole and nothing else.
std::string CheckUntouched(const std::string& folder, const std::string& path, const std::string& old) {
  // Findings are returned as text because this also runs inside a child, whose test failures the
  // parent would not see. An empty result means nothing was found.
  std::string findings;
  if (TempDir::Read(path) != old) findings += "the old file changed; ";
  if (Names(folder) != std::set<std::string>{std::filesystem::path(path).filename()})
    findings += "a temporary file was left; ";
  return findings;
}

TEST(FileReplacement, ASymbolicLinkStaysAndItsFileGetsTheNewContents) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("data"));
  const std::string real = dir.Write("data/cell.dat", "old");
  // A relative link, and a link to that link.
  std::filesystem::create_symlink("data/cell.dat", dir.File("link.dat"));
  // This link is absolute and leads to a relative one, whose target counts from the link's own
  // folder and not from the working directory.
  std::filesystem::create_symlink(dir.File("link.dat"), dir.File("second.dat"));
  for (const char* name : {"link.dat", "second.dat"}) {
    SCOPED_TRACE(name);
    const std::string text = std::string("new through ") + name;
    ASSERT_EQ(WriteText(dir.File(name), text), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File(name)));
    EXPECT_EQ(TempDir::Read(real), text);
    EXPECT_EQ(Names(dir.File("data")), std::set<std::string>{"cell.dat"});
  }
  // A link to a file that does not exist yet creates that file.
  std::filesystem::create_symlink("data/later.dat", dir.File("dangling.dat"));
  ASSERT_EQ(WriteText(dir.File("dangling.dat"), "made"), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("dangling.dat")));
  EXPECT_EQ(TempDir::Read(dir.File("data/later.dat")), "made");
}

TEST(FileReplacement, AReplacedFileKeepsItsModeAndANewOneGetsTheUmasks) {
  TempDir dir;
  const mode_t mask = ::umask(0027);
  // The umask 0027 would turn 0644 into 0640, so the old mode has to be carried over regardless of
  // it. 0444 covers a file that refuses writing itself and is still replaced.
  for (unsigned mode : {0644u, 0600u, 0444u}) {
    SCOPED_TRACE(mode);
    const std::string path = dir.Write("kept.dat", "old");
    ::chmod(path.c_str(), mode);
    ASSERT_EQ(WriteText(path, "new"), 0);
    EXPECT_EQ(ModeOf(path), mode);
    EXPECT_EQ(TempDir::Read(path), "new");
  }
  ASSERT_EQ(WriteText(dir.File("fresh.dat"), "new"), 0);
  // A new file starts from 0666, and 0666 without the bits of 0027 is 0640.
  EXPECT_EQ(ModeOf(dir.File("fresh.dat")), 0640u);
  ::umask(mask);
}

TEST(FileReplacement, LeftoversOfAKilledSaveGoWhenTheNextSaveOfTheirFileStarts) {
  TempDir dir;
  const std::string path = dir.Write("cell.dat", "old");
  // Names that count as leftovers are a dot, the target's name, ".vud-" and six characters. The
  // next two files miss that pattern for this target: one belongs to other.dat, the other has
  // seven characters at the end.
  dir.Write(".cell.dat.vud-a1B2c3", "half of a killed save");
  dir.Write(".other.dat.vud-a1B2c3", "another file's");
  dir.Write(".cell.dat.vud-a1B2c3x", "not a name of ours");
  // A save still running holds a lock on its file: that one stays.
  const std::string running = dir.Write(".cell.dat.vud-zzzzzz", "a save in progress");
  const int held = ::open(running.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // A flock lock belongs to the open file and not to the process, so the save below meets it as a
  // conflict even though the same process holds it.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  ASSERT_EQ(WriteText(path, "new"), 0);
  EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"cell.dat", ".other.dat.vud-a1B2c3", ".cell.dat.vud-a1B2c3x",
                                                       ".cell.dat.vud-zzzzzz"}));
  ::close(held);
  EXPECT_EQ(TempDir::Read(path), "new");
}

TEST(FileReplacement, AFailedWriteAndAnAbandonedFileLeaveTheOldFile) {
  TempDir dir;
  const std::string path = dir.Write("cell.dat", "old");
  // The text is far longer than the 10 bytes allowed, so the write fails with ENOSPC, the code of
  // a full disk, without needing one.
  BinaryFile::FailWritesAfter(10);
  EXPECT_EQ(WriteText(path, std::string(100000, 'x')), ENOSPC);
  BinaryFile::FailWritesAfter(-1);
  EXPECT_EQ(CheckUntouched(dir.Path(), path, "old"), "");
  {
    // The block ends without finishing the save, so leaving it has to discard what was written and
    // keep the old file.
    FileReplacement out;
    ASSERT_TRUE(out.Begin(path));
    out.File().Write("dropped");
  }
  EXPECT_EQ(CheckUntouched(dir.Path(), path, "old"), "");
}

TEST(FileReplacement, OnlyARegularFileIsReplaced) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("folder"));
  ASSERT_EQ(::mkfifo(dir.File("pipe").c_str(), 0644), 0);
  struct Case {
    std::string target;
    int error;
  } cases[] = {{dir.File("folder"), EISDIR}, {dir.File("pipe"), kErrNotRegularFile}, {"/dev/null", kErrNotRegularFile},
               {dir.File("no/such/folder/x.dat"), ENOENT}};
  for (const Case& c : cases) {
    EXPECT_EQ(WriteText(c.target, "new"), c.error) << c.target;
  }
  // The folder and the pipe are still there under their names, and the refused saves left no
  // temporary file beside them.
  EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"folder", "pipe"}));
  EXPECT_EQ(FileErrorText(kErrNotRegularFile), "Not a regular file");
}

// The folder refuses new files. Root writes anyway, so as root the save
// runs as the user "nobody" in a child process.
TEST(FileReplacement, AReadOnlyFolderFailsTheSaveAndKeepsTheOldFile) {
  TempDir dir;
  const std::string folder = dir.File("locked");
  std::filesystem::create_directory(folder);
  // The old file goes in while the folder is still writable. The modes set next let another user
  // enter the outer folder but add nothing to the inner one.
  const std::string path = dir.Write("locked/cell.dat", "old");
  ::chmod(dir.Path().c_str(), 0755);
  ::chmod(folder.c_str(), 0555);
  const std::string said = InChild([&]() -> std::string {
    // The group changes first, because a process that has given up root may no longer change it.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return "skip: cannot become nobody";
    const int error = WriteText(path, "new");
    return error == EACCES ? "" : "the save gave " + FileErrorText(error);
  });
  ::chmod(folder.c_str(), 0755);
  if (said.rfind("skip", 0) == 0) GTEST_SKIP() << said;
  EXPECT_EQ(said, "");
  EXPECT_EQ(CheckUntouched(folder, path, "old"), "");
}

// A file system of 64 KB, mounted in a child's own mount namespace (as an
// unprivileged user inside its own user namespace), where that is allowed.
TEST(FileReplacement, AFullDiskFailsTheSaveAndKeepsTheOldFile) {
  TempDir dir;
  const std::string folder = dir.File("tiny");
  std::filesystem::create_directory(folder);
  const std::string said = InChild([&]() -> std::string {
    // Both ids are read before unshare; in a new user namespace without a mapping they would read
    // as the overflow ids.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (uid != 0) {
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return "skip: no user namespace here";
      // The kernel refuses an unprivileged gid_map until setgroups is denied. Each stream is a
      // temporary that closes at the end of its statement, so every write is done before the next
      // one starts.
      std::ofstream("/proc/self/setgroups") << "deny";
      std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
      std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    } else if (::unshare(CLONE_NEWNS) != 0) {
      return "skip: no mount namespace here";
    }
    // Making the mounts private first keeps the small file system from spreading back to the
    // parent's namespace.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
      return "skip: cannot mount a small file system here";
    const std::string path = folder + "/cell.dat";
    const std::string old(16 << 10, 'o');
    if (WriteText(path, old) != 0) return "could not write the old file";
    // The old 16 KB fit in the 64 KB; the new 256 KB cannot, even if the old file were gone.
    const int error = WriteText(path, std::string(256 << 10, 'n'));
    std::string findings = error == ENOSPC ? "" : "the save gave " + FileErrorText(error) + "; ";
    // The check runs in the child because the parent sees the bare folder under the mount, not
    // cell.dat.
    return findings + CheckUntouched(folder, path, old);
  });
  if (said.rfind("skip", 0) == 0) GTEST_SKIP() << said;
  EXPECT_EQ(said, "");
}

TEST(BinaryFileOpen, OnlyRegularFilesOpenAndAPipeDoesNotMakeItWait) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.File("pipe").c_str(), 0644), 0);
  std::filesystem::create_directory(dir.File("folder"));
  struct Case {
    std::string path;
    int error;
  } cases[] = {{dir.File("pipe"), kErrNotRegularFile}, {"/dev/zero", kErrNotRegularFile}, {dir.File("folder"), EISDIR}};
  for (const Case& c : cases) {
    // Opening a pipe for reading normally waits for a writer. None exists here, so an open that
    // waited would hang the test.
    for (BinaryFile::Mode mode : {BinaryFile::Mode::Read, BinaryFile::Mode::ReadWrite}) {
      BinaryFile file;
      EXPECT_FALSE(file.Open(c.path, mode)) << c.path;
      EXPECT_EQ(file.LastError(), c.error) << c.path;
    }
  }
  // An ordinary file still opens and reads in full, so the refusals above do not come from
  // refusing everything.
  BinaryFile file;
  ASSERT_TRUE(file.Open(dir.Write("plain.dat", "abc"), BinaryFile::Mode::Read));
  char b[3];
  EXPECT_EQ(file.Read(b, 3), 3u);
}

}  // namespace
