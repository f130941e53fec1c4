// Which proxy a URL goes through, from the variables curl reads.
#include <gtest/gtest.h>

#include <map>

#include "core/ProxySettings.h"

namespace {

using Variables = std::map<std::string, std::string>;

std::optional<ProxyChoice> Choose(const std::string& url, const Variables& vars,
                                  AnsiString* problem = nullptr) {
  AnsiString why;
  auto proxy = ProxyFor(
      url,
      [&](const char* name) -> const char* {
        auto found = vars.find(name);
        return found == vars.end() ? nullptr : found->second.c_str();
      },
      why);
  if (problem) *problem = why;
  return proxy;
}

const ProxyChoice kProxy{"proxy.lan", "3128", "", ""};

}  // namespace

TEST(ProxySettings, VariablesAreChosenByTheUrlsScheme) {
  struct Case {
    const char* what;
    std::string url;
    Variables vars;
    std::optional<ProxyChoice> expected;
  } cases[] = {
      {"https_proxy", "https://svc.test/x", {{"https_proxy", "proxy.lan:3128"}}, kProxy},
      {"HTTPS_PROXY", "https://svc.test/x", {{"HTTPS_PROXY", "proxy.lan:3128"}}, kProxy},
      {"lower case first",
       "https://svc.test/x",
       {{"https_proxy", "proxy.lan:3128"}, {"HTTPS_PROXY", "other:1"}},
       kProxy},
      {"an empty lower-case value means direct",
       "https://svc.test/x",
       {{"https_proxy", ""}, {"HTTPS_PROXY", "other:1"}},
       std::nullopt},
      {"http_proxy does not serve https",
       "https://svc.test/x",
       {{"http_proxy", "proxy.lan:3128"}},
       std::nullopt},
      {"http_proxy for http", "http://dl.test/a.zip", {{"http_proxy", "proxy.lan:3128"}}, kProxy},
      {"upper-case HTTP_PROXY is ignored",
       "http://dl.test/a.zip",
       {{"HTTP_PROXY", "proxy.lan:3128"}},
       std::nullopt},
      {"https_proxy does not serve http",
       "http://dl.test/a.zip",
       {{"https_proxy", "proxy.lan:3128"}},
       std::nullopt},
      {"other schemes go direct", "ftp://dl.test/a.zip", {{"http_proxy", "proxy.lan:3128"}}, std::nullopt},
      {"nothing set", "https://svc.test/x", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Choose(c.url, c.vars), c.expected);
  }
}

TEST(ProxySettings, ProxyValueForms) {
  struct Case {
    std::string value;
    ProxyChoice expected;
  } cases[] = {
      {"http://proxy.lan:3128", kProxy},
      {"proxy.lan:3128", kProxy},
      {"HTTP://proxy.lan:3128/", kProxy},
      {"  http://proxy.lan:3128/some/path  ", kProxy},
      {"http://proxy.lan", {"proxy.lan", "1080", "", ""}},  // curl's default proxy port
      {"http://10.1.2.3:8080", {"10.1.2.3", "8080", "", ""}},
      {"http://[::1]:8080", {"::1", "8080", "", ""}},
      {"http://user:secret@proxy.lan:3128", {"proxy.lan", "3128", "user", "secret"}},
      {"http://dom%5Cuser:p%40ss%3Aword%25@proxy.lan:3128", {"proxy.lan", "3128", "dom\\user", "p@ss:word%"}},
      {"http://user@proxy.lan:3128", {"proxy.lan", "3128", "user", ""}},
      {"http://a@b:c@proxy.lan:3128", {"proxy.lan", "3128", "a@b", "c"}},        // the last '@' ends the user
      {"http://user:%zz@proxy.lan:3128", {"proxy.lan", "3128", "user", "%zz"}},  // no escape: kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    AnsiString problem;
    EXPECT_EQ(Choose("https://svc.test/", {{"https_proxy", c.value}}, &problem), c.expected);
    EXPECT_EQ(problem, "");
  }
}

TEST(ProxySettings, UnusableProxiesGoDirectWithTheReason) {
  struct Case {
    std::string value;
    std::string problem;
  } cases[] = {
      {"socks5://proxy.lan:1080",
       "https_proxy=socks5://proxy.lan:1080 is not used (only http:// proxies are supported, not socks5://); "
       "connecting directly"},
      {"https://user:secret@proxy.lan:443",
       "https_proxy=https://***@proxy.lan:443 is not used (only http:// proxies are supported, not "
       "https://); "
       "connecting directly"},
      {"http://proxy.lan:80x",
       "https_proxy=http://proxy.lan:80x is not used (\"80x\" is no port number); "
       "connecting directly"},
      {"http://proxy.lan:70000",
       "https_proxy=http://proxy.lan:70000 is not used (\"70000\" is no port number); "
       "connecting directly"},
      {"http://:3128",
       "https_proxy=http://:3128 is not used (no proxy host can be read from it); "
       "connecting directly"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    AnsiString problem;
    EXPECT_EQ(Choose("https://svc.test/", {{"https_proxy", c.value}}, &problem), std::nullopt);
    EXPECT_EQ(problem, c.problem);
  }
}

TEST(ProxySettings, BypassList) {
  struct Case {
    std::string url;
    std::string noProxy;
    bool bypassed;
  } cases[] = {
      {"https://svc.test/", "*", true},
      {"https://svc.test/", "other.test, *", true},
      {"https://svc.test/", "svc.test", true},
      {"https://SVC.Test./", "svc.test", true},
      {"https://api.svc.test/", "svc.test", true},
      {"https://api.svc.test/", ".svc.test", true},
      {"https://svc.test/", ".svc.test", true},
      {"https://api.svc.test/", "*.svc.test", true},
      {"https://badsvc.test/", "svc.test", false},
      {"https://svc.test.evil/", "svc.test", false},
      {"https://svc.test/", "a.test,,  b.test\tsvc.test", true},
      {"https://svc.test/", "", false},
      {"https://svc.test:8443/", "svc.test:8443", true},
      {"https://svc.test:8443/", "svc.test:443", false},
      {"https://svc.test/", "svc.test:443", true},  // the scheme's port counts
      {"https://127.0.0.1:9/", "127.0.0.1", true},
      {"https://127.0.0.2/", "127.0.0.1", false},
      {"https://10.20.30.40/", "10.0.0.0/8", true},
      {"https://11.0.0.1/", "10.0.0.0/8", false},
      {"https://192.168.7.9/", "192.168.7.0/24", true},
      {"https://[::1]/", "::1", true},
      {"https://[::1]:8443/", "[::1]:8443", true},
      {"https://[fd00::5]/", "fd00::/8", true},
      {"https://localhost/", "127.0.0.1", false},  // no name is resolved
      {"https://10.0.0.1/", "10.0.0.0/99", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + " against \"" + c.noProxy + "\"");
    EXPECT_EQ(Choose(c.url, {{"https_proxy", "proxy.lan:3128"}, {"no_proxy", c.noProxy}}).has_value(),
              !c.bypassed);
  }
  // no_proxy wins over NO_PROXY, even when empty
  EXPECT_TRUE(Choose("https://svc.test/", {{"https_proxy", "p:1"}, {"no_proxy", ""}, {"NO_PROXY", "*"}}));
  EXPECT_FALSE(Choose("https://svc.test/", {{"https_proxy", "p:1"}, {"NO_PROXY", "svc.test"}}));
}
