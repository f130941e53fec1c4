/*
 * Two TStream implementations. TMemoryStream keeps the bytes in a string with its own position and
 * grows it when a write passes the end; TFileStream wraps a stdio FILE, leaves position and size
 * to the C library and flushes after every write.
 */
#include "net/async/Stream.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/Exception.h"
#include "platform/Paths.h"

namespace net {

int64_t TMemoryStream::Write(const char* data, int64_t len) {
  if (len <= 0) return 0;
  // Growing keeps writes contiguous: size 10, position 8, len 5 gives size 13; Seek clamps, so the
  // position never lies past the end.
  size_t end = static_cast<size_t>(position_ + len);
  if (end > bytes_.size()) bytes_.resize(end);
  std::memcpy(bytes_.data() + position_, data, static_cast<size_t>(len));
  position_ += len;
  return len;
}

int64_t TMemoryStream::Read(char* data, int64_t len) {
  // The count is clamped to the bytes left and never negative: size 10, position 7, len 5 reads 3.
  int64_t n = std::max<int64_t>(0, std::min(len, Size() - position_));
  if (n > 0) std::memcpy(data, bytes_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

void TMemoryStream::SetSize(int64_t size) {
  bytes_.resize(static_cast<size_t>(std::max<int64_t>(0, size)));
  // A negative size empties the buffer, and shrinking below the position pulls it back to the new
  // end.
  position_ = std::min(position_, Size());
}

void TMemoryStream::Seek(int64_t position) { position_ = std::clamp<int64_t>(position, 0, Size()); }

TFileStream::TFileStream(const AnsiString& path, Mode mode) {
  // Create makes or truncates the file and also allows reading; OpenReadWrite fails when the file
  // does not exist.
  const char* how = mode == Mode::Create ? "w+b" : mode == Mode::OpenRead ? "rb" : "r+b";
  file_ = std::fopen(platform::ToHostPath(path).c_str(), how);
  if (!file_) {
    throw EFileError(mode == Mode::Create ? "Cannot create file \"" + path + "\". " + std::strerror(errno)
                                          : "Cannot open file \"" + path + "\". " + std::strerror(errno));
  }
}

TFileStream::~TFileStream() { std::fclose(file_); }

int64_t TFileStream::Write(const char* data, int64_t len) {
  if (len <= 0) return 0;
  size_t n = std::fwrite(data, 1, static_cast<size_t>(len), file_);
  // A failed flush reports 0 even when fwrite took the bytes, so the caller sees the write as
  // failed.
  if (std::fflush(file_) != 0) return 0;
  return static_cast<int64_t>(n);
}

int64_t TFileStream::Read(char* data, int64_t len) {
  if (len <= 0) return 0;
  return static_cast<int64_t>(std::fread(data, 1, static_cast<size_t>(len), file_));
}

int64_t TFileStream::Size() const {
  // The size is found by seeking to the end and back, so the position moves for a moment.
  long here = std::ftell(file_);
  std::fseek(file_, 0, SEEK_END);
  long size = std::ftell(file_);
  std::fseek(file_, here, SEEK_SET);
  return size;
}

void TFileStream::SetSize(int64_t size) {
  // Buffered stdio data is written out first, so it lands before the descriptor's size changes.
  std::fflush(file_);
  if (::ftruncate(fileno(file_), size) != 0)
    throw EFileError(std::string("Stream size change failed: ") + std::strerror(errno));
  if (Position() > size) Seek(size);
}

int64_t TFileStream::Position() const { return std::ftell(file_); }

void TFileStream::Seek(int64_t position) { std::fseek(file_, static_cast<long>(position), SEEK_SET); }

}  // namespace net
