#pragma once
// Which HTTP proxy a request goes through, taken from the environment the way
// curl reads it, for both network clients.
//
//   https URLs   https_proxy, else HTTPS_PROXY
//   http URLs    http_proxy only: the upper-case name is ignored, since a web
//                server running programs puts a client's "Proxy:" header there
//   bypass       no_proxy, else NO_PROXY
//
// The first of the names that is set is used, even when it is empty (which
// means: no proxy). Other schemes never use a proxy.
//
// A proxy value is "http://user:password@host:port", or any part of it
// ("host:port", "http://host", "host"); user and password are percent-decoded;
// a path after the authority is ignored; without a port curl's 1080 is taken.
// Only plain http:// proxies are supported: a value naming another scheme, or
// one that cannot be read, is not used, the request goes directly, and the
// reason is logged (once per reason).
//
// The bypass list holds entries separated by commas or white space, case
// ignored: "*" (everything), a host name or domain ("example.com" and
// ".example.com" both match example.com and every name below it; "*.example.com"
// is read as ".example.com"), an IPv4 or IPv6 address or network
// ("10.0.0.0/8", "::1", "[::1]"), each optionally with ":port" to match only
// that port. Addresses match only URLs that name the address itself: no name
// is resolved to decide.
#include <functional>
#include <optional>

#include "platform/AnsiString.h"

struct ProxyChoice {
  AnsiString host;  // name or address, without brackets
  AnsiString port;  // decimal
  AnsiString user;  // empty: no proxy authorization
  AnsiString password;

  bool operator==(const ProxyChoice&) const = default;
};

// The value of an environment variable, or nullptr when it is not set.
using EnvironmentReader = std::function<const char*(const char* name)>;

// The proxy for url under the variables env gives, or none (direct). When a
// proxy value is set but not used, problem says why; else it is left empty.
std::optional<ProxyChoice> ProxyFor(const AnsiString& url, const EnvironmentReader& env, AnsiString& problem);

// The same under the process's environment; a problem goes to the run log,
// each distinct one once.
std::optional<ProxyChoice> ProxyFor(const AnsiString& url);

// Whether host (and port) is excluded from proxying by the bypass list.
bool ProxyBypassed(const AnsiString& host, const AnsiString& port, const AnsiString& noProxy);
