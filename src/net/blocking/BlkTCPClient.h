#pragma once
// A connection that opens itself to Host:Port.
#include <cstdint>

#include "net/blocking/BlkTCPConnection.h"

class TBlkTCPClient : public TBlkTCPConnection {
 public:
  AnsiString Host;
  int32_t Port = 0;
  AnsiString BoundIP;
  int32_t BoundPort = 0;
  int32_t BoundPortMin = 0;
  int32_t BoundPortMax = 0;
  TBlkNotifyEvent OnConnected;
  // Connect limit when an anti-freeze is in use and no timeout is given.
  int32_t AntiFreezeConnectLimit = 120000;

  // Connects (status hsResolving, hsConnecting, hsConnected, then
  // OnConnected). connectTimeout -1 or 0 means the default wait. Raises
  // EBlkAlreadyConnected, EBlkInvalidSocket, EBlkCouldNotBindSocket,
  // EBlkSocketError (11001 "Host not found.", 10061 ...),
  // EBlkConnectException, EBlkConnectTimeout; the socket is shut on failure.
  void OpenConnection(int32_t connectTimeout = -1);
};
