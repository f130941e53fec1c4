#pragma once
// One running program per user and working folder. The first start holds a
// lock and listens on a local socket beside it, in the user's runtime folder
// ($XDG_RUNTIME_DIR, or a private folder under /tmp); a later start finds the
// lock taken, asks the running one to come forward and ends. The lock is the
// kernel's: it goes with the process however that ends, so what a killed run
// left behind never blocks a start, and its socket file is replaced.
#include <functional>
#include <memory>
#include <string>

namespace platform {

class SingleInstance {
 public:
  // key: what makes two starts the same program (the working folder).
  explicit SingleInstance(const std::string& key);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // True when this process is the one to run: it took the lock (or no lock
  // can be had here, and it runs as if alone). False when another process
  // runs for the key; that one has then been asked to come forward. Works
  // without an event loop; call once, before the windows are made.
  bool IsFirst();

  // From now on, a later start makes onActivate run on the main thread, from
  // the event loop. Needs the application object.
  void ListenForLaterStarts(std::function<void()> onActivate);

  // The lock and socket files for key (tests look at them).
  static std::string LockPath(const std::string& key);
  static std::string SocketPath(const std::string& key);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
