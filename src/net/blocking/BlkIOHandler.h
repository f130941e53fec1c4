#pragma once
// Socket handlers of a connection: the abstract handler (what the connection
// needs of a transport) and the plain TCP socket handler with its handle.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "net/blocking/BlkComponent.h"

// One socket handle with its local and peer addresses.
class TBlkSocketHandle {
 public:
  TBlkSocketHandle() = default;
  ~TBlkSocketHandle();
  TBlkSocketHandle(const TBlkSocketHandle&) = delete;
  TBlkSocketHandle& operator=(const TBlkSocketHandle&) = delete;

  // New TCP socket; raises EBlkInvalidSocket ("Cannot allocate socket.").
  void AllocateSocket();
  // Binds to ip:port; raises EBlkCouldNotBindSocket when the address is in
  // use, EBlkSocketError for other failures.
  void Bind(const AnsiString& ip, uint16_t port);
  void SetPeer(const AnsiString& ip, uint16_t port);
  // Blocking connect to the peer; 0 or a WinSock code.
  int32_t Connect();
  // Shuts down the sending side and releases the handle.
  void CloseSocket();
  // Reads the local and peer addresses of the connected socket.
  void UpdateBindings();

  int Handle() const { return handle_; }
  bool HandleAllocated() const { return handle_ >= 0; }

  AnsiString IP;
  uint16_t Port = 0;
  AnsiString PeerIP;
  uint16_t PeerPort = 0;
  uint16_t ClientPortMin = 0;
  uint16_t ClientPortMax = 0;

 private:
  int handle_ = -1;
};

// What a connection needs of its transport.
class TBlkIOHandler : public TBlkComponent {
 public:
  // Makes a fresh, unconnected handle.
  virtual void Open() = 0;
  // Closes the socket (sending side shut down first).
  virtual void Close() = 0;
  // True while the socket is allocated.
  virtual bool Connected() const = 0;
  // Allocates, binds, resolves and connects (status events hsResolving,
  // hsConnecting). connectTimeout -1 or 0: ConnectInThread(antiFreezeLimit)
  // when an anti-freeze is in use, else a plain connect. Raises the socket,
  // connect and timeout errors.
  virtual void ConnectClient(const AnsiString& host, uint16_t port, const AnsiString& boundIP,
                             uint16_t boundPort, int32_t connectTimeout, int32_t antiFreezeLimit) = 0;
  // Receives up to count bytes: the count, 0 when the peer closed, -1 on an
  // error (see LastError). Raises EBlkClosedSocket without a socket.
  virtual ptrdiff_t Recv(void* buffer, size_t count) = 0;
  // Sends up to count bytes: the count sent, or -1 (see LastError). Raises
  // EBlkClosedSocket without a socket.
  virtual ptrdiff_t Send(const void* buffer, size_t count) = 0;
  // WinSock code of the last failed Recv or Send.
  virtual int32_t LastError() const = 0;
  // Receives up to count bytes that are already waiting, without blocking:
  // the count, 0 when the peer closed, kNothingWaiting when nothing is there,
  // -1 on an error (see LastError). Raises EBlkClosedSocket without a socket.
  static constexpr ptrdiff_t kNothingWaiting = -2;
  virtual ptrdiff_t RecvWaiting(void* buffer, size_t count);

  // Waits until data can be read: true when it can. With an anti-freeze the
  // wait is cut into slices of IdleTimeOut with a pump after each slice that
  // found nothing; a wait that found data pumps when a busy pump is due.
  // timeout -2 waits without limit. Raises EBlkConnClosedGracefully without
  // a socket.
  bool WaitReadable(int32_t timeout);

 protected:
  // One readiness wait without pumping.
  virtual bool Poll(int32_t timeout) = 0;
};

// Plain TCP socket handler.
class TBlkIOHandlerSocket : public TBlkIOHandler {
 public:
  TBlkIOHandlerSocket();
  ~TBlkIOHandlerSocket() override;

  bool UseNagle = true;

  void Open() override;
  void Close() override;
  bool Connected() const override;
  void ConnectClient(const AnsiString& host, uint16_t port, const AnsiString& boundIP, uint16_t boundPort,
                     int32_t connectTimeout, int32_t antiFreezeLimit) override;
  ptrdiff_t Recv(void* buffer, size_t count) override;
  ptrdiff_t Send(const void* buffer, size_t count) override;
  int32_t LastError() const override { return lastError_; }
  ptrdiff_t RecvWaiting(void* buffer, size_t count) override;

  TBlkSocketHandle* Binding() { return binding_.get(); }

  // Connects on a worker thread while this thread waits in steps (125 ms or
  // IdleTimeOut, the smaller) and pumps after each. timeout -2: no limit.
  // Raises EBlkConnectException with the connect's error text, or
  // EBlkConnectTimeout ("Connect timed out.").
  void ConnectInThread(int32_t timeout);

 protected:
  bool Poll(int32_t timeout) override;

 private:
  std::unique_ptr<TBlkSocketHandle> binding_;
  int32_t lastError_ = 0;
};
