/*
 * A loopback TCP relay that cuts connections after a set number of bytes sent to the client. The
 * constructor listens on a kernel-chosen port and starts an accept thread. That thread takes the
 * next queued limit for each connection and starts a relay thread, which connects upstream and
 * copies bytes both ways until either side closes or the limit is reached. Limits are queued
 * through CutAfter under the mutex; stopping_ and the byte counter are shared atomics.
 */
#include "support/CuttingProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "support/LoopbackPort.h"

namespace testsupport {

namespace {

// Loops over partial sends; MSG_NOSIGNAL turns a closed peer into an error return instead of
// SIGPIPE.
bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// Binding port 0 lets the kernel choose; getsockname then reads the chosen port back.
CuttingProxy::CuttingProxy(uint16_t upstreamPort) : upstreamPort_(upstreamPort) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = LoopbackAddress(0);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 16) != 0) {
    ::close(listenFd_);
    throw std::runtime_error("CuttingProxy: cannot listen");
  }
  socklen_t length = sizeof address;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

// shutdown wakes the accept blocked in AcceptLoop so its thread returns. relays_ is only grown on
// that thread, so it can be joined safely once that thread has ended. Relays notice stopping_
// within one 100 ms poll.
CuttingProxy::~CuttingProxy() {
  stopping_ = true;
  ::shutdown(listenFd_, SHUT_RDWR);
  acceptThread_.join();
  ::close(listenFd_);
  for (std::thread& relay : relays_) relay.join();
}

void CuttingProxy::CutAfter(std::vector<uint64_t> limits) {
  std::lock_guard<std::mutex> lock(mutex_);
  limits_ = std::move(limits);
}

std::string CuttingProxy::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void CuttingProxy::AcceptLoop() {
  while (!stopping_) {
    int client = ::accept(listenFd_, nullptr, nullptr);
    if (client < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Without a queued limit the connection is relayed whole.
    uint64_t limit = std::numeric_limits<uint64_t>::max();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!limits_.empty()) {
        limit = limits_.front();
        limits_.erase(limits_.begin());
      }
    }
    relays_.emplace_back([this, client, limit] { Relay(client, limit); });
  }
}

void CuttingProxy::Relay(int client, uint64_t limit) {
  int upstream = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = LoopbackAddress(upstreamPort_);
  if (::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(upstream);
    ::close(client);
    return;
  }
  uint64_t passed = 0;
  char buffer[65536];
  // Reaching the limit ends the loop and closes both sockets: that is the cut.
  while (!stopping_ && passed < limit) {
    pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
    // The 100 ms timeout makes the loop recheck stopping_ while both sides are idle.
    if (::poll(fds, 2, 100) <= 0) continue;
    if (fds[0].revents) {
      ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0 || !SendAll(upstream, buffer, static_cast<size_t>(n))) break;
    }
    if (fds[1].revents) {
      ssize_t n = ::recv(upstream, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      // Example: limit 1000, passed 900, 4096 bytes read: only 100 are sent, then the loop ends.
      const size_t allowed =
          static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(n), limit - passed));
      if (!SendAll(client, buffer, allowed)) break;
      passed += allowed;
      toClients_ += allowed;
    }
  }
  ::close(upstream);
  ::close(client);
}

}  // namespace testsupport
