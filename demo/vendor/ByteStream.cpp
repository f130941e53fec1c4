/*
 * Wraps an accepted socket as a ByteStream, either with raw socket calls or as an OpenSSL server
 * session. It also makes the in-memory self-signed context that TLS streams are created from.
 * MakeSelfSignedServerContext comes first; MakeTlsStream then runs the handshake for each
 * connection, and CertificatePem exports the certificate so a client can be given it. OpenSSL's
 * error queue is cleared after failing calls so stale errors do not show up in later ones.
 */
#include "vendor/ByteStream.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <cerrno>
#include <stdexcept>

namespace vendor {

namespace {

class PlainStream : public ByteStream {
 public:
  explicit PlainStream(int fd) : fd_(fd) {}
  ssize_t Read(char* buffer, size_t size) override {
    for (;;) {
      // A call interrupted by a signal is retried; any other failure, a receive timeout included,
      // becomes -1.
      ssize_t n = ::recv(fd_, buffer, size, 0);
      if (n < 0 && errno == EINTR) continue;
      return n < 0 ? -1 : n;
    }
  }
  bool Write(const char* data, size_t size) override {
    while (size > 0) {
      // send may take only part of the data, so the loop advances past what was sent; MSG_NOSIGNAL
      // makes a closed peer fail the call instead of raising SIGPIPE.
      ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
};

class TlsStream : public ByteStream {
 public:
  explicit TlsStream(SSL* ssl) : ssl_(ssl) {}
  // The stream owns the SSL object and frees it with the stream.
  ~TlsStream() override { SSL_free(ssl_); }
  ssize_t Read(char* buffer, size_t size) override {
    // SSL_read takes an int length, so one read is capped at 1 MiB (1 << 20); a smaller count is a
    // normal result the caller must loop on.
    int n = SSL_read(ssl_, buffer, static_cast<int>(size > 1 << 20 ? 1 << 20 : size));
    if (n > 0) return n;
    int error = SSL_get_error(ssl_, n);
    ERR_clear_error();
    // A close-notify from the peer reads as end of stream; every other error marks the session
    // broken.
    if (error == SSL_ERROR_ZERO_RETURN) return 0;
    broken_ = true;
    return -1;
  }
  bool Write(const char* data, size_t size) override {
    while (size > 0) {
      int chunk = static_cast<int>(size > 1 << 20 ? 1 << 20 : size);
      int n = SSL_write(ssl_, data, chunk);
      if (n <= 0) {
        ERR_clear_error();
        broken_ = true;
        return false;
      }
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }
  void Finish() override {
    // Once a read or write has failed, no close-notify is sent on the broken session.
    if (!broken_) SSL_shutdown(ssl_);
    ERR_clear_error();
  }

 private:
  SSL* ssl_;
  bool broken_ = false;
};

[[noreturn]] void Fail(const char* what) {
  char text[256];
  // Appends the first queued OpenSSL error to the caller's text.
  ERR_error_string_n(ERR_get_error(), text, sizeof text);
  ERR_clear_error();
  throw std::runtime_error(std::string(what) + ": " + text);
}

}  // namespace

std::unique_ptr<ByteStream> MakePlainStream(int fd) { return std::make_unique<PlainStream>(fd); }

std::unique_ptr<ByteStream> MakeTlsStream(SSL_CTX* context, int fd) {
  SSL* ssl = SSL_new(context);
  // If any step fails, the half-made session is freed and nullptr returned; SSL_free accepts null.
  if (!ssl || SSL_set_fd(ssl, fd) != 1 || SSL_accept(ssl) != 1) {
    ERR_clear_error();
    SSL_free(ssl);
    return nullptr;
  }
  return std::make_unique<TlsStream>(ssl);
}

SSL_CTX* MakeSelfSignedServerContext() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) Fail("cannot make a key");
  X509* cert = X509_new();
  // Serial 1, version value 2 (X.509 v3), valid from one hour ago for 365 days, carrying the
  // generated key.
  bool ok = cert && ASN1_INTEGER_set(X509_get_serialNumber(cert), 1) == 1 && X509_set_version(cert, 2) == 1 &&
            X509_gmtime_adj(X509_getm_notBefore(cert), -3600) &&
            X509_gmtime_adj(X509_getm_notAfter(cert), 86400L * 365) && X509_set_pubkey(cert, key) == 1;
  if (ok) {
    X509_NAME* name = X509_get_subject_name(cert);
    ok = X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                    reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0) == 1 &&
         X509_set_issuer_name(cert, name) == 1;
  }
  if (ok) {
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* san =
        X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    ok = san && X509_add_ext(cert, san, -1) == 1;
    X509_EXTENSION_free(san);
  }
  ok = ok && X509_sign(cert, key, EVP_sha256()) > 0;
  SSL_CTX* context = ok ? SSL_CTX_new(TLS_server_method()) : nullptr;
  // The context holds its own references to the certificate and key, so the local ones are
  // released right after, on success and failure alike.
  ok = context && SSL_CTX_use_certificate(context, cert) == 1 && SSL_CTX_use_PrivateKey(context, key) == 1;
  X509_free(cert);
  EVP_PKEY_free(key);
  if (!ok) {
    SSL_CTX_free(context);
    Fail("cannot make the server certificate");
  }
  return context;
}

std::string CertificatePem(SSL_CTX* context) {
  X509* cert = context ? SSL_CTX_get0_certificate(context) : nullptr;
  BIO* bio = cert ? BIO_new(BIO_s_mem()) : nullptr;
  std::string pem;
  if (bio && PEM_write_bio_X509(bio, cert) == 1) {
    char* data = nullptr;
    // The data pointer refers into the BIO's memory, so it is copied into pem before the BIO is
    // freed.
    long size = BIO_get_mem_data(bio, &data);
    pem.assign(data, static_cast<size_t>(size));
  }
  BIO_free(bio);
  return pem;
}

}  // namespace vendor
