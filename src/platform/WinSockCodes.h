#pragma once
// System and resolver errors as WinSock error codes: the network libraries'
// texts and codes are those of WinSock, so both map through here.

namespace platform {

// The WinSock code for an errno value: 0 for 0, EAGAIN -> 10035,
// ECONNREFUSED -> 10061, ECONNRESET and EPIPE -> 10054, ...; 10022
// (WSAEINVAL) for a value WinSock has no code for, so callers always see
// a WinSock code.
int WinSockErrorFromErrno(int err);

// The WinSock code for a getaddrinfo result: 0 for 0, EAI_MEMORY -> 10055,
// EAI_SYSTEM -> the code of errnoValue; every other failure (no such name, no
// address for it, no name server to ask) -> 11001 (WSAHOST_NOT_FOUND).
int WinSockErrorFromResolver(int eai, int errnoValue);

}  // namespace platform
