#pragma once
// WinSock error codes: the program's texts and codes are those of WinSock, so
// system (errno) and resolver (getaddrinfo) errors are mapped onto them.
#include <string>

#include "platform/AnsiString.h"

namespace net {

constexpr int WSAEINTR = 10004;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSAHOST_NOT_FOUND = 11001;

// The description of a code ("Connection refused"); "Not a WinSock error" for unknown codes.
AnsiString WSocketErrorDesc(int code);
// The WinSock code for an errno value (EAGAIN -> 10035, ECONNREFUSED -> 10061, ...).
int WinSockErrorFromErrno(int err);
// The WinSock code for a getaddrinfo result (EAI_NONAME -> 11001, ...); errnoValue is used for EAI_SYSTEM.
int WinSockErrorFromResolver(int eai, int errnoValue);
// desc + " (#" + code + " in " + step + ")".
AnsiString WSocketErrorText(int code, const AnsiString& step);

}  // namespace net
