/*
 * Implements the two byte buffers. The simple buffer keeps its bytes at the front of one realloc'd
 * block and shifts the rest down on every removal. The managed buffer only advances offset_ past
 * consumed bytes, and moves data only when the offset reaches kCompactAfter or everything is
 * consumed. Callers either Append, or take a Tail and commit with Grow. Managed removals report
 * their count through OnRemoved, but Clear and MoveAllToStream do not.
 */
#include "net/blocking/BlkBuffers.h"

#include <cstdlib>
#include <cstring>

#include "net/blocking/BlkExceptions.h"
#include "net/blocking/BlkStreams.h"

TBlkSimpleBuffer::~TBlkSimpleBuffer() { std::free(data_); }

void TBlkSimpleBuffer::Reserve(size_t capacity) {
  if (capacity <= capacity_) return;
  // Grows by half again, or straight to the request when that is larger: capacity 100 asked for
  // 120 becomes 150, asked for 400 becomes 400. A failed realloc keeps the old block and raises.
  size_t grown = capacity_ + capacity_ / 2;
  if (grown < capacity) grown = capacity;
  void* block = std::realloc(data_, grown);
  if (!block) throw EOutOfMemory("Out of memory");
  data_ = static_cast<char*>(block);
  capacity_ = grown;
}

void TBlkSimpleBuffer::Append(const void* data, size_t count) {
  if (count == 0) return;
  std::memcpy(Tail(count), data, count);
  length_ += count;
}

char* TBlkSimpleBuffer::Tail(size_t count) {
  // The returned pointer holds only until the next growth, since Reserve may move the block.
  Reserve(length_ + count);
  return data_ + length_;
}

void TBlkSimpleBuffer::Extract(void* dest, size_t count) {
  if (count > Size()) throw EBlkNotEnoughDataInBuffer("Not enough data in buffer.");
  std::memcpy(dest, Data(), count);
  Remove(count);
}

void TBlkSimpleBuffer::Remove(size_t count) {
  if (count > length_) throw EBlkNotEnoughDataInBuffer("Not enough data in buffer.");
  // Every removal shifts the remaining bytes to the front, so its cost grows with what is left.
  std::memmove(data_, data_ + count, length_ - count);
  length_ -= count;
}

void TBlkSimpleBuffer::Clear() { length_ = 0; }

void TBlkManagedBuffer::Remove(size_t count) {
  if (count > Size()) throw EBlkNotEnoughDataInBuffer("Not enough data in buffer.");
  offset_ += count;
  // Everything consumed: both counters rewind and nothing is moved.
  if (offset_ == length_) {
    offset_ = 0;
    length_ = 0;
  } else if (offset_ >= kCompactAfter) {
    std::memmove(data_, data_ + offset_, length_ - offset_);
    length_ -= offset_;
    offset_ = 0;
  }
  if (OnRemoved) OnRemoved(count);
}

void TBlkManagedBuffer::Clear() {
  offset_ = 0;
  length_ = 0;
}

void TBlkManagedBuffer::ExtractToStream(TBlkStream& stream, size_t count) {
  if (count > Size()) throw EBlkNotEnoughDataInBuffer("Not enough data in buffer.");
  stream.Write(Data(), count);
  Remove(count);
}

void TBlkManagedBuffer::MoveAllToStream(TBlkStream& stream) {
  stream.Write(Data(), Size());
  Clear();
}
