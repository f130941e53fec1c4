#pragma once
// Writing behind the caller: bytes for a file go to a thread of their own,
// which writes them in the order given, so a disk (or a page cache in
// writeback) that is slow to take them never holds the user-interface thread.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TBlkFileWriter {
 public:
  // Bytes are handed over in blocks of this size; at most kMaxBlocks exist,
  // which bounds the memory that waits for the disk.
  static constexpr size_t kBlockSize = 64 * 1024;
  static constexpr size_t kMaxBlocks = 128;

  // Writes to fd, which stays the caller's; path names it in error texts.
  TBlkFileWriter(int fd, std::string path);
  // Writes what was handed over (pumping messages as Write does while it
  // waits), then ends the thread; errors are dropped.
  ~TBlkFileWriter();
  TBlkFileWriter(const TBlkFileWriter&) = delete;
  TBlkFileWriter& operator=(const TBlkFileWriter&) = delete;

  // Queues count bytes to be written at offset. While every block waits for
  // the disk it waits for room, pumping messages on the user-interface thread.
  // Raises EFileError ("Cannot write to file ...") once a write has failed.
  void Write(int64_t offset, const void* data, size_t count);
  // Returns when every queued byte is written (pumping as above); raises
  // EFileError when a write failed.
  void Drain();

 private:
  struct Block {
    int64_t offset = 0;
    size_t length = 0;
    std::unique_ptr<char[]> bytes;
  };
  void Run();
  void HandOver();
  // Waits under lock until ready(), pumping every few ms when the
  // anti-freeze is in use.
  template <class Ready>
  void WaitPumping(std::unique_lock<std::mutex>& lock, Ready ready);
  void RaiseIfFailed(std::unique_lock<std::mutex>& lock);
  std::string WriteBlock(const Block& block) const;

  const int fd_;
  const std::string path_;
  Block filling_;  // the block being filled, the caller's alone
  std::mutex mutex_;
  std::condition_variable queued_, written_;
  std::deque<Block> queue_;
  std::vector<std::unique_ptr<char[]>> spare_;
  size_t blocks_ = 0;  // blocks allocated
  bool writing_ = false;
  bool stop_ = false;
  std::string error_;  // the first failed write's text
  std::thread thread_;
};
