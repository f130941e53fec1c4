#pragma once
// nginx, a real file server, on a free 127.0.0.1 port, run by the test
// itself: configuration, pid file, logs and temporary files live in a
// temporary folder of its own, it stays in the foreground and is ended by
// its process id. It serves a folder with validators (ETag, Last-Modified)
// and byte ranges, as nginx does by default.
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace testsupport {

class NginxServer {
 public:
  // The nginx program, or "" when it is not installed.
  static std::string Program();

  // Starts nginx; serverLines go into its server block (locations of a
  // test's own). Raises std::runtime_error when it does not come up.
  explicit NginxServer(const std::string& serverLines = "");
  // Ends nginx by its process id and removes the folder.
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  // Writes (or replaces) a file in the served folder; a replaced file gets
  // a new ETag when its size or time changes.
  void WriteFile(const std::string& name, const std::string& bytes) const;
  // The served folder (host path).
  std::string Docroot() const { return folder_ + "/www"; }
  uint16_t Port() const { return port_; }
  std::string Url(const std::string& path) const;

 private:
  bool Start(const std::string& serverLines);
  void Stop();

  std::string folder_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace testsupport
