#pragma once
// Ports on 127.0.0.1 for servers a test starts as programs of their own.
#include <netinet/in.h>
#include <sys/types.h>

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

// Waits up to 10 s until the server program `pid` (a child of this process)
// accepts on the port. False when it ended meanwhile, which is reaped and
// leaves pid -1 (it gave up, the port was taken perhaps), or when it never
// listened in time, which leaves it running for the caller to stop.
bool WaitUntilServing(pid_t& pid, uint16_t port);

// Ends a server program started here: TERM, up to 3 s, then KILL; reaped,
// and pid left -1. Nothing happens when pid is not positive.
void StopServerProgram(pid_t& pid);

}  // namespace testsupport
