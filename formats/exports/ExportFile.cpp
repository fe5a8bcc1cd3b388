#include "formats/exports/ExportFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "platform/System.h"

namespace {

// A replaced file keeps its permissions; a new one gets what the user's
// umask gives new files (mkstemp made the temporary file private).
mode_t PermissionsFor(const std::string& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) return st.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

}  // namespace

ExportFile::~ExportFile() { Abandon(); }

bool ExportFile::Create(const std::string& target) {
  Abandon();
  target_ = target;
  error_.clear();
  temp_ = platform::CreateTempFileBeside(target);
  if (temp_.empty()) {
    error_ = std::strerror(errno);
    return false;
  }
  if (!file_.Open(temp_, BinaryFile::Mode::Create)) {
    error_ = std::strerror(file_.LastError());
    std::remove(temp_.c_str());
    temp_.clear();
    return false;
  }
  buffer_ = std::make_unique<unsigned char[]>(kCapacity);
  used_ = 0;
  return true;
}

void ExportFile::Spill() {
  if (used_ == 0) return;
  const std::size_t n = used_;
  used_ = 0;
  file_.Write(buffer_.get(), n);
}

BinaryFile& ExportFile::File() {
  Spill();
  return file_;
}

std::uint64_t ExportFile::Size() {
  Spill();
  return file_.GetLength();
}

void ExportFile::Commit() {
  try {
    Spill();
    file_.Close();
  } catch (const FileException&) {
    Abandon();
    throw;
  }
  ::chmod(temp_.c_str(), PermissionsFor(target_));
  if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
    const int error = errno;
    Abandon();
    throw FileException(target_, error, "could not replace");
  }
  temp_.clear();
}

void ExportFile::Abandon() {
  file_.Abort();
  used_ = 0;
  if (!temp_.empty()) std::remove(temp_.c_str());
  temp_.clear();
}

ExportFileResult WriteExportFile(const std::string& target, const std::function<ExportEnd(ExportFile&)>& write) {
  using Status = ExportFileResult::Status;
  ExportFile file;
  if (!file.Create(target))
    return {Status::Failed, "Could not create " + Quoted(target) + ": " + file.Error() + "."};
  try {
    const ExportEnd end = write(file);
    if (end == ExportEnd::Refused) {
      file.Abandon();
      return {Status::Refused, ""};
    }
    file.Commit();
    return {end == ExportEnd::Stopped ? Status::Stopped : Status::Written, ""};
  } catch (const FileException& e) {
    file.Abandon();
    return {Status::Failed, "Could not write " + Quoted(target) + " (" + std::strerror(e.Error()) +
                                "). The file was left as it was."};
  }
}
