#pragma once
// The request heads the vendor service understands: HTTP/1.0 and 1.1 with
// keep-alive, no request bodies.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vendor {

struct HttpRequest {
  std::string method;
  std::string target;   // as on the request line: path and query
  std::string version;  // "1.0" or "1.1"
  std::vector<std::pair<std::string, std::string>> headers;
  bool keepAlive = false;  // 1.1 unless "Connection: close"; 1.0 only with "Connection: keep-alive"
  bool hasBody = false;    // a body was announced; the service reads none and closes after answering

  std::string Path() const;   // target up to '?'
  std::string Query() const;  // after '?', empty when none
};

enum class ParseResult { Incomplete, Ok, Bad };

// Parses the request head at the start of buffer (lines ended by LF or CR LF,
// closed by an empty line). Ok: request filled, consumed = length of the head.
// Incomplete: the empty line has not arrived yet. Bad: not a request we accept.
ParseResult ParseRequestHead(std::string_view buffer, HttpRequest& request, size_t& consumed);

// The percent-decoded value of name in a query ("a=1&key=x"); found tells
// whether the name was there.
std::string QueryValue(const std::string& query, const std::string& name, bool& found);

}  // namespace vendor
