/*
 * Runs an in-process TCP or TLS server on a loopback port that answers each accepted connection
 * with a scripted list of steps. Listen binds port 0 and starts an accept thread; AcceptLoop gives
 * each connection the next queued script, repeating the last one once the queue runs out, and a
 * worker thread running Serve. Serve does the TLS handshake when needed, records server names,
 * resumption and complete requests under mutex_, then plays the steps through a Channel. The
 * destructor sets stopping_, shuts down the listening and open sockets so blocked threads wake,
 * and joins them all.
 */
#include "support/ScriptedServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <stdexcept>

namespace testsupport {

namespace step {
// Positions are kind, bytes, count, pause and slice size; Serve reads them as s.bytes, s.count,
// s.ms and s.sliceSize.
ServerStep ReadRequest() { return {ServerStep::Kind::ReadRequest, {}, 0, 0, 0}; }
ServerStep ReadSome() { return {ServerStep::Kind::ReadSome, {}, 0, 0, 0}; }
ServerStep Send(std::string bytes) { return {ServerStep::Kind::Send, std::move(bytes), 0, 0, 0}; }
// Serve sends all at once when sliceSize is 0, otherwise in slices with pauseMs between them.
ServerStep SendSlowly(std::string bytes, size_t sliceSize, int pauseMs) {
  return {ServerStep::Kind::Send, std::move(bytes), 0, pauseMs, sliceSize};
}
ServerStep SendPattern(uint64_t count) { return {ServerStep::Kind::SendPattern, {}, count, 0, 0}; }
// The fill byte travels as the one character of bytes; Serve repeats bytes[0] count times.
ServerStep SendFill(char byte, uint64_t count) {
  return {ServerStep::Kind::SendFill, std::string(1, byte), count, 0, 0};
}
ServerStep Pause(int ms) { return {ServerStep::Kind::Pause, {}, 0, ms, 0}; }
ServerStep Close() { return {ServerStep::Kind::Close, {}, 0, 0, 0}; }
ServerStep Reset() { return {ServerStep::Kind::Reset, {}, 0, 0, 0}; }
ServerStep Hang() { return {ServerStep::Kind::Hang, {}, 0, 0, 0}; }
}  // namespace step

// Content-Length counts the body only, and each extra header must end in CRLF since the blank line
// follows directly; body "ok", status "200 OK", no extras gives "HTTP/1.1 200
// OK\r\nContent-Length: 2\r\n\r\nok".
std::string HttpResponse(const std::string& body, const std::string& status,
                         const std::string& extraHeaders) {
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extraHeaders +
         "\r\n" + body;
}

namespace {

// A server context with a self-signed certificate for names, made now with
// key (taken over).
SSL_CTX* MakeServerContext(const CertificateNames& names, EVP_PKEY* key) {
  X509* cert = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Valid from an hour ago for a year, so a slightly different clock does not find it not yet
  // valid.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400L * 365);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(names.commonName.c_str()), -1, -1, 0);
  // Issuer equals subject, and the certificate is signed below with its own key: self-signed.
  X509_set_issuer_name(cert, name);
  if (!names.subjectAltName.empty()) {
    X509_set_version(cert, 2);  // extensions need version 3
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* san =
        X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, names.subjectAltName.c_str());
    if (!san) throw std::runtime_error("ScriptedServer: bad subjectAltName " + names.subjectAltName);
    X509_add_ext(cert, san, -1);
    X509_EXTENSION_free(san);
  }
  // Signed after every extension is added, since the signature covers them.
  X509_sign(cert, key, EVP_sha256());
  SSL_CTX* c = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(c, cert);
  SSL_CTX_use_PrivateKey(c, key);
  // Sessions (cache and ticket keys) live as long as the context, so clients
  // can resume across connections and servers sharing it.
  SSL_CTX_set_session_cache_mode(c, SSL_SESS_CACHE_SERVER);
  // The context holds its own references to certificate and key, so the local ones are released;
  // this is how the key is taken over.
  X509_free(cert);
  EVP_PKEY_free(key);
  return c;
}

// One self-signed certificate for every default TLS server of the test program.
SSL_CTX* SharedServerContext() {
  // Built once on first use and never freed; servers using it leave ownsTls_ false.
  static SSL_CTX* ctx = MakeServerContext(CertificateNames{}, EVP_EC_gen("P-256"));
  return ctx;
}

// The connection's byte channel: plain socket or TLS over it.
class Channel {
 public:
  Channel(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
  // Frees the TLS object only; Serve closes the socket.
  ~Channel() {
    if (ssl_) SSL_free(ssl_);
  }
  // Bytes read, 0 on close, -1 on error.
  ssize_t Read(char* buffer, size_t size) {
    // Plain reads retry on EINTR; TLS reads turn any failure other than the peer's close_notify
    // into -1.
    if (!ssl_) {
      for (;;) {
        ssize_t n = ::recv(fd_, buffer, size, 0);
        if (n < 0 && errno == EINTR) continue;
        return n;
      }
    }
    // Capped at 2^30 because SSL_read takes an int length.
    int n = SSL_read(ssl_, buffer, static_cast<int>(std::min<size_t>(size, 1 << 30)));
    return n > 0 ? n : (SSL_get_error(ssl_, n) == SSL_ERROR_ZERO_RETURN ? 0 : -1);
  }
  bool Write(const char* data, size_t size) {
    while (size > 0) {
      ssize_t n;
      if (ssl_) {
        int w = SSL_write(ssl_, data, static_cast<int>(std::min<size_t>(size, 1 << 30)));
        n = w > 0 ? w : -1;
      } else {
        // MSG_NOSIGNAL turns a write to a vanished peer into an error instead of SIGPIPE.
        n = ::send(fd_, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
      }
      // Loops because send and SSL_write may write only part; any failure or zero write returns
      // false.
      if (n <= 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }
  void CloseNotify() {
    // Only the TLS close_notify; the socket is shut down by the caller.
    if (ssl_) SSL_shutdown(ssl_);
  }

 private:
  int fd_;
  SSL* ssl_;
};

// Lowercased so the header matches in any case; the leading "\n" skips the first line, and 16 is
// the length of "\ncontent-length:", after which strtoull skips spaces. "...\r\nContent-Length:
// 12\r\n" gives 12; no header gives 0.
size_t ContentLength(const std::string& head) {
  std::string lower = head;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  size_t pos = lower.find("\ncontent-length:");
  if (pos == std::string::npos) return 0;
  return std::strtoull(lower.c_str() + pos + 16, nullptr, 10);
}

}  // namespace

ScriptedServer::ScriptedServer(Mode mode) : mode_(mode) {
  // Default TLS servers share one certificate, so trusting one server's CertificatePem trusts all,
  // and sessions can resume across them.
  if (mode_ == Mode::Tls) tls_ = SharedServerContext();
  Listen();
}

// A context of its own for the given names, freed in the destructor because ownsTls_ is set.
ScriptedServer::ScriptedServer(CertificateNames names)
    : mode_(Mode::Tls), tls_(MakeServerContext(names, EVP_EC_gen("P-256"))), ownsTls_(true) {
  Listen();
}

ScriptedServer::ScriptedServer(const LegacyTls& tls)
    : mode_(Mode::Tls), tls_(MakeServerContext(tls.names, EVP_RSA_gen(2048))), ownsTls_(true) {
  // Security level 0 lets OpenSSL accept old protocol versions and ciphers the default level
  // refuses; min and max pin one version.
  SSL_CTX_set_security_level(tls_, 0);
  if (SSL_CTX_set_min_proto_version(tls_, tls.version) != 1 ||
      SSL_CTX_set_max_proto_version(tls_, tls.version) != 1 ||
      SSL_CTX_set_cipher_list(tls_, tls.cipherList.c_str()) != 1) {
    // Freed here, since the destructor that would free it does not run after a throw.
    SSL_CTX_free(tls_);
    throw std::runtime_error("ScriptedServer: unusable TLS limits " + tls.cipherList);
  }
  Listen();
}

void ScriptedServer::Listen() {
  // TLS writes to a client that has gone must fail, not end the test program.
  std::signal(SIGPIPE, SIG_IGN);
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, read back by getsockname, so none is lost to another
  // process between choosing and binding.
  addr.sin_port = 0;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 128) != 0)
    throw std::runtime_error("ScriptedServer: cannot listen");
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, once listenFd_ and port_ are set.
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

ScriptedServer::~ScriptedServer() {
  // Set first so AcceptLoop takes the failing accept as the end rather than an error.
  stopping_ = true;
  ::shutdown(listenFd_, SHUT_RDWR);
  // Joined before the open connections are shut down, so no worker or fd is added meanwhile and
  // workers_ no longer changes.
  acceptThread_.join();
  {
    std::lock_guard lock(mutex_);
    // Shutdown wakes workers blocked in reads or poll; each worker closes its own fd.
    for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& worker : workers_) worker.join();
  ::close(listenFd_);
  if (ownsTls_) SSL_CTX_free(tls_);
}

// Appends without resetting nextScript_, so the script serves the connection whose turn reaches
// it.
void ScriptedServer::AddConnection(std::vector<ServerStep> steps) {
  std::lock_guard lock(mutex_);
  scripts_.push_back(std::move(steps));
}

// Replaces every queued script with one, used by every later connection.
void ScriptedServer::SetScript(std::vector<ServerStep> steps) {
  std::lock_guard lock(mutex_);
  scripts_.assign(1, std::move(steps));
  nextScript_ = 0;
}

// Must come before the connection is accepted; connections already accepted keep their size.
void ScriptedServer::SetReceiveBuffer(int bytes) {
  // Accepted connections take the listening socket's buffer size.
  ::setsockopt(listenFd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

std::string ScriptedServer::HostPort() const { return "127.0.0.1:" + std::to_string(port_); }

std::string ScriptedServer::Url(const std::string& path) const {
  return std::string(mode_ == Mode::Tls ? "https://" : "http://") + HostPort() + path;
}

std::string ScriptedServer::CertificatePem() const {
  // A plain server has no context and gives an empty string.
  X509* cert = tls_ ? SSL_CTX_get0_certificate(tls_) : nullptr;
  if (!cert) return {};
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  // BIO_get_mem_data points into the BIO, so the text is copied before BIO_free.
  std::string pem(data, static_cast<size_t>(size));
  BIO_free(bio);
  return pem;
}

// Copies under the lock, as workers append concurrently; one entry per successful handshake, ""
// when the client sent no server name.
std::vector<std::string> ScriptedServer::ServerNames() const {
  std::lock_guard lock(mutex_);
  return serverNames_;
}

std::vector<bool> ScriptedServer::Resumed() const {
  std::lock_guard lock(mutex_);
  return resumed_;
}

std::vector<std::string> ScriptedServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool ScriptedServer::WaitForRequests(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Returns true as soon as n requests are recorded, false on timeout; Serve notifies after each
  // complete request.
  return requestArrived_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

void ScriptedServer::AcceptLoop() {
  for (;;) {
    // Blocks until a client connects or the destructor's shutdown makes accept fail.
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_) return;
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    // TCP_NODELAY so small writes and slices go out at once instead of being held back to
    // coalesce.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard lock(mutex_);
    // Checked under the lock, so no worker is added once the destructor has begun.
    if (stopping_) {
      ::close(fd);
      return;
    }
    ++accepted_;
    std::vector<ServerStep> script;
    if (!scripts_.empty()) {
      // Clamped to the last script: with scripts A and B, connections get A, B, B, B; with none,
      // the worker only waits for the peer to close.
      script = scripts_[std::min(nextScript_, scripts_.size() - 1)];
      ++nextScript_;
    }
    openFds_.push_back(fd);
    workers_.emplace_back([this, fd, script = std::move(script)] { Serve(fd, script); });
  }
}

void ScriptedServer::Serve(int fd, std::vector<ServerStep> script) {
  SSL* ssl = nullptr;
  bool ok = true;
  if (mode_ == Mode::Tls) {
    ssl = SSL_new(tls_);
    SSL_set_fd(ssl, fd);
    // A failed handshake sets ok false, which skips every step and goes straight to closing.
    ok = SSL_accept(ssl) == 1;
    if (ok) {
      const char* sni = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
      std::lock_guard lock(mutex_);
      serverNames_.push_back(sni ? sni : "");
      resumed_.push_back(SSL_session_reused(ssl) == 1);
    }
  }
  Channel channel(fd, ssl);
  // Keeps bytes read past one request, so a pipelined next request starts from them.
  std::string pending;  // bytes read beyond the last request
  char buffer[65536];
  bool closed = false;
  bool reset = false;
  for (const ServerStep& s : script) {
    if (!ok || stopping_) break;
    switch (s.kind) {
      case ServerStep::Kind::ReadRequest: {
        size_t end;
        // Reads until the headers end; a close or error first fails the step and ends the script.
        while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
          ssize_t n = channel.Read(buffer, sizeof buffer);
          if (n <= 0) {
            ok = false;
            break;
          }
          pending.append(buffer, static_cast<size_t>(n));
        }
        if (!ok) break;
        // The headers plus their final CRLF are searched; with the blank line at 40 and
        // Content-Length 5, total is 40 + 4 + 5 = 49.
        size_t total = end + 4 + ContentLength(pending.substr(0, end + 2));
        while (pending.size() < total) {
          ssize_t n = channel.Read(buffer, sizeof buffer);
          if (n <= 0) {
            ok = false;
            break;
          }
          pending.append(buffer, static_cast<size_t>(n));
        }
        if (!ok) break;
        {
          std::lock_guard lock(mutex_);
          // Records only this request's bytes; the rest stays in pending.
          requests_.push_back(pending.substr(0, total));
        }
        requestArrived_.notify_all();
        pending.erase(0, total);
        break;
      }
      case ServerStep::Kind::ReadSome:
        // Takes whatever one read returns, not a whole request, and discards it.
        ok = channel.Read(buffer, sizeof buffer) > 0;
        break;
      case ServerStep::Kind::Send:
        if (s.sliceSize == 0) {
          ok = channel.Write(s.bytes.data(), s.bytes.size());
        } else {
          // 10 bytes in slices of 4 go as 4, pause, 4, pause, 2; no pause before the first slice.
          for (size_t pos = 0; ok && pos < s.bytes.size(); pos += s.sliceSize) {
            if (pos > 0) std::this_thread::sleep_for(std::chrono::milliseconds(s.ms));
            ok = channel.Write(s.bytes.data() + pos, std::min(s.sliceSize, s.bytes.size() - pos));
          }
        }
        break;
      case ServerStep::Kind::SendPattern: {
        // A 256 KiB block refilled per chunk; PatternByte gets the absolute offset, so the pattern
        // runs on across blocks.
        std::vector<char> block(1 << 18);
        // stopping_ is checked per chunk so a large count ends soon on destruction.
        for (uint64_t sent = 0; ok && sent < s.count && !stopping_;) {
          size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), s.count - sent));
          for (size_t i = 0; i < n; ++i) block[i] = static_cast<char>(PatternByte(sent + i));
          ok = channel.Write(block.data(), n);
          sent += n;
        }
        break;
      }
      case ServerStep::Kind::SendFill: {
        // Filled once, as its content never changes.
        std::vector<char> block(1 << 18, s.bytes[0]);
        for (uint64_t sent = 0; ok && sent < s.count && !stopping_;) {
          size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), s.count - sent));
          ok = channel.Write(block.data(), n);
          sent += n;
        }
        break;
      }
      case ServerStep::Kind::Pause:
        std::this_thread::sleep_for(std::chrono::milliseconds(s.ms));
        break;
      case ServerStep::Kind::Close:
        // close_notify, then a half-close that keeps the read side for the drain below.
        channel.CloseNotify();
        ::shutdown(fd, SHUT_WR);
        closed = true;
        break;
      case ServerStep::Kind::Reset: {
        // Linger on with zero timeout makes the final close send a reset instead of an orderly
        // end.
        linger lin{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lin, sizeof lin);
        closed = reset = true;
        break;
      }
      case ServerStep::Kind::Hang:
        // Keeps the connection open and silent, checking stopping_ every 50 ms; MSG_PEEK leaves
        // incoming data unread, the 20 ms sleep limits spinning while it waits, and a peer close
        // ends the step.
        while (!stopping_) {
          pollfd p{fd, POLLIN, 0};
          int r = ::poll(&p, 1, 50);
          if (r > 0) {
            char c;
            if (::recv(fd, &c, 1, MSG_PEEK) <= 0) break;  // the peer closed
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }
        break;
    }
    // Close and Reset end the script; later steps are ignored.
    if (closed) break;
  }
  // Without an explicit close step the connection stays readable until the
  // peer closes, so a client can reuse it or read until close as scripted.
  if (!closed && ok) {
    while (!stopping_) {
      pollfd p{fd, POLLIN, 0};
      // Incoming data is read and discarded; the loop ends on peer close, error or stopping_.
      if (::poll(&p, 1, 50) > 0 && channel.Read(buffer, sizeof buffer) <= 0) break;
    }
  }
  {
    std::lock_guard lock(mutex_);
    // Removed before close, so the destructor never shuts down a reused fd number.
    openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
  }
  if (closed && !reset) {
    // Drain briefly so the peer sees an orderly end rather than a reset.
    pollfd p{fd, POLLIN, 0};
    // Each wait lasts up to 200 ms; draining ends when the peer closes or stays quiet that long.
    while (!stopping_ && ::poll(&p, 1, 200) > 0 && ::recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
  }
  ::close(fd);
}

}  // namespace testsupport
