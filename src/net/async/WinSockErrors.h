#pragma once
// WinSock error codes and their texts: the program's texts and codes are those
// of WinSock (system and resolver errors map onto them in platform/WinSockCodes.h).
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
// desc + " (#" + code + " in " + step + ")".
AnsiString WSocketErrorText(int code, const AnsiString& step);

}  // namespace net
