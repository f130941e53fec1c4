#pragma once
// Internet dates of HTTP headers. Times are TDateTime values: days since
// 1899-12-30 in local time, with 0 meaning "unset".
#include <string>

#include "platform/AnsiString.h"

using TDateTime = double;

namespace blk {

// Reads an Internet date (RFC 1123, RFC 850 or asctime form) as local time; 0 when unreadable.
TDateTime ParseInternetDate(const AnsiString& text);
// "Sun, 06 Nov 1994 08:49:37 GMT" for a local time.
AnsiString InternetDateText(TDateTime localTime);
// The local time now.
TDateTime NowDateTime();

}  // namespace blk
