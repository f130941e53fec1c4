/*
 * Lets only one process per key run. The first process takes an exclusive flock on a lock file in
 * the user's runtime folder and listens on a Unix socket beside it; a later start finds the lock
 * held, connects, sends "activate\n" and waits for "ok\n". Both file names come from a hash of the
 * key, so a key of any length fits the socket address. IsFirst must run before
 * ListenForLaterStarts, since only IsFirst opens the socket; the lock is held until the object is
 * destroyed, and destroying it also removes the socket file.
 */
#include "platform/qt/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace platform {

namespace {

// The whole protocol is these two lines; each side compares the full text, newline included.
constexpr char kActivate[] = "activate\n";
constexpr char kDone[] = "ok\n";

// The user's own runtime folder: $XDG_RUNTIME_DIR, else /tmp/fenwix-<uid>,
// made private and checked to be ours. Empty when there is none to trust.
std::string RuntimeFolder() {
  // XDG_RUNTIME_DIR is used only when it is absolute and names an existing directory.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    struct stat st {};
    if (::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) return runtime;
  }
  const std::string folder = "/tmp/fenwix-" + std::to_string(::getuid());
  ::mkdir(folder.c_str(), 0700);
  struct stat st {};
  // An existing folder passes the ignored mkdir; lstat makes a symlink fail S_ISDIR, the owner
  // must be this user, and group and others must have no access bits.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 077) != 0)
    return {};
  return folder;
}

// FNV-1a: a short, stable name for a folder path of any length.
std::string KeyHash(const std::string& key) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : key) hash = (hash ^ c) * 1099511628211ull;
  char text[17];
  // Sixteen hex digits, so the file names are "fenwix-" plus the hash plus ".lock" or ".sock".
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

std::string BasePath(const std::string& key) {
  const std::string folder = RuntimeFolder();
  return folder.empty() ? std::string() : folder + "/fenwix-" + KeyHash(key);
}

bool SocketAddress(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  // sun_path needs room for the terminating NUL as well, hence >=.
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Tells the running one to come forward; true once it said it did.
bool AskToActivate(const std::string& socketPath) {
  sockaddr_un address;
  if (!SocketAddress(socketPath, address)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool done = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, kActivate, sizeof kActivate - 1, MSG_NOSIGNAL) ==
          static_cast<ssize_t>(sizeof kActivate - 1)) {
    pollfd ready{fd, POLLIN, 0};
    char reply[8] = {};
    // Waits up to 2 seconds; at most 7 bytes go into a zeroed buffer, so the reply stays
    // NUL-terminated for strcmp.
    done = ::poll(&ready, 1, 2000) == 1 && ::recv(fd, reply, sizeof reply - 1, 0) > 0 &&
           std::strcmp(reply, kDone) == 0;
  }
  ::close(fd);
  return done;
}

}  // namespace

struct SingleInstance::Impl {
  std::string key;
  int lockFd = -1;
  int listenFd = -1;
  QSocketNotifier* notifier = nullptr;
  std::function<void()> onActivate;

  ~Impl() {
    // The notifier goes first, so it stops watching listenFd before that descriptor is closed.
    delete notifier;
    if (listenFd >= 0) {
      ::close(listenFd);
      ::unlink(SocketPath(key).c_str());
    }
    if (lockFd >= 0) ::close(lockFd);
  }

  void Listen() {
    sockaddr_un address;
    const std::string path = SocketPath(key);
    if (!SocketAddress(path, address)) return;
    ::unlink(path.c_str());  // left by a run that was killed; the lock is ours now
    // Non-blocking, so Accept's loop ends when accept4 finds the queue empty.
    listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd < 0) return;
    if (::bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd, 8) != 0) {
      ::close(listenFd);
      listenFd = -1;
    }
  }

  // Drains every pending connection each time the notifier fires.
  void Accept() {
    for (;;) {
      const int peer = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) return;
      // A later start sends one short line at once; one that says nothing
      // within a moment is dropped.
      pollfd ready{peer, POLLIN, 0};
      char request[16] = {};
      // Waits 500 ms per peer and reads at most 15 bytes; a peer that sends anything else is
      // closed without an answer, and the asking side keeps retrying until its own deadline.
      if (::poll(&ready, 1, 500) == 1 && ::recv(peer, request, sizeof request - 1, 0) > 0 &&
          std::strcmp(request, kActivate) == 0) {
        // The callback runs from the event loop before "ok" goes back, so the asker learns of
        // success only after it has run.
        if (onActivate) onActivate();
        ::send(peer, kDone, sizeof kDone - 1, MSG_NOSIGNAL);
      }
      ::close(peer);
    }
  }
};

SingleInstance::SingleInstance(const std::string& key) : impl_(std::make_unique<Impl>()) { impl_->key = key; }

SingleInstance::~SingleInstance() = default;

std::string SingleInstance::LockPath(const std::string& key) {
  const std::string base = BasePath(key);
  return base.empty() ? base : base + ".lock";
}

std::string SingleInstance::SocketPath(const std::string& key) {
  const std::string base = BasePath(key);
  return base.empty() ? base : base + ".sock";
}

bool SingleInstance::IsFirst() {
  const std::string lockPath = LockPath(impl_->key);
  // With no runtime folder, or no lock file (next check), the process runs as first without
  // listening for later starts.
  if (lockPath.empty()) return true;
  impl_->lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (impl_->lockFd < 0) return true;
  // The lock belongs to the open file and is released when lockFd is closed or the process dies,
  // so a killed run does not block the next start.
  if (::flock(impl_->lockFd, LOCK_EX | LOCK_NB) == 0) {
    impl_->Listen();
    return true;
  }
  ::close(impl_->lockFd);
  impl_->lockFd = -1;
  // The running one may be starting and not listen yet: ask for a while.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Retries every 50 ms for up to 5 seconds; false is returned either way, so a later start ends
  // even when the running one never answers.
  while (!AskToActivate(SocketPath(impl_->key))) {
    if (std::chrono::steady_clock::now() >= deadline) {
      std::fprintf(stderr, "fenwix: already running in this folder, but it did not answer\n");
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void SingleInstance::ListenForLaterStarts(std::function<void()> onActivate) {
  impl_->onActivate = std::move(onActivate);
  // A second call only replaces the callback; with no listening socket there is nothing to watch.
  if (impl_->listenFd < 0 || impl_->notifier) return;
  impl_->notifier = new QSocketNotifier(impl_->listenFd, QSocketNotifier::Read);
  // The raw impl pointer stays valid because ~Impl deletes the notifier before the rest of Impl
  // goes away.
  QObject::connect(impl_->notifier, &QSocketNotifier::activated, [impl = impl_.get()] { impl->Accept(); });
}

}  // namespace platform
