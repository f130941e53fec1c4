/*
 * Implements a non-blocking IPv4 TCP client whose results arrive as events. Connect resolves the
 * peer, opens and configures the socket and starts a readiness notifier. Readiness from the
 * notifier, or posted to the message window by PostReadiness, reaches HandleReadiness, which
 * dispatches to the Do_FD_* handlers that raise the session and data events. Outgoing bytes wait
 * in sendQueue_ until TryToSend pushes them out. DnsLookup resolves names on a detached thread
 * that posts its answer back. Every close path checks or sets closeInvoked_ before raising
 * OnSessionClosed, and destroying_ silences events during destruction.
 */
#include "net/async/AioSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/AsciiText.h"
#include "platform/Clock.h"
#include "platform/SocketNotifier.h"
#include "platform/WinSockCodes.h"

namespace net {

using platform::FD_CLOSE;
using platform::FD_CONNECT;
using platform::FD_READ;
using platform::FD_WRITE;

// A name lookup running on a worker thread; its answer is posted back.
struct TCustomAioSocket::Lookup {
  // The worker thread and the socket share this record through a shared_ptr, so it lives as long
  // as either holds it; the mutex guards every field.
  std::mutex mutex;
  bool cancelled = false;  // once set, the worker posts nothing
  int error = 0;
  std::vector<AnsiString> addresses;
};

bool IsDottedAddress(const AnsiString& text) {
  size_t i = 0, n = text.size();
  while (i < n && text[i] == ' ') ++i;
  if (i == n || text[i] == '.') return false;
  int dots = 0, part = 0, digits = 0;
  for (; i < n && text[i] != ' '; ++i) {
    char c = text[i];
    if (c == '.') {
      if (digits == 0 || ++dots > 3) return false;
      if (i + 1 >= n || text[i + 1] < '0' || text[i + 1] > '9') return false;
      part = digits = 0;
    } else if (c >= '0' && c <= '9') {
      part = part * 10 + (c - '0');
      if (++digits > 3 || part > 255) return false;
    } else {
      return false;
    }
  }
  while (i < n && text[i] == ' ') ++i;
  return i == n && dots == 3 && digits > 0;
}

TCustomAioSocket::TCustomAioSocket() = default;

TCustomAioSocket::~TCustomAioSocket() {
  // Set first so that the cancellation and close below raise no OnDnsLookupDone, OnChangeState or
  // OnSessionClosed on a half-destroyed object.
  destroying_ = true;
  CancelLookup();
  InternalClose(false, 0);
}

void TCustomAioSocket::SetAddr(const AnsiString& addr) {
  addr_ = addr;
  addrAssigned_ = true;
}

void TCustomAioSocket::SetPort(const AnsiString& port) {
  port_ = port;
  portAssigned_ = true;
}

void TCustomAioSocket::AllocateMsgHandlers() {
  TAioWndControl::AllocateMsgHandlers();
  // These message numbers are what WndProc compares against, which is why Connect, PostReadiness
  // and CloseDelayed call Handle() before posting.
  msgAsyncSelect_ = AllocateMsg();
  msgGetHostByName_ = AllocateMsg();
  msgGetHostByAddr_ = AllocateMsg();
  msgCloseDelayed_ = AllocateMsg();
  msgInternal1_ = AllocateMsg();
  msgInternal2_ = AllocateMsg();
}

bool TCustomAioSocket::WndProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (msg == msgAsyncSelect_) {
    // The descriptor comes in wParam, the event bits in lParam's low 16 bits and the error code in
    // its high 16 bits, as packed by PostReadiness.
    HandleReadiness(static_cast<int>(wParam), static_cast<uint32_t>(lParam & 0xFFFF),
                    static_cast<int>((lParam >> 16) & 0xFFFF));
  } else if (msg == msgGetHostByName_) {
    LookupDone(wParam, static_cast<int>(lParam));
  } else if (msg == msgCloseDelayed_) {
    Close();
  } else if (msg == msgGetHostByAddr_ || msg == msgInternal1_ || msg == msgInternal2_) {
    // reverse lookups and the internal requests are not used by this program
  } else {
    return TAioWndControl::WndProc(msg, wParam, lParam);
  }
  // Every message matched above reports true, the ignored ones included; only the others reach the
  // base class.
  return true;
}

void TCustomAioSocket::ChangeState(TSocketState newState) {
  TSocketState old = state_;
  state_ = newState;
  if (old != newState && !destroying_ && OnChangeState) OnChangeState(this, old, newState);
}

void TCustomAioSocket::ResetSettings() {
  // Copies of constant strings: g++ 12 warns falsely on literal assignment here.
  static const AnsiString kTcp = "tcp", kAnyAddr = "0.0.0.0", kAnyPort = "0";
  addrAssigned_ = portAssigned_ = false;
  Proto = kTcp;
  LocalAddr = kAnyAddr;
  LocalPort = kAnyPort;
  LingerOnOff = TSocketLingerOnOff::wsLingerOn;
  LingerTimeout = 0;
  KeepAliveOnOff = TSocketKeepAliveOnOff::wsKeepAliveOff;
  FlushTimeout = 60;
  ComponentOptions = 0;
  LastError = 0;
}

// With an OnError handler the text is kept in lastErrorText_ and nothing is thrown, so callers
// such as Connect just return after it; without a handler the failure leaves as ESocketException.
void TCustomAioSocket::RaiseException(const AnsiString& text) {
  lastErrorText_ = text;
  if (OnError) {
    OnError(this);
    return;
  }
  throw ESocketException(text);
}

void TCustomAioSocket::SocketError(const AnsiString& step, int code) {
  // A reset or not-connected code means the connection is gone: the socket is torn down and
  // OnSessionClosed raised, unless already raised, before the error itself is reported.
  if (code == platform::WSAECONNRESET || code == platform::WSAENOTCONN) {
    notifier_.reset();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (state_ != TSocketState::wsClosed && !closeInvoked_) {
      closeInvoked_ = true;
      TriggerSessionClosed(code);
    }
    ChangeState(TSocketState::wsClosed);
  }
  LastError = code;
  RaiseException(WSocketErrorText(code, step));
}

// ---- name lookup ----

void TCustomAioSocket::DnsLookup(const AnsiString& hostName) {
  // An empty name fails with WSAEINVAL; when OnError absorbs the error, OnDnsLookupDone still
  // receives the same code.
  if (hostName.empty()) {
    LastError = platform::WSAEINVAL;
    RaiseException("DNS lookup: invalid host name.");
    if (OnDnsLookupDone) OnDnsLookupDone(this, platform::WSAEINVAL);
    return;
  }
  if (lookup_) CancelLookup();
  resolvedAddress_.clear();
  resolvedAddressList_.clear();
  if (IsDottedAddress(hostName)) {
    in_addr a{};
    ::inet_pton(AF_INET, platform::Trim(hostName).c_str(), &a);
    char text[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    resolvedAddress_ = text;
    resolvedAddressList_.push_back(resolvedAddress_);
    if (OnDnsLookupDone) OnDnsLookupDone(this, 0);
    return;
  }
  auto lookup = std::make_shared<Lookup>();
  lookup_ = lookup;
  // Ids are unique in the process, so an answer can never be taken for another lookup.
  static std::atomic<uintptr_t> nextId{0};
  // LookupDone accepts only the answer carrying the current lookupId_, so an answer from a
  // replaced lookup is dropped.
  uintptr_t id = lookupId_ = ++nextId;
  platform::MessageWindow::Poster poster = Handle().GetPoster();
  uint32_t msg = msgGetHostByName_;
  try {
    // The worker captures the shared record, the poster, the id and a copy of the name, not the
    // socket, and posts (id, error) to msgGetHostByName_.
    std::thread([lookup, poster, msg, id, name = hostName] {
      addrinfo hints{};
      hints.ai_family = AF_INET;
      hints.ai_socktype = SOCK_STREAM;
      addrinfo* result = nullptr;
      int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &result);
      int err = platform::WinSockErrorFromResolver(rc, errno);
      std::lock_guard lock(lookup->mutex);
      lookup->error = err;
      for (addrinfo* ai = result; ai; ai = ai->ai_next) {
        char text[INET_ADDRSTRLEN];
        auto* sin = reinterpret_cast<sockaddr_in*>(ai->ai_addr);
        ::inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text);
        lookup->addresses.push_back(text);
      }
      if (result) ::freeaddrinfo(result);
      // cancelled is read under the same lock that CancelLookup takes to set it, so no post
      // follows a completed cancellation.
      if (!lookup->cancelled) poster.Post(msg, id, err);
    }).detach();
  } catch (const std::system_error& e) {
    lookup_.reset();
    RaiseException(hostName + ": can't start DNS lookup - " + e.what());
  }
}

void TCustomAioSocket::LookupDone(uintptr_t id, int err) {
  if (!lookup_ || id != lookupId_) return;  // cancelled, or an older lookup
  // lookup_ is emptied before the handler runs, so the handler may start another lookup.
  std::shared_ptr<Lookup> lookup = std::move(lookup_);
  {
    std::lock_guard lock(lookup->mutex);
    resolvedAddressList_ = lookup->addresses;
  }
  // A resolver success with no IPv4 address is still reported as WSANO_DATA.
  if (err == 0 && resolvedAddressList_.empty()) err = platform::WSANO_DATA;
  if (!resolvedAddressList_.empty()) resolvedAddress_ = resolvedAddressList_.front();
  if (OnDnsLookupDone) OnDnsLookupDone(this, static_cast<uint16_t>(err));
}

void TCustomAioSocket::CancelLookup() {
  if (!lookup_) return;
  {
    std::lock_guard lock(lookup_->mutex);
    // An answer posted before this point is dropped by LookupDone, because lookup_ becomes null
    // and lookupId_ 0; a pending caller is told with WSAEINTR.
    lookup_->cancelled = true;
  }
  lookup_.reset();
  lookupId_ = 0;
  if (!destroying_ && OnDnsLookupDone) OnDnsLookupDone(this, platform::WSAEINTR);
}

// ---- connect ----

namespace {

// The IPv4 address and port to connect to: a port number or service name, a
// dotted address or a host name resolved here. Raises for a protocol other
// than tcp or a port or host that cannot be converted.
sockaddr_in PeerAddress(const AnsiString& protocol, const AnsiString& port, const AnsiString& addr) {
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  AnsiString proto = platform::LowerCase(protocol);
  if (proto != "tcp" && proto != "6") throw ESocketException("Only the tcp protocol is supported");
  // A port starting with a digit is read as a number, so '80' gives port 80; anything else is
  // looked up as a tcp service name, whose s_port is already in network order. Connect has
  // rejected an empty port before this runs.
  if (port[0] >= '0' && port[0] <= '9') {
    sin.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
  } else {
    servent* se = ::getservbyname(port.c_str(), "tcp");
    if (!se) throw ESocketException("Cannot convert port '" + port + "'");
    sin.sin_port = static_cast<uint16_t>(se->s_port);
  }
  if (IsDottedAddress(addr)) {
    ::inet_pton(AF_INET, platform::Trim(addr).c_str(), &sin.sin_addr);
  } else {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* result = nullptr;
    // A host name is resolved synchronously here, blocking the caller, and the first IPv4 answer
    // is used.
    if (::getaddrinfo(addr.c_str(), nullptr, &hints, &result) != 0 || !result)
      throw ESocketException("Cannot convert host address '" + addr + "'");
    sin.sin_addr = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr;
    ::freeaddrinfo(result);
  }
  return sin;
}

}  // namespace

void TCustomAioSocket::Connect() {
  Handle();  // the message numbers must exist before anything is posted
  // Each failed precondition goes through RaiseException, which throws, or with OnError set
  // returns, and Connect returns with it.
  if (fd_ >= 0 && state_ != TSocketState::wsClosed) return RaiseException("Connect: Socket already in use");
  if (!portAssigned_ || port_.empty()) return RaiseException("Connect: No Port Specified");
  if (!addrAssigned_ || addr_.empty()) return RaiseException("Connect: No IP Address Specified");
  if (Proto.empty()) return RaiseException("Connect: No Protocol Specified");

  sockaddr_in sin{};
  try {
    sin = PeerAddress(Proto, port_, addr_);
  } catch (const std::exception& e) {
    return RaiseException(AnsiString("connect: ") + e.what());
  }

  // Bytes left queued from an earlier connection are discarded before the new socket exists.
  sendQueue_.Clear();
  // The socket is non-blocking, so connect usually returns EINPROGRESS and completion is learned
  // from the notifier.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return SocketError("Connect (socket)", platform::WinSockErrorFromErrno(errno));
  fd_ = fd;
  closeInvoked_ = false;
  socklen_t len = sizeof sndBufSize_;
  ::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sndBufSize_, &len);
  len = sizeof rcvBufSize_;
  ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvBufSize_, &len);
  ChangeState(TSocketState::wsOpened);
  ApplySocketOptions(fd);
  // A failed bind has already been reported by SocketError, so Connect stops here.
  if (!BindLocalAddress(fd)) return;

  int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin);
  int err = rc == 0 ? 0 : errno;
  if (err == 0 || err == EINPROGRESS || err == EAGAIN) {
    // The notifier passes each readiness report for this descriptor into HandleReadiness inside
    // Guarded, with the errno value turned into a WinSock code.
    notifier_ = std::make_unique<platform::SocketNotifier>(fd, true, [this, fd](uint32_t event, int e) {
      Guarded([&] { HandleReadiness(fd, event, platform::WinSockErrorFromErrno(e)); });
    });
    ChangeState(TSocketState::wsConnecting);
    return;
  }
  if (err == ECONNREFUSED || err == ENETUNREACH || err == EHOSTUNREACH || err == ETIMEDOUT) {
    // A connect that failed at once still reports through the loop.
    ChangeState(TSocketState::wsConnecting);
    // The error rides in the message's high 16 bits to Do_FD_CONNECT, which reports it through
    // OnSessionConnected and then closes.
    PostReadiness(FD_CONNECT, platform::WinSockErrorFromErrno(err));
    return;
  }
  // Any other connect error is reported before Connect returns.
  SocketError("Connect", platform::WinSockErrorFromErrno(err));
}

void TCustomAioSocket::ApplySocketOptions(int fd) const {
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (ComponentOptions & wsoTcpNoDelay) ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (LingerOnOff != TSocketLingerOnOff::wsLingerNoSet) {
    // wsLingerOn with LingerTimeout 0, the ResetSettings default, makes close discard unsent data
    // and reset the connection; wsLingerNoSet leaves the system default.
    linger li{LingerOnOff == TSocketLingerOnOff::wsLingerOn ? 1 : 0, LingerTimeout};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &li, sizeof li);
  }
  if (KeepAliveOnOff != TSocketKeepAliveOnOff::wsKeepAliveOff) {
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    if (KeepAliveOnOff == TSocketKeepAliveOnOff::wsKeepAliveOnCustom) {
      // The millisecond values are cut to whole seconds: 30000 gives 30, and anything under 1000
      // gives 0 and leaves the system value in place.
      int idle = static_cast<int>(KeepAliveTime / 1000),
          interval = static_cast<int>(KeepAliveInterval / 1000);
      if (idle > 0) ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
      if (interval > 0) ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    }
  }
}

bool TCustomAioSocket::BindLocalAddress(int fd) {
  // With the defaults from ResetSettings nothing is bound and the system chooses the local address
  // and port.
  if (LocalPort == "0" && LocalAddr == "0.0.0.0") return true;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<uint16_t>(std::atoi(LocalPort.c_str())));
  ::inet_pton(AF_INET, LocalAddr.c_str(), &local.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    SocketError("Bind", platform::WinSockErrorFromErrno(errno));
    return false;
  }
  ChangeState(TSocketState::wsBound);
  return true;
}

// ---- readiness ----

void TCustomAioSocket::PostReadiness(uint32_t event, int err) {
  Handle();
  // The event goes into the low 16 bits and the error into the high ones; fd_ travels along so
  // HandleReadiness can drop a message meant for a socket closed since.
  PostMsg(msgAsyncSelect_, static_cast<uintptr_t>(fd_),
          static_cast<intptr_t>(event | (static_cast<uint32_t>(err) << 16)));
}

void TCustomAioSocket::HandleReadiness(int fd, uint32_t events, int err) {
  // A report for a closed or replaced descriptor is ignored. Any handler may close the socket, so
  // the later fd == fd_ checks skip the remaining handlers once fd_ is -1.
  if (fd != fd_ || fd_ < 0) return;
  if (events & FD_CONNECT) Do_FD_CONNECT(err);
  if ((events & FD_READ) && fd == fd_) Do_FD_READ(err);
  if ((events & FD_WRITE) && fd == fd_) Do_FD_WRITE(err);
  if ((events & FD_CLOSE) && fd == fd_) Do_FD_CLOSE(err);
}

void TCustomAioSocket::Do_FD_CONNECT(int err) {
  // A second connect report on a connected socket is ignored.
  if (state_ == TSocketState::wsConnected) return;
  ChangeState(TSocketState::wsConnected);
  counter_ = {};
  counter_.ConnectTick = platform::GetTickCount();
  readCount_ = writeCount_ = 0;
  TriggerSessionConnected(err);
  // A failed connect still passes through wsConnected and OnSessionConnected with its error, and
  // only then is the socket closed.
  if (err != 0 && fd_ >= 0) InternalClose(false, err);
}

void TCustomAioSocket::Do_FD_READ(int err) {
  // Data reported before the connect event is taken as proof that the connection is established.
  if (state_ != TSocketState::wsConnected) {
    ChangeState(TSocketState::wsConnected);
    TriggerSessionConnected(err);
  }
  ReceiveLoop(err, false);
}

void TCustomAioSocket::ReceiveLoop(int err, bool always) {
  while (fd_ >= 0) {
    LastError = 0;
    if (!TriggerDataAvailable(err)) {
      char sink[1024];
      Receive(sink, sizeof sink);  // nobody reads: drop it, or the notification repeats forever
    }
    // wsoNoReceiveLoop limits a read report to one OnDataAvailable call; the close path passes
    // always to drain everything.
    if (!always && (ComponentOptions & wsoNoReceiveLoop)) break;
    if (LastError != 0 || fd_ < 0) break;
    int pending = 0;
    // The loop ends when a receive failed, the socket closed, or FIONREAD finds no more bytes
    // waiting.
    if (::ioctl(fd_, FIONREAD, &pending) != 0 || pending <= 0) break;
  }
}

void TCustomAioSocket::Do_FD_WRITE(int err) {
  TryToSend();
  // OnDataSent fires only once the whole queue has been handed to the socket.
  if (fd_ >= 0 && sendQueue_.IsEmpty()) TriggerDataSent(err);
}

void TCustomAioSocket::Do_FD_CLOSE(int err) {
  // A close report is ignored while connecting or without an open socket; otherwise the remaining
  // data is read first, whatever wsoNoReceiveLoop says.
  if (state_ == TSocketState::wsConnecting || fd_ < 0) return;
  ReceiveLoop(err, true);
  if (!closeInvoked_) {
    closeInvoked_ = true;
    TriggerSessionClosed(err);
  }
  InternalClose(true, err);
}

void TCustomAioSocket::TriggerSessionConnected(int err) {
  if (OnSessionConnected) OnSessionConnected(this, static_cast<uint16_t>(err));
}

bool TCustomAioSocket::TriggerDataAvailable(int err) {
  if (!OnDataAvailable) return false;
  OnDataAvailable(this, static_cast<uint16_t>(err));
  return true;
}

void TCustomAioSocket::TriggerDataSent(int err) {
  if (OnDataSent) OnDataSent(this, static_cast<uint16_t>(err));
}

void TCustomAioSocket::TriggerSessionClosed(int err) {
  if (OnSessionClosed) OnSessionClosed(this, static_cast<uint16_t>(err));
}

// ---- sending and receiving ----

int TCustomAioSocket::PutDataInSendBuffer(const void* data, int len) {
  if (len > 0) sendQueue_.Write(static_cast<const char*>(data), len);
  return len;
}

int TCustomAioSocket::RealSend(const void* data, int len) {
  // wsSocksConnected counts as connected. Sending in any other state reports WSAENOTCONN, which
  // SocketError treats as a lost connection and closes the socket.
  if (state_ != TSocketState::wsConnected && state_ != TSocketState::wsSocksConnected) {
    SocketError("Send", platform::WSAENOTCONN);
    return -1;
  }
  // The qualified call uses this class's own queueing even where a subclass provides another
  // PutDataInSendBuffer.
  TCustomAioSocket::PutDataInSendBuffer(data, len);
  TryToSend();
  return len;
}

int TCustomAioSocket::Send(const void* data, int len) {
  int result = RealSend(data, len);
  // OnDataSent always comes through the loop, never from inside Send.
  if (result >= 0 && fd_ >= 0 && sendQueue_.IsEmpty()) PostReadiness(FD_WRITE, 0);
  return result;
}

void TCustomAioSocket::TryToSend() {
  // The queue's recursive lock is held for the whole flush, so no other thread's queue operation
  // runs between Peek and Remove.
  std::lock_guard lock(sendQueue_.Lock());
  while (fd_ >= 0) {
    int len = 0;
    const char* data = sendQueue_.Peek(len);
    if (len <= 0) break;
    ssize_t n = ::send(fd_, data, static_cast<size_t>(len), MSG_NOSIGNAL);
    if (n < 0) {
      int code = platform::WinSockErrorFromErrno(errno);
      // Would-block or an interrupted call leaves the rest queued and asks the notifier to watch
      // for writability.
      if (code == platform::WSAEWOULDBLOCK || errno == EINTR) {
        if (notifier_) notifier_->WantWrite();
        return;
      }
      if (code == platform::WSAEINVAL || code == platform::WSAENOTSOCK || code == platform::WSAECONNABORTED ||
          code == platform::WSAECONNRESET || code == platform::WSAENOTCONN) {
        // closeInvoked_ is set before InternalClose so that it stays silent; the event is raised
        // here afterwards with the send error.
        closeInvoked_ = true;
        InternalClose(false, code);
        TriggerSessionClosed(code);
        return;
      }
      SocketError("TryToSend failed", code);
      return;
    }
    if (n == 0) break;
    // Peek returned only the first chunk, so the removal covers at most that chunk.
    sendQueue_.Remove(static_cast<int>(n));
    writeCount_ += n;
    counter_.LastSendTick = platform::GetTickCount();
    if (OnSendData) OnSendData(this, static_cast<int>(n));
    // A partial send means the socket buffer is full; the rest waits until the notifier reports
    // writability.
    if (n < len) {
      if (notifier_) notifier_->WantWrite();
      return;
    }
  }
}

int TCustomAioSocket::RealReceive(void* buffer, int size) {
  if (fd_ < 0) {
    LastError = platform::WSAENOTCONN;
    return -1;
  }
  // Returns 0 when the peer has closed, and -1 with LastError set on any failure, would-block
  // included.
  ssize_t n = ::recv(fd_, buffer, static_cast<size_t>(size), 0);
  if (n < 0) {
    LastError = platform::WinSockErrorFromErrno(errno);
    return -1;
  }
  if (n > 0) {
    readCount_ += n;
    counter_.LastRecvTick = platform::GetTickCount();
  }
  return static_cast<int>(n);
}

int TCustomAioSocket::Receive(void* buffer, int size) { return RealReceive(buffer, size); }

std::string TCustomAioSocket::ReceiveStr() {
  std::string result;
  char buffer[4096];
  for (;;) {
    // Stops at the first 0 (peer closed) or -1 (nothing more to read, or an error), keeping what
    // was read so far.
    int n = Receive(buffer, sizeof buffer);
    if (n <= 0) break;
    result.append(buffer, static_cast<size_t>(n));
  }
  return result;
}

// ---- closing ----

void TCustomAioSocket::InternalClose(bool shutSending, int err) {
  // Closing an already closed socket does nothing, so the close paths may overlap.
  if (state_ == TSocketState::wsClosed && fd_ < 0) return;
  notifier_.reset();
  if (fd_ >= 0) {
    if (shutSending) ::shutdown(fd_, SHUT_WR);
    // EINTR from close is ignored; on another failure fd_ is cleared before SocketError so the
    // descriptor is not used again.
    if (::close(fd_) != 0 && errno != EINTR) {
      fd_ = -1;
      SocketError("Disconnect (closesocket)", platform::WinSockErrorFromErrno(errno));
    }
    fd_ = -1;
  }
  ChangeState(TSocketState::wsClosed);
  if (!destroying_ && !closeInvoked_) {
    closeInvoked_ = true;
    TriggerSessionClosed(err);
  }
  // Runs after every close, so the protocol, local address, linger, keep-alive and options return
  // to their defaults, and the peer address and port must be assigned again before Connect accepts
  // them.
  ResetSettings();
}

void TCustomAioSocket::Close() { InternalClose(true, 0); }

void TCustomAioSocket::CloseDelayed() {
  Handle();
  // Posting the close lets the current event handler return before the socket is closed from the
  // loop.
  PostMsg(msgCloseDelayed_);
}

void TCustomAioSocket::InternalAbort(int err) {
  CancelLookup();
  // Queued bytes are discarded first, so nothing more is sent.
  sendQueue_.Clear();
  // A zero linger time makes the close reset the connection and drop unsent data; it is set only
  // on an established connection.
  if (state_ == TSocketState::wsConnected && fd_ >= 0) {
    linger li{0, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &li, sizeof li);
  }
  InternalClose(false, err);
}

void TCustomAioSocket::Abort() { InternalAbort(0); }

void TCustomAioSocket::ShutDown(int how) {
  // how 0 shuts reading, 1 shuts writing and any other value shuts both.
  if (fd_ >= 0) ::shutdown(fd_, how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR);
}

}  // namespace net
