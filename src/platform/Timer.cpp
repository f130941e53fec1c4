/*
 * Wraps a backend timer source whose callback runs OnTimer; each change of interval or enabled
 * state stops the source and starts it again only when it is enabled with a nonzero interval.
 */
#include "platform/Timer.h"

#include "platform/ErrorHandler.h"
#include "platform/EventLoopBackend.h"

namespace platform {

Timer::Timer()
    : source_(RequireEventLoopBackend("Timer").CreateTimer([this] {
        if (!OnTimer) return;
        auto handler = OnTimer;  // the handler may replace itself
        InvokeGuarded(handler);
      })) {
  Update();
}

Timer::~Timer() = default;

void Timer::SetInterval(uint32_t ms) {
  // Setting the same value again leaves a running timer alone instead of restarting it.
  if (ms == interval_) return;
  interval_ = ms;
  Update();
}

void Timer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Update();
}

void Timer::Update() {
  source_->Stop();
  if (enabled_ && interval_ != 0) source_->Start(interval_);
}

}  // namespace platform
