#pragma once
// The thread's window message loop, on the toolkit's event loop (installed
// by the application object, see EventLoopBackend.h).
// Messages run later on the owning thread, in posting order, never inside the
// call that posted them. Errors escaping a message handler go to the
// application-wide handler (ErrorHandler.h).
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

// Runs every message, timer and input event that is pending now; returns when
// none is left. Messages posted meanwhile may run in the same call.
void ProcessMessages();

// Handles what is waiting now, if anything, without blocking (the toolkit
// does not hand out single messages; this is one pass over the queue).
void HandleWaitingMessages();

// Sleeps until a message arrives or ms milliseconds have passed, then runs
// what is pending. Never spins.
void WaitForMessages(uint32_t ms);

// True on the thread that created the application object.
bool IsMainThread();

// Runs the main event loop until Quit(); returns its exit code.
int RunMainLoop();

// Asks the main event loop to end; the running handler, and any wait it is
// in, finish first. Works also before RunMainLoop (which then returns at once).
void Quit();
bool QuitRequested();

// Quit for an end the session asks for (TERM, a logout): the running handler
// is not waited for. From now on every wait that pumps messages on its behalf
// (Delay, a download's or an unpack's pumping) raises EAbort, so the handler
// unwinds at once through its clean-up.
void EndNow();
bool Ending();
// Raises EAbort once EndNow was called; the waits call it.
void ThrowIfEnding();

// A hidden message window: a target for posted messages (number, wParam,
// lParam) owned by the thread that created it.
class MessageWindow {
 public:
  using Handler = std::function<void(uint32_t msg, uintptr_t wParam, intptr_t lParam)>;

  explicit MessageWindow(Handler handler);
  ~MessageWindow();  // messages still queued are dropped
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  // A copyable handle through which any thread may post; posting after the
  // window was destroyed does nothing.
  class Poster {
   public:
    void Post(uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0) const;

   private:
    friend class MessageWindow;
    struct State;
    std::shared_ptr<State> state_;
  };

  // Queues a message for the handler. Any thread.
  void Post(uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0);
  Poster GetPoster() const;

  // Drops messages of this number that are still queued. Owner thread only.
  void RemovePending(uint32_t msg);

 private:
  std::shared_ptr<Poster::State> state_;
};

}  // namespace platform
