#pragma once
// System and resolver errors as WinSock error codes: the network libraries'
// texts and codes are those of WinSock, so both map through here.

namespace platform {

// The WinSock codes the program tests for by name. Every code is above WSABASEERR.
constexpr int WSABASEERR = 10000;
constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSANO_DATA = 11004;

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
