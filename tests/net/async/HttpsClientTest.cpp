#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include "HttpTestSupport.h"
#include "net/async/HttpClient.h"
#include "net/async/SslSessionStore.h"
#include "platform/ErrorHandler.h"
#include "support/ScriptedServer.h"
#include "support/TempFolder.h"
#include "support/WaitFor.h"

using namespace net;
using namespace testsupport;
using nettest::ClientEvents;

namespace {

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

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

// The first bytes a client made from context sends (its hello), with what
// is new on every connection cleared: the random value, the session id and
// the key share.
std::string HelloWithoutRandomParts(SSL_CTX* context) {
  SSL* ssl = SSL_new(context);
  BIO *engineSide = nullptr, *networkSide = nullptr;
  BIO_new_bio_pair(&engineSide, 0, &networkSide, 0);
  SSL_set_bio(ssl, engineSide, engineSide);
  SSL_set_connect_state(ssl);
  SSL_do_handshake(ssl);
  std::string hello(static_cast<size_t>(BIO_ctrl_pending(networkSide)), '\0');
  BIO_read(networkSide, hello.data(), static_cast<int>(hello.size()));
  BIO_free(networkSide);
  SSL_free(ssl);

  auto u16 = [&](size_t at) {
    return static_cast<size_t>(static_cast<uint8_t>(hello.at(at)) << 8 |
                               static_cast<uint8_t>(hello.at(at + 1)));
  };
  auto clear = [&](size_t at, size_t n) { hello.replace(at, n, std::string(n, '\0')); };
  size_t at = 5 + 4 + 2;  // record and handshake headers, version
  clear(at, 32);
  at += 32;
  const size_t sessionIdSize = static_cast<uint8_t>(hello.at(at));
  clear(at + 1, sessionIdSize);
  at += 1 + sessionIdSize;
  at += 2 + u16(at);                             // cipher suites
  at += 1 + static_cast<uint8_t>(hello.at(at));  // compression methods
  for (at += 2; at < hello.size(); at += 4 + u16(at + 2))
    if (u16(at) == 51) clear(at + 4, u16(at + 2));  // key share
  return hello;
}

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

// Accepting old servers must not change what the client offers: its hello is
// the one the library makes from the same settings, so TLS 1.2 and 1.3
// servers see the same handshake as ever.
TEST(SslContext, AcceptingOldServersLeavesTheHelloAsTheLibraryMakesIt) {
  ProgramContext program;
  program.InitContext();
  SSL_CTX* library = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_options(library, TSslContext::ToOpenSslOptions(program.EffectiveOptionMask()));
  ASSERT_EQ(SSL_CTX_set_cipher_list(library, program.SslCipherList.c_str()), 1);
  EXPECT_EQ(HelloWithoutRandomParts(program.Context()), HelloWithoutRandomParts(library));
  SSL_CTX_free(library);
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
  RunEventsFor(std::chrono::milliseconds(50));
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
  RunEventsFor(std::chrono::milliseconds(50));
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
  RunEventsFor(std::chrono::milliseconds(100));
  for (int i = 0; i < kCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(clients[i]->events.log,
              (std::vector<std::string>{"DocBegin GetVelmorSoft ", "DocData", "DocEnd", "RequestDone 0"}));
    EXPECT_EQ(clients[i]->events.body.Bytes(), bodies[i]);
  }
}

// Verification is opt-in: with a CA file the context trusts only the
// certificates in it, and the URL's host must be named in the server's
// certificate (an address as an IP entry, a name as a DNS entry or, without
// those, the common name). Every refusal is an ordinary failed handshake.
TEST(HttpsClient, CaFileVerifiesTheServerAndItsHost) {
  TempFolder folder;
  ScriptedServer byAddress(CertificateNames{"127.0.0.1", "IP:127.0.0.1"});
  ScriptedServer byName(CertificateNames{"localhost", "DNS:localhost"});
  ScriptedServer otherHost(CertificateNames{"fenwix.test", "DNS:fenwix.test"});
  ScriptedServer addressInCnOnly(ScriptedServer::Mode::Tls);  // CN 127.0.0.1, no alternative names
  ScriptedServer lookalike(CertificateNames{"127.0.0.1", "IP:127.0.0.1"});  // same names, another key
  auto pemOf = [&](const ScriptedServer& server, const std::string& name) {
    WriteFile(folder.File(name), server.CertificatePem());
    return folder.File(name);
  };
  const std::string byAddressPem = pemOf(byAddress, "address.pem");
  const std::string bothPem = folder.File("both.pem");  // several certificates in one file
  WriteFile(bothPem, byName.CertificatePem() + otherHost.CertificatePem());
  const std::string notPem = folder.File("notes.pem");
  WriteFile(notPem, "no certificate here\n");
  const std::string damagedPem = folder.File("damaged.pem");  // the right one, then a damaged one
  std::string damaged = byName.CertificatePem();
  damaged.replace(damaged.size() / 2, 8, "!!!!!!!!");
  WriteFile(damagedPem, byAddress.CertificatePem() + damaged);

  struct Case {
    const char* what;
    ScriptedServer* server;
    std::string host, caFile;
    bool accepted;
    const char* serverName;  // the SNI the server saw, when accepted
  } cases[] = {
      {"no CA file: self-signed accepted unchecked, no SNI", &byAddress, "127.0.0.1", "", true, ""},
      {"its certificate, address matches", &byAddress, "127.0.0.1", byAddressPem, true, ""},
      {"its certificate among others, name matches", &byName, "localhost", bothPem, true, "localhost"},
      {"another certificate with the same names", &lookalike, "127.0.0.1", byAddressPem, false, ""},
      {"its certificate, another host name", &otherHost, "127.0.0.1", bothPem, false, ""},
      {"address only in the common name", &addressInCnOnly, "127.0.0.1", pemOf(addressInCnOnly, "cn.pem"),
       false, ""},
      {"CA file missing", &byAddress, "127.0.0.1", folder.File("missing.pem"), false, ""},
      {"CA file without a certificate", &byAddress, "127.0.0.1", notPem, false, ""},
      {"CA file with a damaged certificate after the right one", &byAddress, "127.0.0.1", damagedPem, false,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.server->SetScript({step::ReadRequest(), step::Send(HttpResponse("ok"))});
    const size_t requestsBefore = c.server->Requests().size();
    const size_t handshakesBefore = c.server->ServerNames().size();
    ProgramContext context;
    context.SslCAFile = c.caFile;
    context.SslVerifyPeer = !c.caFile.empty();
    TlsClient client(context);
    client.http.URL = "https://" + c.host + ":" + std::to_string(c.server->Port()) + "/x";
    client.http.StartGet();
    ASSERT_TRUE(WaitFor([&] { return client.events.requestDone == 1; }));
    RunEventsFor(std::chrono::milliseconds(50));  // nothing more may come
    if (c.accepted) {
      EXPECT_EQ(client.events.log,
                (std::vector<std::string>{"DocBegin x ", "DocData", "DocEnd", "RequestDone 0"}));
      EXPECT_EQ(client.events.body.Bytes(), "ok");
      ASSERT_EQ(c.server->ServerNames().size(), handshakesBefore + 1);
      EXPECT_EQ(c.server->ServerNames().back(), c.serverName);
    } else {
      EXPECT_EQ(client.events.log, std::vector<std::string>{"RequestDone 3"});
      EXPECT_EQ(client.http.StatusCode(), 404);
      EXPECT_EQ(client.http.ReasonPhrase(), "SSL handshake failed");
      EXPECT_EQ(c.server->Requests().size(), requestsBefore);  // the request never left the client
    }
  }
}

TEST(HttpsClient, NewClientsResumeTheSessionOfTheSameHostPortAndTrust) {
  TSslSessionStore::Instance().Clear();  // ports of servers gone may come again
  TempFolder folder;
  ScriptedServer first(ScriptedServer::Mode::Tls);
  ScriptedServer otherPort(
      ScriptedServer::Mode::Tls);  // shares the server's sessions: only the client can refuse
  ScriptedServer checkable(CertificateNames{"127.0.0.1", "IP:127.0.0.1"});
  const std::string pem = folder.File("checkable.pem");
  const std::string samePemElsewhere = folder.File("copy.pem");
  WriteFile(pem, checkable.CertificatePem());
  WriteFile(samePemElsewhere, checkable.CertificatePem());

  struct Case {
    const char* what;
    ScriptedServer* server;
    std::string caFile;  // empty: unchecked
    bool resumed;
  } cases[] = {
      {"first connection: full handshake", &first, "", false},
      {"another client, same server", &first, "", true},
      {"another port", &otherPort, "", false},
      {"unchecked", &checkable, "", false},
      {"checked: the unchecked session is not offered", &checkable, pem, false},
      {"checked again", &checkable, pem, true},
      {"unchecked again", &checkable, "", true},
      {"checked with another CA file", &checkable, samePemElsewhere, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.server->SetScript({step::ReadRequest(), step::Send(HttpResponse("ok"))});
    const size_t handshakesBefore = c.server->Resumed().size();
    ProgramContext context;  // one per client, as the program has
    context.SslCAFile = c.caFile;
    context.SslVerifyPeer = !c.caFile.empty();
    TlsClient client(context);
    client.http.URL = c.server->Url("/x");
    client.http.StartGet();
    ASSERT_TRUE(WaitFor([&] { return client.events.requestDone == 1; }));
    EXPECT_EQ(client.events.log,
              (std::vector<std::string>{"DocBegin x ", "DocData", "DocEnd", "RequestDone 0"}));
    EXPECT_EQ(client.events.body.Bytes(), "ok");
    ASSERT_EQ(c.server->Resumed().size(), handshakesBefore + 1);
    EXPECT_EQ(c.server->Resumed().back(), c.resumed);
  }
}

// Contexts with the same settings share one library object; it must live
// until the last of them lets go, and a CA file that changed must be read
// anew, not served from an object made from its old content.
TEST(SslContext, SameSettingsShareOneObjectAndAChangedCaFileIsReadAnew) {
  TempFolder folder;
  ScriptedServer trusted(CertificateNames{"127.0.0.1", "IP:127.0.0.1"});
  ScriptedServer other(CertificateNames{"127.0.0.1", "IP:127.0.0.1"});  // same names, another key
  const std::string pem = folder.File("ca.pem");
  WriteFile(pem, trusted.CertificatePem());
  auto request = [](TSslContext& context, ScriptedServer& server) {
    server.SetScript({step::ReadRequest(), step::Send(HttpResponse("ok"))});
    TlsClient client(context);
    client.http.URL = server.Url("/x");
    client.http.StartGet();
    EXPECT_TRUE(WaitFor([&] { return client.events.requestDone == 1; }));
    return client.events.log.empty() ? std::string() : client.events.log.back();
  };
  auto checking = [&](TSslContext& context) {
    context.SslCAFile = pem;
    context.SslVerifyPeer = true;
  };

  ProgramContext a, b, checked, hooked;
  a.InitContext();
  b.InitContext();
  EXPECT_EQ(a.Context(), b.Context());
  checking(checked);
  checked.InitContext();
  EXPECT_NE(checked.Context(), a.Context());
  hooked.OnBeforeInit = [](TSslContext*) {};  // may change its object: never shared
  hooked.InitContext();
  EXPECT_NE(hooked.Context(), a.Context());

  a.DeInitContext();
  EXPECT_EQ(request(b, trusted), "RequestDone 0");

  WriteFile(pem, other.CertificatePem());
  ProgramContext rewritten;
  checking(rewritten);
  EXPECT_EQ(request(rewritten, other), "RequestDone 0");
  EXPECT_EQ(request(rewritten, trusted), "RequestDone 3");
  EXPECT_NE(rewritten.Context(), checked.Context());
  EXPECT_EQ(request(checked, trusted), "RequestDone 0");  // keeps what it read
}

// Clients started together find no session yet: the later ones hold their
// hello back until the first handshake brings one, and resume it. When that
// handshake fails instead, they go on with their own at once.
TEST(HttpsClient, ClientsStartedTogetherResumeTheFirstOnesSession) {
  TSslSessionStore::Instance().Clear();
  ScriptedServer server(ScriptedServer::Mode::Tls);
  server.SetScript({step::ReadRequest(), step::Send(HttpResponse("ok"))});
  ScriptedServer notTls;
  notTls.SetScript({step::Send("HTTP/1.0 400 Bad Request\r\n\r\n"), step::Close()});
  struct Case {
    const char* what;
    ScriptedServer* server;
    size_t resumed;
    const char* done;
  } cases[] = {{"the first brings a session", &server, 4, "RequestDone 0"},
               {"the first fails", &notTls, 0, "RequestDone 3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::unique_ptr<ProgramContext>> contexts;
    std::vector<std::unique_ptr<TlsClient>> clients;
    for (int i = 0; i < 5; ++i) {
      contexts.push_back(std::make_unique<ProgramContext>());
      clients.push_back(std::make_unique<TlsClient>(*contexts.back()));
      clients.back()->http.URL = "https://" + c.server->HostPort() + "/x";
    }
    for (auto& client : clients) client->http.StartGet();
    ASSERT_TRUE(WaitFor([&] {
      for (auto& client : clients)
        if (client->events.requestDone == 0) return false;
      return true;
    }));
    size_t resumed = 0;
    for (auto& client : clients) {
      EXPECT_EQ(client->events.log.back(), c.done);
      resumed += client->http.CtrlSocket().SslSessionReused() ? 1 : 0;
    }
    EXPECT_EQ(resumed, c.resumed);
  }
  const std::vector<bool> atServer = server.Resumed();
  EXPECT_EQ(std::count(atServer.begin(), atServer.end(), true), 4);
}

// A first handshake that never ends must not hold the others back: they wait
// only briefly for its session, then make their own.
TEST(HttpsClient, ClientsWaitingForASessionGoOnWhenTheFirstHandshakeStalls) {
  TSslSessionStore::Instance().Clear();
  // Not TLS: the first hello is never answered; the others are refused once
  // their hello has come, so only hellos that were sent end their requests.
  ScriptedServer server;
  server.AddConnection({step::Hang()});
  server.AddConnection({step::ReadSome(), step::Send("HTTP/1.0 400 Bad Request\r\n\r\n"), step::Close()});
  std::vector<std::unique_ptr<ProgramContext>> contexts;
  std::vector<std::unique_ptr<TlsClient>> clients;
  for (int i = 0; i < 5; ++i) {
    contexts.push_back(std::make_unique<ProgramContext>());
    clients.push_back(std::make_unique<TlsClient>(*contexts.back()));
    clients.back()->http.URL = "https://" + server.HostPort() + "/x";
  }
  for (auto& client : clients) client->http.StartGet();
  ASSERT_TRUE(WaitFor([&] {
    return std::all_of(clients.begin() + 1, clients.end(),
                       [](const auto& client) { return client->events.requestDone == 1; });
  }));
  for (size_t i = 1; i < clients.size(); ++i) EXPECT_EQ(clients[i]->events.log.back(), "RequestDone 3");
  EXPECT_EQ(clients[0]->events.requestDone, 0);  // still in its stalled handshake
}

// Redirect chains over TLS end as on plain connections: each relocation to
// the same host is followed (on the open connection when the server keeps
// it, else on a new one that resumes the session, whichever side closed the
// last one), and the reply past the limit is the result.
TEST(HttpsClient, RedirectChainsEndPromptlyWithTheRightReply) {
  auto redirect = [](int i, const std::string& connection) {
    const std::string body = "moved " + std::to_string(i);
    return "HTTP/1.1 302 Found\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nLocation: /api/BrindleCart/GetVelmorSoft" + std::to_string(i) + "\r\n" + connection + "\r\n" +
           body;
  };
  struct Case {
    const char* what;
    std::string connection;  // the redirects' Connection header line
    bool serverCloses;       // after each redirect
    int redirects;           // served before the 200; past the limit the 200 is never asked for
    int status;
    size_t requests, connections;
  } cases[] = {
      {"close, then found", "Connection: close\r\n", true, 3, 200, 4, 4},
      {"close, past the limit", "Connection: close\r\n", true, 6, 302, 6, 6},
      {"no header, closed, past the limit", "", true, 6, 302, 6, 6},
      {"keep-alive, then found", "Connection: keep-alive\r\n", false, 3, 200, 4, 1},
      {"keep-alive, past the limit", "Connection: keep-alive\r\n", false, 6, 302, 6, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TSslSessionStore::Instance().Clear();
    ScriptedServer server(ScriptedServer::Mode::Tls);
    std::vector<ServerStep> kept;
    for (int i = 1; i <= c.redirects; ++i) {
      std::vector<ServerStep> steps{step::ReadRequest(), step::Send(redirect(i, c.connection))};
      if (c.serverCloses) {
        steps.push_back(step::Close());
        server.AddConnection(steps);
      } else {
        kept.insert(kept.end(), steps.begin(), steps.end());
      }
    }
    std::vector<ServerStep> found{step::ReadRequest(), step::Send(HttpResponse("found")), step::Close()};
    if (c.serverCloses) {
      server.AddConnection(found);
    } else {
      kept.insert(kept.end(), found.begin(), found.end());
      server.AddConnection(kept);
    }
    ProgramContext context;
    TlsClient client(context);
    client.http.URL = server.Url("/api/BrindleCart/GetVelmorSoft");
    client.http.StartGet();
    ASSERT_TRUE(WaitFor([&] { return client.events.requestDone == 1; }, std::chrono::seconds(5)))
        << "connections " << server.Connections() << ", requests " << server.Requests().size();
    RunEventsFor(std::chrono::milliseconds(50));  // nothing more may come
    EXPECT_EQ(client.events.log.back(), "RequestDone 0");
    EXPECT_EQ(client.events.requestDone, 1);
    EXPECT_EQ(client.http.StatusCode(), c.status);
    ASSERT_EQ(server.Requests().size(), c.requests);
    const std::string lastLine =
        "GET /api/BrindleCart/GetVelmorSoft" + std::to_string(c.requests - 1) + " HTTP/1.0\r\n";
    EXPECT_EQ(server.Requests().back().substr(0, lastLine.size()), lastLine);
    EXPECT_EQ(server.Connections(), static_cast<int>(c.connections));
    const std::vector<bool> resumed = server.Resumed();
    EXPECT_EQ(std::count(resumed.begin(), resumed.end(), true), static_cast<long>(c.connections - 1));
    if (c.status == 200) {
      EXPECT_EQ(client.events.body.Bytes(), "found");
    }
  }
}
