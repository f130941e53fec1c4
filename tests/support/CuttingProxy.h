#pragma once
// A TCP relay on 127.0.0.1 in front of another loopback port, for a network
// that drops a transfer: a connection can be cut (both sides closed) after a
// given number of bytes towards the client. It counts what it passed on.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class CuttingProxy {
 public:
  explicit CuttingProxy(uint16_t upstreamPort);
  // Stops accepting, closes every relayed connection and joins the threads.
  ~CuttingProxy();
  CuttingProxy(const CuttingProxy&) = delete;
  CuttingProxy& operator=(const CuttingProxy&) = delete;

  // The next connections accepted are cut after these byte counts towards
  // the client, in order; connections after them are relayed whole.
  void CutAfter(std::vector<uint64_t> limits);

  uint16_t Port() const { return port_; }
  std::string Url(const std::string& path) const;
  // Bytes passed to clients so far, over every connection.
  uint64_t BytesToClients() const { return toClients_; }

 private:
  void AcceptLoop();
  void Relay(int client, uint64_t limit);

  uint16_t upstreamPort_;
  int listenFd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<uint64_t> toClients_{0};
  std::mutex mutex_;
  std::vector<uint64_t> limits_;
  std::vector<std::thread> relays_;
  std::thread acceptThread_;
};

}  // namespace testsupport
