#pragma once
// How late a periodic timer's ticks come: each tick's lateness is the time
// since the previous tick beyond the interval, so a thread that pumps its
// event loop too rarely shows as late ticks. The caller drives Tick() from
// whatever timer it runs on the thread being watched.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

// The benchmarks' probe timer interval.
constexpr int kLatenessIntervalMs = 5;

class Lateness {
 public:
  explicit Lateness(int intervalMs) : intervalMs_(intervalMs) {}

  void Tick() {
    const auto now = std::chrono::steady_clock::now();
    if (running_) {
      const double gap = std::chrono::duration<double, std::milli>(now - last_).count();
      lateMs_.push_back(std::max(0.0, gap - intervalMs_));
    }
    running_ = true;
    last_ = now;
  }
  // Forgets the previous tick, so a pause between two measured stretches
  // does not count as lateness.
  void Pause() { running_ = false; }

  // "timer 5 ms, N ticks: lateness p50 A ms, p99 B ms, max C ms; K involuntary
  // context switches" (preemptions tell a busy machine from rare pumping).
  std::string Summary() const {
    std::vector<double> late = lateMs_;
    std::sort(late.begin(), late.end());
    auto at = [&](double q) {
      if (late.empty()) return 0.0;
      return late[std::min(late.size() - 1, static_cast<size_t>(q * static_cast<double>(late.size())))];
    };
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    char text[256];
    std::snprintf(text, sizeof text,
                  "timer %d ms, %zu ticks: lateness p50 %.2f ms, p99 %.2f ms, max %.2f ms; %ld involuntary "
                  "context switches",
                  intervalMs_, late.size(), at(0.50), at(0.99), late.empty() ? 0.0 : late.back(),
                  usage.ru_nivcsw);
    return text;
  }

 private:
  int intervalMs_;
  bool running_ = false;
  std::chrono::steady_clock::time_point last_;
  std::vector<double> lateMs_;
};

}  // namespace bench
