#pragma once
// The local stand-in for the vendor's three services, on 127.0.0.1 only:
// - an HTTPS port with the catalogue ("/api/BrindleCart/GetVelmorSoft") and the
//   version service ("/api/brindlecart/GetVersion?key=<key>", the version in
//   double quotes);
// - an HTTP port with the tools' archives (base URL + archive name),
//   "/down/dotnet.exe" and "/fenwix/AutoUpdate.exe".
// Every connection runs on its own thread; HTTP/1.0 and 1.1 with keep-alive.
#include <openssl/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "vendor/ByteRanges.h"
#include "vendor/DemoContent.h"
#include "vendor/HttpRequest.h"

namespace vendor {

class ByteStream;

struct VendorOptions {
  uint16_t httpsPort = 0;  // 0: the system picks
  uint16_t httpPort = 0;
  std::string programVersion = "1.0.0.1";  // answered for the program's own key "fenwix"
  std::set<std::string> failArchives;      // key or name of a tool, or a file name: answered with 500
  std::set<std::string> cutArchives;       // the same names: full length announced, half sent, then closed
  // The same names: the first transfer of that file (a whole one or a range)
  // is closed after this many body bytes (-1: half of what it announced).
  std::map<std::string, int64_t> dropArchives;
  int slowKbps = 0;                             // > 0: downloads are sent at about this many KB per second
  std::chrono::seconds idleTimeout{60};         // a connection silent this long is closed
  std::function<void(const std::string&)> log;  // one line per request; called from connection threads
};

class VendorServer {
 public:
  explicit VendorServer(VendorOptions options);
  ~VendorServer();  // Stop()
  VendorServer(const VendorServer&) = delete;
  VendorServer& operator=(const VendorServer&) = delete;

  // Binds both ports, builds the content and starts serving. Throws
  // std::runtime_error when a port cannot be bound, a fault option names
  // nothing the service offers, or the content cannot be built.
  void Start();
  // Stops listening, ends every connection (also mid-transfer) and joins all
  // threads. Safe to call more than once.
  void Stop();

  uint16_t HttpsPort() const { return httpsPort_; }
  uint16_t HttpPort() const { return httpPort_; }
  const DemoSite& Site() const { return site_; }
  // The HTTPS port's self-signed certificate as PEM (after Start), for a
  // client that verifies it.
  std::string CertificatePem() const;

 private:
  enum class PortKind { Https, Http };
  struct Connection {
    int fd = -1;  // closed and set to -1 by its thread, under mutex_
    PortKind kind = PortKind::Http;
    std::string peer;
    std::thread thread;
    std::atomic<bool> done{false};
  };

  void AcceptLoop();
  void ReapFinished(bool all);
  void Serve(Connection& connection);
  // Answers one request; false when the connection must close afterwards.
  bool Respond(ByteStream& stream, const Connection& connection, const HttpRequest& request);
  bool SendBody(ByteStream& stream, const char* data, size_t length, bool throttled);
  // True once per file named by --drop-archive: its first transfer is dropped.
  bool FirstTransferOf(const std::string& path);
  void Log(const Connection& connection, const std::string& line);

  VendorOptions options_;
  DemoSite site_;
  std::map<std::string, Validators> validators_;  // download port: path -> validators
  std::set<std::string> transferred_;             // paths of --drop-archive files sent once already
  SSL_CTX* tls_ = nullptr;
  int httpsListener_ = -1;
  int httpListener_ = -1;
  int wakePipe_[2] = {-1, -1};
  uint16_t httpsPort_ = 0;
  uint16_t httpPort_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  std::condition_variable stopSignal_;
  bool stopping_ = false;
  std::list<std::unique_ptr<Connection>> connections_;
};

}  // namespace vendor
