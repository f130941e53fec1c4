#pragma once
// A minimal HTTP client for talking to the demo vendor service in tests:
// plain or TLS, raw request bytes in, one parsed response out.
#include <openssl/types.h>

#include <cstdint>
#include <map>
#include <string>

namespace demotest {

struct Response {
  int status = 0;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
  bool complete = false;  // the whole Content-Length arrived
};

class LoopbackClient {
 public:
  // Connects to 127.0.0.1:port (TLS when tls: without verification, or, with
  // trustedPem, against only that certificate and the address 127.0.0.1);
  // throws std::runtime_error on failure. Reads give up after 10 s of silence.
  LoopbackClient(uint16_t port, bool tls, const std::string& trustedPem = {});
  ~LoopbackClient();
  LoopbackClient(const LoopbackClient&) = delete;
  LoopbackClient& operator=(const LoopbackClient&) = delete;

  void Send(const std::string& bytes);
  // Reads one response (head and Content-Length body, or until close).
  Response Read(bool headOnly = false);
  // Reads up to size body bytes as they come (after Read(true)).
  std::string ReadSome(size_t size);
  // True when the peer closes the connection (within 10 s) without sending more.
  bool PeerCloses();

 private:
  long Receive(char* buffer, size_t size);

  int fd_ = -1;
  SSL_CTX* context_ = nullptr;
  SSL* ssl_ = nullptr;
  std::string pending_;
};

}  // namespace demotest
