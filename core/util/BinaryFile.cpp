/*
 * Buffers file access around one logical position. The system calls take explicit offsets (pread,
 * pwrite), so the descriptor's own offset plays no part. At most one buffer holds data at a time:
 * a read flushes pending writes first, and a write drops the read buffer. Written bytes may wait
 * in memory until the buffer fills or a read, a distant write, Flush or Close sends them, so an
 * error can surface in a later call than the one that supplied the bytes. The free functions build
 * numbers, counted strings and text fields on Read and Write.
 */
#include "core/util/BinaryFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "core/util/NumberText.h"

namespace {

constexpr std::size_t kBufferSize = 1 << 16;
// One allowance shared by all files of the process; FlushWrites lowers it by the bytes the system
// accepted.
std::atomic<long long> gWriteBudget{-1};

}  // namespace

std::string FileErrorText(int error) {
  return error == kErrNotRegularFile ? "Not a regular file" : std::strerror(error);
}

namespace {

// What failed, the file's path in quotes and the reason.
std::string FileFailureText(const std::string& what, const std::string& path, int error) {
  return what + " \"" + path + "\": " + FileErrorText(error);
}

}  // namespace

std::string CouldNotOpenText(const std::string& path, int error) {
  return FileFailureText("could not open file", path, error);
}

FileException::FileException(const std::string& path, int error, const std::string& what)
    : std::runtime_error(FileFailureText(what, path, error)), path_(path), error_(error) {}

BinaryFile::~BinaryFile() { Abort(); }

// The member initializers have already set fd_ to -1, so the Abort inside the assignment finds
// nothing to close.
BinaryFile::BinaryFile(BinaryFile&& other) noexcept { *this = std::move(other); }

BinaryFile& BinaryFile::operator=(BinaryFile&& other) noexcept {
  if (this == &other) return *this;
  // Pending writes of the file held until now are dropped, not flushed; Close it first to keep
  // them.
  Abort();
  fd_ = other.fd_;
  path_ = std::move(other.path_);
  lastError_ = other.lastError_;
  pos_ = other.pos_;
  length_ = other.length_;
  readBuffer_ = std::move(other.readBuffer_);
  readStart_ = other.readStart_;
  readCount_ = other.readCount_;
  writeBuffer_ = std::move(other.writeBuffer_);
  writeStart_ = other.writeStart_;
  // Leaves the source closed, so that its destructor cannot close the descriptor this object now
  // owns.
  other.fd_ = -1;
  other.readCount_ = 0;
  other.writeBuffer_.clear();
  return *this;
}

void BinaryFile::FailWritesAfter(long long bytes) { gWriteBudget = bytes; }

bool BinaryFile::Open(const std::string& path, Mode mode) {
  Abort();
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::Read: flags |= O_RDONLY; break;
    case Mode::Create: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case Mode::ReadWrite: flags |= O_RDWR; break;
  }
  // Without O_NONBLOCK, opening a named pipe waits for a writer.
  int fd = ::open(path.c_str(), flags | O_NONBLOCK, 0666);
  if (fd < 0) {
    lastError_ = errno;
    return false;
  }
  // Examining the open descriptor, not the path, makes the checks apply to the very file that was
  // opened.
  struct stat st {};
  int refusal = 0;
  if (::fstat(fd, &st) != 0)
    refusal = errno;
  else if (S_ISDIR(st.st_mode))
    refusal = EISDIR;
  else if (!S_ISREG(st.st_mode))
    refusal = kErrNotRegularFile;
  else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
    refusal = errno;
  if (refusal != 0) {
    lastError_ = refusal;
    ::close(fd);
    return false;
  }
  // Members are set only after every check has passed; on a refusal the object stays closed, as
  // Abort left it.
  fd_ = fd;
  path_ = path;
  lastError_ = 0;
  pos_ = 0;
  // From here the length is tracked in memory: Write extends it, and growth by others goes
  // unnoticed.
  length_ = static_cast<std::uint64_t>(st.st_size);
  readCount_ = 0;
  writeBuffer_.clear();
  return true;
}

void BinaryFile::Close() {
  if (fd_ < 0) return;
  try {
    FlushWrites();
  } catch (...) {
    Abort();
    throw;
  }
  int rc = ::close(fd_);
  // errno is saved and fd_ cleared before the throw; otherwise the destructor would close the same
  // number again, which might by then belong to another file.
  int err = errno;
  fd_ = -1;
  if (rc != 0) throw FileException(path_, err, "could not close");
}

void BinaryFile::Abort() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  writeBuffer_.clear();
  readCount_ = 0;
}

std::uint64_t BinaryFile::GetLength() const { return length_; }

// The comparison prevents unsigned wraparound: position 120 in a file of 100 bytes gives 0, not a
// huge number.
std::uint64_t BinaryFile::BytesLeft() const { return pos_ < length_ ? length_ - pos_ : 0; }

// Neither flushes nor checks the range; Write detects a jump by comparing positions.
void BinaryFile::Seek(std::uint64_t position) { pos_ = position; }

void BinaryFile::Invalidate() { readCount_ = 0; }

std::size_t BinaryFile::Read(void* data, std::size_t n) {
  if (fd_ < 0 || n == 0) return 0;
  // pread sees only what has reached the system, so pending writes must go out first.
  FlushWrites();
  auto* out = static_cast<unsigned char*>(data);
  std::size_t done = 0;
  while (done < n) {
    // Serve from the read buffer when the position lies in it.
    if (readCount_ > 0 && pos_ >= readStart_ && pos_ < readStart_ + readCount_) {
      // With 65536 bytes buffered from 0, an 8-byte read at 65530 takes 6 here, then refills at
      // 65536 and takes the other 2.
      std::size_t offset = static_cast<std::size_t>(pos_ - readStart_);
      std::size_t take = std::min(n - done, readCount_ - offset);
      std::memcpy(out + done, readBuffer_.data() + offset, take);
      done += take;
      pos_ += take;
      continue;
    }
    std::size_t want = n - done;
    if (want >= kBufferSize) {
      // Large reads go straight into the caller's memory.
      ssize_t got = ::pread(fd_, out + done, want, static_cast<off_t>(pos_));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
      pos_ += static_cast<std::uint64_t>(got);
      continue;
    }
    readBuffer_.resize(kBufferSize);
    ssize_t got = ::pread(fd_, readBuffer_.data(), kBufferSize, static_cast<off_t>(pos_));
    if (got < 0 && errno == EINTR) continue;
    // End of file and a read error end the loop alike; the caller sees just a short count.
    if (got <= 0) {
      readCount_ = 0;
      break;
    }
    readStart_ = pos_;
    readCount_ = static_cast<std::size_t>(got);
  }
  return done;
}

void BinaryFile::Write(const void* data, std::size_t n) {
  if (fd_ < 0) throw FileException(path_, EBADF, "file not open");
  if (n == 0) return;
  // The buffered bytes may overlap the range being written and would then be stale.
  Invalidate();
  // The pending bytes must form one unbroken run. With 20 bytes pending from 100, a write at 120
  // is appended, while one at 100 flushes first.
  if (!writeBuffer_.empty() && pos_ != writeStart_ + writeBuffer_.size()) FlushWrites();
  if (writeBuffer_.empty()) writeStart_ = pos_;
  const auto* in = static_cast<const unsigned char*>(data);
  writeBuffer_.insert(writeBuffer_.end(), in, in + n);
  pos_ += n;
  // Overwriting inside the file leaves the length alone; bytes still in the buffer already count.
  length_ = std::max(length_, pos_);
  if (writeBuffer_.size() >= kBufferSize) FlushWrites();
}

void BinaryFile::FlushWrites() {
  if (writeBuffer_.empty()) return;
  std::size_t done = 0;
  // pwrite may accept only part of the data, so the loop continues from the first unwritten byte.
  while (done < writeBuffer_.size()) {
    std::size_t want = writeBuffer_.size() - done;
    long long budget = gWriteBudget.load();
    if (budget >= 0) {
      if (budget == 0) {
        // Dropped before the throw, so that a later flush does not try these bytes again.
        writeBuffer_.clear();
        throw FileException(path_, ENOSPC, "could not write");
      }
      // With a budget of 10 and 30 bytes pending, 10 reach the file and the next pass throws
      // ENOSPC.
      want = std::min<std::size_t>(want, static_cast<std::size_t>(budget));
    }
    ssize_t put = ::pwrite(fd_, writeBuffer_.data() + done, want, static_cast<off_t>(writeStart_ + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      int err = put < 0 ? errno : ENOSPC;
      writeBuffer_.clear();
      throw FileException(path_, err, "could not write");
    }
    if (budget >= 0) gWriteBudget = budget - put;
    done += static_cast<std::size_t>(put);
  }
  writeBuffer_.clear();
}

void BinaryFile::Flush(bool sync) {
  FlushWrites();
  if (sync && fd_ >= 0 && ::fsync(fd_) != 0) throw FileException(path_, errno, "could not write");
}

// stat follows symbolic links, so a folder counts as existing and a dangling link does not.
bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

void WriteDouble(double value, BinaryFile& file) { WriteValue(file, value); }
void WriteInt(std::int32_t value, BinaryFile& file) { WriteValue(file, value); }
bool ReadDouble(double& value, BinaryFile& file) { return ReadValue(file, value); }
bool ReadInt(std::int32_t& value, BinaryFile& file) { return ReadValue(file, value); }

// The result is always 1; failure arrives as a FileException.
int WriteBytes(BinaryFile& file, std::uint64_t count, const void* data) {
  file.Write(data, static_cast<std::size_t>(count));
  return 1;
}

bool ReadBytes(BinaryFile& file, std::uint64_t count, void* data) {
  // Counts of 4 GiB or more are refused before the file is touched.
  if (count >= (1ULL << 32)) return false;
  return file.Read(data, static_cast<std::size_t>(count)) == count;
}

int WriteAtPosition(BinaryFile& file, std::uint64_t& position, std::uint64_t count, const void* data) {
  file.Seek(position);
  file.Write(data, static_cast<std::size_t>(count));
  // Reached only when Write did not throw, so a failed call leaves the caller's position
  // unchanged.
  position += count;
  return 1;
}

bool ReadAtPosition(BinaryFile& file, std::uint64_t& position, std::uint64_t count, void* data) {
  if (count >= (1ULL << 32)) return false;
  file.Seek(position);
  // On a short read the caller's position stays, though the file's own has moved and data may be
  // partly filled.
  if (file.Read(data, static_cast<std::size_t>(count)) != count) return false;
  position += count;
  return true;
}

void WriteCountedString(const std::string& text, BinaryFile& file) {
  WriteInt(static_cast<std::int32_t>(text.size()), file);
  file.Write(text.data(), text.size());
}

bool ReadCountedString(std::string& text, BinaryFile& file) {
  std::int32_t length = 0;
  if (!ReadInt(length, file)) return false;
  if (length <= 0) {
    text.clear();
    return true;
  }
  // A length the file cannot hold is a corrupt file, not a reason to allocate.
  if (static_cast<std::uint64_t>(length) > file.BytesLeft()) return false;
  // Reading into a local string keeps the caller's text intact if the read falls short.
  std::string value(static_cast<std::size_t>(length), '\0');
  if (file.Read(value.data(), value.size()) != value.size()) return false;
  text = std::move(value);
  return true;
}

void WriteCountedStringAndAdvance(std::uint64_t& position, const std::string& text, BinaryFile& file) {
  // The 4 is the length prefix: "abc" advances the position by 7.
  position += text.size() + 4;
  WriteCountedString(text, file);
}

bool ReadCountedStringAndAdvance(std::uint64_t& position, std::string& text, BinaryFile& file) {
  if (!ReadCountedString(text, file)) return false;
  position += text.size() + 4;
  return true;
}

void WriteIntText(int value, BinaryFile& file) { file.Write(std::to_string(value) + "  "); }

void WriteDoubleText(double value, BinaryFile& file) { file.Write(SignificantText(value, 10) + " "); }

void WriteShortDoubleText(double value, BinaryFile& file) { file.Write(SignificantText(value, 5) + "  "); }

void WriteCrLf(BinaryFile& file) {
  file.Write("\r", 1);
  file.Write("\n", 1);
}

// Writes the characters alone, without a terminating NUL.
void WriteCString(const std::string& text, BinaryFile& file) { file.Write(text); }
