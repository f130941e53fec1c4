#pragma once
// Destination streams of the downloader: a position and a size, writes at the
// position. The connection sets the size ahead to the announced length once
// and cuts it back to the position at the end.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/AnsiString.h"

class TBlkFileWriter;

class TBlkStream {
 public:
  virtual ~TBlkStream() = default;
  int64_t Position() const { return position_; }
  int64_t Size() const { return size_; }
  // Moves the position; past the end is allowed (a write there extends the size).
  void SetPosition(int64_t position) { position_ = position; }
  // Changes the size, keeping the bytes below it; the position stays unless it
  // lies beyond the new size. Raises EOutOfMemory / EFileError.
  virtual void SetSize(int64_t size) = 0;
  // Writes count bytes at the position and advances it. Raises on failure.
  virtual void Write(const void* data, size_t count) = 0;
  // Reads up to count bytes from the position; returns the count read.
  virtual size_t Read(void* data, size_t count) = 0;
  // Returns when every write so far has reached the destination; raises
  // what a write that was left behind raised.
  virtual void Flush() {}

 protected:
  int64_t position_ = 0;
  int64_t size_ = 0;
};

// Bytes in memory. Sizing ahead allocates once; a failed allocation raises
// EOutOfMemory.
class TBlkMemoryStream : public TBlkStream {
 public:
  TBlkMemoryStream() = default;
  ~TBlkMemoryStream() override;
  TBlkMemoryStream(const TBlkMemoryStream&) = delete;
  TBlkMemoryStream& operator=(const TBlkMemoryStream&) = delete;

  void SetSize(int64_t size) override;
  void Write(const void* data, size_t count) override;
  size_t Read(void* data, size_t count) override;

  const char* Memory() const { return data_; }
  AnsiString DataString() const { return AnsiString(data_ ? data_ : "", static_cast<size_t>(size_)); }

 private:
  void Reserve(int64_t capacity);
  char* data_ = nullptr;
  int64_t capacity_ = 0;
};

enum class TBlkFileOpen {
  Replace,  // created, or emptied when it exists
  Keep,     // created when missing; what it holds stays (position 0)
};

// A file on disk, opened when the stream is made. Writes are left to a
// writer thread (TBlkFileWriter), so the caller never waits for the disk
// unless megabytes are still waiting; sizing, reading, Flush, Close and the
// destructor first wait for what is queued (pumping messages like every
// other wait). Raises EFileError on any failure; a write that failed behind
// the caller is raised by the next Write, SetSize, Read, Flush or Close.
class TBlkFileStream : public TBlkStream {
 public:
  explicit TBlkFileStream(const std::string& hostPath, TBlkFileOpen open = TBlkFileOpen::Replace);
  // Closes the file if Close did not; errors are dropped.
  ~TBlkFileStream() override;
  TBlkFileStream(const TBlkFileStream&) = delete;
  TBlkFileStream& operator=(const TBlkFileStream&) = delete;

  void SetSize(int64_t size) override;
  void Write(const void* data, size_t count) override;
  size_t Read(void* data, size_t count) override;
  void Flush() override;
  // Writes what is queued and closes the file. Raises EFileError when a
  // write or the close itself failed: only then is every byte in the file.
  // The stream is of no further use.
  void Close();

 private:
  [[noreturn]] void Fail(const char* what) const;
  std::string path_;
  int fd_ = -1;
  std::unique_ptr<TBlkFileWriter> writer_;  // made by the first write
};

// Counts what is written and keeps nothing.
class TBlkNullStream : public TBlkStream {
 public:
  void SetSize(int64_t size) override;
  void Write(const void* data, size_t count) override;
  size_t Read(void* data, size_t count) override;
};
