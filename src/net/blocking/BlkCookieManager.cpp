/*
 * Keeps cookies as a flat list of host, name and value, with hosts matched without case and every
 * Set-Cookie attribute after the first ';' ignored.
 */
#include "net/blocking/BlkCookieManager.h"

#include "net/blocking/BlkURI.h"
#include "platform/AsciiText.h"

void TBlkCookieManager::AddCookie(const AnsiString& setCookie, const AnsiString& host) {
  // Only the pair before the first ';' counts: "id = 7; Path=/" stores the name "id" with the
  // value "7".
  AnsiString pair = setCookie.substr(0, setCookie.find(';'));
  size_t equals = pair.find('=');
  if (equals == AnsiString::npos) return;
  AnsiString name = platform::Trim(pair.substr(0, equals));
  if (name.empty()) return;
  AnsiString value = platform::Trim(pair.substr(equals + 1));
  for (Cookie& cookie : cookies_) {
    // The host compares without case and the name with case.
    if (platform::SameText(cookie.host, host) && cookie.name == name) {
      cookie.value = value;
      return;
    }
  }
  cookies_.push_back({host, name, value});
}

AnsiString TBlkCookieManager::CookieHeader(const AnsiString& host) const {
  AnsiString header;
  for (const Cookie& cookie : cookies_) {
    if (!platform::SameText(cookie.host, host)) continue;
    // Cookies are joined in the order they were first stored.
    if (!header.empty()) header += "; ";
    header += cookie.name + "=" + cookie.value;
  }
  return header;
}
