#pragma once
// What the message loop, window timers and socket notifiers (MessageLoop.h,
// Timer.h, SocketNotifier.h) need from a toolkit's event loop. Those keep the
// Windows rules themselves; a backend only supplies the toolkit's primitives.
// The toolkit part of the platform installs one when the application object
// is made (QtEventLoop.h).
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

struct PostedMessage {
  uint64_t sequence;  // per target, rising in posting order
  uint32_t msg;
  uintptr_t wParam;
  intptr_t lParam;
};

// A receiver of posted messages, owned by the thread that made it.
class MessageTarget {
 public:
  // Drops the messages still queued; no delivery follows. May run inside a
  // delivery to this target.
  virtual ~MessageTarget() = default;
  // Queues a message; any thread. It is delivered later on the owner thread,
  // in posting order, never inside this call.
  virtual void Post(const PostedMessage& message) = 0;
};

// A repeating timer on the thread that made it.
class TimerSource {
 public:
  virtual ~TimerSource() = default;  // may run inside its own callback
  // (Re)starts with the interval; the callback runs every ms milliseconds.
  virtual void Start(uint32_t ms) = 0;
  virtual void Stop() = 0;
};

// Readiness of one file descriptor, reported on the thread that made the
// watch, repeatedly while the condition holds and the direction is enabled.
// Both directions start disabled.
class FdWatch {
 public:
  virtual ~FdWatch() = default;  // no callback follows; may run inside one
  virtual void SetReadEnabled(bool enabled) = 0;
  virtual void SetWriteEnabled(bool enabled) = 0;
};

class EventLoopBackend {
 public:
  virtual ~EventLoopBackend() = default;

  // Runs everything pending now on the calling thread.
  virtual void ProcessMessages() = 0;
  // Sleeps until an event arrives or ms milliseconds have passed, then runs
  // what is pending.
  virtual void WaitForMessages(uint32_t ms) = 0;
  // True on the thread that created the application object.
  virtual bool IsMainThread() = 0;
  // Runs the main loop until ExitMainLoop; returns its exit code.
  virtual int RunMainLoop() = 0;
  // Ends a running main loop (nested loops finish first); no effect otherwise.
  virtual void ExitMainLoop() = 0;

  virtual std::unique_ptr<MessageTarget> CreateMessageTarget(
      std::function<void(const PostedMessage&)> deliver) = 0;
  virtual std::unique_ptr<TimerSource> CreateTimer(std::function<void()> onTimeout) = 0;
  virtual std::unique_ptr<FdWatch> CreateFdWatch(int fd, std::function<void()> onReadable,
                                                 std::function<void()> onWritable) = 0;
};

// Installs the backend (null removes it). Main thread, before any message
// window, timer or socket notifier is made.
void SetEventLoopBackend(EventLoopBackend* backend);

// The installed backend; a program that makes a message window, timer or
// socket notifier without one ends at once with a message on stderr naming
// what, since nothing could ever be delivered.
EventLoopBackend& RequireEventLoopBackend(const char* what);

}  // namespace platform
