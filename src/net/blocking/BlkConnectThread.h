#pragma once
// The worker that performs one connect for ConnectInThread. Only the socket
// handle is touched on the worker; the waiting thread reads the outcome once
// the worker has finished or been stopped and joined.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/AnsiString.h"

class TBlkSocketHandle;

class TBlkConnectThread {
 public:
  // Starts connecting the handle to its peer.
  explicit TBlkConnectThread(TBlkSocketHandle& handle);
  ~TBlkConnectThread();  // stops and joins
  TBlkConnectThread(const TBlkConnectThread&) = delete;
  TBlkConnectThread& operator=(const TBlkConnectThread&) = delete;

  // Waits up to ms for the worker to finish; true once it has.
  bool WaitFinished(int32_t ms);
  bool Finished();
  // Tells the worker to give up and waits for it to end.
  void StopAndJoin();
  // The failed connect's message; empty on success (10009 and 10038 are ignored).
  const AnsiString& ErrorMessage() const { return errorMessage_; }

 private:
  void Execute();
  TBlkSocketHandle& handle_;
  int stopPipe_[2] = {-1, -1};
  std::mutex mutex_;
  std::condition_variable finishedChanged_;
  bool finished_ = false;
  AnsiString errorMessage_;
  std::thread thread_;
};
