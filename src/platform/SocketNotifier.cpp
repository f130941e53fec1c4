/*
 * Turns an event loop's read and write readiness on one socket into FD_CONNECT, FD_READ, FD_WRITE
 * and FD_CLOSE calls of a handler. The flags in Impl decide which directions the FdWatch listens
 * for, so Update must follow every flag change. Fire detects a handler that destroyed the
 * notifier.
 */
#include "platform/SocketNotifier.h"

#include <sys/socket.h>

#include <cerrno>

#include "platform/ErrorHandler.h"
#include "platform/EventLoopBackend.h"

namespace platform {

struct SocketNotifier::Impl {
  int fd;
  bool connecting;
  bool paused = false;
  bool readEnded = false;
  bool writeWanted = false;
  Handler handler;
  std::unique_ptr<FdWatch> watch;
  // Cleared on destruction, so a callback that destroyed us is noticed.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  void Update() {
    // Reading waits until the connect has finished and stops after FD_CLOSE.
    watch->SetReadEnabled(!paused && !connecting && !readEnded);
    watch->SetWriteEnabled(!paused && (connecting || writeWanted));
  }

  // Calls the handler; false when it destroyed the notifier.
  bool Fire(uint32_t event, int error) {
    std::weak_ptr<bool> guard = alive;
    Handler h = handler;
    InvokeGuarded([&] { h(event, error); });
    return !guard.expired();
  }

  void OnWritable() {
    if (connecting) {
      int error = 0;
      socklen_t len = sizeof error;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
      connecting = false;
      // SO_ERROR holds the pending connect's outcome; a failed connect also ends reading, so no
      // event follows its FD_CONNECT.
      writeWanted = error == 0;  // a fresh connection is writable: say so once
      if (error != 0) readEnded = true;
      Update();
      Fire(FD_CONNECT, error);
      return;
    }
    // Write interest is dropped before firing, so FD_WRITE comes once per WantWrite.
    writeWanted = false;
    Update();
    Fire(FD_WRITE, 0);
  }

  void OnReadable() {
    char probe;
    // Peeking one byte tells data from end of stream without consuming it: above 0 gives FD_READ,
    // 0 an orderly close, and a transient error is ignored.
    ssize_t n = ::recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) {
      Fire(FD_READ, 0);
      return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    int error = n == 0 ? 0 : errno;
    readEnded = true;
    Update();
    Fire(FD_CLOSE, error);
  }
};

SocketNotifier::SocketNotifier(int fd, bool connecting, Handler handler) : impl_(std::make_unique<Impl>()) {
  impl_->fd = fd;
  impl_->connecting = connecting;
  impl_->writeWanted = !connecting;
  impl_->handler = std::move(handler);
  Impl* impl = impl_.get();
  impl_->watch = RequireEventLoopBackend("SocketNotifier")
                     .CreateFdWatch(
                         fd, [impl] { impl->OnReadable(); }, [impl] { impl->OnWritable(); });
  impl_->Update();
}

SocketNotifier::~SocketNotifier() {
  *impl_->alive = false;
  impl_->alive.reset();
  // The watch may be inside its own callback right now; it copes with that.
  impl_->watch.reset();
}

void SocketNotifier::WantWrite() {
  if (impl_->writeWanted) return;
  impl_->writeWanted = true;
  impl_->Update();
}

void SocketNotifier::SetPaused(bool paused) {
  impl_->paused = paused;
  impl_->Update();
}

}  // namespace platform
