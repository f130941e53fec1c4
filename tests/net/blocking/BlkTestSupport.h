#pragma once
// Helpers of the downloader's tests: a record of work events and a listener
// that never accepts, for connects that get no answer.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "net/blocking/BlkComponent.h"

namespace blktest {

// "begin N", "work N", "end" for wmRead events, in order.
struct WorkLog {
  std::vector<std::string> events;
  std::vector<int64_t> counts;  // the OnWork counts alone
  void Attach(TBlkComponent& component) {
    component.OnWorkBegin = [this](TBlkComponent*, TBlkWorkMode mode, int64_t max) {
      if (mode == TBlkWorkMode::wmRead) events.push_back("begin " + std::to_string(max));
    };
    component.OnWork = [this](TBlkComponent*, TBlkWorkMode mode, int64_t count) {
      if (mode != TBlkWorkMode::wmRead) return;
      events.push_back("work " + std::to_string(count));
      counts.push_back(count);
    };
    component.OnWorkEnd = [this](TBlkComponent*, TBlkWorkMode mode) {
      if (mode == TBlkWorkMode::wmRead) events.push_back("end");
    };
  }
  size_t Count(const std::string& prefix) const {
    size_t n = 0;
    for (const auto& e : events) n += e.rfind(prefix, 0) == 0;
    return n;
  }
};

// A listener on 127.0.0.1 with a full accept queue: further connects get no
// answer until it is closed.
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 0);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  ~SilentListener() {
    ::close(filler_);
    ::close(fd_);
  }
  int Port() const { return port_; }

 private:
  int fd_ = -1, filler_ = -1, port_ = 0;
};

}  // namespace blktest
