// Requests through an HTTP proxy: the CONNECT tunnel for https, the absolute
// URL for http, and a proxy that refuses.
#include <gtest/gtest.h>

#include <fstream>

#include "HttpTestSupport.h"
#include "net/async/HttpClient.h"
#include "support/RefusingPort.h"
#include "support/ScriptedServer.h"
#include "support/TempFolder.h"
#include "support/TinyProxy.h"
#include "support/WaitFor.h"

using namespace net;
using namespace testsupport;
using nettest::ClientEvents;

namespace {

const std::string kAccept = "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n";
const std::string kAgent = "User-Agent: Mozilla/4.0 (compatible; AIO; MSIE 4.0)\r\n";

template <class Http>
struct ProxiedClient {
  Http http;
  ClientEvents events;
  explicit ProxiedClient(uint16_t proxyPort) {
    http.Name = "slhtpcl1";
    http.ApplyProgramSettings();
    http.AcceptLanguage = "en, fr";
    http.Connection = "Keep-Alive";
    http.Proxy = "127.0.0.1";
    http.ProxyPort = std::to_string(proxyPort);
    events.Attach(http);
  }
  bool Get(const std::string& url) {
    int before = events.requestDone;
    http.URL = url;
    http.StartGet();
    bool done = WaitFor([&] { return events.requestDone > before; });
    RunEventsFor(std::chrono::milliseconds(30));  // nothing more may follow
    return done;
  }
};

}  // namespace

// Without TLS in the client the tunnel's bytes can be read as they are: the
// CONNECT with the proxy's credentials, then the request as sent directly,
// which keeps the connection for the next request to the same target.
TEST(HttpProxy, TunnelOnTheWire) {
  ScriptedServer proxy;
  proxy.SetScript({step::ReadRequest(), step::Send("HTTP/1.1 200 Connection established\r\nVia: x\r\n\r\n"),
                   step::ReadRequest(),
                   step::Send(HttpResponse("one", "200 OK", "Connection: keep-alive\r\n")),
                   step::ReadRequest(), step::Send(HttpResponse("two")), step::Hang()});
  ProxiedClient<THttpClient> client(proxy.Port());
  client.http.ProxyUsername = "dom\\user";
  client.http.ProxyPassword = "p@ss:w";
  ASSERT_TRUE(client.Get("https://svc.test:8443/api/x?key=1"));
  ASSERT_TRUE(client.Get("https://svc.test:8443/api/y"));

  const std::string request = kAccept +
                              "Connection: Keep-Alive\r\n"
                              "Accept-Language: en, fr\r\n" +
                              kAgent +
                              "Host: svc.test:8443\r\n"
                              "Proxy-Connection: Keep-Alive\r\n\r\n";
  EXPECT_EQ(proxy.Requests(), (std::vector<std::string>{
                                  "CONNECT svc.test:8443 HTTP/1.1\r\n"
                                  "Host: svc.test:8443\r\n"
                                  "Proxy-Authorization: Basic ZG9tXHVzZXI6cEBzczp3\r\n"
                                  "Proxy-Connection: Keep-Alive\r\n\r\n",
                                  "GET /api/x?key=1 HTTP/1.0\r\n" + request,
                                  "GET /api/y HTTP/1.0\r\n" + request,
                              }));
  EXPECT_EQ(proxy.Connections(), 1);
  EXPECT_EQ(client.events.body.Bytes(), "onetwo");
  EXPECT_EQ(client.events.error, 0);
  EXPECT_EQ(client.http.DocumentName(), "y");
  EXPECT_FALSE(client.http.ProxyFailed());
}

TEST(HttpProxy, PlainHttpGoesToTheProxyWithTheAbsoluteUrl) {
  ScriptedServer proxy;
  proxy.SetScript({step::ReadRequest(), step::Send(HttpResponse("zip")), step::Close()});
  ProxiedClient<THttpClient> client(proxy.Port());
  ASSERT_TRUE(client.Get("http://dl.test/files/a.zip"));
  client.http.ProxyUsername = "user";
  client.http.ProxyPassword = "s3cret";
  ASSERT_TRUE(client.Get("http://dl.test:8080/b.zip"));

  const std::string rest = "Connection: Keep-Alive\r\nAccept-Language: en, fr\r\n" + kAgent;
  EXPECT_EQ(proxy.Requests(),
            (std::vector<std::string>{"GET http://dl.test/files/a.zip HTTP/1.0\r\n" + kAccept + rest +
                                          "Host: dl.test\r\nProxy-Connection: Keep-Alive\r\n\r\n",
                                      "GET http://dl.test:8080/b.zip HTTP/1.0\r\n" + kAccept + rest +
                                          "Host: dl.test:8080\r\nProxy-Connection: Keep-Alive\r\n"
                                          "Proxy-Authorization: Basic dXNlcjpzM2NyZXQ=\r\n\r\n"}));
  EXPECT_EQ(client.events.body.Bytes(), "zipzip");
  EXPECT_EQ(client.http.DocumentName(), "b.zip");
}

TEST(HttpProxy, RefusedTunnelEndsTheRequestWithTheProxysReason) {
  struct Case {
    const char* what;
    std::vector<ServerStep> reply;
    uint16_t error;
    int status;
    std::string reason;
  } cases[] = {
      {"authentication asked",
       {step::Send("HTTP/1.0 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"x\"\r\n"
                   "Content-Length: 9\r\n\r\n<p>no</p>"),
        step::Close()},
       12,
       407,
       "HTTP proxy refused the tunnel: HTTP/1.0 407 Proxy Authentication Required"},
      {"forbidden, connection kept",
       {step::Send("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"), step::Hang()},
       12,
       403,
       "HTTP proxy refused the tunnel: HTTP/1.1 403 Forbidden"},
      {"bad gateway",
       {step::Send("HTTP/1.1 502 Bad Gateway\r\n\r\n"), step::Close()},
       12,
       502,
       "HTTP proxy refused the tunnel: HTTP/1.1 502 Bad Gateway"},
      {"no HTTP answer",
       {step::Send("SSH-2.0-OpenSSH_9.2\r\n\r\n"), step::Hang()},
       12,
       0,
       "HTTP proxy refused the tunnel: SSH-2.0-OpenSSH_9.2"},
      {"closed without a word",
       {step::Close()},
       9,
       0,
       "HTTP proxy closed the connection before the tunnel was made"},
      {"closed inside the reply",
       {step::Send("HTTP/1.1 200 Conn"), step::Close()},
       9,
       0,
       "HTTP proxy closed the connection before the tunnel was made"},
      {"data before the tunnel was used",
       {step::Send("HTTP/1.1 200 OK\r\n\r\nHELLO"), step::Hang()},
       10,
       0,
       "HTTP proxy sent data before the tunnel was used"},
      {"endless line", {step::SendFill('a', 100000), step::Hang()}, 10, 0, "HTTP header line too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedServer proxy;
    std::vector<ServerStep> script{step::ReadRequest()};
    script.insert(script.end(), c.reply.begin(), c.reply.end());
    proxy.SetScript(script);
    ProxiedClient<THttpClient> client(proxy.Port());
    ASSERT_TRUE(client.Get("https://svc.test/api"));
    EXPECT_EQ(client.events.log, std::vector<std::string>{"RequestDone " + std::to_string(c.error)});
    EXPECT_EQ(client.http.StatusCode(), c.status);
    EXPECT_EQ(client.http.ReasonPhrase(), c.reason);
    EXPECT_TRUE(client.http.ProxyFailed());
    EXPECT_EQ(proxy.Requests().size(), 1u);  // the CONNECT only
    EXPECT_EQ(client.http.State(), THttpState::httpReady);
  }
}

TEST(HttpProxy, ClosedProxyPortFailsTheRequest) {
  RefusingPort closed;
  ProxiedClient<THttpClient> client(closed.Number());
  ASSERT_TRUE(client.Get("https://svc.test/api"));
  EXPECT_EQ(client.events.log, std::vector<std::string>{"RequestDone 10061"});
  EXPECT_EQ(client.http.ReasonPhrase(), "Connection refused (Error #10061)");
  EXPECT_TRUE(client.http.ProxyFailed());
}

// Through a real proxy, TLS runs with the target: its name is what the
// certificate must carry and what is sent as the server name, never the
// proxy's address.
TEST(HttpProxy, TlsInTheTunnelIsCheckedAgainstTheTarget) {
  TempFolder folder;
  ScriptedServer byName(CertificateNames{"localhost", "DNS:localhost"});
  ScriptedServer byProxyAddress(CertificateNames{"127.0.0.1", "IP:127.0.0.1"});
  std::ofstream(folder.File("trusted.pem")) << byName.CertificatePem() << byProxyAddress.CertificatePem();
  TinyProxy tinyproxy({{byName.Port(), byProxyAddress.Port()}, "", ""});
  struct Case {
    const char* what;
    ScriptedServer* server;
    bool accepted;
  } cases[] = {{"certificate names the target", &byName, true},
               {"certificate names only the proxy's address", &byProxyAddress, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.server->SetScript({step::ReadRequest(), step::Send(HttpResponse("ok"))});
    TSslContext context;
    context.ApplyProgramSettings();
    context.SslCAFile = folder.File("trusted.pem");
    context.SslVerifyPeer = true;
    ProxiedClient<TSslHttpClient> client(tinyproxy.Port());
    client.http.SetSslContext(&context);
    const std::string target = "localhost:" + std::to_string(c.server->Port());
    ASSERT_TRUE(client.Get("https://" + target + "/x"));
    EXPECT_EQ(tinyproxy.Requests().back(), "CONNECT " + target + " HTTP/1.1");
    if (c.accepted) {
      EXPECT_EQ(client.events.log,
                (std::vector<std::string>{"DocBegin x ", "DocData", "DocEnd", "RequestDone 0"}));
      EXPECT_EQ(client.events.body.Bytes(), "ok");
      ASSERT_EQ(c.server->ServerNames().size(), 1u);
      EXPECT_EQ(c.server->ServerNames()[0], "localhost");
      ASSERT_EQ(c.server->Requests().size(), 1u);
      EXPECT_EQ(c.server->Requests()[0].rfind("GET /x HTTP/1.0\r\n", 0), 0u);
    } else {
      EXPECT_EQ(client.events.log, std::vector<std::string>{"RequestDone 3"});
      EXPECT_EQ(client.http.ReasonPhrase(), "SSL handshake failed");
      EXPECT_FALSE(client.http.ProxyFailed());  // the proxy did its part
      EXPECT_TRUE(c.server->Requests().empty());
    }
  }
}
