/*
 * Answers HTTP Range requests for in-memory files and builds the validators that If-Range is
 * checked against. ValidatorsOf pairs a content ETag with an HttpDate Last-Modified. AnswerRange
 * reads the lowercase header names of an HttpRequest, compares If-Range with those validators and
 * turns a single "bytes=" range into a 200, 206 or 416 answer. Whatever it cannot read falls back
 * to the whole file.
 */
#include "vendor/ByteRanges.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>

namespace vendor {

namespace {

const std::string* Header(const HttpRequest& request, const std::string& name) {
  for (const auto& [key, value] : request.headers)
    if (key == name) return &value;
  return nullptr;
}

// At most 18 digits, so stoull cannot overflow, since 10^18 - 1 is below 2^64; any sign, space or
// other character yields nullopt.
std::optional<uint64_t> Number(const std::string& text) {
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoull(text);
}

// " 5 " gives "5"; an all-blank text gives "".
std::string Trim(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// If-Range holds an entity tag (quoted, maybe weak) or a date. A weak tag
// never matches; a date matches only the exact Last-Modified.
bool IfRangeMatches(const std::string& value, const Validators& validators) {
  if (value.rfind("W/", 0) == 0) return false;
  if (!value.empty() && value.front() == '"') return value == validators.etag;
  return value == validators.lastModified;
}

}  // namespace

Validators ValidatorsOf(const std::string& content, int64_t unixTime) {
  // FNV-1a over the bytes: the tag changes whenever the content does.
  uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : content) hash = (hash ^ c) * 1099511628211ull;
  char tag[64];
  // The tag is the hash in 16 hex digits and the size in hex, quoted: 1000 bytes of content end
  // the tag in "-3e8".
  std::snprintf(tag, sizeof tag, "\"%016llx-%llx\"", static_cast<unsigned long long>(hash),
                static_cast<unsigned long long>(content.size()));
  return {tag, HttpDate(unixTime)};
}

std::string HttpDate(int64_t unixTime) {
  const time_t time = static_cast<time_t>(unixTime);
  tm utc{};
  gmtime_r(&time, &utc);
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[40];
  // tm_year counts from 1900 and tm_mon from 0, so the year is offset and the month indexes the
  // table directly.
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[utc.tm_wday], utc.tm_mday,
                months[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

RangeAnswer AnswerRange(const HttpRequest& request, uint64_t size, const Validators& validators) {
  RangeAnswer whole{200, 0, size, {}};
  const std::string* range = Header(request, "range");
  if (!range) return whole;
  if (const std::string* ifRange = Header(request, "if-range");
      ifRange && !IfRangeMatches(*ifRange, validators))
    return whole;
  std::string unit = range->substr(0, range->find('='));
  for (char& c : unit) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The unit is compared lowercased and trimmed, so "Bytes =0-9" passes; a header with no '=' is
  // ignored.
  if (Trim(unit) != "bytes" || range->find('=') == std::string::npos) return whole;
  const std::string spec = Trim(range->substr(range->find('=') + 1));
  const size_t dash = spec.find('-');
  // A comma means several ranges, which are answered with the whole file.
  if (spec.find(',') != std::string::npos || dash == std::string::npos) return whole;
  const std::string from = Trim(spec.substr(0, dash)), to = Trim(spec.substr(dash + 1));

  const RangeAnswer none{416, 0, 0, "bytes */" + std::to_string(size)};
  uint64_t first = 0, last = 0;
  if (from.empty()) {
    // The last n bytes.
    const std::optional<uint64_t> suffix = Number(to);
    if (!suffix) return whole;
    if (*suffix == 0 || size == 0) return none;
    // For size 1000, "-200" gives bytes 800 to 999; "-5000" is clamped to the whole file, starting
    // at 0.
    first = size - std::min(*suffix, size);
    last = size - 1;
  } else {
    const std::optional<uint64_t> start = Number(from);
    // An open end such as "500-" reads as UINT64_MAX and is clamped below to size - 1: with size
    // 1000 that is bytes 500-999, length 500.
    const std::optional<uint64_t> end = to.empty() ? std::optional<uint64_t>(UINT64_MAX) : Number(to);
    if (!start || !end || *end < *start) return whole;
    if (*start >= size) return none;
    first = *start;
    last = std::min(*end, size - 1);
  }
  return {206, first, last - first + 1,
          "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size)};
}

}  // namespace vendor
