/*
 * Reads the steady clock and the local time and formats them with fixed separators rather than the
 * locale's.
 */
#include "platform/Clock.h"

#include <chrono>
#include <ctime>

#include "platform/CodePage.h"

namespace platform {

uint32_t GetTickCount() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  // The cast keeps the low 32 bits, so the count wraps after 2^32 ms, about 49.7 days.
  return static_cast<uint32_t>(ms.count());
}

LocalDateTime Now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  // tm counts years from 1900 and months from 0, so 126 and 2 become 2026 and 3.
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_wday};
}

char TimeSeparator() { return ':'; }

AnsiString ShortDateText(const LocalDateTime& t) {
  return std::to_string(t.year) + "/" + std::to_string(t.month) + "/" + std::to_string(t.day);
}

AnsiString LongTimeText(const LocalDateTime& t) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%d%c%02d%c%02d", t.hour, TimeSeparator(), t.minute, TimeSeparator(),
                t.second);
  return buffer;
}

AnsiString DateTimeText(const LocalDateTime& t) {
  // Only exactly 0:00:00 drops the time, so 2026/3/7 at midnight reads "2026/3/7".
  if (t.hour == 0 && t.minute == 0 && t.second == 0) return ShortDateText(t);
  return ShortDateText(t) + " " + LongTimeText(t);
}

AnsiString WeekdayShortName(const LocalDateTime& t) {
  static const char* const names[7] = {"星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"};
  // The modulo keeps the index within the seven names; the names are UTF-8 and are converted to
  // the ANSI page.
  return Utf8ToAnsi(names[t.dayOfWeek % 7]);
}

}  // namespace platform
