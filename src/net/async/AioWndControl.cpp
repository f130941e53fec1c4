/*
 * Keeps a process-wide pool, guarded by one mutex, of per-thread lists of TAioWndHandler, each
 * owning one lazily made hidden window and 100 slots. A component attaches on its first Handle():
 * it gets a handler of its own thread with room for MsgHandlersCount() numbers, and each class
 * then takes its numbers in AllocateMsgHandlers. A message posted to the window reaches the slot's
 * owner, whose Dispatch runs WndProc under Guarded. DeallocateHWnd gives the numbers back and
 * destroys the handler, and the thread's list, once nothing uses them.
 */
#include "net/async/AioWndControl.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "platform/ErrorHandler.h"

namespace net {

namespace {

// The process-wide pool: per thread, the list of its handlers.
struct HandlerList {
  std::thread::id threadId;
  std::vector<std::unique_ptr<TAioWndHandler>> handlers;
};

std::mutex& PoolLock() {
  static std::mutex lock;
  return lock;
}

std::vector<HandlerList>& Pool() {
  static std::vector<HandlerList> pool;
  return pool;
}

// Finds or makes a handler of this thread with room for count numbers.
TAioWndHandler* AcquireHandler(int count) {
  // A component needing more than 100 numbers could never fit in one handler, so it is refused
  // before the pool is searched.
  if (count > kAioSlotCount) throw EAioException("AIO message IDs out of bounds!");
  std::lock_guard lock(PoolLock());
  auto id = std::this_thread::get_id();
  auto& pool = Pool();
  auto list = std::find_if(pool.begin(), pool.end(), [&](const HandlerList& l) { return l.threadId == id; });
  if (list == pool.end()) {
    pool.push_back({id, {}});
    // The list is found again from end() because push_back may have invalidated the old iterator.
    list = pool.end() - 1;
  }
  // The first handler with room wins: a component needing 7 numbers skips one with 95 slots used
  // (5 free).
  for (auto& h : list->handlers)
    if (h->FreeSlots() >= count) return h.get();
  list->handlers.push_back(std::make_unique<TAioWndHandler>(id));
  return list->handlers.back().get();
}

// Destroys a handler that has no used slot left.
void ReleaseHandlerIfUnused(TAioWndHandler* handler) {
  std::lock_guard lock(PoolLock());
  if (handler->Used() != 0) return;
  auto& pool = Pool();
  for (auto list = pool.begin(); list != pool.end(); ++list) {
    auto it = std::find_if(list->handlers.begin(), list->handlers.end(),
                           [&](const auto& h) { return h.get() == handler; });
    if (it == list->handlers.end()) continue;
    list->handlers.erase(it);
    // The thread's entry goes with its last handler; returning at once keeps the erased iterators
    // unused.
    if (list->handlers.empty()) pool.erase(list);
    return;
  }
}

}  // namespace

TAioWndHandler::TAioWndHandler(std::thread::id threadId) : threadId_(threadId) {}

TAioWndHandler::~TAioWndHandler() = default;

platform::MessageWindow& TAioWndHandler::Window() {
  if (!window_) {
    window_ = std::make_unique<platform::MessageWindow>(
        [this](uint32_t msg, uintptr_t w, intptr_t l) { Dispatch(msg, w, l); });
  }
  return *window_;
}

uint32_t TAioWndHandler::AllocateMsg(TAioWndControl* owner) {
  // The first free slot is taken; slot 3 answers message 1024 + 1 + 3 = 1028.
  for (int i = 0; i < kAioSlotCount; ++i) {
    if (slots_[i]) continue;
    slots_[i] = owner;
    ++used_;
    return MsgLow + static_cast<uint32_t>(i);
  }
  throw EAioException("No more free message");
}

void TAioWndHandler::FreeMsg(uint32_t msg) {
  if (msg < MsgLow || msg >= MsgLow + kAioSlotCount) throw EAioException("Msg value out of bound");
  uint32_t i = msg - MsgLow;
  if (!slots_[i]) throw EAioException("Msg not registered");
  slots_[i] = nullptr;
  --used_;
  // Queued messages of the number are dropped so the next component given this slot never receives
  // them.
  if (window_) window_->RemovePending(msg);
  // With no slot taken the window is destroyed; Window() makes a new one on the next use.
  if (used_ == 0) window_.reset();
}

void TAioWndHandler::Dispatch(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (msg < MsgLow || msg >= MsgLow + kAioSlotCount) return;
  TAioWndControl* owner = slots_[msg - MsgLow];
  // The component may destroy itself, and with it this handler: nothing of
  // ours is touched after the call.
  if (owner) owner->Dispatch(msg, wParam, lParam);
}

TAioWndControl::TAioWndControl() = default;

TAioWndControl::~TAioWndControl() { DeallocateHWnd(); }

platform::MessageWindow& TAioWndControl::Handle() {
  if (!handler_) AllocateHWnd();
  return handler_->Window();
}

void TAioWndControl::AllocateHWnd() {
  threadId_ = std::this_thread::get_id();
  handler_ = AcquireHandler(MsgHandlersCount());
  // The window exists before any number is handed out, so anything posted after
  // AllocateMsgHandlers has a target.
  handler_->Window();
  try {
    AllocateMsgHandlers();
  } catch (...) {
    // Numbers taken before the failure are given back and the handler released, leaving the
    // component unattached.
    DeallocateHWnd();
    throw;
  }
}

void TAioWndControl::DeallocateHWnd() {
  if (!handler_) return;
  TAioWndHandler* handler = handler_;
  for (uint32_t msg : msgs_) handler->FreeMsg(msg);
  msgs_.clear();
  handler_ = nullptr;
  ReleaseHandlerIfUnused(handler);
}

void TAioWndControl::AllocateMsgHandlers() { msgRelease_ = AllocateMsg(); }

uint32_t TAioWndControl::AllocateMsg() {
  if (!handler_) throw EAioException("MsgLow not defined");
  uint32_t msg = handler_->AllocateMsg(this);
  msgs_.push_back(msg);
  return msg;
}

void TAioWndControl::PostMsg(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  Handle().Post(msg, wParam, lParam);
}

void TAioWndControl::RemovePendingMsg(uint32_t msg) { Handle().RemovePending(msg); }

void TAioWndControl::Release() {
  Handle();  // takes the message numbers on first use
  PostMsg(msgRelease_);
}

void TAioWndControl::MessagePump() {
  // A set OnMessagePump replaces the default processing entirely, including the quit check.
  if (OnMessagePump) {
    OnMessagePump(this);
    return;
  }
  platform::ProcessMessages();
  if (platform::QuitRequested()) Terminated = true;
}

bool TAioWndControl::WndProc(uint32_t msg, uintptr_t, intptr_t) {
  if (msg != msgRelease_) return false;
  delete this;
  return true;
}

void TAioWndControl::Dispatch(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  Guarded([&] { WndProc(msg, wParam, lParam); });
}

void TAioWndControl::HandleBackGroundException(std::exception_ptr error) {
  try {
    platform::RethrowAsException(error);
  } catch (const EAbort&) {
    return;
  } catch (const Exception& e) {
    // canClose starts true; OnBgException may set it false to keep the component running.
    bool canClose = true;
    if (OnBgException) {
      // Exceptions from the handler, the hook or AbortComponent are swallowed so each later step
      // still runs.
      try {
        OnBgException(this, e, canClose);
      } catch (...) {
      }
    }
    if (canClose) {
      try {
        if (abortHook_) abortHook_();
      } catch (...) {
      }
      try {
        AbortComponent();
      } catch (...) {
      }
    }
    // Reported only when no OnBgException handler exists: to the application's handler on the main
    // thread, otherwise as class name and message on stderr.
    if (!OnBgException) {
      if (platform::IsMainThread())
        platform::HandleUnhandledError(error);
      else
        std::fprintf(stderr, "%s: %s\n", e.ClassName(), e.Message().c_str());
    }
  }
}

}  // namespace net
