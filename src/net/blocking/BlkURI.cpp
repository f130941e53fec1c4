/*
 * Parses decimal integers, applies "." and ".." path segments, and splits URL text into TBlkURI
 * fields. SetURI clears every field, turns backslashes into slashes, cuts off the scheme, the user
 * part, the host and the port, and passes the rest to SplitPath. SplitPath separates the folder,
 * document, query and fragment. Text without "://" is split the same way as a relative path, with
 * no scheme or host.
 */
#include "net/blocking/BlkURI.h"

#include <cstdint>
#include <vector>

#include "platform/AsciiText.h"
#include "platform/Exception.h"

namespace blk {

bool TryStrToInt(const AnsiString& text, int64_t& value) {
  AnsiString t = platform::Trim(text);
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
  // Empty text or a lone sign is not a number.
  if (i == t.size()) return false;
  int64_t result = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    // Stops before result * 10 + digit would pass INT64_MAX, so magnitudes up to INT64_MAX are
    // read, e.g. "9223372036854775808" returns false.
    if (result > (INT64_MAX - (t[i] - '0')) / 10) return false;
    result = result * 10 + (t[i] - '0');
  }
  value = negative ? -result : result;
  return true;
}

int64_t StrToInt(const AnsiString& text) {
  int64_t value;
  if (!TryStrToInt(text, value)) throw EConvertError("'" + text + "' is not a valid integer value");
  return value;
}

AnsiString ResolvePath(const AnsiString& path) {
  bool absolute = !path.empty() && path[0] == '/';
  bool trailing = !path.empty() && path.back() == '/';
  std::vector<AnsiString> segments;
  size_t start = absolute ? 1 : 0;
  // The "<=" lets an empty last segment be read; empty segments from "//" are skipped without
  // changing trailing.
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    AnsiString segment = path.substr(start, slash == AnsiString::npos ? AnsiString::npos : slash - start);
    if (segment == "..") {
      // A ".." above the first segment is dropped: "/../x" gives "/x".
      if (!segments.empty()) segments.pop_back();
      trailing = true;
    } else if (segment == ".") {
      trailing = true;
    } else if (!segment.empty()) {
      segments.push_back(segment);
      // Trace "/a/b/..": a and b are pushed, ".." pops b and sets trailing, giving "/a/";
      // "/a/b/../c" gives "/a/c".
      trailing = slash != AnsiString::npos;
    }
    if (slash == AnsiString::npos) break;
    start = slash + 1;
  }
  AnsiString result = absolute ? "/" : "";
  for (size_t i = 0; i < segments.size(); ++i) {
    result += segments[i];
    if (i + 1 < segments.size() || trailing) result += "/";
  }
  return result;
}

}  // namespace blk

void TBlkURI::SetURI(const AnsiString& uri) {
  Protocol = Username = Password = Host = Port = Path = Document = Query = Fragment = "";
  AnsiString text = uri;
  // Backslashes become slashes, but not the trail bytes of double-byte characters.
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // A byte in this range leads a two-byte character, so the byte after it is skipped.
    if (c >= 0x81 && c <= 0xFE) {
      ++i;
    } else if (c == '\\') {
      text[i] = '/';
    }
  }
  size_t scheme = text.find("://");
  if (scheme == AnsiString::npos) {
    SplitPath(text, false);
    return;
  }
  Protocol = text.substr(0, scheme);
  AnsiString rest = text.substr(scheme + 3);
  size_t slash = rest.find('/');
  AnsiString authority = rest.substr(0, slash);
  rest = slash == AnsiString::npos ? "" : rest.substr(slash + 1);
  size_t at = authority.find('@');
  if (at != AnsiString::npos) {
    AnsiString user = authority.substr(0, at);
    authority = authority.substr(at + 1);
    size_t colon = user.find(':');
    Username = user.substr(0, colon);
    // The password is kept only behind a username: ":pw@host" leaves both empty.
    if (colon != AnsiString::npos && !Username.empty()) Password = user.substr(colon + 1);
  }
  size_t colon = authority.find(':');
  Host = authority.substr(0, colon);
  if (colon != AnsiString::npos) Port = authority.substr(colon + 1);
  SplitPath(rest, true);
}

void TBlkURI::SplitPath(const AnsiString& rest, bool absolute) {
  size_t split = rest.find('?');
  // Without a '?', the first '=' starts the query: "dir/a=1" gives Document "a", Query "=1".
  if (split == AnsiString::npos) split = rest.find('=');
  if (split == AnsiString::npos) split = rest.size();
  AnsiString before = rest.substr(0, split);
  size_t lastSlash = before.rfind('/');
  AnsiString folder = lastSlash == AnsiString::npos ? "" : before.substr(0, lastSlash + 1);
  Document = lastSlash == AnsiString::npos ? before : before.substr(lastSlash + 1);
  Query = rest.substr(split);
  Path = absolute ? "/" + folder : folder;
  // Only an absolute URL's document is searched for '#'. For "f#top" given without a scheme, the
  // document stays "f#top" and there is no fragment.
  size_t hash = absolute ? Document.find('#') : AnsiString::npos;
  if (hash != AnsiString::npos) {
    Fragment = Document.substr(hash + 1);
    Document.erase(hash);
  } else if ((hash = Query.find('#')) != AnsiString::npos) {
    Fragment = Query.substr(hash + 1);
    Query.erase(hash);
  }
}
