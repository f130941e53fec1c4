/*
 * Converts between HTTP date strings and TDateTime values. Parsing splits the text at blanks,
 * commas, dashes and tabs and classifies each token regardless of its position, so the RFC 1123,
 * RFC 850 and asctime layouts all pass through one loop. The UTC fields read are then turned into
 * local time. Formatting goes the other way, recovering UTC seconds through mktime and printing
 * the UTC fields.
 */
#include "net/blocking/BlkDates.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace blk {

namespace {

constexpr const char* kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                   "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr double kUnixEpochDays = 25569.0;  // 1970-01-01 as a TDateTime

// Matches on the first three letters without case, so "June" and "JUNE" both give 5; a shorter
// token or no match gives -1.
int MonthOf(const AnsiString& token) {
  if (token.size() < 3) return -1;
  char name[4] = {};
  for (int i = 0; i < 3; ++i) name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(token[i])));
  for (int m = 0; m < 12; ++m) {
    if (std::strcmp(name, kMonths[m]) == 0) return m;
  }
  return -1;
}

bool AllDigits(const AnsiString& token) {
  // The 9-digit limit keeps atoi within int range.
  if (token.empty() || token.size() > 9) return false;
  for (char c : token) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Seconds since the epoch as a local TDateTime.
TDateTime LocalFromUnix(time_t seconds) {
  std::tm local{};
  localtime_r(&seconds, &local);
  // The local broken-down time is read back with timegm as if it were UTC, which gives local
  // wall-clock seconds; dividing by 86400 and adding the 1970 day count gives the TDateTime.
  return kUnixEpochDays + static_cast<double>(static_cast<time_t>(timegm(&local))) / 86400.0;
}

}  // namespace

TDateTime ParseInternetDate(const AnsiString& text) {
  std::vector<AnsiString> tokens;
  AnsiString token;
  // The appended blank flushes the last token.
  for (char c : text + " ") {
    if (c == ' ' || c == ',' || c == '-' || c == '\t') {
      if (!token.empty()) tokens.push_back(token);
      token.clear();
    } else {
      token += c;
    }
  }
  int day = -1, month = -1, year = -1, hour = -1, minute = 0, second = 0;
  for (const AnsiString& t : tokens) {
    if (t.find(':') != AnsiString::npos) {
      // A time needs at least hours and minutes; seconds stay 0 when absent, and fewer fields make
      // the whole date unreadable.
      if (std::sscanf(t.c_str(), "%d:%d:%d", &hour, &minute, &second) < 2) return 0;
    } else if (month < 0 && MonthOf(t) >= 0 && !AllDigits(t)) {
      // The first month-named token wins, and an all-digit token is never taken as a month.
      month = MonthOf(t);
    } else if (AllDigits(t)) {
      int value = std::atoi(t.c_str());
      // The first number of at most two digits is the day and the next number the year: "06 Nov
      // 94" gives day 6, year 1994; a two-digit 69 gives 2069 and 70 gives 1970. Any further
      // numbers are ignored.
      if (day < 0 && t.size() <= 2) {
        day = value;
      } else if (year < 0) {
        year = t.size() <= 2 ? (value < 70 ? 2000 + value : 1900 + value) : value;
      }
    }
  }
  // hour starts at -1, so a date without a time is rejected; seconds up to 60 are accepted.
  if (day < 1 || day > 31 || month < 0 || year < 1601 || year > 9999 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 60) {
    return 0;
  }
  std::tm utc{};
  utc.tm_year = year - 1900;
  utc.tm_mon = month;
  utc.tm_mday = day;
  utc.tm_hour = hour;
  utc.tm_min = minute;
  utc.tm_sec = second;
  return LocalFromUnix(timegm(&utc));
}

AnsiString InternetDateText(TDateTime localTime) {
  // Local TDateTime back to seconds, then to UTC fields.
  std::tm local{};
  // Adding 0.5 rounds to the nearest second instead of truncating.
  time_t asIfUtc = static_cast<time_t>((localTime - kUnixEpochDays) * 86400.0 + 0.5);
  gmtime_r(&asIfUtc, &local);
  // mktime reads these fields as local time and works out daylight saving itself, which undoes the
  // shift LocalFromUnix applied.
  local.tm_isdst = -1;
  time_t seconds = mktime(&local);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday], utc.tm_mday,
                kMonthNames[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

TDateTime NowDateTime() { return LocalFromUnix(time(nullptr)); }

}  // namespace blk
