// fenwix-get: fetches one URL with the blocking downloader, the way the
// program downloads archives: on the UI thread, with the program's
// anti-freeze pumping the event loop, into the file through DownloadToFile.
//
//   fenwix-get [OPTIONS] URL OUTPUT-FILE   the body into the file (a temporary
//                                  file beside it, renamed on success)
//   fenwix-get [OPTIONS] --discard URL     the body is counted and dropped
//   --latency-probe                also runs a 5 ms timer during the transfer
//                                  and prints how late its ticks came
//                                  (p50/p99/max) on stdout at the end
//   --retries N                    a failed download into a file is tried
//                                  again up to N times (default 4: five
//                                  attempts, as the program makes); when the
//                                  host serves byte ranges, the next attempt
//                                  keeps what arrived and asks for the rest
//   --retry-delay MS               the wait before each new attempt
//                                  (default 1000)
//
// Progress goes to stderr a few times a second, and a line for each failed
// attempt; exit status 0 on success, 1 with "ClassName: message" of the last
// attempt on stderr on failure, 2 for a wrong command line.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/Lateness.h"
#include "core/AntiFreeze.h"
#include "core/Delay.h"
#include "core/FileDownload.h"
#include "net/blocking/BlkHTTP.h"
#include "net/blocking/BlkStreams.h"
#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Timer.h"
#include "platform/qt/Application.h"

namespace {

using Clock = std::chrono::steady_clock;

int Usage() {
  std::fprintf(stderr,
               "usage: fenwix-get [--latency-probe] [--retries N] [--retry-delay MS] URL OUTPUT-FILE\n"
               "       fenwix-get [--latency-probe] --discard URL\n"
               "  --retries N       try a failed download again up to N times (default 4), resuming\n"
               "                    with a byte range when the host serves them\n"
               "  --retry-delay MS  wait before each new attempt (default 1000)\n");
  return 2;
}

struct Options {
  bool probeLatency = false;
  bool discard = false;
  int retries = 4;
  int retryDelayMs = 1000;
  std::string url, output;
};

// A whole number from 0 to 1000000, or -1.
int Count(const char* text) {
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  return *text && !*end && value >= 0 && value <= 1000000 ? static_cast<int>(value) : -1;
}

bool ParseOptions(int argc, char** argv, Options& options) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--latency-probe") {
      options.probeLatency = true;
    } else if (arg == "--discard") {
      options.discard = true;
    } else if ((arg == "--retries" || arg == "--retry-delay") && i + 1 < argc) {
      const int value = Count(argv[++i]);
      if (value < 0) return false;
      (arg == "--retries" ? options.retries : options.retryDelayMs) = value;
    } else if (arg.rfind("--", 0) == 0) {
      return false;
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != (options.discard ? 1u : 2u)) return false;
  options.url = positional[0];
  if (!options.discard) options.output = positional[1];
  return true;
}

std::string Describe(const Exception& e) { return std::string(e.ClassName()) + ": " + e.Message(); }

// What was raised, as "ClassName: message" of our error tree.
std::string DescribeCurrent() {
  try {
    platform::RethrowAsException(std::current_exception());
  } catch (const Exception& e) {
    return Describe(e);
  }
  return "Exception: unknown error";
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
  Options options;
  if (!ParseOptions(argc, argv, options)) return Usage();
  const bool probeLatency = options.probeLatency;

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
  TBlkWorkBeginEvent onWorkBegin = [&](TBlkComponent*, TBlkWorkMode mode, int64_t total) {
    if (mode == TBlkWorkMode::wmRead) progress.Begin(total);
  };
  TBlkWorkEvent onWork = [&](TBlkComponent*, TBlkWorkMode mode, int64_t count) {
    if (mode == TBlkWorkMode::wmRead) progress.Update(count);
  };
  try {
    if (options.discard) {
      TBlkNullStream stream;
      TBlkHTTP http;
      http.OnWorkBegin = onWorkBegin;
      http.OnWork = onWork;
      http.Get(options.url, stream);
      received = stream.Size();
    } else {
      const AnsiString target = platform::FromHostPath(options.output);
      // The attempts share what arrived, as the program's retries do.
      DownloadResume resume;
      for (int attempt = 0;; ++attempt) {
        try {
          DownloadToFile(options.url, target, onWorkBegin, onWork, &resume);
          break;
        } catch (...) {
          if (attempt >= options.retries) throw;
          std::fprintf(stderr, "\nattempt %d failed: %s; trying again from byte %lld\n", attempt + 1,
                       DescribeCurrent().c_str(), static_cast<long long>(resume.Offset()));
          Delay(static_cast<uint32_t>(options.retryDelayMs));
        }
      }
      received = platform::FileSize(target);
    }
  } catch (...) {
    std::fprintf(stderr, "\n%s\n", DescribeCurrent().c_str());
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
