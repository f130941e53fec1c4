// fenwix-vendor: the local vendor service for demos and end-to-end tests.
// Prints "https=PORT http=PORT" on stdout once it serves, logs requests on
// stderr (or --log FILE) and ends cleanly on SIGINT, SIGTERM or SIGHUP.
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>

#include "vendor/VendorServer.h"

namespace {

const char kUsage[] =
    "usage: fenwix-vendor [options]\n"
    "  --https-port N         port of the catalogue and version services (default: any free port)\n"
    "  --http-port N          port of the download host (default: any free port)\n"
    "  --program-version X    version answered for the program's own key \"fenwix\" (default 1.0.0.1)\n"
    "  --fail-archive NAME    that archive or file is answered with 500 (tool key or name,\n"
    "                         dotnet.exe or AutoUpdate.exe; may be repeated)\n"
    "  --cut-archive NAME     that archive or file announces its full length, sends half and closes\n"
    "  --drop-archive NAME[:BYTES]\n"
    "                         the first transfer of that archive or file is closed after BYTES\n"
    "                         of its body (default: half); later ones, ranges too, go whole\n"
    "  --slow-kbps N          send downloads at about N KB per second\n"
    "  --cert-out FILE        write the HTTPS certificate (PEM) to FILE before serving, for\n"
    "                         the program's FENWIX_CA_FILE\n"
    "  --log FILE             append the request log to FILE instead of stderr\n"
    "  --quiet                no request log\n";

// Exits with status 2 for usage errors, apart from the 1 used for runtime failures.
[[noreturn]] void Usage(const std::string& problem) {
  std::fprintf(stderr, "fenwix-vendor: %s\n%s", problem.c_str(), kUsage);
  std::exit(2);
}

// Accepts only whole base-10 text within [low, high]. Empty text, trailing characters, overflow
// (errno set) or a value out of range goes to Usage. For example, "80x" stops at 'x' and fails,
// and "65536" fails as a port.
long Number(const std::string& option, const std::string& text, long low, long high) {
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || value < low || value > high)
    Usage("bad value for " + option + ": " + text);
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  vendor::VendorOptions options;
  std::FILE* logFile = stderr;
  bool quiet = false;
  std::string certOut;

  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    std::string value;
    // "--name=value" splits at the first '='. Only an argument starting with "--" is split, and a
    // value taken from the next argument is never split.
    if (size_t equals = option.find('='); equals != std::string::npos && option.rfind("--", 0) == 0) {
      value = option.substr(equals + 1);
      option.resize(equals);
    } else if (option != "--quiet" && option != "--help" && option != "-h") {
      static const std::string valued[] = {"--https-port",   "--http-port",   "--program-version",
                                           "--fail-archive", "--cut-archive", "--drop-archive",
                                           "--slow-kbps",    "--log",         "--cert-out"};
      if (std::find(std::begin(valued), std::end(valued), option) == std::end(valued))
        Usage("unknown option " + option);
      if (i + 1 >= argc) Usage("missing value for " + option);
      value = argv[++i];
    }
    if (option == "--help" || option == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (option == "--https-port") {
      options.httpsPort = static_cast<uint16_t>(Number(option, value, 0, 65535));
    } else if (option == "--http-port") {
      options.httpPort = static_cast<uint16_t>(Number(option, value, 0, 65535));
    } else if (option == "--program-version") {
      // Quotes and line breaks are refused because the version is answered between double quotes.
      if (value.empty() || value.find_first_of("\"\r\n") != std::string::npos) Usage("bad program version");
      options.programVersion = value;
    } else if (option == "--fail-archive") {
      options.failArchives.insert(value);
    } else if (option == "--cut-archive") {
      options.cutArchives.insert(value);
    } else if (option == "--drop-archive") {
      // The last colon splits, so "tool.zip:4096" gives the name tool.zip and 4096 bytes. Without
      // a colon the value stays -1, meaning half. Byte counts go up to 2^40.
      const size_t colon = value.rfind(':');
      int64_t bytes = -1;
      if (colon != std::string::npos) {
        bytes = Number(option, value.substr(colon + 1), 0, 1L << 40);
        value.resize(colon);
      }
      if (value.empty()) Usage("missing name for --drop-archive");
      // Repeating a name keeps only its last byte count.
      options.dropArchives[value] = bytes;
    } else if (option == "--slow-kbps") {
      options.slowKbps = static_cast<int>(Number(option, value, 0, 1000000));
    } else if (option == "--log") {
      logFile = std::fopen(value.c_str(), "a");
      if (!logFile) {
        std::fprintf(stderr, "fenwix-vendor: cannot open %s: %s\n", value.c_str(), std::strerror(errno));
        return 1;
      }
    } else if (option == "--cert-out") {
      if (value.empty()) Usage("missing value for --cert-out");
      certOut = value;
    } else if (option == "--quiet") {
      quiet = true;
    } else {
      Usage("unknown option " + option);
    }
  }

  // Static, so the lambda can use it without capturing it and it lives as long as the server's
  // threads. The one lock keeps lines from concurrent connection threads whole.
  static std::mutex logMutex;
  if (!quiet) {
    // With --quiet, log stays empty and the server skips formatting lines.
    options.log = [logFile](const std::string& line) {
      std::lock_guard<std::mutex> lock(logMutex);
      std::fprintf(logFile, "%s\n", line.c_str());
      std::fflush(logFile);
    };
  }

  // The server's threads inherit this mask, so the signals reach sigwait below.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  // Blocked signals stay pending until sigwait below takes one, so none of them ends the process
  // abruptly.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  vendor::VendorServer server(options);
  try {
    server.Start();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fenwix-vendor: %s\n", e.what());
    return 1;
  }
  // Written before the ports are announced, so whoever waits for them finds it.
  if (!certOut.empty()) {
    // An empty PEM counts as a failure, just like a failed write.
    const std::string pem = server.CertificatePem();
    std::FILE* file = std::fopen(certOut.c_str(), "wb");
    bool written = file && std::fwrite(pem.data(), 1, pem.size(), file) == pem.size();
    // The fclose result is checked because an error in buffered writes may surface only at close.
    if (file && std::fclose(file) != 0) written = false;
    if (!written || pem.empty()) {
      std::fprintf(stderr, "fenwix-vendor: cannot write the certificate to %s\n", certOut.c_str());
      server.Stop();
      return 1;
    }
  }
  // This single stdout line is flushed at once so that a parent reading through a pipe sees the
  // ports without waiting for exit.
  std::fprintf(stdout, "https=%u http=%u\n", server.HttpsPort(), server.HttpPort());
  std::fflush(stdout);
  std::fprintf(stderr,
               "fenwix-vendor: serving on 127.0.0.1; for the program:\n"
               "  FENWIX_VERSION_HOST=127.0.0.1:%u FENWIX_CATALOGUE_HOST=127.0.0.1:%u "
               "FENWIX_DOWNLOAD_HOST=127.0.0.1:%u\n",
               server.HttpsPort(), server.HttpsPort(), server.HttpPort());

  int received = 0;
  // Blocks the main thread until SIGINT, SIGTERM or SIGHUP arrives; each one leads to the same
  // orderly stop.
  sigwait(&signals, &received);
  server.Stop();
  // The log file is closed only after Stop has joined every thread that could still write to it.
  if (logFile != stderr) std::fclose(logFile);
  return 0;
}
