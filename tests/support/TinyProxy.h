#pragma once
// A real HTTP proxy for network tests: tinyproxy, started in the foreground on
// a free 127.0.0.1 port with a configuration of its own in a temporary
// folder, and ended by its process id. It serves only 127.0.0.1 and logs each
// request line it reads, which tests read back.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct TinyProxyOptions {
  // The only ports CONNECT may reach; tinyproxy allows every port without any.
  std::vector<uint16_t> connectPorts;
  // When set, clients must authenticate (Basic) with these.
  std::string user, password;
};

class TinyProxy {
 public:
  // Starts it and waits until it accepts connections; raises
  // std::runtime_error (with its output) when it cannot be started.
  explicit TinyProxy(const TinyProxyOptions& options = {});
  ~TinyProxy();  // ends it (TERM, then KILL) and removes its folder
  TinyProxy(const TinyProxy&) = delete;
  TinyProxy& operator=(const TinyProxy&) = delete;

  uint16_t Port() const { return port_; }
  std::string HostPort() const { return "127.0.0.1:" + std::to_string(port_); }
  // The request lines the proxy has logged so far, in order, such as
  // "CONNECT 127.0.0.1:443 HTTP/1.1".
  std::vector<std::string> Requests() const;

 private:
  bool TryStart(const TinyProxyOptions& options);
  void Stop();

  std::string folder_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace testsupport
