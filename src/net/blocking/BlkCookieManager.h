#pragma once
// Cookies a client received, kept per host for its later requests.
#include <string>
#include <vector>

#include "platform/AnsiString.h"

class TBlkCookieManager {
 public:
  // Stores the cookie of one Set-Cookie value for host (a cookie of the same
  // name and host is replaced). A value without "name=" is ignored.
  void AddCookie(const AnsiString& setCookie, const AnsiString& host);
  // "a=1; b=2" for the cookies stored for host; "" when there are none.
  AnsiString CookieHeader(const AnsiString& host) const;
  size_t Count() const { return cookies_.size(); }

 private:
  struct Cookie {
    AnsiString host, name, value;
  };
  std::vector<Cookie> cookies_;
};
