/*
 * Wraps the POSIX IPv4 socket calls in one reference-counted, process-wide instance and turns
 * failures into WinSock codes through errno. AddRef creates the instance on the first reference
 * and Release deletes it on the last, both under stackLock, and Instance hands it out or raises
 * when none exists. The blocking calls retry while a signal interrupts them (EINTR), so callers
 * see only real results. The two local helpers parse and print the address text.
 */
#include "net/blocking/BlkStack.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "net/blocking/BlkExceptions.h"
#include "platform/WinSockCodes.h"

namespace {

// Guards refCount and instance, which are read and changed only while it is held.
std::mutex stackLock;
int refCount = 0;
TBlkStack* instance = nullptr;

// Fills address with the family, and the port and address in network byte order; false when ip is
// not dotted IPv4 text, which Bind and Connect turn into -1 with errno EINVAL.
bool ToAddress(const AnsiString& ip, uint16_t port, sockaddr_in& address) {
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (ip.empty()) {
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    return true;
  }
  // inet_pton returns 1 only when the whole text is a valid IPv4 address.
  return inet_pton(AF_INET, ip.c_str(), &address.sin_addr) == 1;
}

void FromAddress(const sockaddr_in& address, AnsiString& ip, uint16_t& port) {
  // INET_ADDRSTRLEN holds the longest dotted IPv4 address with its terminator.
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  ip = text;
  port = ntohs(address.sin_port);
}

}  // namespace

TBlkStack& TBlkStack::Instance(const char* function) {
  std::lock_guard lock(stackLock);
  if (!instance) throw EBlkWS2StubError(0, AnsiString("Error on call Winsock2 library function ") + function);
  return *instance;
}

void TBlkStack::AddRef() {
  std::lock_guard lock(stackLock);
  // The first reference creates the instance; later ones only count.
  if (refCount == 0) instance = new TBlkStack();
  ++refCount;
}

void TBlkStack::Release() {
  std::lock_guard lock(stackLock);
  if (--refCount == 0) {
    delete instance;
    instance = nullptr;
  }
}

int TBlkStack::RefCount() {
  std::lock_guard lock(stackLock);
  return refCount;
}

// errno is per thread, so this reports the last failure of the calling thread.
int32_t TBlkStack::WSGetLastError() const { return platform::WinSockErrorFromErrno(errno); }

// SOCK_CLOEXEC keeps the socket out of programs started by exec.
int TBlkStack::NewSocket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }

int TBlkStack::Bind(int fd, const AnsiString& ip, uint16_t port) {
  sockaddr_in address;
  if (!ToAddress(ip, port, address)) {
    errno = EINVAL;
    return -1;
  }
  return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

int32_t TBlkStack::LookUpHost(const AnsiString& name, AnsiString& ip) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  // Only IPv4 stream results are requested. A nonzero rc is mapped together with errno, which
  // carries the cause when the resolver reports a system error.
  int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &result);
  if (rc != 0) return platform::WinSockErrorFromResolver(rc, errno);
  if (!result) return platform::WinSockErrorFromResolver(EAI_NONAME, 0);
  uint16_t port;
  // Only the first address of the list is used; its port is discarded.
  FromAddress(*reinterpret_cast<const sockaddr_in*>(result->ai_addr), ip, port);
  ::freeaddrinfo(result);
  return 0;
}

int TBlkStack::Connect(int fd, const AnsiString& ip, uint16_t port) {
  sockaddr_in address;
  if (!ToAddress(ip, port, address)) {
    errno = EINVAL;
    return -1;
  }
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

int TBlkStack::WaitReadable(int fd, int32_t timeoutMs) {
  pollfd entry{fd, POLLIN, 0};
  int rc;
  do {
    // -2 becomes poll's -1, which waits without limit.
    rc = ::poll(&entry, 1, timeoutMs == -2 ? -1 : timeoutMs);
  } while (rc < 0 && errno == EINTR);
  // poll's count of ready descriptors is reduced to 1 or 0, with -1 kept for errors.
  return rc < 0 ? -1 : (rc == 1 ? 1 : 0);
}

ssize_t TBlkStack::Recv(int fd, void* buffer, size_t count) {
  ssize_t n;
  do {
    n = ::recv(fd, buffer, count, 0);
  } while (n < 0 && errno == EINTR);
  return n;
}

ssize_t TBlkStack::RecvWaiting(int fd, void* buffer, size_t count) {
  ssize_t n;
  do {
    // MSG_DONTWAIT makes only this call nonblocking and leaves the socket in blocking mode.
    n = ::recv(fd, buffer, count, MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  return n;
}

ssize_t TBlkStack::Send(int fd, const void* buffer, size_t count) {
  ssize_t n;
  do {
    // MSG_NOSIGNAL makes a write to a closed peer return -1 with EPIPE instead of raising SIGPIPE.
    n = ::send(fd, buffer, count, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n;
}

int TBlkStack::SetNoDelay(int fd, bool on) {
  int value = on ? 1 : 0;
  return ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value);
}

void TBlkStack::GetSockName(int fd, AnsiString& ip, uint16_t& port) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  // When the call fails, ip and port keep the values they had.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) FromAddress(address, ip, port);
}

void TBlkStack::GetPeerName(int fd, AnsiString& ip, uint16_t& port) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) FromAddress(address, ip, port);
}

// Shuts down only the sending side: the peer sees the end of the stream, and this side can still
// read.
void TBlkStack::ShutdownSend(int fd) { ::shutdown(fd, SHUT_WR); }

void TBlkStack::Close(int fd) { ::close(fd); }

bool TBlkStack::IsIP(const AnsiString& text) {
  int parts = 0;
  size_t i = 0;
  while (true) {
    size_t start = i;
    int value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3) {
      value = value * 10 + (text[i] - '0');
      ++i;
    }
    if (i == start || value > 255) return false;
    ++parts;
    // The text may end only after the fourth part; "1.2.3" ends with parts == 3 and is rejected.
    if (i == text.size()) return parts == 4;
    if (text[i] != '.' || parts == 4) return false;
    ++i;
  }
}
