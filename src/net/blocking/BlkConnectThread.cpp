/*
 * Runs one connect on a thread of its own. The constructor creates a self-pipe and starts Execute,
 * which connects the handle non-blocking and polls for writability or a byte on the pipe. Execute
 * publishes the outcome under mutex_ and signals finishedChanged_, which WaitFinished and Finished
 * read. StopAndJoin writes the pipe byte so a pending poll ends, then joins. The destructor stops
 * the worker before closing the pipe it polls.
 */
#include "net/blocking/BlkConnectThread.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "net/blocking/BlkExceptions.h"
#include "net/blocking/BlkIOHandler.h"
#include "net/blocking/BlkStack.h"
#include "platform/WinSockCodes.h"

TBlkConnectThread::TBlkConnectThread(TBlkSocketHandle& handle) : handle_(handle) {
  // The pipe must exist before the thread starts; if it cannot be made, no thread is started and
  // the constructor raises.
  if (::pipe2(stopPipe_, O_CLOEXEC) != 0) throw EBlkSocketError(platform::WinSockErrorFromErrno(errno));
  thread_ = std::thread([this] { Execute(); });
}

TBlkConnectThread::~TBlkConnectThread() {
  StopAndJoin();
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
}

// The connect runs non-blocking with a readiness wait that a stop request
// can interrupt; a plain blocking connect could not be called off.
void TBlkConnectThread::Execute() {
  int fd = handle_.Handle();
  int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int32_t code = handle_.Connect();
  // Any other code, including 0 for a connect that completed at once, skips the wait.
  if (code == platform::WSAEINPROGRESS || code == platform::WSAEWOULDBLOCK) {
    pollfd entries[2] = {{fd, POLLOUT, 0}, {stopPipe_[0], POLLIN, 0}};
    int rc;
    do {
      rc = ::poll(entries, 2, -1);
    } while (rc < 0 && errno == EINTR);
    // A stop byte wins even when the socket became writable in the same poll.
    if (entries[1].revents != 0) {
      code = 0;  // called off: the waiting side raises the timeout
    } else {
      int error = 0;
      socklen_t length = sizeof error;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
      // SO_ERROR holds the result of the non-blocking connect; the errno value is turned into its
      // WinSock code.
      code = error == 0 ? 0 : platform::WinSockErrorFromErrno(error);
    }
  }
  ::fcntl(fd, F_SETFL, flags);
  // errorMessage_ and finished_ are set under the same lock, so a waiter that sees finished_ also
  // sees the message.
  std::lock_guard lock(mutex_);
  if (code != 0 && code != platform::WSAEBADF && code != platform::WSAENOTSOCK)
    errorMessage_ = EBlkSocketError(code).Message();
  finished_ = true;
  finishedChanged_.notify_all();
}

bool TBlkConnectThread::WaitFinished(int32_t ms) {
  std::unique_lock lock(mutex_);
  // The predicate guards against spurious wakeups and returns true at once if the worker has
  // already finished.
  return finishedChanged_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return finished_; });
}

bool TBlkConnectThread::Finished() {
  std::lock_guard lock(mutex_);
  return finished_;
}

void TBlkConnectThread::StopAndJoin() {
  // A second call does nothing, because after the first join the thread is no longer joinable.
  if (!thread_.joinable()) return;
  char stop = 1;
  [[maybe_unused]] ssize_t written = ::write(stopPipe_[1], &stop, 1);
  thread_.join();
}
