// fenwix-get: fetches one URL with the blocking downloader, the way the
// program downloads archives: on the UI thread, with the program's
// anti-freeze pumping the event loop, into the file through DownloadToFile.
//
//   fenwix-get URL OUTPUT-FILE     the body into the file (a temporary file
//                                  beside it, renamed on success)
//   fenwix-get --discard URL       the body is counted and dropped
//   --latency-probe (first)        also runs a 5 ms timer during the transfer
//                                  and prints how late its ticks came
//                                  (p50/p99/max) on stdout at the end
//
// Progress goes to stderr a few times a second; exit status 0 on success,
// 1 with "ClassName: message" on stderr on failure.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/Lateness.h"
#include "core/AntiFreeze.h"
#include "core/FileDownload.h"
#include "net/blocking/BlkHTTP.h"
#include "net/blocking/BlkStreams.h"
#include "platform/Application.h"
#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Timer.h"

namespace {

using Clock = std::chrono::steady_clock;

int Usage() {
  std::fprintf(stderr,
               "usage: fenwix-get [--latency-probe] URL OUTPUT-FILE\n"
               "       fenwix-get [--latency-probe] --discard URL\n");
  return 2;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string Megabytes(int64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

// Progress from the work events, at most every 250 ms.
class Progress {
 public:
  void Begin(int64_t total) {
    total_ = total;
    start_ = last_ = Clock::now();
  }
  void Update(int64_t count, bool force = false) {
    count_ = count;
    auto now = Clock::now();
    if (!force && now - last_ < std::chrono::milliseconds(250)) return;
    last_ = now;
    double elapsed = Seconds(now - start_);
    double rate = elapsed > 0 ? static_cast<double>(count) / elapsed / (1024.0 * 1024.0) : 0;
    if (total_ > 0) {
      std::fprintf(stderr, "\r%s of %s (%.0f%%), %.1f MiB/s   ", Megabytes(count).c_str(),
                   Megabytes(total_).c_str(),
                   100.0 * static_cast<double>(count) / static_cast<double>(total_), rate);
    } else {
      std::fprintf(stderr, "\r%s, %.1f MiB/s   ", Megabytes(count).c_str(), rate);
    }
  }
  Clock::time_point Start() const { return start_; }

 private:
  int64_t total_ = 0;
  int64_t count_ = 0;
  Clock::time_point start_ = Clock::now(), last_;
};

}  // namespace

int main(int argc, char** argv) {
  const bool probeLatency = argc > 1 && std::strcmp(argv[1], "--latency-probe") == 0;
  char** args = argv + (probeLatency ? 1 : 0);
  const int count = argc - (probeLatency ? 1 : 0);
  const bool discard = count == 3 && std::strcmp(args[1], "--discard") == 0;
  if (count != 3) return Usage();
  const std::string url = discard ? args[2] : args[1];
  const std::string output = discard ? "" : args[2];

  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  platform::Application app(argc, argv);

  // The anti-freeze of the program's windows.
  UseApplicationAntiFreeze();
  // A window timer that must keep ticking while the transfer blocks the thread.
  platform::Timer uiTimer;
  int ticks = 0;
  uiTimer.SetInterval(100);
  uiTimer.OnTimer = [&] { ++ticks; };

  // How late a 5 ms window timer ticks while the transfer holds the thread.
  bench::Lateness lateness(bench::kLatenessIntervalMs);
  platform::Timer latencyTimer;
  latencyTimer.SetEnabled(false);
  latencyTimer.SetInterval(bench::kLatenessIntervalMs);
  latencyTimer.OnTimer = [&] { lateness.Tick(); };
  latencyTimer.SetEnabled(probeLatency);

  Progress progress;
  auto start = Clock::now();
  int64_t received = 0;
  try {
    TBlkWorkBeginEvent onWorkBegin = [&](TBlkComponent*, TBlkWorkMode mode, int64_t total) {
      if (mode == TBlkWorkMode::wmRead) progress.Begin(total);
    };
    TBlkWorkEvent onWork = [&](TBlkComponent*, TBlkWorkMode mode, int64_t count) {
      if (mode == TBlkWorkMode::wmRead) progress.Update(count);
    };
    if (discard) {
      TBlkNullStream stream;
      TBlkHTTP http;
      http.OnWorkBegin = onWorkBegin;
      http.OnWork = onWork;
      http.Get(url, stream);
      received = stream.Size();
    } else {
      const AnsiString target = platform::FromHostPath(output);
      DownloadToFile(url, target, onWorkBegin, onWork);
      received = platform::FileSize(target);
    }
  } catch (const Exception& e) {
    std::fprintf(stderr, "\n%s: %s\n", e.ClassName(), e.Message().c_str());
    return 1;
  } catch (const std::exception& e) {
    try {
      platform::RethrowAsException(std::current_exception());
    } catch (const Exception& converted) {
      std::fprintf(stderr, "\n%s: %s\n", converted.ClassName(), converted.Message().c_str());
    }
    return 1;
  }
  latencyTimer.SetEnabled(false);
  progress.Update(received, true);
  double elapsed = Seconds(Clock::now() - start);
  std::fprintf(stderr, "\n%lld bytes in %.3f s (%.1f MiB/s), %d timer ticks while downloading\n",
               static_cast<long long>(received), elapsed,
               elapsed > 0 ? static_cast<double>(received) / elapsed / (1024.0 * 1024.0) : 0.0, ticks);
  if (probeLatency) std::printf("%s\n", lateness.Summary().c_str());
  return 0;
}
