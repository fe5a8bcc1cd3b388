// The one way exports write a file: buffered, through a FileReplacement
// (a temporary file renamed over the target only when everything was
// written). A failed write (full disk, I/O error) removes the temporary
// file, so an existing target keeps every byte it had. A writer stopped by
// the user still commits what it wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/util/BinaryFile.h"
#include "core/util/ByteOrder.h"
#include "core/util/FileReplacement.h"

class ExportFile {
 public:
  ExportFile() = default;
  // An uncommitted file is removed.
  ~ExportFile();
  ExportFile(const ExportFile&) = delete;
  ExportFile& operator=(const ExportFile&) = delete;

  // Creates the temporary file beside `target`. False, with the reason in
  // Error(), when the folder does not take it.
  bool Create(const std::string& target);
  const std::string& Target() const { return target_; }
  const std::string& Error() const { return error_; }

  // Appends at the file's position (the end, unless File() moved it).
  // Failures throw FileException.
  void Write(const void* data, std::size_t n) {
    if (n > kCapacity - used_) {
      Spill();
      if (n > kCapacity) {
        replacement_.File().Write(data, n);
        return;
      }
    }
    std::memcpy(buffer_.get() + used_, data, n);
    used_ += n;
  }
  void WriteText(std::string_view text) { Write(text.data(), text.size()); }
  template <typename T>
  void WriteLE(T value) {
    unsigned char b[sizeof(T)];
    StoreLE<T>(b, value);
    Write(b, sizeof(T));
  }

  // The file itself, for writers that place fields at explicit offsets; the
  // buffered bytes are written first.
  BinaryFile& File();
  // Bytes written so far (buffered ones included).
  std::uint64_t Size();

  // Writes what is buffered and replaces the target (FileReplacement::Commit).
  // Throws FileException on failure, after removing the temporary file.
  void Commit();
  // Removes the temporary file; the target stays as it was.
  void Abandon();

 private:
  static constexpr std::size_t kCapacity = 1 << 20;
  void Spill();

  FileReplacement replacement_;
  std::string target_;
  std::string error_;
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t used_ = 0;
};

// How a writer ended: all written, stopped by the user (what was written is
// kept), or refused after telling the user why (nothing is kept).
enum class ExportEnd { Complete, Stopped, Refused };

struct ExportFileResult {
  enum class Status { Written, Stopped, Refused, Failed } status = Status::Failed;
  // For Failed: what went wrong, for the user.
  std::string message;
  bool Kept() const { return status == Status::Written || status == Status::Stopped; }
};

// Runs `write` on a new export file for `target` and commits it unless the
// writer refused or a write failed. The target is replaced only by a file
// that was written to its end (or to where the user stopped).
ExportFileResult WriteExportFile(const std::string& target, const std::function<ExportEnd(ExportFile&)>& write);
