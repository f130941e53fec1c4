/*
 * Wraps one socket through TBlkStack, and connects, reads and writes on it with optional message
 * pumping from the anti-freeze. TBlkSocketHandle owns the handle (-1 when there is none) together
 * with its local and peer addresses. TBlkIOHandlerSocket creates the handle in Open; ConnectClient
 * then allocates, binds, resolves, connects and refreshes the bindings, in that order. Long waits
 * are split into slices so a pump can run between them. A connect with a timeout runs on a
 * TBlkConnectThread, which is stopped, and the socket closed, if it does not finish in time.
 */
#include "net/blocking/BlkIOHandler.h"

#include <algorithm>
#include <cerrno>

#include "net/blocking/BlkAntiFreeze.h"
#include "net/blocking/BlkConnectThread.h"
#include "net/blocking/BlkExceptions.h"
#include "net/blocking/BlkStack.h"
#include "platform/AsciiText.h"
#include "platform/WinSockCodes.h"

TBlkSocketHandle::~TBlkSocketHandle() { CloseSocket(); }

void TBlkSocketHandle::AllocateSocket() {
  // Any socket already held is closed first, so reallocating does not leave the old handle open.
  CloseSocket();
  handle_ = TBlkStack::Instance("socket").NewSocket();
  if (handle_ < 0) throw EBlkInvalidSocket("Cannot allocate socket.");
}

void TBlkSocketHandle::Bind(const AnsiString& ip, uint16_t port) {
  TBlkStack& stack = TBlkStack::Instance("bind");
  if (stack.Bind(handle_, ip, port) != 0) {
    int32_t code = stack.WSGetLastError();
    // Address-in-use gets its own exception; any other code goes through RaiseSocketError.
    if (code == platform::WSAEADDRINUSE)
      throw EBlkCouldNotBindSocket("Could not bind socket. Address and port are already in use.");
    blk::RaiseSocketError(code);
  }
  // Reads the local address back, so a requested port of 0 ends up as the port the stack chose.
  stack.GetSockName(handle_, IP, Port);
}

void TBlkSocketHandle::SetPeer(const AnsiString& ip, uint16_t port) {
  PeerIP = ip;
  PeerPort = port;
}

int32_t TBlkSocketHandle::Connect() {
  TBlkStack& stack = TBlkStack::Instance("connect");
  // Returns the stack's error code instead of raising; the callers decide what to do with it.
  if (stack.Connect(handle_, PeerIP, PeerPort) != 0) return stack.WSGetLastError();
  return 0;
}

void TBlkSocketHandle::CloseSocket() {
  if (handle_ < 0) return;
  TBlkStack& stack = TBlkStack::Instance("closesocket");
  // Sending is shut down before the close. Setting handle_ to -1 afterwards makes a second call do
  // nothing.
  stack.ShutdownSend(handle_);
  stack.Close(handle_);
  handle_ = -1;
}

void TBlkSocketHandle::UpdateBindings() {
  TBlkStack& stack = TBlkStack::Instance("getsockname");
  stack.GetSockName(handle_, IP, Port);
  stack.GetPeerName(handle_, PeerIP, PeerPort);
}

bool TBlkIOHandler::WaitReadable(int32_t timeout) {
  // A closed connection raises here instead of being reported as not readable.
  if (!Connected()) throw EBlkConnClosedGracefully("Connection Closed Gracefully.");
  auto waitAndPump = [this](int32_t ms) {
    bool ready = Poll(ms);
    if (ready) {
      TBlkAntiFreezeBase::PumpWhileBusy();
    } else {
      // Passing true lets the pump run even after a wait that found nothing.
      TBlkAntiFreezeBase::PumpIfAllowed(true);
    }
    return ready;
  };
  if (TBlkAntiFreezeBase::ShouldUse()) {
    // A long wait becomes slices of IdleTimeOut with a pump after each.
    const int32_t idle =
        std::max<int32_t>(static_cast<int32_t>(TBlkAntiFreezeBase::Current()->IdleTimeOut), 1);
    // -2 means wait without limit, in slices of idle.
    if (timeout == -2) {
      while (!waitAndPump(idle)) {
      }
      return true;
    }
    // With idle at 250 and a timeout of 1000, three slices of 250 run here and the last 250 goes
    // to the final wait below, 1000 ms in all. Without the anti-freeze, the whole timeout is a
    // single wait.
    while (timeout > idle) {
      if (waitAndPump(idle)) return true;
      timeout -= idle;
    }
  }
  return waitAndPump(timeout);
}

ptrdiff_t TBlkIOHandler::RecvWaiting(void* buffer, size_t count) {
  if (!Connected()) throw EBlkClosedSocket("Disconnected.");
  // Polls with zero wait, so it never blocks when nothing has arrived.
  return Poll(0) ? Recv(buffer, count) : kNothingWaiting;
}

TBlkIOHandlerSocket::TBlkIOHandlerSocket() = default;

TBlkIOHandlerSocket::~TBlkIOHandlerSocket() = default;

void TBlkIOHandlerSocket::Open() {
  // Reopening reuses the handle object but closes its socket and clears its addresses.
  if (binding_) {
    binding_->CloseSocket();
    binding_->IP.clear();
    binding_->Port = 0;
    binding_->PeerIP.clear();
    binding_->PeerPort = 0;
  } else {
    binding_ = std::make_unique<TBlkSocketHandle>();
  }
}

void TBlkIOHandlerSocket::Close() {
  if (binding_) binding_->CloseSocket();
}

bool TBlkIOHandlerSocket::Connected() const { return binding_ && binding_->HandleAllocated(); }

void TBlkIOHandlerSocket::ConnectClient(const AnsiString& host, uint16_t port, const AnsiString& boundIP,
                                        uint16_t boundPort, int32_t connectTimeout, int32_t antiFreezeLimit) {
  if (!binding_) Open();
  binding_->AllocateSocket();
  // Binding comes before the host is resolved, so a bind failure raises before any lookup.
  binding_->Bind(boundIP, boundPort);
  TBlkStack& stack = TBlkStack::Instance("gethostbyname");
  AnsiString ip;
  if (TBlkStack::IsIP(host)) {
    ip = host;
  } else {
    DoStatus(TBlkStatus::hsResolving, host);
    if (platform::SameText(host, "localhost")) {
      ip = "127.0.0.1";
    } else if (int32_t code = stack.LookUpHost(host, ip); code != 0) {
      blk::RaiseSocketError(code);
    }
  }
  binding_->SetPeer(ip, port);
  if (!UseNagle) stack.SetNoDelay(binding_->Handle(), true);
  DoStatus(TBlkStatus::hsConnecting, ip);
  // -1 and 0 mean no timeout: the connect blocks on this thread, unless the anti-freeze is in use,
  // in which case antiFreezeLimit bounds it.
  if (connectTimeout != -1 && connectTimeout != 0) {
    ConnectInThread(connectTimeout);
  } else if (TBlkAntiFreezeBase::ShouldUse()) {
    ConnectInThread(antiFreezeLimit);
  } else if (int32_t code = binding_->Connect(); code != 0) {
    blk::RaiseSocketError(code);
  }
  // Refreshes the local and peer addresses from the connected socket.
  binding_->UpdateBindings();
}

void TBlkIOHandlerSocket::ConnectInThread(int32_t timeout) {
  // Slices are at most 125 ms, shorter when IdleTimeOut is smaller, and never below 1 ms.
  int32_t step = 125;
  if (TBlkAntiFreezeBase* antiFreeze = TBlkAntiFreezeBase::Current()) {
    step = std::min<int32_t>(step, static_cast<int32_t>(antiFreeze->IdleTimeOut));
  }
  step = std::max<int32_t>(step, 1);
  TBlkConnectThread worker(*binding_);
  bool finished = false;
  if (timeout == -2) {
    while (!worker.WaitFinished(step)) TBlkAntiFreezeBase::PumpIfAllowed(true);
    finished = true;
  } else {
    int32_t remaining = timeout;
    // With a timeout of 300 and a step of 125, two slices leave 50, which the final wait uses.
    while (remaining > step) {
      finished = worker.WaitFinished(step);
      remaining -= step;
      TBlkAntiFreezeBase::PumpIfAllowed(true);
      if (finished) break;
    }
    if (!finished) finished = worker.WaitFinished(std::max<int32_t>(remaining, 0));
  }
  if (finished) {
    // The connect finished in time but failed, so the worker's message becomes an
    // EBlkConnectException.
    if (!worker.ErrorMessage().empty()) throw EBlkConnectException(worker.ErrorMessage());
    return;
  }
  // On a timeout the worker is stopped and the socket closed before the exception is raised.
  worker.StopAndJoin();
  binding_->CloseSocket();
  throw EBlkConnectTimeout("Connect timed out.");
}

bool TBlkIOHandlerSocket::Poll(int32_t timeout) {
  return TBlkStack::Instance("select").WaitReadable(binding_->Handle(), timeout) == 1;
}

ptrdiff_t TBlkIOHandlerSocket::Recv(void* buffer, size_t count) {
  if (!Connected()) throw EBlkClosedSocket("Disconnected.");
  TBlkStack& stack = TBlkStack::Instance("recv");
  ptrdiff_t n = stack.Recv(binding_->Handle(), buffer, count);
  // A negative count is returned as it is, and the stack's error is kept in lastError_ for the
  // caller.
  if (n < 0) lastError_ = stack.WSGetLastError();
  return n;
}

ptrdiff_t TBlkIOHandlerSocket::Send(const void* buffer, size_t count) {
  if (!Connected()) throw EBlkClosedSocket("Disconnected.");
  TBlkStack& stack = TBlkStack::Instance("send");
  ptrdiff_t n = stack.Send(binding_->Handle(), buffer, count);
  if (n < 0) lastError_ = stack.WSGetLastError();
  return n;
}

ptrdiff_t TBlkIOHandlerSocket::RecvWaiting(void* buffer, size_t count) {
  if (!Connected()) throw EBlkClosedSocket("Disconnected.");
  TBlkStack& stack = TBlkStack::Instance("recv");
  ptrdiff_t n = stack.RecvWaiting(binding_->Handle(), buffer, count);
  if (n < 0) {
    // No data on a non-blocking read is reported as kNothingWaiting, not as an error.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return kNothingWaiting;
    lastError_ = stack.WSGetLastError();
  }
  return n;
}
