#pragma once
// The base of every asynchronous component: private message numbers on a
// hidden message window of the owning thread, dispatch of those messages to
// the component, message pumping, and background exceptions (an exception
// escaping the handling of one of the component's messages ends in
// OnBgException, the abort hook, the component's own abort and, when nobody
// took it, the application's handler).
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "net/async/AioException.h"
#include "platform/MessageLoop.h"

namespace net {

constexpr uint32_t WM_USER = 1024;
constexpr int kAioSlotCount = 100;

class TAioWndControl;

// One hidden window and the 100 component slots it serves: slot i answers
// message MsgLow + i.
class TAioWndHandler {
 public:
  explicit TAioWndHandler(std::thread::id threadId);
  ~TAioWndHandler();

  const uint32_t MsgLow = WM_USER + 1;
  std::thread::id ThreadId() const { return threadId_; }
  int Used() const { return used_; }
  int FreeSlots() const { return kAioSlotCount - used_; }
  // Takes a free slot for the component; raises EAioException "No more free message".
  uint32_t AllocateMsg(TAioWndControl* owner);
  // Clears the slot and drops its messages still queued. Raises on a number
  // that is out of range or not taken.
  void FreeMsg(uint32_t msg);
  platform::MessageWindow& Window();

 private:
  void Dispatch(uint32_t msg, uintptr_t wParam, intptr_t lParam);

  std::thread::id threadId_;
  TAioWndControl* slots_[kAioSlotCount] = {};
  int used_ = 0;
  std::unique_ptr<platform::MessageWindow> window_;
};

class TAioWndControl {
 public:
  using BgExceptionEvent = std::function<void(TAioWndControl* sender, const Exception& e, bool& canClose)>;

  TAioWndControl();
  virtual ~TAioWndControl();  // gives back the message numbers (queued messages are dropped)
  TAioWndControl(const TAioWndControl&) = delete;
  TAioWndControl& operator=(const TAioWndControl&) = delete;

  AnsiString Name;
  bool MultiThreaded = false;
  bool Terminated = false;
  std::function<void(TAioWndControl* sender)> OnMessagePump;
  BgExceptionEvent OnBgException;

  // Installs a hook that runs before the component's own abort on a
  // background exception (an owner uses it to abort itself as well).
  void SetAbortHook(std::function<void()> hook) { abortHook_ = std::move(hook); }

  // Processes waiting messages: the OnMessagePump event when set, otherwise
  // the application's processing of pending messages.
  void MessagePump();
  // Posts the deferred self-destruction; the component is deleted when the
  // message is handled. Only for components made with new.
  void Release();

  // Attaches to the calling thread's window on first use.
  platform::MessageWindow& Handle();
  // The handler serving this component (nullptr before the first use).
  const TAioWndHandler* WndHandler() const { return handler_; }
  std::thread::id ThreadId() const { return threadId_; }
  // Total message numbers this class needs (each class adds its own).
  virtual int MsgHandlersCount() const { return 1; }

 protected:
  // Each class takes its numbers here, after its parent.
  virtual void AllocateMsgHandlers();
  // Handles a message; false when the number is not this component's.
  virtual bool WndProc(uint32_t msg, uintptr_t wParam, intptr_t lParam);
  // The component's own reaction to a background exception.
  virtual void AbortComponent() {}

  uint32_t AllocateMsg();
  // Call Handle() first when msg may not be allocated yet.
  void PostMsg(uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0);
  // Drops queued messages of this number (the number stays this component's).
  void RemovePendingMsg(uint32_t msg);

  // Runs f; an escaping exception becomes a background exception.
  template <class F>
  void Guarded(F&& f) {
    try {
      f();
    } catch (...) {
      HandleBackGroundException(std::current_exception());
    }
  }
  void HandleBackGroundException(std::exception_ptr error);

 private:
  friend class TAioWndHandler;
  void AllocateHWnd();
  void DeallocateHWnd();
  void Dispatch(uint32_t msg, uintptr_t wParam, intptr_t lParam);

  TAioWndHandler* handler_ = nullptr;
  std::thread::id threadId_;
  std::vector<uint32_t> msgs_;
  uint32_t msgRelease_ = 0;
  std::function<void()> abortHook_;
};

}  // namespace net
