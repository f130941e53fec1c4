// CPU time spent inside Delay(5000), the program's wait that keeps the
// windows alive: measured with getrusage around the call, in a process with
// the application object and a one-second window timer like the main
// window's clock.
//   bench-delay-cpu [MILLISECONDS]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "core/Delay.h"
#include "platform/Timer.h"
#include "platform/qt/Application.h"

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t ms = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 5000;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  platform::Application app(argc, argv);
  platform::Timer clock;
  int ticks = 0;
  clock.SetInterval(1000);
  clock.OnTimer = [&] { ++ticks; };

  const double cpuBefore = CpuSeconds();
  const auto wallBefore = std::chrono::steady_clock::now();
  Delay(ms);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
  const double cpu = CpuSeconds() - cpuBefore;
  std::printf("Delay(%u): wall %.0f ms, CPU %.1f ms = %.2f %% of one core, %d timer ticks inside\n", ms,
              wall * 1000, cpu * 1000, wall > 0 ? 100.0 * cpu / wall : 0.0, ticks);
  return 0;
}
