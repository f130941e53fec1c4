#pragma once
// The texts of WinSock error codes: the program's texts and codes are those of
// WinSock (the codes are named, and system and resolver errors map onto them,
// in platform/WinSockCodes.h).
#include <string>

#include "platform/AnsiString.h"

namespace net {

// The description of a code ("Connection refused"); "Not a WinSock error" for unknown codes.
AnsiString WSocketErrorDesc(int code);
// desc + " (#" + code + " in " + step + ")".
AnsiString WSocketErrorText(int code, const AnsiString& step);

}  // namespace net
