#include "platform/MessageLoop.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/ErrorHandler.h"
#include "platform/EventLoopBackend.h"
#include "platform/Exception.h"

namespace platform {

namespace {

// Read from any thread (IsMainThread), set on the main thread.
std::atomic<EventLoopBackend*> installedBackend{nullptr};
std::atomic<bool> quitRequested{false};
// Set with quitRequested by an end the session asks for (EndNow).
std::atomic<bool> ending{false};

// What a delivery needs; it outlives a window destroyed by its own handler.
struct Dispatch {
  MessageWindow::Handler handler;
  // Messages of a number posted up to this sequence are dropped on arrival.
  std::unordered_map<uint32_t, uint64_t> removedUpTo;
};

}  // namespace

void SetEventLoopBackend(EventLoopBackend* backend) { installedBackend = backend; }

EventLoopBackend& RequireEventLoopBackend(const char* what) {
  EventLoopBackend* backend = installedBackend;
  if (!backend) {
    std::fprintf(stderr, "%s needs the event loop: make the application object first\n", what);
    std::abort();
  }
  return *backend;
}

struct MessageWindow::Poster::State {
  std::mutex mutex;
  std::unique_ptr<MessageTarget> target;  // null once the window is gone
  uint64_t nextSequence = 1;
  std::shared_ptr<Dispatch> dispatch;
};

void MessageWindow::Poster::Post(uint32_t msg, uintptr_t wParam, intptr_t lParam) const {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  if (!state_->target) return;
  state_->target->Post({state_->nextSequence++, msg, wParam, lParam});
}

MessageWindow::MessageWindow(Handler handler) : state_(std::make_shared<Poster::State>()) {
  auto dispatch = std::make_shared<Dispatch>();
  dispatch->handler = std::move(handler);
  state_->dispatch = dispatch;
  state_->target =
      RequireEventLoopBackend("MessageWindow").CreateMessageTarget([dispatch](const PostedMessage& m) {
        auto it = dispatch->removedUpTo.find(m.msg);
        if (it != dispatch->removedUpTo.end() && m.sequence <= it->second) return;
        // Keep the handler alive even when it destroys this window.
        MessageWindow::Handler handler = dispatch->handler;
        InvokeGuarded([&] { handler(m.msg, m.wParam, m.lParam); });
      });
}

MessageWindow::~MessageWindow() {
  std::unique_ptr<MessageTarget> target;
  {
    std::lock_guard lock(state_->mutex);
    target = std::move(state_->target);
  }
  // Its queued messages go with it, also when destroyed from inside its own handler.
  target.reset();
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
  state_->dispatch->removedUpTo[msg] = state_->nextSequence - 1;
}

// Without an event loop nothing can be pending.
void ProcessMessages() {
  if (EventLoopBackend* backend = installedBackend) backend->ProcessMessages();
}

void HandleWaitingMessages() { ProcessMessages(); }

void WaitForMessages(uint32_t ms) {
  if (EventLoopBackend* backend = installedBackend) {
    backend->WaitForMessages(ms);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

bool IsMainThread() {
  EventLoopBackend* backend = installedBackend;
  return backend && backend->IsMainThread();
}

int RunMainLoop() {
  if (quitRequested) return 0;
  return RequireEventLoopBackend("RunMainLoop").RunMainLoop();
}

// Only the main loop is told to end: nested loops (modal windows, waits)
// finish their work first, so the running handler runs to its end.
void Quit() {
  quitRequested = true;
  if (EventLoopBackend* backend = installedBackend) backend->ExitMainLoop();
}

bool QuitRequested() { return quitRequested; }

void EndNow() {
  ending = true;
  Quit();
}

bool Ending() { return ending; }

void ThrowIfEnding() {
  if (ending) throw EAbort("The program is ending");
}

}  // namespace platform
