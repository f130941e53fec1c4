/*
 * Splits URLs and names received documents by hand on single-byte text. SplitUrl saves the
 * incoming path as a base, clears every output, then resolves "./" and "../" against that base.
 * Otherwise it recognises a scheme, a leading "/" or "//", "http:" or "mailto:", cuts the
 * authority at the first '/' or '?', and lets SplitAuthority fill user, password, host and port.
 * The naming routines reduce a path to one file-name segment that cannot be "." or "..", a drive
 * form or hold control bytes.
 */
#include "net/async/Url.h"

#include <algorithm>

#include "platform/AsciiText.h"

namespace net {

namespace {

// Searching backwards from position 0 can match only at the start.
bool StartsWith(const AnsiString& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

bool IsSchemeChar(char c) {
  // Only lowercase letters are listed because the candidate scheme is lowercased before this test.
  return c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
}

// The directory of a base path: up to and including its last '/', or "/".
AnsiString BaseDirectory(const AnsiString& base) {
  size_t slash = base.rfind('/');
  // For example "/a/b.htm" gives "/a/" and "b.htm" gives "/".
  return slash == AnsiString::npos ? AnsiString("/") : base.substr(0, slash + 1);
}

void SplitAuthority(const AnsiString& authority, AnsiString& user, AnsiString& password, AnsiString& host,
                    AnsiString& port) {
  // The last ':' and last '@' decide: a colon after the '@' starts the port. "u:p@h:8080" gives
  // user "u", password "p", host "h", port "8080"; in "u:p@h" the colon lies before '@', so all of
  // "h" after it is the host.
  size_t colon = authority.rfind(':');
  size_t at = authority.rfind('@');
  if (colon == AnsiString::npos && at == AnsiString::npos) {
    host = authority;
    return;
  }
  if (colon != AnsiString::npos && (at == AnsiString::npos || colon > at)) {
    port = authority.substr(colon + 1);
    size_t start = at == AnsiString::npos ? 0 : at + 1;
    host = authority.substr(start, colon - start);
    if (at == AnsiString::npos) return;
  } else {
    host = authority.substr(at + 1);
  }
  // User info is everything before the last '@', split at its first ':', so a password may itself
  // hold ':'.
  AnsiString userInfo = authority.substr(0, at);
  size_t sep = userInfo.find(':');
  if (sep == AnsiString::npos) {
    user = userInfo;
  } else {
    user = userInfo.substr(0, sep);
    password = userInfo.substr(sep + 1);
  }
}

}  // namespace

void SplitUrl(const AnsiString& url, AnsiString& proto, AnsiString& user, AnsiString& password,
              AnsiString& host, AnsiString& port, AnsiString& path) {
  // The base is copied before path is cleared, because path is both input and output.
  const AnsiString base = path;
  proto.clear();
  user.clear();
  password.clear();
  host.clear();
  port.clear();
  path.clear();
  if (url.empty()) return;

  if (StartsWith(url, "./")) {
    path = BaseDirectory(base) + url.substr(2);
    return;
  }
  if (StartsWith(url, "../")) {
    AnsiString dir = BaseDirectory(base);
    AnsiString rest = url.substr(3);
    for (;;) {
      // Each round strips a trailing '/' and goes up one level: base "/a/b/c.htm" with "../../x"
      // goes "/a/b/" to "/a/" to "/", giving "/x"; going above "/" stays at "/".
      if (!dir.empty() && dir.back() == '/') dir.pop_back();
      size_t slash = dir.rfind('/');
      dir = slash == AnsiString::npos ? AnsiString("/") : dir.substr(0, slash + 1);
      if (!StartsWith(rest, "../")) break;
      rest.erase(0, 3);
    }
    path = dir + rest;
    return;
  }

  AnsiString rest;
  bool haveScheme = false;
  size_t sep = url.find("://");
  if (sep != AnsiString::npos) {
    // A scheme is taken only when every character before "://" is a scheme character; otherwise
    // proto becomes "http" but the url is still read by the branches below.
    AnsiString candidate = platform::LowerCase(url.substr(0, sep));
    if (std::all_of(candidate.begin(), candidate.end(), IsSchemeChar)) {
      proto = candidate;
      rest = url.substr(sep + 3);
      haveScheme = true;
    } else {
      proto = "http";  // a "://" inside the query, for example
    }
  }
  if (!haveScheme) {
    if (url[0] == '/') {
      proto = "http";
      if (url.size() == 1) {
        path = "/";
        return;
      }
      // One '/' followed by anything else is a host-less path kept whole, while "//h/p" is read as
      // a host and path.
      if (url[1] != '/') {
        path = url;
        return;
      }
      rest = url.substr(2);  // scheme-relative
    } else if (platform::LowerCase(url.substr(0, 5)) == "http:") {
      proto = "http";
      // Reached only without "://": "http:/x" gives path "/x" and no host.
      if (url.size() > 6 && url[6] != '/') {
        path = url.substr(5);
        return;
      }
      rest = url.size() > 6 ? url.substr(6) : AnsiString();
    } else if (platform::LowerCase(url.substr(0, 7)) == "mailto:") {
      proto = "mailto";
      // What follows "mailto:" is read as an authority, so "mailto:u@h" gives user "u" and host
      // "h".
      rest = url.substr(url.find(':') + 1);
    } else {
      rest = url;
    }
  }

  // The path keeps the character that ended the authority, so "h?q=1" gives host "h" and path
  // "?q=1".
  size_t pathStart = rest.find_first_of("/?");
  AnsiString authority = rest;
  if (pathStart != AnsiString::npos) {
    path = rest.substr(pathStart);
    authority = rest.substr(0, pathStart);
  }
  SplitAuthority(authority, user, password, host, port);
}

AnsiString DefaultPort(const AnsiString& proto, const AnsiString& port) {
  if (!port.empty()) return port;
  // The proto is compared exactly; any value but "https", including an empty one, gets "80".
  return proto == "https" ? "443" : "80";
}

AnsiString DeriveDocumentName(const AnsiString& requestPath) {
  // For example "/dir/a.htm?x=1" gives "a.htm", and "/dir/" gives an empty segment and thus
  // "document.htm".
  AnsiString name = requestPath.substr(0, requestPath.find('?'));
  size_t separator = name.find_last_of("/\\");
  if (separator != AnsiString::npos) name.erase(0, separator + 1);
  // The name is cut to 255 before the checks, so they test the name as stored.
  name.resize(std::min<size_t>(name.size(), 255));
  // Paths map '\' to '/' and a letter with ':' to a drive folder: a name
  // that could reach outside the working folder is not used.
  const bool driveForm = name.size() >= 2 && name[1] == ':' && IsAsciiLetter(name[0]);
  if (name.empty() || name == "." || name == ".." || driveForm ||
      std::any_of(name.begin(), name.end(), IsControl))
    return "document.htm";
  return name;
}

AnsiString AdjustDocumentName(const AnsiString& documentName, const AnsiString& contentType) {
  size_t dot = documentName.rfind('.');
  // The extension is compared lowercased, so "SETUP.EXE" becomes "SETUP.htm", while the content
  // type must match exactly.
  AnsiString ext = dot == AnsiString::npos ? AnsiString() : platform::LowerCase(documentName.substr(dot));
  AnsiString name = documentName;
  if ((ext.empty() || ext == ".exe") && contentType == "text/html") ReplaceExtension(name, "htm");
  return name;
}

void ReplaceExtension(AnsiString& name, const AnsiString& ext) {
  AnsiString clean;
  for (char c : ext)
    if (c != '/' && c != '\\' && !IsControl(c)) clean += c;
  size_t dot = name.rfind('.');
  AnsiString result = dot == AnsiString::npos ? name + "." + clean : name.substr(0, dot + 1) + clean;
  // An empty name with an empty ext would become ".", so it stays empty.
  if (result != "." && result != "..") name = result;
}

AnsiString UrlDirectory(const AnsiString& path) {
  // For example "/a/b.htm?c=/d" gives "/a/", since separators inside the query are ignored.
  AnsiString head = path.substr(0, path.find('?'));
  size_t last = head.find_last_of("/:");
  return last == AnsiString::npos ? AnsiString() : head.substr(0, last + 1);
}

}  // namespace net
