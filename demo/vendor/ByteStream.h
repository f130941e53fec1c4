#pragma once
// One accepted connection as a byte stream, plain or TLS, with blocking calls
// bounded by the socket's send and receive timeouts.
#include <openssl/types.h>
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>

namespace vendor {

class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Bytes read (> 0), 0 when the peer closed, -1 on error or timeout.
  virtual ssize_t Read(char* buffer, size_t size) = 0;
  // True when every byte was handed to the connection.
  virtual bool Write(const char* data, size_t size) = 0;
  // Ends the session politely (TLS close-notify); the socket stays open.
  virtual void Finish() {}
};

// fd stays owned by the caller.
std::unique_ptr<ByteStream> MakePlainStream(int fd);
// Runs the server handshake on fd; nullptr when it fails.
std::unique_ptr<ByteStream> MakeTlsStream(SSL_CTX* context, int fd);

// A server context with a self-signed certificate for 127.0.0.1 and
// localhost (alternative names IP:127.0.0.1 and DNS:localhost) made now, in
// memory. Throws std::runtime_error when OpenSSL fails.
SSL_CTX* MakeSelfSignedServerContext();

// The certificate of a server context as PEM; empty when it has none.
std::string CertificatePem(SSL_CTX* context);

}  // namespace vendor
