#pragma once
// Ports on 127.0.0.1 for servers a test starts as programs of their own.
#include <cstdint>

namespace testsupport {

// A port nobody listens on just now: bound to 0, read back and released.
// Another process may take it before the server binds it; callers try again
// on another one when their start loses that race.
uint16_t FreeLoopbackPort();

// Whether something accepts connections on the port now.
bool AcceptsOnLoopback(uint16_t port);

}  // namespace testsupport
