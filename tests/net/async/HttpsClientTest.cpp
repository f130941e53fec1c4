#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <memory>

#include "HttpTestSupport.h"
#include "net/async/HttpClient.h"
#include "platform/ErrorHandler.h"
#include "support/ScriptedServer.h"
#include "support/WaitFor.h"

using namespace net;
using namespace testsupport;
using nettest::ClientEvents;

namespace {

// The program's TLS client: its form values and the shared context.
struct TlsClient {
  TSslHttpClient http;
  ClientEvents events;
  explicit TlsClient(TSslContext& context) {
    http.Name = "slhtpcl2";
    http.ApplyProgramSettings();
    http.SetSslContext(&context);
    http.AcceptLanguage = "en, fr";
    http.Connection = "Keep-Alive";
    events.Attach(http);
  }
};

struct ProgramContext : TSslContext {
  ProgramContext() { ApplyProgramSettings(); }
};

}  // namespace

TEST(HttpsClient, VersionRequestOnTheWireIsExactlyTheSevenLines) {
  ScriptedServer server(ScriptedServer::Mode::Tls);  // self-signed certificate: accepted unchecked
  server.SetScript({step::ReadRequest(),
                    step::Send(HttpResponse("\"1.0.0.2\"", "200 OK", "Content-Type: application/json\r\n"))});
  ProgramContext context;
  TlsClient client(context);
  client.http.URL = server.Url("/api/brindlecart/GetVersion?key=Velmor.Tool");
  client.http.StartGet();
  ASSERT_TRUE(WaitFor([&] { return client.events.requestDone == 1; }));
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0],
            "GET /api/brindlecart/GetVersion?key=Velmor.Tool HTTP/1.0\r\n"
            "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
            "Connection: Keep-Alive\r\n"
            "Accept-Language: en, fr\r\n"
            "User-Agent: Mozilla/4.0 (compatible; AIO; MSIE 4.0)\r\n"
            "Host: " +
                server.HostPort() +
                "\r\n"
                "Proxy-Connection: Keep-Alive\r\n"
                "\r\n");
  EXPECT_EQ(client.events.log, (std::vector<std::string>{"DocBegin GetVersion application/json", "DocData",
                                                         "DocEnd", "RequestDone 0"}));
  EXPECT_EQ(client.events.body.Bytes(), "\"1.0.0.2\"");
}

TEST(SslContext, ProgramSettingsMapToTheLibrary) {
  ProgramContext context;
  EXPECT_EQ(context.SslOptions, 0x618003FBu);
  EXPECT_EQ(context.EffectiveOptionMask(), 0x618043DBu);  // tickets off, the dropped 0x20 removed
  context.InitContext();
  ASSERT_NE(context.Context(), nullptr);
  EXPECT_EQ(SSL_CTX_get_verify_mode(context.Context()), SSL_VERIFY_NONE);
  EXPECT_EQ(SSL_CTX_get_session_cache_mode(context.Context()), 0x301);
  EXPECT_TRUE(SSL_CTX_get_options(context.Context()) & SSL_OP_NO_TICKET);

  TSslContext empty;
  empty.SslCipherList.clear();
  try {
    empty.InitContext();
    FAIL();
  } catch (const ESslContextException& e) {
    EXPECT_STREQ(e.what(), "Cipher list empty");
  }
  EXPECT_EQ(empty.Context(), nullptr);
}

TEST(HttpsClient, RequestIsSentOnlyAfterTheHandshake) {
  ScriptedServer server(ScriptedServer::Mode::Tls);
  server.SetScript({step::ReadRequest(), step::Send(HttpResponse("ok"))});
  ProgramContext context;
  TlsClient client(context);
  bool headerWritten = false;
  std::vector<std::string> atHandshake;
  client.http.OnRequestHeaderEnd = [&](THttpClient*) { headerWritten = true; };
  auto clientHandler = client.http.CtrlSocket().OnSslHandshakeDone;
  client.http.CtrlSocket().OnSslHandshakeDone = [&](TCustomAioSocket* s, uint16_t err, void* cert,
                                                    bool& disc) {
    atHandshake.push_back("handshake " + std::to_string(err) + " header " +
                          (headerWritten ? "queued" : "none") + " server saw " +
                          std::to_string(server.Requests().size()));
    clientHandler(s, err, cert, disc);
  };
  client.http.URL = server.Url("/x");
  client.http.StartGet();
  ASSERT_TRUE(WaitFor([&] { return client.events.requestDone == 1; }));
  EXPECT_EQ(atHandshake, std::vector<std::string>{"handshake 0 header queued server saw 0"});
  EXPECT_EQ(client.events.error, 0);
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_FALSE(client.http.CtrlSocket().SslVersion().empty());
}

TEST(HttpsClient, RefusedHandshakeEndsWithCode3) {
  ScriptedServer notTls;  // answers the client hello with plain text
  notTls.SetScript({step::Send("HTTP/1.0 400 Bad Request\r\n\r\n"), step::Close()});
  ProgramContext context;
  TlsClient client(context);
  client.http.URL = notTls.Url("/x");
  client.http.URL.replace(0, 4, "https");
  client.http.StartGet();
  ASSERT_TRUE(WaitFor([&] { return client.events.requestDone == 1; }));
  WaitFor([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(client.events.log, std::vector<std::string>{"RequestDone 3"});
  EXPECT_EQ(client.http.StatusCode(), 404);
  EXPECT_EQ(client.http.ReasonPhrase(), "SSL handshake failed");
}

TEST(HttpsClient, ExceptionInADocumentHandlerAbortsTheRequest) {
  std::vector<std::string> reported;
  platform::SetUnhandledErrorHandler([&](const Exception& e) { reported.push_back(e.Message()); });
  ScriptedServer server(ScriptedServer::Mode::Tls);
  server.SetScript({step::ReadRequest(), step::Send(HttpResponse("data"))});
  ProgramContext context;
  TlsClient client(context);
  client.http.OnDocData = [](THttpClient*, const char*, int) { throw Exception("cannot store"); };
  client.http.URL = server.Url("/x");
  client.http.StartGet();
  ASSERT_TRUE(WaitFor([&] { return client.events.requestDone == 1; }));
  WaitFor([] { return false; }, std::chrono::milliseconds(50));
  platform::SetUnhandledErrorHandler({});
  EXPECT_EQ(client.events.requestDone, 1);
  EXPECT_EQ(client.events.error, 3);
  EXPECT_EQ(client.http.ReasonPhrase(), "Connection aborted on request");
  EXPECT_EQ(reported, std::vector<std::string>{"cannot store"});
}

TEST(HttpsClient, TwentyConcurrentRequestsEachGetTheirOwnBody) {
  constexpr int kCount = 20;
  ProgramContext context;
  std::vector<std::unique_ptr<ScriptedServer>> servers;
  std::vector<std::unique_ptr<TlsClient>> clients;
  std::vector<std::string> bodies;
  for (int i = 0; i < kCount; ++i) {
    bodies.push_back(std::string(static_cast<size_t>(3000 * i + 7), static_cast<char>('A' + i)));
    servers.push_back(std::make_unique<ScriptedServer>(ScriptedServer::Mode::Tls));
    // Some answer chunked and in slices, the rest with a length in one piece.
    if (i % 3 == 0) {
      char size[16];
      std::snprintf(size, sizeof size, "%zx", bodies[i].size());
      servers[i]->SetScript(
          {step::ReadRequest(), step::SendSlowly("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
                                                     std::string(size) + "\r\n" + bodies[i] + "\r\n0\r\n\r\n",
                                                 4096, 1)});
    } else {
      servers[i]->SetScript({step::ReadRequest(), step::Send(HttpResponse(bodies[i]))});
    }
    clients.push_back(std::make_unique<TlsClient>(context));
  }
  for (int i = 0; i < kCount; ++i) {
    clients[i]->http.URL = servers[i]->Url("/api/BrindleCart/GetVelmorSoft");
    clients[i]->http.StartGet();
  }
  ASSERT_TRUE(WaitFor(
      [&] {
        for (auto& c : clients)
          if (c->events.requestDone == 0) return false;
        return true;
      },
      std::chrono::seconds(20)));
  WaitFor([] { return false; }, std::chrono::milliseconds(100));
  for (int i = 0; i < kCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(clients[i]->events.log,
              (std::vector<std::string>{"DocBegin GetVelmorSoft ", "DocData", "DocEnd", "RequestDone 0"}));
    EXPECT_EQ(clients[i]->events.body.Bytes(), bodies[i]);
  }
}
