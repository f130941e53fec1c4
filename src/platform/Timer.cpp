#include "platform/Timer.h"

#include <QTimer>

#include "platform/ErrorHandler.h"

namespace platform {

struct Timer::Impl {
  QTimer timer;
};

Timer::Timer() : impl_(std::make_unique<Impl>()) {
  Update();
  QObject::connect(&impl_->timer, &QTimer::timeout, [this] {
    if (!OnTimer) return;
    auto handler = OnTimer;  // the handler may replace itself
    InvokeGuarded(handler);
  });
}

Timer::~Timer() = default;

void Timer::SetInterval(uint32_t ms) {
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
  impl_->timer.stop();
  if (enabled_ && interval_ != 0) impl_->timer.start(static_cast<int>(interval_));
}

}  // namespace platform
