#pragma once
// Where a received document goes: a small stream interface with a memory and
// a file implementation. Writes append at the current position.
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/AnsiString.h"

namespace net {

class TStream {
 public:
  virtual ~TStream() = default;
  // Writes len bytes at the position; returns the count written (short on failure).
  virtual int64_t Write(const char* data, int64_t len) = 0;
  // Reads up to len bytes from the position; returns the count read.
  virtual int64_t Read(char* data, int64_t len) = 0;
  virtual int64_t Size() const = 0;
  // Cuts or extends the stream; the position is kept within the new size.
  virtual void SetSize(int64_t size) = 0;
  virtual int64_t Position() const = 0;
  virtual void Seek(int64_t position) = 0;
};

class TMemoryStream : public TStream {
 public:
  int64_t Write(const char* data, int64_t len) override;
  int64_t Read(char* data, int64_t len) override;
  int64_t Size() const override { return static_cast<int64_t>(bytes_.size()); }
  void SetSize(int64_t size) override;
  int64_t Position() const override { return position_; }
  void Seek(int64_t position) override;
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
  int64_t position_ = 0;
};

class TFileStream : public TStream {
 public:
  enum class Mode { Create, OpenRead, OpenReadWrite };
  // Opens the file at an ANSI program path; raises EFileError naming it on failure.
  TFileStream(const AnsiString& path, Mode mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Write(const char* data, int64_t len) override;
  int64_t Read(char* data, int64_t len) override;
  int64_t Size() const override;
  void SetSize(int64_t size) override;
  int64_t Position() const override;
  void Seek(int64_t position) override;

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace net
