#pragma once
// Tick count and local date and time with the program's regional formats:
// short date yyyy/M/d, long time H:mm:ss, time separator ':', weekday
// abbreviations 星期一..星期日 (texts in the ANSI code page).
#include <cstdint>
#include <string>

#include "platform/AnsiString.h"

namespace platform {

// Milliseconds since an arbitrary start, 32-bit, wrapping like GetTickCount.
uint32_t GetTickCount();

struct LocalDateTime {
  int year, month, day;      // month 1..12, day 1..31
  int hour, minute, second;  // 0..23, 0..59, 0..59
  int dayOfWeek;             // 0 = Sunday .. 6 = Saturday
};

LocalDateTime Now();

char TimeSeparator();                            // ':'
AnsiString ShortDateText(const LocalDateTime&);  // "2026/3/7"
AnsiString LongTimeText(const LocalDateTime&);   // "9:05:00"
// Short date, a blank and the long time; only the date at exactly midnight.
AnsiString DateTimeText(const LocalDateTime&);
AnsiString WeekdayShortName(const LocalDateTime&);  // "星期六"

}  // namespace platform
