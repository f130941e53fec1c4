#pragma once
// The process-wide socket layer: the system socket calls the connection
// layer needs, with errors as WinSock codes. One instance exists while any
// component lives; the count is guarded by one process-wide lock.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/AnsiString.h"

class TBlkStack {
 public:
  // The live instance; raises EBlkWS2StubError (10093) when the layer is not started.
  static TBlkStack& Instance(const char* function);
  static void AddRef();  // raises EBlkStackInitializationFailed
  static void Release();
  static int RefCount();

  // WinSock code of the last failed call on this thread.
  int32_t WSGetLastError() const;

  // New IPv4 stream socket, or -1.
  int NewSocket();
  // 0 or -1; an empty ip binds any local address.
  int Bind(int fd, const AnsiString& ip, uint16_t port);
  // Dotted IPv4 address of the first address of name; 0 or a WinSock code
  // (11001 when the name is unknown).
  int32_t LookUpHost(const AnsiString& name, AnsiString& ip);
  int Connect(int fd, const AnsiString& ip, uint16_t port);
  // Readiness for reading; timeoutMs -2 waits without limit. 1 ready, 0 not, -1 error.
  int WaitReadable(int fd, int32_t timeoutMs);
  ssize_t Recv(int fd, void* buffer, size_t count);
  // Receives only what is already there: -1 with EAGAIN when nothing is.
  ssize_t RecvWaiting(int fd, void* buffer, size_t count);
  ssize_t Send(int fd, const void* buffer, size_t count);
  int SetNoDelay(int fd, bool on);
  // Local or peer address after connecting.
  void GetSockName(int fd, AnsiString& ip, uint16_t& port);
  void GetPeerName(int fd, AnsiString& ip, uint16_t& port);
  void ShutdownSend(int fd);
  void Close(int fd);

  // True for four dot-separated decimal numbers 0..255.
  static bool IsIP(const AnsiString& text);

 private:
  TBlkStack() = default;
};
