#include "platform/SocketNotifier.h"

#include <sys/socket.h>

#include <QSocketNotifier>
#include <cerrno>

#include "platform/ErrorHandler.h"

namespace platform {

struct SocketNotifier::Impl {
  int fd;
  bool connecting;
  bool paused = false;
  bool readEnded = false;
  bool writeWanted = false;
  Handler handler;
  QSocketNotifier* reader;
  QSocketNotifier* writer;
  // Cleared on destruction, so a callback that destroyed us is noticed.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  void Update() {
    reader->setEnabled(!paused && !connecting && !readEnded);
    writer->setEnabled(!paused && (connecting || writeWanted));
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
      writeWanted = error == 0;  // a fresh connection is writable: say so once
      if (error != 0) readEnded = true;
      Update();
      Fire(FD_CONNECT, error);
      return;
    }
    writeWanted = false;
    Update();
    Fire(FD_WRITE, 0);
  }

  void OnReadable() {
    char probe;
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
  impl_->reader = new QSocketNotifier(fd, QSocketNotifier::Read);
  impl_->writer = new QSocketNotifier(fd, QSocketNotifier::Write);
  Impl* impl = impl_.get();
  QObject::connect(impl_->reader, &QSocketNotifier::activated, [impl] { impl->OnReadable(); });
  QObject::connect(impl_->writer, &QSocketNotifier::activated, [impl] { impl->OnWritable(); });
  impl_->Update();
}

SocketNotifier::~SocketNotifier() {
  *impl_->alive = false;
  impl_->alive.reset();
  // The notifiers may be inside their own signal right now: disconnect and
  // let the loop delete them.
  for (QSocketNotifier* n : {impl_->reader, impl_->writer}) {
    n->setEnabled(false);
    QObject::disconnect(n, nullptr, nullptr, nullptr);
    n->deleteLater();
  }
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
