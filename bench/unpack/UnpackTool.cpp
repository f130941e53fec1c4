// bench-unpack: unpacks an archive with ExtractZipFile the way an item panel
// does: on the UI thread of a running application, pumping the event loop
// through the function it is given.
//
//   bench-unpack [--latency-probe] ARCHIVE TARGET-FOLDER
//   --latency-probe   also runs a 5 ms timer while unpacking and prints how
//                     late its ticks came (p50/p99/max) on stdout at the end
//   BENCH_UNPACK_NO_PUMP=1 in the environment: no pump at all (to see what
//                     the pumping costs)
//
// Exit status 0 on success, 1 with "ClassName: message" on stderr on failure.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "common/Lateness.h"
#include "platform/CodePage.h"
#include "platform/Exception.h"
#include "platform/MessageLoop.h"
#include "platform/Paths.h"
#include "platform/Timer.h"
#include "platform/formats/Zip.h"
#include "platform/qt/Application.h"

int main(int argc, char** argv) {
  const bool probeLatency = argc > 1 && std::strcmp(argv[1], "--latency-probe") == 0;
  char** args = argv + (probeLatency ? 1 : 0);
  if (argc - (probeLatency ? 1 : 0) != 3) {
    std::fprintf(stderr, "usage: bench-unpack [--latency-probe] ARCHIVE TARGET-FOLDER\n");
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  platform::Application app(argc, argv);

  bench::Lateness lateness(bench::kLatenessIntervalMs);
  std::unique_ptr<platform::Timer> timer;
  int ticks = 0;
  if (probeLatency) {
    timer = std::make_unique<platform::Timer>();
    timer->SetInterval(bench::kLatenessIntervalMs);
    // The timer ticks steadily before the unpacking starts, as a window's
    // do, so a stall right at the start counts too.
    timer->OnTimer = [&] {
      lateness.Tick();
      ++ticks;
    };
    while (ticks < 3) platform::WaitForMessages(bench::kLatenessIntervalMs);
  }

  // Program paths are Windows style in the ANSI code page.
  auto programPath = [](const char* host) { return platform::AnsiToUtf16(platform::FromHostPath(host)); };
  const auto start = std::chrono::steady_clock::now();
  try {
    std::function<void()> pump;
    if (!std::getenv("BENCH_UNPACK_NO_PUMP")) pump = [] { platform::ProcessMessages(); };
    platform::ExtractZipFile(programPath(args[1]), programPath(args[2]), pump);
  } catch (const Exception& e) {
    std::fprintf(stderr, "%s: %s\n", e.ClassName(), e.Message().c_str());
    return 1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "unpacked in %.3f s\n", seconds);
  if (timer) {
    timer->SetEnabled(false);
    std::printf("%s\n", lateness.Summary().c_str());
  }
  return 0;
}
