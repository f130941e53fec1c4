/*
 * Parses the head of an HTTP/1.0 or 1.1 request from a receive buffer into an HttpRequest, and
 * decodes query parameters. ParseRequestHead waits for the blank line that ends the head and
 * reports how many bytes it took. It checks the request line, lowercases header names and joins
 * folded lines. It then derives keepAlive and hasBody from the headers and leaves any body in the
 * buffer. Path and Query split the target at the first '?', and QueryValue reads one parameter of
 * that query.
 */
#include "vendor/HttpRequest.h"

#include <cctype>

namespace vendor {

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Trim(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  return std::string(text.substr(begin, end - begin));
}

// A method or header name: non-empty, with no control character, space, colon, DEL or byte above
// ASCII.
bool IsToken(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (static_cast<unsigned char>(c) <= ' ' || c == ':' || static_cast<unsigned char>(c) >= 0x7F)
      return false;
  return true;
}

// True when the comma-separated header value lists token (case-insensitive).
bool ListsToken(const std::string& value, const std::string& token) {
  size_t start = 0;
  // Looping while start <= size also checks the empty element after a trailing comma; "Keep-Alive
  // , Upgrade" matches "keep-alive" once trimmed and lowercased.
  while (start <= value.size()) {
    size_t end = value.find(',', start);
    if (end == std::string::npos) end = value.size();
    if (Lower(Trim(std::string_view(value).substr(start, end - start))) == token) return true;
    start = end + 1;
  }
  return false;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// For "/a?b=1" Path gives "/a" and Query "b=1"; without a '?', Query is empty.
std::string HttpRequest::Path() const { return target.substr(0, target.find('?')); }

std::string HttpRequest::Query() const {
  size_t at = target.find('?');
  return at == std::string::npos ? std::string() : target.substr(at + 1);
}

ParseResult ParseRequestHead(std::string_view buffer, HttpRequest& request, size_t& consumed) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (;;) {
    size_t end = buffer.find('\n', start);
    // No newline yet means the head has not fully arrived; request and consumed stay untouched
    // until a later call with more data.
    if (end == std::string_view::npos) return ParseResult::Incomplete;
    std::string_view line = buffer.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    // The loop ends only after at least one line was kept, so lines.front() below always exists.
    if (line.empty()) {
      // Empty lines before a request line are tolerated, as most servers do.
      if (lines.empty()) continue;
      break;
    }
    lines.push_back(line);
  }
  // consumed runs up to and including the blank line, skipped leading blank lines too, so whatever
  // follows starts there.
  consumed = start;

  request = HttpRequest();
  std::string_view first = lines.front();
  size_t space1 = first.find(' ');
  size_t space2 = space1 == std::string_view::npos ? space1 : first.find(' ', space1 + 1);
  // Exactly two spaces are required, splitting method, target and protocol.
  if (space2 == std::string_view::npos || first.find(' ', space2 + 1) != std::string_view::npos)
    return ParseResult::Bad;
  request.method = std::string(first.substr(0, space1));
  request.target = std::string(first.substr(space1 + 1, space2 - space1 - 1));
  std::string_view protocol = first.substr(space2 + 1);
  if (!IsToken(request.method) || request.target.empty() || request.target.front() != '/')
    return ParseResult::Bad;
  for (char c : request.target)
    if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) == 0x7F)
      return ParseResult::Bad;
  if (protocol == "HTTP/1.0")
    request.version = "1.0";
  else if (protocol == "HTTP/1.1")
    request.version = "1.1";
  else
    return ParseResult::Bad;

  bool closeAsked = false, keepAliveAsked = false;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    // Kept lines are never empty, so front() is safe here; a line opening with a space or tab is
    // joined to the previous header with one space.
    if (line.front() == ' ' || line.front() == '\t') {
      // A folded continuation of the previous header.
      if (request.headers.empty()) return ParseResult::Bad;
      request.headers.back().second += ' ';
      request.headers.back().second += Trim(line);
      continue;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || !IsToken(line.substr(0, colon))) return ParseResult::Bad;
    request.headers.emplace_back(Lower(std::string(line.substr(0, colon))), Trim(line.substr(colon + 1)));
  }
  for (const auto& [name, value] : request.headers) {
    if (name == "connection") {
      closeAsked = closeAsked || ListsToken(value, "close");
      keepAliveAsked = keepAliveAsked || ListsToken(value, "keep-alive");
    } else if (name == "transfer-encoding") {
      request.hasBody = true;
    } else if (name == "content-length") {
      if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos)
        return ParseResult::Bad;
      // "000" declares no body, while "0012" does.
      if (value.find_first_not_of('0') != std::string::npos) request.hasBody = true;
    }
  }
  // HTTP/1.1 keeps the connection unless close is listed; 1.0 keeps it only when keep-alive is
  // listed and close is not, so "keep-alive, close" closes under both.
  request.keepAlive = request.version == "1.1" ? !closeAsked : keepAliveAsked && !closeAsked;
  return ParseResult::Ok;
}

std::string QueryValue(const std::string& query, const std::string& name, bool& found) {
  found = false;
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    std::string pair = query.substr(start, end - start);
    size_t equals = pair.find('=');
    // The first pair whose name matches wins; a bare "b" with no '=' counts as found, with an
    // empty value.
    if (pair.substr(0, equals) == name) {
      found = true;
      std::string raw = equals == std::string::npos ? std::string() : pair.substr(equals + 1);
      std::string value;
      for (size_t i = 0; i < raw.size(); ++i) {
        int high = 0, low = 0;
        // Only a '%' followed by two hex digits is decoded, so "x%20y" gives "x y"; any other
        // character, '+' included, is copied as it is.
        if (raw[i] == '%' && i + 2 < raw.size() && (high = HexDigit(raw[i + 1])) >= 0 &&
            (low = HexDigit(raw[i + 2])) >= 0) {
          value += static_cast<char>(high * 16 + low);
          i += 2;
        } else {
          value += raw[i];
        }
      }
      return value;
    }
    start = end + 1;
  }
  return {};
}

}  // namespace vendor
