#include "net/blocking/BlkFileWriter.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "net/blocking/BlkAntiFreeze.h"
#include "platform/Exception.h"

TBlkFileWriter::TBlkFileWriter(int fd, std::string path)
    : fd_(fd), path_(std::move(path)), thread_([this] { Run(); }) {}

TBlkFileWriter::~TBlkFileWriter() {
  HandOver();
  std::unique_lock<std::mutex> lock(mutex_);
  // After a failed transfer too, megabytes may still wait for the disk: the
  // windows keep running meanwhile. Nothing a pumped handler raises may leave
  // a destructor; the wait then goes on without pumping.
  try {
    WaitPumping(lock, [this] { return queue_.empty() && !writing_; });
  } catch (...) {
    if (!lock.owns_lock()) lock.lock();
  }
  stop_ = true;
  lock.unlock();
  queued_.notify_one();
  thread_.join();
}

void TBlkFileWriter::Write(int64_t offset, const void* data, size_t count) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    RaiseIfFailed(lock);
  }
  if (filling_.bytes && offset != filling_.offset + static_cast<int64_t>(filling_.length)) HandOver();
  const char* from = static_cast<const char*>(data);
  while (count > 0) {
    if (!filling_.bytes) {
      std::unique_lock<std::mutex> lock(mutex_);
      WaitPumping(lock, [this] { return !spare_.empty() || blocks_ < kMaxBlocks || !error_.empty(); });
      RaiseIfFailed(lock);
      if (!spare_.empty()) {
        filling_.bytes = std::move(spare_.back());
        spare_.pop_back();
      } else {
        filling_.bytes = std::make_unique<char[]>(kBlockSize);
        ++blocks_;
      }
      filling_.offset = offset;
      filling_.length = 0;
    }
    const size_t n = std::min(count, kBlockSize - filling_.length);
    std::memcpy(filling_.bytes.get() + filling_.length, from, n);
    filling_.length += n;
    from += n;
    offset += static_cast<int64_t>(n);
    count -= n;
    if (filling_.length == kBlockSize) HandOver();
  }
}

void TBlkFileWriter::Drain() {
  HandOver();
  std::unique_lock<std::mutex> lock(mutex_);
  WaitPumping(lock, [this] { return queue_.empty() && !writing_; });
  RaiseIfFailed(lock);
}

void TBlkFileWriter::HandOver() {
  if (!filling_.bytes) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(filling_));
  }
  filling_ = Block();
  queued_.notify_one();
}

template <class Ready>
void TBlkFileWriter::WaitPumping(std::unique_lock<std::mutex>& lock, Ready ready) {
  while (!ready()) {
    if (!TBlkAntiFreezeBase::ShouldUse()) {
      written_.wait(lock, ready);
      return;
    }
    // A wait that pumps as often as a flowing transfer does.
    if (written_.wait_for(lock, std::chrono::milliseconds(2), ready)) return;
    lock.unlock();
    TBlkAntiFreezeBase::PumpIfAllowed(true);
    lock.lock();
  }
}

void TBlkFileWriter::RaiseIfFailed(std::unique_lock<std::mutex>&) {
  if (!error_.empty()) throw EFileError(error_);
}

void TBlkFileWriter::Run() {
  // A batch thread does not preempt the user-interface thread when it wakes;
  // it only takes the time that thread leaves.
  sched_param batch{};
  pthread_setschedparam(pthread_self(), SCHED_BATCH, &batch);
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    queued_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) return;
    Block block = std::move(queue_.front());
    queue_.pop_front();
    writing_ = true;
    // After a failure the rest is dropped: the file is no good any more.
    const bool failed = !error_.empty();
    lock.unlock();
    std::string error = failed ? std::string() : WriteBlock(block);
    lock.lock();
    if (error_.empty()) error_ = std::move(error);
    spare_.push_back(std::move(block.bytes));
    writing_ = false;
    written_.notify_all();
  }
}

std::string TBlkFileWriter::WriteBlock(const Block& block) const {
  const char* p = block.bytes.get();
  size_t count = block.length;
  int64_t offset = block.offset;
  while (count > 0) {
    ssize_t n = ::pwrite(fd_, p, count, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      char text[256];
      return "Cannot write to file \"" + path_ + "\". " + strerror_r(errno, text, sizeof text);
    }
    p += n;
    count -= static_cast<size_t>(n);
    offset += n;
  }
  return std::string();
}
