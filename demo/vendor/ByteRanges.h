#pragma once
// Byte ranges and validators of the download port, answered as file servers
// answer them: one range per request (several are answered whole), If-Range
// against a strong ETag or the exact Last-Modified date.
#include <cstdint>
#include <string>

#include "vendor/HttpRequest.h"

namespace vendor {

// A file's validators: its ETag (a quoted hash of its content and size)
// and its Last-Modified date.
struct Validators {
  std::string etag;
  std::string lastModified;
};

// The validators of content last modified at unixTime.
Validators ValidatorsOf(const std::string& content, int64_t unixTime);

// The HTTP date form of a time: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string HttpDate(int64_t unixTime);

struct RangeAnswer {
  int status = 200;          // 200: the whole file; 206: a part; 416: no part of it
  uint64_t first = 0;        // first byte sent
  uint64_t length = 0;       // bytes sent (206 and 200)
  std::string contentRange;  // Content-Range value for 206 and 416, else empty
};

// What a GET or HEAD with request's Range and If-Range headers gets of a
// file of size bytes with these validators. A Range that does not parse,
// names several ranges or does not match If-Range is ignored (200); a
// range starting at or past the end is 416.
RangeAnswer AnswerRange(const HttpRequest& request, uint64_t size, const Validators& validators);

}  // namespace vendor
