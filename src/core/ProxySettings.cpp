#include "core/ProxySettings.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <set>

#include "core/RunLog.h"
#include "net/async/Url.h"
#include "platform/AsciiText.h"

namespace {

bool IsDigits(const AnsiString& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

bool IsPortNumber(const AnsiString& text) {
  return IsDigits(text) && text.size() <= 5 && std::atoi(text.c_str()) >= 1 &&
         std::atoi(text.c_str()) <= 65535;
}

// "%XX" becomes its byte; a '%' not followed by two hex digits stays.
AnsiString PercentDecoded(const AnsiString& text) {
  AnsiString out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = platform::HexDigitValue(text[i + 1]), low = platform::HexDigitValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

AnsiString WithoutBrackets(const AnsiString& host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

// Splits "host", "host:port", "[v6]" or "[v6]:port"; an IPv6 address without
// brackets (more than one ':') has no port. False when a bracket is unclosed.
bool SplitHostPort(const AnsiString& text, AnsiString& host, AnsiString& port) {
  host.clear();
  port.clear();
  if (!text.empty() && text[0] == '[') {
    size_t close = text.find(']');
    if (close == AnsiString::npos) return false;
    host = text.substr(1, close - 1);
    if (close + 1 < text.size()) {
      if (text[close + 1] != ':') return false;
      port = text.substr(close + 2);
    }
    return true;
  }
  size_t colon = text.find(':');
  if (colon != AnsiString::npos && text.find(':', colon + 1) == AnsiString::npos) {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  } else {
    host = text;
  }
  return true;
}

struct Address {
  int family = 0;  // AF_INET or AF_INET6, 0 when the text is no address
  unsigned char bytes[16] = {};
};

Address ParseAddress(const AnsiString& text) {
  Address a;
  if (inet_pton(AF_INET, text.c_str(), a.bytes) == 1)
    a.family = AF_INET;
  else if (inet_pton(AF_INET6, text.c_str(), a.bytes) == 1)
    a.family = AF_INET6;
  return a;
}

bool SamePrefix(const Address& a, const Address& b, int bits) {
  for (int i = 0; bits > 0; ++i, bits -= 8) {
    unsigned mask = bits >= 8 ? 0xFFu : (0xFFu << (8 - bits)) & 0xFFu;
    if ((a.bytes[i] & mask) != (b.bytes[i] & mask)) return false;
  }
  return true;
}

AnsiString NormalName(AnsiString name) {
  name = platform::LowerCase(name);
  while (!name.empty() && name.back() == '.') name.pop_back();
  return name;
}

// One bypass entry (not "*") against an already normalised host.
bool EntryMatches(AnsiString entry, const AnsiString& host, const Address& hostAddress,
                  const AnsiString& port) {
  int prefixBits = -1;
  size_t slash = entry.find('/');
  if (slash != AnsiString::npos) {
    AnsiString bits = entry.substr(slash + 1);
    if (!IsDigits(bits) || bits.size() > 3) return false;
    prefixBits = std::atoi(bits.c_str());
    entry.erase(slash);
  }
  AnsiString entryHost, entryPort;
  if (!SplitHostPort(entry, entryHost, entryPort)) return false;
  if (!entryPort.empty() && entryPort != port) return false;
  const Address entryAddress = ParseAddress(entryHost);
  if (entryAddress.family != 0) {
    if (hostAddress.family != entryAddress.family) return false;
    const int width = entryAddress.family == AF_INET ? 32 : 128;
    if (prefixBits > width) return false;
    return SamePrefix(hostAddress, entryAddress, prefixBits < 0 ? width : prefixBits);
  }
  if (prefixBits >= 0) return false;  // a network needs an address
  if (entryHost.rfind("*.", 0) == 0) entryHost.erase(0, 1);
  while (!entryHost.empty() && entryHost[0] == '.') entryHost.erase(0, 1);
  entryHost = NormalName(entryHost);
  if (entryHost.empty()) return false;
  if (host == entryHost) return true;
  return host.size() > entryHost.size() &&
         host.compare(host.size() - entryHost.size(), AnsiString::npos, entryHost) == 0 &&
         host[host.size() - entryHost.size() - 1] == '.';
}

// A proxy value as it may be logged: the user and password are masked.
AnsiString Printable(const AnsiString& value) {
  size_t start = value.find("://");
  start = start == AnsiString::npos ? 0 : start + 3;
  size_t at = value.rfind('@');
  if (at == AnsiString::npos || at < start) return value;
  return value.substr(0, start) + "***" + value.substr(at);
}

// Reads a proxy value; false with problem set when it cannot be used.
bool ParseProxy(const AnsiString& value, ProxyChoice& proxy, AnsiString& problem) {
  AnsiString rest = platform::Trim(value);
  size_t scheme = rest.find("://");
  if (scheme != AnsiString::npos) {
    const AnsiString name = platform::LowerCase(rest.substr(0, scheme));
    if (name != "http") {
      problem = "only http:// proxies are supported, not " + name + "://";
      return false;
    }
    rest.erase(0, scheme + 3);
  }
  rest = rest.substr(0, rest.find_first_of("/?#"));
  size_t at = rest.rfind('@');
  if (at != AnsiString::npos) {
    const AnsiString userInfo = rest.substr(0, at);
    size_t colon = userInfo.find(':');
    proxy.user = PercentDecoded(userInfo.substr(0, colon));
    proxy.password = colon == AnsiString::npos ? AnsiString() : PercentDecoded(userInfo.substr(colon + 1));
    rest.erase(0, at + 1);
  }
  AnsiString port;
  if (!SplitHostPort(rest, proxy.host, port) || proxy.host.empty()) {
    problem = "no proxy host can be read from it";
    return false;
  }
  if (port.empty()) port = "1080";
  if (!IsPortNumber(port)) {
    problem = "\"" + port + "\" is no port number";
    return false;
  }
  proxy.port = std::to_string(std::atoi(port.c_str()));
  return true;
}

}  // namespace

bool ProxyBypassed(const AnsiString& host, const AnsiString& port, const AnsiString& noProxy) {
  const AnsiString name = NormalName(WithoutBrackets(host));
  const Address address = ParseAddress(name);
  size_t i = 0;
  while (i < noProxy.size()) {
    size_t end = noProxy.find_first_of(", \t\r\n", i);
    if (end == AnsiString::npos) end = noProxy.size();
    const AnsiString entry = noProxy.substr(i, end - i);
    i = end + 1;
    if (entry.empty()) continue;
    if (entry == "*") return true;
    if (EntryMatches(entry, name, address, port)) return true;
  }
  return false;
}

std::optional<ProxyChoice> ProxyFor(const AnsiString& url, const EnvironmentReader& env,
                                    AnsiString& problem) {
  problem.clear();
  AnsiString proto, user, password, host, port, path;
  net::SplitUrl(url, proto, user, password, host, port, path);
  if (proto.empty()) proto = "http";
  if (!host.empty() && host[0] == '[' && host.back() != ']') SplitHostPort(host + ":" + port, host, port);
  const char* name = nullptr;
  const char* value = nullptr;
  if (proto == "https") {
    name = "https_proxy";
    value = env(name);
    if (!value) value = env(name = "HTTPS_PROXY");
  } else if (proto == "http") {
    value = env(name = "http_proxy");
  }
  if (!value || !*value || host.empty()) return std::nullopt;

  const char* noProxy = env("no_proxy");
  if (!noProxy) noProxy = env("NO_PROXY");
  if (noProxy && ProxyBypassed(host, net::DefaultPort(proto, port), noProxy)) return std::nullopt;

  ProxyChoice proxy;
  AnsiString why;
  if (!ParseProxy(value, proxy, why)) {
    problem = AnsiString(name) + "=" + Printable(value) + " is not used (" + why + "); connecting directly";
    return std::nullopt;
  }
  return proxy;
}

std::optional<ProxyChoice> ProxyFor(const AnsiString& url) {
  AnsiString problem;
  std::optional<ProxyChoice> proxy = ProxyFor(
      url, [](const char* name) { return std::getenv(name); }, problem);
  static std::set<AnsiString> reported;
  if (!problem.empty() && reported.insert(problem).second) WriteLog(problem);
  return proxy;
}
