#pragma once
// Ports on 127.0.0.1 for servers a test starts as programs of their own.
#include <netinet/in.h>

#include <cstdint>

namespace testsupport {

// 127.0.0.1:port as a socket address.
sockaddr_in LoopbackAddress(uint16_t port);

// A port nobody listens on just now: bound to 0, read back and released.
// Another process may take it before the server binds it; callers try again
// on another one when their start loses that race.
uint16_t FreeLoopbackPort();

// Whether something accepts connections on the port now.
bool AcceptsOnLoopback(uint16_t port);

}  // namespace testsupport
