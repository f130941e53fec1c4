#pragma once
// A port on 127.0.0.1 that refuses connections: bound for the object's life,
// never listening, so no other test can take it meanwhile.
#include <cstdint>
#include <string>

namespace testsupport {

class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  uint16_t Number() const { return port_; }
  std::string HostPort() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string Url(const std::string& path) const { return "http://" + HostPort() + path; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

}  // namespace testsupport
