/*
 * Serves two loopback ports from one accept thread. The first listener speaks TLS and answers the
 * version lookup and the API files. The second speaks plain HTTP and serves download files with
 * validators, byte ranges, throttling and injected faults. Start binds both listeners, builds the
 * site, the validators, the TLS context and the wake pipe, then launches AcceptLoop, which gives
 * each accepted socket a Connection record in connections_ and a thread running Serve. Serve
 * parses request heads and hands each one to Respond. mutex_ guards connections_, stopping_ and
 * transferred_, and Stop wakes and joins every thread before closing descriptors.
 */
#include "vendor/VendorServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <vector>

#include "vendor/ByteStream.h"

namespace vendor {

namespace {

// Serve reads more only while an incomplete head is at most this long, so an unfinished head that
// grows past it is answered with 400 and closed.
constexpr size_t kMaxHeadBytes = 16 * 1024;
// AcceptLoop reaps finished records first, then closes without a reply any socket accepted while
// this many records remain.
constexpr size_t kMaxConnections = 128;
constexpr auto kSendTimeout = std::chrono::seconds(30);

int Listen(uint16_t port, uint16_t& boundPort) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    int error = errno;
    ::close(fd);
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                             std::strerror(error));
  }
  boundPort = ntohs(address.sin_port);
  return fd;
}

// Whole seconds only; the sub-second part stays zero. Once it expires, a blocked read or write on
// fd fails instead of waiting on.
void SetTimeout(int fd, int option, std::chrono::seconds seconds) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(seconds.count());
  ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

// Any status not listed here falls to "Internal Server Error", which is also the reason phrase of
// the 500 sent for failArchives.
const char* ReasonOf(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 416:
      return "Range Not Satisfiable";
    default:
      return "Internal Server Error";
  }
}

// The head is always HTTP/1.1, whatever version the client used. Content-Length is the announced
// length even when fewer body bytes follow. Each header in extra must already end in CR LF.
// Example: (404, "text/plain…", 10, false) gives "HTTP/1.1 404 Not Found", the headers,
// "Connection: close" and the empty line.
std::string ResponseHead(int status, const std::string& contentType, size_t length, bool keepAlive,
                         const std::string& extra = "") {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + ReasonOf(status) + "\r\n";
  head += "Server: fenwix-vendor\r\n";
  head += "Content-Type: " + contentType + "\r\n";
  head += "Content-Length: " + std::to_string(length) + "\r\n";
  head += extra;
  head += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  head += "\r\n";
  return head;
}

// Local time of day with milliseconds for log lines; for example, tv_nsec 42,500,000 / 1,000,000
// gives ".042" in "14:03:07.042".
std::string Clock() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03ld", local.tm_hour, local.tm_min, local.tm_sec,
                now.tv_nsec / 1000000);
  return text;
}

// True when any label of the resource is in names; an empty set matches nothing. This is how a
// key, tool name or file name given to a fault option reaches a file.
bool Labelled(const Resource& resource, const std::set<std::string>& names) {
  for (const std::string& label : resource.labels)
    if (names.count(label)) return true;
  return false;
}

}  // namespace

VendorServer::VendorServer(VendorOptions options) : options_(std::move(options)) {}

VendorServer::~VendorServer() { Stop(); }

void VendorServer::Start() {
  // Writes to a peer that has gone must fail, not end the process (TLS
  // writes go through plain write()).
  struct sigaction current {};
  // The SIGPIPE handler is replaced only while it is still the default, so a disposition set by
  // the host process is kept.
  if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
    std::signal(SIGPIPE, SIG_IGN);

  try {
    httpsListener_ = Listen(options_.httpsPort, httpsPort_);
    httpListener_ = Listen(options_.httpPort, httpPort_);
    // Built after the HTTP listener is bound because it needs httpPort_, the real port even when 0
    // was asked for.
    site_ = BuildDemoSite(httpPort_, options_.programVersion);
    // Every name given to the three fault options must label some download file, so a misspelt
    // name makes Start throw instead of never matching.
    std::set<std::string> named = options_.failArchives;
    named.insert(options_.cutArchives.begin(), options_.cutArchives.end());
    for (const auto& drop : options_.dropArchives) named.insert(drop.first);
    for (const std::string& name : named) {
      bool known = false;
      for (const auto& entry : site_.downloadFiles) known = known || Labelled(entry.second, {name});
      if (!known) throw std::runtime_error("no archive or file named " + name);
    }
    // Every file counts as modified when the service started.
    const int64_t started = static_cast<int64_t>(std::time(nullptr));
    // Computed once per download file with one start time, so ETag and Last-Modified stay the same
    // across requests while the service runs.
    for (const auto& [path, file] : site_.downloadFiles)
      validators_[path] = ValidatorsOf(*file.body, started);
    tls_ = MakeSelfSignedServerContext();
    // The acceptor polls this pipe's read end so that Stop can interrupt its otherwise endless
    // poll.
    if (::pipe2(wakePipe_, O_CLOEXEC) != 0)
      throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  } catch (...) {
    // Stop copes with a half-built server: it skips descriptors still at -1 and the acceptor that
    // never started.
    Stop();
    throw;
  }
  // The acceptor starts only after every step above has succeeded, so it never polls an unset
  // listener.
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

std::string VendorServer::CertificatePem() const { return vendor::CertificatePem(tls_); }

// Stop works in stages. It marks stopping_ and shuts down open sockets so blocked reads and writes
// in Serve return. It wakes throttled senders through stopSignal_ and the acceptor through the
// pipe, then joins the acceptor. It shuts down sockets added meanwhile and joins every connection
// thread, and only then closes the listeners and the pipe. A repeat call finds every descriptor at
// -1.
void VendorServer::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // shutdown, not close: the connection thread still owns the descriptor and closes it itself
    // under mutex_.
    stopping_ = true;
    for (const auto& connection : connections_)
      if (connection->fd >= 0) ::shutdown(connection->fd, SHUT_RDWR);
  }
  stopSignal_.notify_all();
  if (wakePipe_[1] >= 0) {
    // One byte makes poll return; the acceptor then sees stopping_ and ends without reading it.
    [[maybe_unused]] ssize_t ignored = ::write(wakePipe_[1], "x", 1);
  }
  if (acceptor_.joinable()) acceptor_.join();
  // Connections accepted just before the acceptor ended: shut them down too.
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& connection : connections_)
      if (connection->fd >= 0) ::shutdown(connection->fd, SHUT_RDWR);
  }
  // With all set, every record is taken and its thread joined, whether it has finished or not.
  ReapFinished(true);
  for (int* fd : {&httpsListener_, &httpListener_, &wakePipe_[0], &wakePipe_[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  SSL_CTX_free(tls_);
  tls_ = nullptr;
}

void VendorServer::AcceptLoop() {
  for (;;) {
    pollfd fds[3] = {{httpsListener_, POLLIN, 0}, {httpListener_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    // Waits with no timeout. EINTR falls through to the checks below with the revents still zero,
    // and any other poll error ends the loop.
    if (::poll(fds, 3, -1) < 0 && errno != EINTR) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Checked before accepting, so no new connection starts once Stop has begun.
      if (stopping_) return;
    }
    // Only the two listeners are accepted from; index 0 is the TLS port and index 1 the plain one,
    // which sets kind below.
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      sockaddr_in peer{};
      socklen_t length = sizeof peer;
      int fd = ::accept4(fds[i].fd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
      if (fd < 0) continue;
      // Called before mutex_ is locked because ReapFinished locks it itself; the finished records
      // it removes then no longer count toward kMaxConnections.
      ReapFinished(false);
      std::lock_guard<std::mutex> lock(mutex_);
      if (connections_.size() >= kMaxConnections) {
        ::close(fd);
        continue;
      }
      auto connection = std::make_unique<Connection>();
      connection->fd = fd;
      connection->kind = i == 0 ? PortKind::Https : PortKind::Http;
      char address[INET_ADDRSTRLEN] = "?";
      ::inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
      connection->peer = std::string(address) + ":" + std::to_string(ntohs(peer.sin_port));
      // The reference is taken before the move. The unique_ptr keeps the Connection at one address
      // inside the list, so the thread's reference stays valid until ReapFinished removes the
      // record after joining it.
      Connection& ref = *connection;
      connections_.push_back(std::move(connection));
      ref.thread = std::thread([this, &ref] { Serve(ref); });
    }
  }
}

// Records are moved out under mutex_ and joined outside it, because a finishing Serve locks mutex_
// to close its descriptor. Joining while holding the lock would wait on a thread that waits on the
// lock.
void VendorServer::ReapFinished(bool all) {
  std::list<std::unique_ptr<Connection>> finished;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (all || (*it)->done) {
        finished.push_back(std::move(*it));
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& connection : finished)
    if (connection->thread.joinable()) connection->thread.join();
}

void VendorServer::Serve(Connection& connection) {
  const int fd = connection.fd;
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // A client silent for idleTimeout makes Read fail, which ends the loop below.
  SetTimeout(fd, SO_RCVTIMEO, options_.idleTimeout);
  SetTimeout(fd, SO_SNDTIMEO, kSendTimeout);

  std::unique_ptr<ByteStream> stream =
      connection.kind == PortKind::Https ? MakeTlsStream(tls_, fd) : MakePlainStream(fd);
  if (!stream) {
    Log(connection, "TLS handshake failed");
  } else {
    std::string buffer;
    std::vector<char> chunk(16 * 1024);
    // Each pass parses what is already buffered before reading, so pipelined requests that arrived
    // together are answered without another read.
    for (;;) {
      HttpRequest request;
      size_t consumed = 0;
      ParseResult result = ParseRequestHead(buffer, request, consumed);
      // For example, an incomplete head with 16384 bytes buffered reads again, while one with
      // 16385 or more gets a 400. A read of 0 (peer closed) or below 0 (error or timeout) ends the
      // loop.
      if (result == ParseResult::Incomplete && buffer.size() <= kMaxHeadBytes) {
        ssize_t n = stream->Read(chunk.data(), chunk.size());
        if (n <= 0) break;
        buffer.append(chunk.data(), static_cast<size_t>(n));
        continue;
      }
      if (result != ParseResult::Ok) {
        const std::string body = "Bad Request\n";
        const std::string reply = ResponseHead(400, "text/plain; charset=utf-8", body.size(), false) + body;
        Log(connection, "bad request -> 400");
        stream->Write(reply.data(), reply.size());
        break;
      }
      // Only the head is removed. A request body is never read, which is why Respond closes the
      // connection after any request that announced one.
      buffer.erase(0, consumed);
      if (!Respond(*stream, connection, request)) break;
    }
    // Reached on every way out of the loop: peer close, read error, 400 or Respond returning
    // false.
    stream->Finish();
  }
  stream.reset();
  {
    // Closing and setting -1 under mutex_ keeps Stop from shutting down a descriptor number that
    // has already been closed and possibly reused.
    std::lock_guard<std::mutex> lock(mutex_);
    ::close(connection.fd);
    connection.fd = -1;
  }
  // Set last, so ReapFinished joins only threads that are about to return.
  connection.done = true;
}

// Chooses the status, headers and body, applies the fault options, then writes. The return is
// false on a write failure and otherwise the final keepAlive, which a faulted transfer or an
// announced body turns off.
bool VendorServer::Respond(ByteStream& stream, const Connection& connection, const HttpRequest& request) {
  const bool head = request.method == "HEAD";
  bool keepAlive = request.keepAlive && !request.hasBody;
  const std::string line = std::string(connection.kind == PortKind::Https ? "https " : "http ") +
                           request.method + " " + request.target + " HTTP/" + request.version;

  int status = 200;
  std::string contentType = "text/plain; charset=utf-8";
  std::string extra;
  std::shared_ptr<const std::string> body;
  const Resource* resource = nullptr;
  size_t first = 0;  // of the body, the part announced: all unless a range says less
  std::optional<size_t> rangeLength;
  bool throttled = false;
  std::string note;

  const std::string path = request.Path();
  // Download files exist only on the plain port; the TLS port answers the version lookup and
  // apiFiles.
  const bool download = connection.kind == PortKind::Http;
  if (request.method != "GET" && !head) {
    status = 405;
    extra = "Allow: GET, HEAD\r\n";
  } else if (!download && path == "/api/brindlecart/GetVersion") {
    bool found = false;
    const std::string key = QueryValue(request.Query(), "key", found);
    auto version = site_.versions.find(key);
    if (!found) {
      status = 400;
    } else if (version == site_.versions.end()) {
      status = 404;
    } else {
      contentType = "application/json; charset=utf-8";
      body = std::make_shared<const std::string>("\"" + version->second + "\"");
    }
  } else {
    const auto& files = download ? site_.downloadFiles : site_.apiFiles;
    auto file = files.find(path);
    if (file == files.end()) {
      status = 404;
    } else if (Labelled(file->second, options_.failArchives)) {
      status = 500;
      note = " (failing on purpose)";
    } else {
      resource = &file->second;
      contentType = resource->contentType;
      body = resource->body;
      throttled = download && options_.slowKbps > 0;
    }
  }
  if (resource && download) {
    // Files on the download port come with validators and in ranges.
    const Validators& validators = validators_.at(path);
    extra = "Accept-Ranges: bytes\r\nETag: " + validators.etag +
            "\r\nLast-Modified: " + validators.lastModified + "\r\n";
    const RangeAnswer range = AnswerRange(request, body->size(), validators);
    status = range.status;
    if (!range.contentRange.empty()) extra += "Content-Range: " + range.contentRange + "\r\n";
    if (status == 206) {
      first = static_cast<size_t>(range.first);
      rangeLength = static_cast<size_t>(range.length);
      note = " range " + range.contentRange.substr(6);
    }
    // On 416 the file body is dropped. The reply carries the reason-phrase body, and the fault
    // branches below, which need resource, are skipped.
    if (status == 416) {
      resource = nullptr;
      body.reset();
    }
  }
  // Replies with no body of their own carry the reason phrase and a newline; for example, 404
  // sends "Not Found\n", 10 bytes.
  if (!body) body = std::make_shared<const std::string>(std::string(ReasonOf(status)) + "\n");
  // For example, a 206 with first 100 and length 50 announces 50 and sends bytes 100 to 149 of the
  // body.
  const size_t announced = rangeLength.value_or(body->size());

  // The faults: fewer body bytes than announced, then the connection closes.
  std::optional<size_t> sendLength;
  // A cut applies on both ports and to every transfer. A HEAD still announces the full length and
  // sends no body.
  if (resource && Labelled(*resource, options_.cutArchives)) {
    sendLength = announced / 2;
    note += " (cut short on purpose)";
  } else if (resource && download && !head) {
    for (const auto& [name, bytes] : options_.dropArchives) {
      // FirstTransferOf runs only for a matching name, so only labelled paths are recorded. For
      // example, announced 1000 with bytes -1 sends 500, while bytes 2000 is capped at 1000.
      if (!Labelled(*resource, {name}) || !FirstTransferOf(path)) continue;
      sendLength = bytes < 0 ? announced / 2 : std::min(announced, static_cast<size_t>(bytes));
      note += " (dropped after " + std::to_string(*sendLength) + " bytes on purpose)";
      break;
    }
  }
  // A short send must close the connection, or the client would read the next response as the
  // missing body bytes.
  if (sendLength) keepAlive = false;

  // Logs the whole body's size, not the announced or sent byte count.
  Log(connection,
      line + " -> " + std::to_string(status) + " " + std::to_string(body->size()) + " bytes" + note);
  const std::string responseHead = ResponseHead(status, contentType, announced, keepAlive, extra);
  if (!stream.Write(responseHead.data(), responseHead.size())) return false;
  if (!head && !SendBody(stream, body->data() + first, sendLength.value_or(announced), throttled))
    return false;
  return keepAlive;
}

bool VendorServer::FirstTransferOf(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  // insert().second is true only for the first insertion of path. The lock is needed because
  // connection threads call this at the same time.
  return transferred_.insert(path).second;
}

// Unthrottled, the body goes out in one write. Throttled, it goes in slices worth a twentieth of a
// second, at least 1024 bytes each. After each slice it waits until the moment that many bytes are
// due, counted from start, so slow writes do not add up. Example: slowKbps 100 gives 102400 bytes
// per second and slices of 5120; after 5120 bytes are sent, the next is due at start + 0.05 s.
bool VendorServer::SendBody(ByteStream& stream, const char* data, size_t length, bool throttled) {
  if (!throttled) return stream.Write(data, length);
  const double bytesPerSecond = options_.slowKbps * 1024.0;
  const size_t slice = std::max<size_t>(1024, static_cast<size_t>(bytesPerSecond / 20));
  const auto start = std::chrono::steady_clock::now();
  for (size_t sent = 0; sent < length;) {
    const size_t n = std::min(slice, length - sent);
    if (!stream.Write(data + sent, n)) return false;
    sent += n;
    // No wait follows the last slice.
    if (sent == length) break;
    const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(static_cast<double>(sent) / bytesPerSecond));
    std::unique_lock<std::mutex> lock(mutex_);
    // The wait is on stopSignal_, so Stop wakes it at once instead of it sleeping out the delay. A
    // true result means stopping_ was set, and the transfer ends with false.
    if (stopSignal_.wait_until(lock, due, [this] { return stopping_; })) return false;
  }
  return true;
}

void VendorServer::Log(const Connection& connection, const std::string& line) {
  // Without a log callback nothing is formatted. The callback is called from connection threads,
  // so it must do its own locking.
  if (!options_.log) return;
  std::string text = "[";
  text += Clock();
  text += "] " + connection.peer + " " + line;
  options_.log(text);
}

}  // namespace vendor
