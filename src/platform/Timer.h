#pragma once
// A window timer: fires OnTimer every Interval ms while Enabled, on the thread
// that owns it. Like the Windows timer it does not run with interval 0 or
// without a handler; changing the interval restarts it. Errors escaping
// OnTimer go to the application-wide handler.
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

class TimerSource;

class Timer {
 public:
  Timer();
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  std::function<void()> OnTimer;

  uint32_t Interval() const { return interval_; }
  void SetInterval(uint32_t ms);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);

 private:
  void Update();
  std::unique_ptr<TimerSource> source_;
  uint32_t interval_ = 1000;
  bool enabled_ = true;
};

}  // namespace platform
