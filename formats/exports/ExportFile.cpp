/*
 * Gathers writes in a 1 MiB buffer and passes them to a temporary file that replaces the target
 * only on Commit. Create must succeed before anything is written, since it allocates the buffer.
 * WriteExportFile runs the whole cycle: create, call the writer, then commit, or abandon after a
 * refusal or a FileException.
 */
#include "formats/exports/ExportFile.h"

namespace {

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

}  // namespace

ExportFile::~ExportFile() { Abandon(); }

bool ExportFile::Create(const std::string& target) {
  // Drops an earlier uncommitted file, so one object can be used for several targets in turn.
  Abandon();
  target_ = target;
  error_.clear();
  if (!replacement_.Begin(target)) {
    error_ = FileErrorText(replacement_.Error());
    return false;
  }
  buffer_ = std::make_unique<unsigned char[]>(kCapacity);
  used_ = 0;
  return true;
}

void ExportFile::Spill() {
  if (used_ == 0) return;
  const std::size_t n = used_;
  // Cleared before the write, so that a write that throws is not tried again by a later Spill.
  used_ = 0;
  replacement_.File().Write(buffer_.get(), n);
}

BinaryFile& ExportFile::File() {
  Spill();
  return replacement_.File();
}

std::uint64_t ExportFile::Size() {
  Spill();
  return replacement_.File().GetLength();
}

void ExportFile::Commit() {
  try {
    Spill();
  } catch (const FileException&) {
    Abandon();
    throw;
  }
  replacement_.Commit();
}

void ExportFile::Abandon() {
  replacement_.Abandon();
  used_ = 0;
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
    return {Status::Failed, "Could not write " + Quoted(target) + " (" + FileErrorText(e.Error()) +
                                "). The file was left as it was."};
  }
}
