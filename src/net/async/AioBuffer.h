#pragma once
// The send queue: a chain of fixed-size chunks with a free list. Chunks are
// kept for reuse while the queue lives. All operations take the queue's lock,
// so bytes may be queued from another thread.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace net {

class TAioBuffer {
 public:
  explicit TAioBuffer(int size) : data_(static_cast<size_t>(size)) {}
  int Size() const { return static_cast<int>(data_.size()); }
  int WrCount() const { return wr_; }
  int RdCount() const { return rd_; }
  // Copies what fits; returns the count taken.
  int Write(const char* data, int len);
  const char* Peek(int& len) const {
    len = wr_ - rd_;
    return data_.data() + rd_;
  }
  // Advances the read position; both positions return to 0 once all is read.
  void Remove(int len);
  void Reset() { rd_ = wr_ = 0; }

 private:
  std::vector<char> data_;
  int wr_ = 0;
  int rd_ = 0;
};

class TAioBufferHandler {
 public:
  // A chunk size of 0 or less means 1460.
  explicit TAioBufferHandler(int chunkSize = 1460) : chunkSize_(chunkSize > 0 ? chunkSize : 1460) {}

  void Write(const char* data, int len);
  // The unread part of the first chunk (len 0 when the queue is empty). The
  // pointer stays valid until the next Remove or Clear.
  const char* Peek(int& len);
  void Remove(int len);
  void Clear();  // every chunk in use goes to the free list
  bool IsEmpty();
  int64_t Count();  // queued bytes

  int ChunkSize() const { return chunkSize_; }
  int InUseCount();  // chunks in use
  int FreeCount();   // chunks kept for reuse
  std::recursive_mutex& Lock() { return lock_; }

 private:
  int chunkSize_;
  std::vector<std::unique_ptr<TAioBuffer>> inUse_;
  std::vector<std::unique_ptr<TAioBuffer>> free_;
  int64_t count_ = 0;
  std::recursive_mutex lock_;
};

}  // namespace net
