#include "platform/MessageLoop.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <mutex>
#include <unordered_map>

#include "platform/ErrorHandler.h"

namespace platform {

namespace {

const QEvent::Type kMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

struct MessageEvent : QEvent {
  MessageEvent(uint64_t seq, uint32_t m, uintptr_t w, intptr_t l)
      : QEvent(kMessageEvent), sequence(seq), msg(m), wParam(w), lParam(l) {}
  uint64_t sequence;
  uint32_t msg;
  uintptr_t wParam;
  intptr_t lParam;
};

}  // namespace

class MessageReceiver : public QObject {
public:
  explicit MessageReceiver(MessageWindow::Handler handler) : handler_(std::move(handler)) {}

  // Messages of a number posted up to this sequence are dropped on arrival.
  std::unordered_map<uint32_t, uint64_t> removedUpTo;

  bool event(QEvent* e) override {
    if (e->type() != kMessageEvent) return QObject::event(e);
    auto* m = static_cast<MessageEvent*>(e);
    auto it = removedUpTo.find(m->msg);
    if (it != removedUpTo.end() && m->sequence <= it->second) return true;
    // Keep the handler alive even when it destroys this window.
    MessageWindow::Handler handler = handler_;
    InvokeGuarded([&] { handler(m->msg, m->wParam, m->lParam); });
    return true;
  }

private:
  MessageWindow::Handler handler_;
};

struct MessageWindow::Poster::State {
  std::mutex mutex;
  MessageReceiver* receiver = nullptr;  // null once the window is gone
  std::atomic<uint64_t> nextSequence{1};
};

void MessageWindow::Poster::Post(uint32_t msg, uintptr_t wParam, intptr_t lParam) const {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  if (!state_->receiver) return;
  QCoreApplication::postEvent(state_->receiver,
                              new MessageEvent(state_->nextSequence++, msg, wParam, lParam));
}

MessageWindow::MessageWindow(Handler handler) : state_(std::make_shared<Poster::State>()) {
  state_->receiver = new MessageReceiver(std::move(handler));
}

MessageWindow::~MessageWindow() {
  MessageReceiver* receiver;
  {
    std::lock_guard lock(state_->mutex);
    receiver = state_->receiver;
    state_->receiver = nullptr;
  }
  // A window destroyed from inside its own handler is deleted once control is
  // back in the loop; its queued messages go with it.
  receiver->deleteLater();
  QCoreApplication::removePostedEvents(receiver, kMessageEvent);
}

void MessageWindow::Post(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  GetPoster().Post(msg, wParam, lParam);
}

MessageWindow::Poster MessageWindow::GetPoster() const {
  Poster poster;
  poster.state_ = state_;
  return poster;
}

void MessageWindow::RemovePending(uint32_t msg) {
  std::lock_guard lock(state_->mutex);
  state_->receiver->removedUpTo[msg] = state_->nextSequence - 1;
}

void ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void HandleWaitingMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void WaitForMessages(uint32_t ms) {
  // A single-shot timer guarantees that the wait ends by the deadline.
  QTimer wake;
  wake.setSingleShot(true);
  wake.setTimerType(Qt::PreciseTimer);
  wake.start(static_cast<int>(ms));
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

bool IsMainThread() {
  auto* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

namespace {
QEventLoop* mainLoop = nullptr;
bool quitRequested = false;
}  // namespace

int RunMainLoop() {
  if (quitRequested) return 0;
  QEventLoop loop;
  mainLoop = &loop;
  int result = loop.exec();
  mainLoop = nullptr;
  return result;
}

// Only the main loop is told to end: nested loops (modal windows, waits)
// finish their work first, so the running handler runs to its end.
void Quit() {
  quitRequested = true;
  if (mainLoop) mainLoop->exit(0);
}

bool QuitRequested() { return quitRequested; }

}  // namespace platform
