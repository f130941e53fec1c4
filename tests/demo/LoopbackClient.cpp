/*
 * Opens one TCP connection to the IPv4 loopback address and, on request, runs an OpenSSL client
 * session over it. Every read goes through Receive, which uses SSL_read when ssl_ is set and recv
 * when it is not. Bytes that come in past what a call needs stay in pending_, so later Read,
 * ReadSome and PeerCloses calls on the same connection see them in order. This is what lets one
 * client send several requests over one kept-alive connection.
 */
#include "LoopbackClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <stdexcept>

namespace demotest {

LoopbackClient::LoopbackClient(uint16_t port, bool tls, const std::string& trustedPem) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // SO_RCVTIMEO makes a blocked read fail with EAGAIN after 10 s, so a silent server cannot hang a
  // test.
  timeval tv{10, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd_);
    // The socket is closed before the throw because a destructor does not run when a constructor
    // throws.
    throw std::runtime_error("cannot connect to port " + std::to_string(port));
  }
  if (!tls) return;
  context_ = SSL_CTX_new(TLS_client_method());
  // With no PEM, no verify mode is set, so the handshake accepts any certificate. With a PEM, the
  // store of a new context holds only that certificate, and the peer must also match the IP
  // 127.0.0.1.
  if (!trustedPem.empty()) {
    BIO* bio = BIO_new_mem_buf(trustedPem.data(), static_cast<int>(trustedPem.size()));
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (cert) X509_STORE_add_cert(SSL_CTX_get_cert_store(context_), cert);
    // X509_STORE_add_cert keeps its own reference, so the local one is released here. X509_free
    // does nothing when the PEM did not parse and cert is null.
    X509_free(cert);
    SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
    X509_VERIFY_PARAM_set1_ip_asc(SSL_CTX_get0_param(context_), "127.0.0.1");
  }
  ssl_ = SSL_new(context_);
  SSL_set_fd(ssl_, fd_);
  if (SSL_connect(ssl_) != 1) {
    // The error queue is cleared, and everything made so far is freed by hand, since the
    // destructor will not run.
    ERR_clear_error();
    SSL_free(ssl_);
    SSL_CTX_free(context_);
    ::close(fd_);
    throw std::runtime_error("TLS handshake failed");
  }
}

LoopbackClient::~LoopbackClient() {
  // SSL_free and SSL_CTX_free accept null, so a plain connection is torn down here as well.
  SSL_free(ssl_);
  SSL_CTX_free(context_);
  ::close(fd_);
}

void LoopbackClient::Send(const std::string& bytes) {
  if (ssl_) {
    // Each send is a single write call. A short count throws and is not retried.
    if (SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) != static_cast<int>(bytes.size()))
      throw std::runtime_error("TLS write failed");
    return;
  }
  if (::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error("write failed");
}

// The result is positive for bytes read, 0 when the peer closed, and negative on error or timeout.
// On TLS the error queue is cleared after a failure so that later OpenSSL calls do not see a stale
// error.
long LoopbackClient::Receive(char* buffer, size_t size) {
  if (ssl_) {
    int n = SSL_read(ssl_, buffer, static_cast<int>(size));
    if (n <= 0) ERR_clear_error();
    return n;
  }
  return ::recv(fd_, buffer, size, 0);
}

Response LoopbackClient::Read(bool headOnly) {
  Response response;
  char chunk[16384];
  size_t end;
  while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
    long n = Receive(chunk, sizeof chunk);
    // If the connection ends before a full head arrives, the default Response comes back, with
    // status 0.
    if (n <= 0) return response;
    pending_.append(chunk, static_cast<size_t>(n));
  }
  std::string head = pending_.substr(0, end);
  pending_.erase(0, end + 4);
  size_t lineEnd = head.find("\r\n");
  std::string statusLine = head.substr(0, lineEnd);
  // In "HTTP/1.1 200 OK" the 9 characters "HTTP/1.1 " come first, so characters 9 to 11 are "200".
  if (statusLine.size() >= 12) response.status = std::stoi(statusLine.substr(9, 3));
  while (lineEnd != std::string::npos) {
    size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
    size_t colon = line.find(':');
    // Lines with no colon are skipped. A repeated header name keeps only its last value.
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Only spaces after the colon are skipped. Trailing blanks stay in the value.
    size_t value = line.find_first_not_of(' ', colon + 1);
    response.headers[name] = value == std::string::npos ? "" : line.substr(value);
  }
  if (headOnly) return response;
  auto length = response.headers.find("content-length");
  // With no Content-Length, want is npos. The loop then reads until close or timeout, and complete
  // stays false.
  const size_t want = length == response.headers.end() ? std::string::npos : std::stoul(length->second);
  while (pending_.size() < want) {
    long n = Receive(chunk, sizeof chunk);
    if (n <= 0) break;
    pending_.append(chunk, static_cast<size_t>(n));
  }
  response.complete = want != std::string::npos && pending_.size() >= want;
  // The body is cut at Content-Length, and any bytes past it stay in pending_ for the next Read.
  // For example, with 150 bytes buffered and want 100, the body gets 100 and 50 remain.
  response.body = pending_.substr(0, want);
  pending_.erase(0, response.body.size());
  return response;
}

std::string LoopbackClient::ReadSome(size_t size) {
  std::string out = pending_.substr(0, size);
  pending_.erase(0, out.size());
  char chunk[16384];
  while (out.size() < size) {
    // Each Receive asks for no more than is still missing, so nothing past size is taken from the
    // socket. The result is short when the peer closes or goes silent.
    long n = Receive(chunk, std::min(sizeof chunk, size - out.size()));
    if (n <= 0) break;
    out.append(chunk, static_cast<size_t>(n));
  }
  return out;
}

bool LoopbackClient::PeerCloses() {
  // Buffered bytes mean the peer did send more.
  if (!pending_.empty()) return false;
  char byte;
  // A byte that does arrive makes the result false and is not kept. An error other than a timeout,
  // such as a reset, counts as closed.
  long n = Receive(&byte, 1);
  // A timeout (EAGAIN) means the connection stayed open.
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

}  // namespace demotest
