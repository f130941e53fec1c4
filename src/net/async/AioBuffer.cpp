/*
 * Implements the chunked send queue. Write fills the last chunk in use and, when it is full, takes
 * another chunk from the free list or allocates one. Peek and Remove work only on the first chunk,
 * so a reader drains the queue chunk by chunk. A drained chunk goes back to the free list, and
 * count_ holds the queued bytes across all chunks.
 */
#include "net/async/AioBuffer.h"

#include <algorithm>
#include <cstring>

namespace net {

int TAioBuffer::Write(const char* data, int len) {
  int n = std::min(len, Size() - wr_);
  if (n <= 0) return 0;
  std::memcpy(data_.data() + wr_, data, static_cast<size_t>(n));
  wr_ += n;
  return n;
}

void TAioBuffer::Remove(int len) {
  rd_ = std::min(rd_ + len, wr_);
  // Rewinding both positions once everything is read lets the chunk be filled from its start
  // again.
  if (rd_ == wr_) rd_ = wr_ = 0;
}

void TAioBufferHandler::Write(const char* data, int len) {
  std::lock_guard lock(lock_);
  while (len > 0) {
    // With chunk size 1460, 3000 bytes written into an empty queue fill three chunks with 1460,
    // 1460 and 80 bytes.
    if (inUse_.empty() || inUse_.back()->WrCount() == inUse_.back()->Size()) {
      if (free_.empty()) {
        inUse_.push_back(std::make_unique<TAioBuffer>(chunkSize_));
      } else {
        inUse_.push_back(std::move(free_.back()));
        free_.pop_back();
      }
    }
    int n = inUse_.back()->Write(data, len);
    data += n;
    len -= n;
    count_ += n;
  }
}

const char* TAioBufferHandler::Peek(int& len) {
  std::lock_guard lock(lock_);
  if (inUse_.empty()) {
    len = 0;
    return nullptr;
  }
  return inUse_.front()->Peek(len);
}

void TAioBufferHandler::Remove(int len) {
  std::lock_guard lock(lock_);
  if (inUse_.empty()) return;
  TAioBuffer& first = *inUse_.front();
  int available = first.WrCount() - first.RdCount();
  // Removal never crosses into the next chunk; a larger len is cut to the first chunk's unread
  // bytes.
  len = std::min(len, available);
  first.Remove(len);
  count_ = std::max<int64_t>(0, count_ - len);
  // TAioBuffer::Remove rewinds a fully read chunk to 0, so WrCount 0 marks it as drained.
  if (first.WrCount() == 0) {
    free_.push_back(std::move(inUse_.front()));
    inUse_.erase(inUse_.begin());
  }
}

void TAioBufferHandler::Clear() {
  std::lock_guard lock(lock_);
  for (auto& chunk : inUse_) {
    chunk->Reset();
    free_.push_back(std::move(chunk));
  }
  inUse_.clear();
  count_ = 0;
}

bool TAioBufferHandler::IsEmpty() {
  std::lock_guard lock(lock_);
  return count_ == 0;
}

int64_t TAioBufferHandler::Count() {
  std::lock_guard lock(lock_);
  return count_;
}

int TAioBufferHandler::InUseCount() {
  std::lock_guard lock(lock_);
  return static_cast<int>(inUse_.size());
}

int TAioBufferHandler::FreeCount() {
  std::lock_guard lock(lock_);
  return static_cast<int>(free_.size());
}

}  // namespace net
