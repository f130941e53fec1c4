#pragma once
// Growable byte blocks of the connection: the simple buffer (write buffer)
// and the managed input buffer with its consumed-prefix offset.
#include <cstddef>
#include <cstdint>
#include <functional>

class TBlkStream;

class TBlkSimpleBuffer {
 public:
  TBlkSimpleBuffer() = default;
  virtual ~TBlkSimpleBuffer();
  TBlkSimpleBuffer(const TBlkSimpleBuffer&) = delete;
  TBlkSimpleBuffer& operator=(const TBlkSimpleBuffer&) = delete;

  // Bytes held (unconsumed bytes for the managed buffer).
  virtual size_t Size() const { return length_; }
  virtual const char* Data() const { return data_; }
  void Append(const void* data, size_t count);
  // Room for count more bytes at the end; commit what was filled with Grow.
  char* Tail(size_t count);
  void Grow(size_t count) { length_ += count; }
  // Copies count bytes from the front; raises EBlkNotEnoughDataInBuffer.
  void Extract(void* dest, size_t count);
  // Drops count bytes from the front; raises EBlkNotEnoughDataInBuffer.
  virtual void Remove(size_t count);
  // Drops everything.
  virtual void Clear();

 protected:
  void Reserve(size_t capacity);
  char* data_ = nullptr;
  size_t length_ = 0;
  size_t capacity_ = 0;
};

// The input buffer: removing bytes only advances the consumed count, which is
// folded away once it reaches 32768 bytes, so reads never move data each time.
// Every removal is reported through OnRemoved.
class TBlkManagedBuffer : public TBlkSimpleBuffer {
 public:
  static constexpr size_t kCompactAfter = 32768;

  size_t Size() const override { return length_ - offset_; }
  const char* Data() const override { return data_ + offset_; }
  void Remove(size_t count) override;
  void Clear() override;
  // Writes count bytes from the front to the stream and removes them (one report).
  void ExtractToStream(TBlkStream& stream, size_t count);
  // Writes everything to the stream and empties the buffer without a report.
  void MoveAllToStream(TBlkStream& stream);

  std::function<void(size_t)> OnRemoved;

 private:
  size_t offset_ = 0;
};
