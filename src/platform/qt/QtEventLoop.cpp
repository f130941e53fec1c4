/*
 * Implements the platform's event-loop backend on Qt. Posted messages become custom events queued
 * to a hidden receiver object, timers are QTimers, and descriptor watches are a pair of socket
 * notifiers. Backend hands processing, waiting and the main loop to QCoreApplication and
 * QEventLoop, and QtEventLoop installs it as the backend for exactly its own lifetime. Objects
 * that may still be inside their own signal or delivery are handed to deleteLater instead of being
 * deleted at once.
 */
#include "platform/qt/QtEventLoop.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include "platform/EventLoopBackend.h"

namespace platform {

namespace {

// Registered once per process during static initialisation; every message target shares this one
// event type.
const QEvent::Type kMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

struct MessageEvent : QEvent {
  explicit MessageEvent(const PostedMessage& m) : QEvent(kMessageEvent), message(m) {}
  PostedMessage message;
};

class MessageReceiver : public QObject {
 public:
  explicit MessageReceiver(std::function<void(const PostedMessage&)> deliver)
      : deliver_(std::move(deliver)) {}

  bool event(QEvent* e) override {
    // Other events, including the deferred delete that deleteLater queues, still get QObject's
    // default handling.
    if (e->type() != kMessageEvent) return QObject::event(e);
    deliver_(static_cast<MessageEvent*>(e)->message);
    return true;
  }

 private:
  std::function<void(const PostedMessage&)> deliver_;
};

class QtMessageTarget : public MessageTarget {
 public:
  explicit QtMessageTarget(std::function<void(const PostedMessage&)> deliver)
      : receiver_(new MessageReceiver(std::move(deliver))) {}

  // A target destroyed from inside its own delivery is deleted once control
  // is back in the loop.
  ~QtMessageTarget() override {
    receiver_->deleteLater();
    // Drops messages still queued for this receiver, so none is delivered after its target is
    // gone.
    QCoreApplication::removePostedEvents(receiver_, kMessageEvent);
  }

  void Post(const PostedMessage& message) override {
    QCoreApplication::postEvent(receiver_, new MessageEvent(message));
  }

 private:
  MessageReceiver* receiver_;
};

class QtTimerSource : public TimerSource {
 public:
  explicit QtTimerSource(std::function<void()> onTimeout) {
    QObject::connect(&timer_, &QTimer::timeout, std::move(onTimeout));
  }
  void Start(uint32_t ms) override { timer_.start(static_cast<int>(ms)); }
  void Stop() override { timer_.stop(); }

 private:
  QTimer timer_;
};

class QtFdWatch : public FdWatch {
 public:
  QtFdWatch(int fd, std::function<void()> onReadable, std::function<void()> onWritable)
      : reader_(new QSocketNotifier(fd, QSocketNotifier::Read)),
        writer_(new QSocketNotifier(fd, QSocketNotifier::Write)) {
    // Both notifiers start off; the owner switches reading or writing on through SetReadEnabled
    // and SetWriteEnabled.
    reader_->setEnabled(false);
    writer_->setEnabled(false);
    QObject::connect(reader_, &QSocketNotifier::activated, std::move(onReadable));
    QObject::connect(writer_, &QSocketNotifier::activated, std::move(onWritable));
  }

  // The notifiers may be inside their own signal right now: disconnect and
  // let the loop delete them.
  ~QtFdWatch() override {
    for (QSocketNotifier* n : {reader_, writer_}) {
      n->setEnabled(false);
      // Once disconnected, a notifier waiting for its deferred delete can no longer call the
      // callbacks of a watch that no longer exists.
      QObject::disconnect(n, nullptr, nullptr, nullptr);
      n->deleteLater();
    }
  }

  void SetReadEnabled(bool enabled) override { reader_->setEnabled(enabled); }
  void SetWriteEnabled(bool enabled) override { writer_->setEnabled(enabled); }

 private:
  QSocketNotifier* reader_;
  QSocketNotifier* writer_;
};

}  // namespace

class QtEventLoop::Backend : public EventLoopBackend {
 public:
  void ProcessMessages() override { QCoreApplication::processEvents(QEventLoop::AllEvents); }

  void WaitForMessages(uint32_t ms) override {
    // A single-shot timer guarantees that the wait ends by the deadline.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(static_cast<int>(ms));
    // Returns as soon as one batch of events has been handled, so the wait can also end well
    // before ms when any other event arrives; the timer is destroyed on return.
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }

  bool IsMainThread() override {
    auto* app = QCoreApplication::instance();
    // False before any QCoreApplication exists.
    return app && QThread::currentThread() == app->thread();
  }

  int RunMainLoop() override {
    QEventLoop loop;
    // mainLoop_ is set only while exec runs, so ExitMainLoop called outside RunMainLoop does
    // nothing.
    mainLoop_ = &loop;
    int result = loop.exec();
    mainLoop_ = nullptr;
    return result;
  }

  void ExitMainLoop() override {
    if (mainLoop_) mainLoop_->exit(0);
  }

  std::unique_ptr<MessageTarget> CreateMessageTarget(
      std::function<void(const PostedMessage&)> deliver) override {
    return std::make_unique<QtMessageTarget>(std::move(deliver));
  }

  std::unique_ptr<TimerSource> CreateTimer(std::function<void()> onTimeout) override {
    return std::make_unique<QtTimerSource>(std::move(onTimeout));
  }

  std::unique_ptr<FdWatch> CreateFdWatch(int fd, std::function<void()> onReadable,
                                         std::function<void()> onWritable) override {
    return std::make_unique<QtFdWatch>(fd, std::move(onReadable), std::move(onWritable));
  }

 private:
  QEventLoop* mainLoop_ = nullptr;
};

// The destructor body runs before backend_ is destroyed, so the backend is uninstalled while it is
// still alive.
QtEventLoop::QtEventLoop() : backend_(std::make_unique<Backend>()) { SetEventLoopBackend(backend_.get()); }

QtEventLoop::~QtEventLoop() { SetEventLoopBackend(nullptr); }

}  // namespace platform
