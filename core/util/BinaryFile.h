// A file of bytes read and written at explicit 64-bit positions, buffered so
// that field-by-field formats stay fast. Reads report short counts; write
// failures (disk full, I/O error) throw FileException, as the class
// library's file class did, so that a save can never report success after a
// failed write.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// The error code of a name that is neither a regular file nor a folder (a
// named pipe, a device, a socket): such a file is never opened, so that
// reading it can neither block nor run without end. errno has no code for it.
inline constexpr int kErrNotRegularFile = -1;

// The reason behind an errno-style code, in the system's words ("Permission
// denied", "No space left on device").
std::string FileErrorText(int error);

// "could not open file", the file's path and the reason, for a file that a
// command was asked to read.
std::string CouldNotOpenText(const std::string& path, int error);

class FileException : public std::runtime_error {
 public:
  FileException(const std::string& path, int error, const std::string& what);
  const std::string& Path() const { return path_; }
  int Error() const { return error_; }

 private:
  std::string path_;
  int error_;
};

class BinaryFile {
 public:
  enum class Mode {
    Read,       // existing file, reading only
    Create,     // new or truncated file, reading and writing
    ReadWrite,  // existing file, reading and writing
  };

  BinaryFile() = default;
  ~BinaryFile();
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;
  BinaryFile(BinaryFile&& other) noexcept;
  BinaryFile& operator=(BinaryFile&& other) noexcept;

  // False when the file cannot be opened (errno-style code in LastError()).
  // Only a regular file opens: a folder gives EISDIR, anything else
  // kErrNotRegularFile, at once (a named pipe without a writer does not
  // make the open wait).
  bool Open(const std::string& path, Mode mode);
  // Flushes pending writes (throws FileException when that fails) and closes.
  void Close();
  // Closes without flushing and without throwing; pending writes are lost.
  void Abort();
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }
  int LastError() const { return lastError_; }

  std::uint64_t GetLength() const;
  std::uint64_t GetPosition() const { return pos_; }
  // Bytes between the position and the end of the file (0 past the end).
  std::uint64_t BytesLeft() const;
  void Seek(std::uint64_t position);
  void SeekToEnd() { Seek(GetLength()); }

  // Reads up to n bytes at the position and advances it; returns the count read.
  std::size_t Read(void* data, std::size_t n);
  // Writes n bytes at the position and advances it.
  void Write(const void* data, std::size_t n);
  void Write(const std::string& text) { Write(text.data(), text.size()); }
  // Writes pending data to the file (and, with sync, to the disk).
  void Flush(bool sync = false);

  // Test hook: every file fails its writes once this many more bytes have
  // been written in the process (negative: never). Lets tests show that a
  // failed save leaves the old file and reports the failure.
  static void FailWritesAfter(long long bytes);

 private:
  void FlushWrites();
  void Invalidate();
  int fd_ = -1;
  std::string path_;
  int lastError_ = 0;
  std::uint64_t pos_ = 0;
  std::uint64_t length_ = 0;
  // Read buffer: bytes of the file from readStart_.
  std::vector<unsigned char> readBuffer_;
  std::uint64_t readStart_ = 0;
  std::size_t readCount_ = 0;
  // Write buffer: bytes that go to writeStart_.
  std::vector<unsigned char> writeBuffer_;
  std::uint64_t writeStart_ = 0;
};

bool FileExists(const std::string& path);

// --- binary fields (little-endian) ---
void WriteDouble(double value, BinaryFile& file);
void WriteInt(std::int32_t value, BinaryFile& file);
bool ReadDouble(double& value, BinaryFile& file);
bool ReadInt(std::int32_t& value, BinaryFile& file);
int WriteBytes(BinaryFile& file, std::uint64_t count, const void* data);
bool ReadBytes(BinaryFile& file, std::uint64_t count, void* data);
int WriteAtPosition(BinaryFile& file, std::uint64_t& position, std::uint64_t count, const void* data);
bool ReadAtPosition(BinaryFile& file, std::uint64_t& position, std::uint64_t count, void* data);

// Counted strings: a 32-bit length, then the characters without terminator.
// A length of 0 or less is the empty text. A length beyond the bytes left in
// the file fails without allocating it.
void WriteCountedString(const std::string& text, BinaryFile& file);
bool ReadCountedString(std::string& text, BinaryFile& file);
void WriteCountedStringAndAdvance(std::uint64_t& position, const std::string& text, BinaryFile& file);
bool ReadCountedStringAndAdvance(std::uint64_t& position, std::string& text, BinaryFile& file);

// --- text fields of the text exports ---
void WriteIntText(int value, BinaryFile& file);              // decimal, two blanks
void WriteDoubleText(double value, BinaryFile& file);        // 10 significant digits, one blank
void WriteShortDoubleText(double value, BinaryFile& file);   // 5 significant digits, two blanks
void WriteCrLf(BinaryFile& file);
void WriteCString(const std::string& text, BinaryFile& file);

// Typed little-endian values at the file's position, for the readers and
// writers that lay out records field by field.
template <typename T>
bool ReadValue(BinaryFile& file, T& value);
template <typename T>
void WriteValue(BinaryFile& file, T value);

#include "core/util/ByteOrder.h"

template <typename T>
bool ReadValue(BinaryFile& file, T& value) {
  unsigned char b[sizeof(T)];
  if (file.Read(b, sizeof(T)) != sizeof(T)) return false;
  value = LoadLE<T>(b);
  return true;
}

template <typename T>
void WriteValue(BinaryFile& file, T value) {
  unsigned char b[sizeof(T)];
  StoreLE<T>(b, value);
  file.Write(b, sizeof(T));
}
