// The one way a file is saved: its new bytes go into a hidden temporary file
// beside the file the name leads to (a symbolic link is followed, so the
// link stays and the file it points to gets the new contents), which is
// flushed to the disk and renamed over that file only when everything was
// written; the folder is flushed after the rename, so that the new file
// survives a crash. The replaced file's permission bits (and, where the
// system allows, its owner) carry over; a new file gets the bits the umask
// gives. Any failure removes the temporary file and leaves the old file as
// it was. A temporary file of the same target that an earlier save left
// behind when it was killed is removed when the next save of it begins.
#pragma once

#include <functional>
#include <string>

#include "core/util/BinaryFile.h"

class FileReplacement {
 public:
  FileReplacement() = default;
  // An uncommitted file is removed.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Opens the temporary file for `target`. False, with the reason in
  // Error(), when the target is not a regular file or its folder takes no
  // new file.
  bool Begin(const std::string& target);
  // The file to write; it starts empty.
  BinaryFile& File() { return file_; }
  // Flushes and closes the file, renames it over the target and flushes
  // the folder. Throws FileException (naming the target) after removing
  // the temporary file.
  void Commit();
  // Removes the temporary file; the target stays as it was.
  void Abandon();

  // The errno-style code of a failed Begin (FileErrorText says it in words).
  int Error() const { return error_; }
  // The file that is replaced: the target with its links followed.
  const std::string& Resolved() const { return resolved_; }

 private:
  BinaryFile file_;
  std::string target_;
  std::string resolved_;
  std::string temp_;
  int lockFd_ = -1;
  int error_ = 0;
  unsigned mode_ = 0;
  long long owner_ = -1;
  long long group_ = -1;
};

// Saves `target` whole through a FileReplacement: `write` fills the file
// and throws FileException when a write fails. Returns 0 when the target
// was replaced, else the errno-style code of the failure (the target is
// then as it was).
int ReplaceFile(const std::string& target, const std::function<void(BinaryFile&)>& write);
