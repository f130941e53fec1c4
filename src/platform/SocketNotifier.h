#pragma once
// Readiness notification for one non-blocking socket, in the terms of the
// Windows asynchronous-select model: FD_CONNECT, FD_READ, FD_WRITE and
// FD_CLOSE events delivered on the owner thread from its event loop, one per
// readiness change, never inside the call that caused them.
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

// Event bits, with the Windows values.
constexpr uint32_t FD_READ = 1;
constexpr uint32_t FD_WRITE = 2;
constexpr uint32_t FD_ACCEPT = 8;
constexpr uint32_t FD_CONNECT = 16;
constexpr uint32_t FD_CLOSE = 32;

class SocketNotifier {
 public:
  // error is an errno value, 0 for success (FD_CONNECT and FD_CLOSE carry one).
  using Handler = std::function<void(uint32_t event, int error)>;

  // Watches fd. With connecting true the first event is FD_CONNECT (with the
  // outcome of the pending connect), followed by FD_WRITE on success;
  // otherwise the socket counts as connected and FD_WRITE is reported once.
  // FD_READ repeats while unread bytes wait; end of stream or a reset gives
  // one FD_CLOSE and ends read notification. The handler may destroy the
  // notifier.
  SocketNotifier(int fd, bool connecting, Handler handler);
  ~SocketNotifier();  // stops at once; no callback follows
  SocketNotifier(const SocketNotifier&) = delete;
  SocketNotifier& operator=(const SocketNotifier&) = delete;

  // Reports FD_WRITE once the socket can take more data (after a send that
  // would have blocked).
  void WantWrite();
  // While paused nothing is reported; readiness seen meanwhile is reported
  // after resuming.
  void SetPaused(bool paused);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
