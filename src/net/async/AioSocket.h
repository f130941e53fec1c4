#pragma once
// One asynchronous TCP connection that never blocks its thread: lookup,
// connect, send, receive and close are started by calls that return at once;
// their outcome arrives later as an event from the thread's message loop.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/async/AioBuffer.h"
#include "net/async/AioWndControl.h"
#include "net/async/WinSockErrors.h"

namespace platform {
class SocketNotifier;
}

namespace net {

enum class TSocketState : uint8_t {
  wsInvalidState,
  wsOpened,
  wsBound,
  wsConnecting,
  wsSocksConnected,
  wsConnected,
  wsAccepting,
  wsListening,
  wsClosed
};
enum class TSocketLingerOnOff : uint8_t { wsLingerOff, wsLingerOn, wsLingerNoSet };
enum class TSocketKeepAliveOnOff : uint8_t { wsKeepAliveOff, wsKeepAliveOnCustom, wsKeepAliveOnSystem };

// ComponentOptions bits.
constexpr uint32_t wsoNoReceiveLoop = 1;
constexpr uint32_t wsoTcpNoDelay = 2;
constexpr uint32_t wsoSIO_RCVALL = 4;
constexpr uint32_t wsoNoHttp10Tunnel = 8;

struct TSocketCounter {
  uint32_t ConnectTick = 0;
  uint32_t LastRecvTick = 0;
  uint32_t LastSendTick = 0;
};

class TCustomAioSocket : public TAioWndControl {
 public:
  using ErrEvent = std::function<void(TCustomAioSocket* sender, uint16_t errCode)>;
  using SendDataEvent = std::function<void(TCustomAioSocket* sender, int bytesSent)>;
  using ChangeStateEvent =
      std::function<void(TCustomAioSocket* sender, TSocketState oldState, TSocketState newState)>;
  using NotifyEvent = std::function<void(TCustomAioSocket* sender)>;

  TCustomAioSocket();
  ~TCustomAioSocket() override;  // cancels a lookup, closes without events

  // Settings; every close resets them (Addr and Port then count as not set).
  const AnsiString& Addr() const { return addr_; }
  void SetAddr(const AnsiString& addr);
  const AnsiString& Port() const { return port_; }
  void SetPort(const AnsiString& port);
  AnsiString Proto = "tcp";
  AnsiString LocalAddr = "0.0.0.0";
  AnsiString LocalPort = "0";
  TSocketLingerOnOff LingerOnOff = TSocketLingerOnOff::wsLingerOn;
  int LingerTimeout = 0;
  TSocketKeepAliveOnOff KeepAliveOnOff = TSocketKeepAliveOnOff::wsKeepAliveOff;
  uint32_t KeepAliveTime = 0;      // ms, custom keep-alive only
  uint32_t KeepAliveInterval = 0;  // ms, custom keep-alive only
  int FlushTimeout = 60;
  uint32_t ComponentOptions = 0;
  int LastError = 0;

  ErrEvent OnDnsLookupDone;
  ErrEvent OnSessionConnected;
  ErrEvent OnDataAvailable;
  ErrEvent OnDataSent;
  SendDataEvent OnSendData;
  ErrEvent OnSessionClosed;
  ChangeStateEvent OnChangeState;
  NotifyEvent OnError;

  TSocketState State() const { return state_; }
  int HSocket() const { return fd_; }
  const AnsiString& ResolvedAddress() const { return resolvedAddress_; }
  const std::vector<AnsiString>& ResolvedAddressList() const { return resolvedAddressList_; }
  // The text of the last error reported through OnError.
  const AnsiString& LastErrorText() const { return lastErrorText_; }
  int64_t ReadCount() const { return readCount_; }
  int64_t WriteCount() const { return writeCount_; }
  const TSocketCounter& Counter() const { return counter_; }
  int SndBufSize() const { return sndBufSize_; }
  int RcvBufSize() const { return rcvBufSize_; }
  bool AllSent() { return sendQueue_.IsEmpty(); }
  int64_t BufferedByteCount() { return sendQueue_.Count(); }
  TAioBufferHandler& SendQueue() { return sendQueue_; }

  // Starts resolving a name; ends in OnDnsLookupDone (before returning for a
  // dotted address or an empty name, from the loop otherwise).
  void DnsLookup(const AnsiString& hostName);
  // Stops a running lookup; OnDnsLookupDone(10004) follows at once.
  void CancelLookup();
  // Opens a connection to Addr:Port; ends in OnSessionConnected (with an
  // error code and then OnSessionClosed when it fails). Setting errors are
  // reported (OnError, or ESocketException when unassigned).
  virtual void Connect();
  // Queues bytes and tries to send them; returns len, or -1 when not
  // connected (error 10057 reported). OnDataSent follows from the loop once
  // the queue is empty.
  virtual int Send(const void* data, int len);
  int SendStr(const std::string& text) { return Send(text.data(), static_cast<int>(text.size())); }
  // Only queues; returns len.
  virtual int PutDataInSendBuffer(const void* data, int len);
  // Reads at most size bytes: the count, 0 when the peer has closed, -1 on
  // error (LastError holds the code; 10035 when nothing is waiting).
  virtual int Receive(void* buffer, int size);
  std::string ReceiveStr();
  // Graceful close now (OnSessionClosed follows once, inside the call).
  virtual void Close();
  // Closes from the loop, after the running handler has returned.
  void CloseDelayed();
  // Immediate close that discards queued data.
  virtual void Abort();
  // Half-close: 0 receiving side, 1 sending side, 2 both.
  void ShutDown(int how);

  int MsgHandlersCount() const override { return TAioWndControl::MsgHandlersCount() + 6; }

 protected:
  void AllocateMsgHandlers() override;
  bool WndProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
  void AbortComponent() override { Abort(); }

  // Readiness steps, in the order connect, read, write, close.
  virtual void Do_FD_CONNECT(int err);
  virtual void Do_FD_READ(int err);
  virtual void Do_FD_WRITE(int err);
  virtual void Do_FD_CLOSE(int err);
  void HandleReadiness(int fd, uint32_t events, int err);
  // Posts a readiness message to ourselves (handled like a real one).
  void PostReadiness(uint32_t event, int err);

  virtual void TriggerSessionConnected(int err);
  // False when no OnDataAvailable handler is assigned.
  virtual bool TriggerDataAvailable(int err);
  virtual void TriggerDataSent(int err);
  virtual void TriggerSessionClosed(int err);

  // The transport itself, below any layer.
  int RealSend(const void* data, int len);
  int RealReceive(void* buffer, int size);
  void TryToSend();
  virtual void InternalClose(bool shutSending, int err);
  void InternalAbort(int err);
  // Reports a failed step: the error text to OnError, or raised.
  void SocketError(const AnsiString& step, int code);
  void RaiseException(const AnsiString& text);
  void ChangeState(TSocketState newState);
  void ResetSettings();

  bool closeInvoked_ = false;
  bool destroying_ = false;

 private:
  struct Lookup;
  void LookupDone(uintptr_t id, int err);
  // The options set on a new socket: address reuse, no delay, linger and
  // keep-alive as the properties ask.
  void ApplySocketOptions(int fd) const;
  // Binds fd to LocalAddr:LocalPort unless both are the defaults. False once
  // a failed bind is reported through SocketError.
  bool BindLocalAddress(int fd);
  void ReceiveLoop(int err, bool always);

  AnsiString addr_, port_;
  bool addrAssigned_ = false, portAssigned_ = false;
  TSocketState state_ = TSocketState::wsClosed;
  int fd_ = -1;
  std::unique_ptr<platform::SocketNotifier> notifier_;
  TAioBufferHandler sendQueue_{1460};
  std::shared_ptr<Lookup> lookup_;
  uintptr_t lookupId_ = 0;
  AnsiString resolvedAddress_;
  std::vector<AnsiString> resolvedAddressList_;
  AnsiString lastErrorText_;
  int64_t readCount_ = 0, writeCount_ = 0;
  int sndBufSize_ = 0, rcvBufSize_ = 0;
  TSocketCounter counter_;
  uint32_t msgAsyncSelect_ = 0, msgGetHostByName_ = 0, msgGetHostByAddr_ = 0, msgCloseDelayed_ = 0;
  uint32_t msgInternal1_ = 0, msgInternal2_ = 0;
};

// True for text of the form d.d.d.d, each part at most 255 (spaces around allowed).
bool IsDottedAddress(const AnsiString& text);

}  // namespace net
