/*
 * Implements the three destination streams on the position and size kept by the base class, where
 * a write at the position moves it forward and raises the size to at least it. The memory stream
 * keeps one realloc'd block that grows geometrically. The file stream passes writes at offsets to
 * a writer it creates on first use, and drains that writer before any read, resize or close. The
 * null stream only moves the counters.
 */
#include "net/blocking/BlkStreams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "net/blocking/BlkFileWriter.h"
#include "platform/Exception.h"

TBlkMemoryStream::~TBlkMemoryStream() { std::free(data_); }

void TBlkMemoryStream::Reserve(int64_t capacity) {
  if (capacity <= capacity_) return;
  // Capacities above half the address space are refused before realloc is tried; realloc keeps the
  // existing bytes.
  if (capacity < 0 || static_cast<uint64_t>(capacity) > SIZE_MAX / 2) throw EOutOfMemory("Out of memory");
  void* grown = std::realloc(data_, static_cast<size_t>(capacity));
  if (!grown) throw EOutOfMemory("Out of memory");
  data_ = static_cast<char*>(grown);
  capacity_ = capacity;
}

void TBlkMemoryStream::SetSize(int64_t size) {
  if (size < 0) size = 0;
  Reserve(size);
  size_ = size;
  if (position_ > size_) position_ = size_;
}

void TBlkMemoryStream::Write(const void* data, size_t count) {
  if (count == 0) return;
  int64_t end = position_ + static_cast<int64_t>(count);
  // Grows by at least half: with capacity 100, position 100 and a 10-byte write, end is 110 and
  // the new capacity is max(110, 150) = 150.
  if (end > capacity_) Reserve(std::max(end, capacity_ + capacity_ / 2));
  // A position set beyond the size leaves a gap, and the gap is zero-filled. With size 10 and
  // position 20, bytes 10..19 become 0.
  if (position_ > size_) std::memset(data_ + size_, 0, static_cast<size_t>(position_ - size_));
  std::memcpy(data_ + position_, data, count);
  position_ = end;
  size_ = std::max(size_, end);
}

size_t TBlkMemoryStream::Read(void* data, size_t count) {
  if (position_ >= size_) return 0;
  // Copies only what lies between position and size, so a short buffer gives a short count.
  size_t n = std::min(count, static_cast<size_t>(size_ - position_));
  std::memcpy(data, data_ + position_, n);
  position_ += static_cast<int64_t>(n);
  return n;
}

TBlkFileStream::TBlkFileStream(const std::string& hostPath, TBlkFileOpen open) : path_(hostPath) {
  // An empty file is not truncated: ext4 takes a truncation to zero for a
  // file being replaced and, at the close, forces out every block written
  // since, which holds the caller until the disk has them all.
  fd_ = ::open(hostPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  // Fail reads errno, which still holds the open error here.
  if (fd_ < 0) Fail("Cannot create file");
  struct stat status {};
  bool opened = ::fstat(fd_, &status) == 0;
  // A Replace of a file that is already empty skips the truncation, as the comment above explains.
  if (opened && open == TBlkFileOpen::Replace && status.st_size != 0) opened = ::ftruncate(fd_, 0) == 0;
  if (!opened) {
    // close may overwrite errno, so the fstat or ftruncate error is saved and restored for Fail.
    const int error = errno;
    ::close(fd_);
    fd_ = -1;
    errno = error;
    Fail("Cannot create file");
  }
  // Keep starts with the file's current length; Replace leaves the size at 0 because the file is
  // new or was emptied.
  if (open == TBlkFileOpen::Keep) size_ = status.st_size;
}

TBlkFileStream::~TBlkFileStream() {
  // The writer writes to fd_, so it is destroyed before the descriptor closes.
  writer_.reset();
  if (fd_ >= 0) ::close(fd_);
}

void TBlkFileStream::Close() {
  Flush();
  writer_.reset();
  const int fd = fd_;
  // fd_ is cleared before the close, so the destructor will not close the descriptor again even
  // when this close fails.
  fd_ = -1;
  // A file system that writes at the close (network, quota) reports here.
  if (fd >= 0 && ::close(fd) != 0) Fail("Cannot close file");
}

void TBlkFileStream::Flush() {
  if (writer_) writer_->Drain();
}

void TBlkFileStream::Fail(const char* what) const {
  // Builds the message from what, the quoted path and the text for errno, for example: Cannot
  // create file "x.bin". Permission denied.
  throw EFileError(AnsiString(what) + " \"" + path_ + "\". " + std::strerror(errno));
}

void TBlkFileStream::SetSize(int64_t size) {
  // Queued writes are drained first, so none that lies past the new size can land after the
  // truncation and lengthen the file again.
  Flush();
  if (size < 0) size = 0;
  if (::ftruncate(fd_, size) != 0) Fail("Cannot set the size of file");
  size_ = size;
  if (position_ > size_) position_ = size_;
}

void TBlkFileStream::Write(const void* data, size_t count) {
  if (count > 0) {
    // The first nonempty write creates the writer, and every later write reuses it.
    if (!writer_) writer_ = std::make_unique<TBlkFileWriter>(fd_, path_);
    writer_->Write(position_, data, count);
    position_ += static_cast<int64_t>(count);
  }
  // A write never shrinks the size; only SetSize does.
  size_ = std::max(size_, position_);
}

size_t TBlkFileStream::Read(void* data, size_t count) {
  // pread reads the file itself, so queued writes must reach it first.
  Flush();
  size_t total = 0;
  char* p = static_cast<char*>(data);
  while (total < count && position_ < size_) {
    size_t want = std::min(count - total, static_cast<size_t>(size_ - position_));
    ssize_t n = ::pread(fd_, p + total, want, position_);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("Cannot read from file");
    }
    // A file shorter than size_ ends the read early with the bytes read so far.
    if (n == 0) break;
    total += static_cast<size_t>(n);
    position_ += n;
  }
  return total;
}

void TBlkNullStream::SetSize(int64_t size) {
  size_ = std::max<int64_t>(size, 0);
  if (position_ > size_) position_ = size_;
}

void TBlkNullStream::Write(const void*, size_t count) {
  position_ += static_cast<int64_t>(count);
  size_ = std::max(size_, position_);
}

// Keeps nothing, so it never has anything to return.
size_t TBlkNullStream::Read(void*, size_t) { return 0; }
