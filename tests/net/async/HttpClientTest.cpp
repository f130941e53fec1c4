/*
 * Drives THttpClient GET requests against scripted loopback servers and checks the exact sequence
 * of document and completion events, status codes, reason phrases and client state. Client gives
 * the component a fixed name and headers and attaches ClientEvents, whose log records DocBegin
 * with the document name and content type, DocData, DocEnd and RequestDone with its error code.
 * Client::Get starts a request, waits for a new RequestDone, then keeps the loop running briefly
 * so that any later event would also show in the log. Cases cover body framing, failures before
 * and during a reply, keep-alive and relocations, busy and refused requests, timeouts, handler
 * exceptions, and limits on framing and body size.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "HttpTestSupport.h"
#include "net/async/HttpClient.h"
#include "platform/Clock.h"
#include "platform/ErrorHandler.h"
#include "support/HandlerCapture.h"
#include "support/ScriptedServer.h"
#include "support/WaitFor.h"

using namespace net;
using namespace testsupport;
using nettest::ClientEvents;

namespace {

// The path ends in GetVersion, the document name that the cases below expect.
const std::string kVersionPath = "/api/brindlecart/GetVersion?key=Velmor.Tool";

struct Client {
  THttpClient http;
  ClientEvents events;
  Client() {
    // The name appears in the busy exception text checked below.
    http.Name = "slhtpcl1";
    http.ApplyProgramSettings();
    http.AcceptLanguage = "en, fr";
    http.Connection = "Keep-Alive";
    events.Attach(http);
  }
  bool Get(const std::string& url, std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    // Compares against the count taken before the start, so one Client can run several Gets in
    // turn.
    int before = events.requestDone;
    http.URL = url;
    http.StartGet();
    // False when the deadline passes without a RequestDone, which the tests turn into a failed
    // assertion.
    bool done = WaitFor([&] { return events.requestDone > before; }, deadline);
    RunEventsFor(std::chrono::milliseconds(30));  // nothing more may follow
    return done;
  }
};

using testsupport::HandlerCapture;

}  // namespace

// Every way of framing a body must give exactly one DocBegin, DocData, DocEnd and RequestDone, the
// same body bytes, and RcvdCount equal to the body size.
TEST(HttpClient, BodyKindsDeliverTheSameEvents) {
  const std::string json = "\"1.2.3.4\"";
  struct Case {
    const char* name;
    std::vector<ServerStep> script;
    std::string body;
    int status;
    std::string docBegin;
    int error = 0;
  } cases[] = {
      {"length",
       {step::ReadRequest(),
        step::Send(HttpResponse(json, "200 OK", "Content-Type: application/json; charset=utf-8\r\n"))},
       json,
       200,
       "DocBegin GetVersion application/json; charset=utf-8"},
      {"chunked in awkward slices",
       {step::ReadRequest(),
        step::SendSlowly(
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: application/json\r\n\r\n"
            "4\r\n\"1.2\r\n5;ext=1\r\n.3.4\"\r\n0\r\n\r\n",
            7, 2)},
       json,
       200,
       "DocBegin GetVersion application/json"},
      {"until close",
       {step::ReadRequest(), step::Send("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" + json),
        step::Close()},
       json,
       200,
       "DocBegin GetVersion.htm text/html"},
      {"404 page",
       {step::ReadRequest(),
        step::Send(HttpResponse("<p>gone</p>", "404 Not Found", "Content-Type: text/html\r\n"))},
       "<p>gone</p>",
       404,
       "DocBegin GetVersion.htm text/html"},
      {"two spaces before the code",
       {step::ReadRequest(), step::Send("HTTP/1.0  200 OK\r\nContent-Length: 2\r\n\r\nok")},
       "ok",
       200,
       "DocBegin GetVersion "},
      {"interim 100 answer",
       {step::ReadRequest(), step::Send("HTTP/1.1 100 Continue\r\n\r\n" + HttpResponse("ok"))},
       "ok",
       200,
       "DocBegin GetVersion "},
      // delivered as a document, but with no status line the close counts as premature
      {"document without header",
       {step::ReadRequest(), step::Send("<HTML>\r\nhi</HTML>"), step::Close()},
       "<HTML>\r\nhi</HTML>",
       0,
       "DocBegin GetVersion text/html",
       9},
  };
  // Each case gets a new server and client, so no state carries over between cases.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server;
    server.SetScript(c.script);
    Client client;
    ASSERT_TRUE(client.Get(server.Url(kVersionPath)));
    // The name gets .htm when a response header declared text/html; a reply with no content type
    // leaves the type empty, hence the trailing space.
    EXPECT_EQ(client.events.log, (std::vector<std::string>{c.docBegin, "DocData", "DocEnd",
                                                           "RequestDone " + std::to_string(c.error)}));
    EXPECT_EQ(client.events.body.Bytes(), c.body);
    // RcvdCount counts body bytes only, not the header.
    EXPECT_EQ(client.http.RcvdCount(), static_cast<int64_t>(c.body.size()));
    EXPECT_EQ(client.http.StatusCode(), c.status);
    EXPECT_EQ(client.events.requestType, THttpRequest::httpGET);
    // Every case ends in the ready state, able to take another request.
    EXPECT_EQ(client.http.State(), THttpState::httpReady);
  }
}

TEST(HttpClient, ResponsesWithoutBodyFireNoDocumentEvents) {
  ScriptedServer server;
  // Hang keeps the connection open, so the request must end on the 204 itself and not on a close.
  server.SetScript({step::ReadRequest(), step::Send("HTTP/1.0 204 No Content\r\n\r\n"), step::Hang()});
  Client client;
  ASSERT_TRUE(client.Get(server.Url("/x")));
  // A 204 carries no body, so no document event fires at all.
  EXPECT_EQ(client.events.log, std::vector<std::string>{"RequestDone 0"});
  EXPECT_EQ(client.http.StatusCode(), 204);
}

TEST(HttpClient, UnresolvableHostEndsWith11001AndKeepsTheDocumentName) {
  Client client;
  // The client reports its own failure as status 404 with a reason phrase, and the document name
  // still comes from the URL path.
  ASSERT_TRUE(client.Get("http://nosuchhost.invalid" + kVersionPath));
  EXPECT_EQ(client.events.log, std::vector<std::string>{"RequestDone 11001"});
  EXPECT_EQ(client.http.StatusCode(), 404);
  EXPECT_EQ(client.http.ReasonPhrase(), "can't resolve hostname to IP address");
  EXPECT_EQ(client.http.DocumentName(), "GetVersion");
}

TEST(HttpClient, RefusedConnectEndsWithItsCode) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);  // bound, never listening
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  // The address was bound with port 0, so the system chose one; getsockname reads it back so the
  // URL names a bound port that refuses connects.
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  Client client;
  ASSERT_TRUE(client.Get("http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/x"));
  ::close(fd);
  EXPECT_EQ(client.events.log, std::vector<std::string>{"RequestDone 10061"});
  EXPECT_EQ(client.http.StatusCode(), 404);
  // Unlike WSocketErrorText, this reason phrase puts "(Error #code)" after the description and
  // names no operation.
  EXPECT_EQ(client.http.ReasonPhrase(), "Connection refused (Error #10061)");
}

// Both replies close before the blank line that ends the header; StatusCode keeps whatever status
// line was parsed, or 0 if there was none.
TEST(HttpClient, ClosedBeforeTheHeaderEndsIsError9) {
  struct Case {
    const char* name;
    std::vector<ServerStep> script;
    int status;
  } cases[] = {
      {"nothing at all", {step::ReadRequest(), step::Close()}, 0},
      {"status line only",
       {step::ReadRequest(), step::Send("HTTP/1.0 200 OK\r\nContent-Le"), step::Close()},
       200},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server;
    server.SetScript(c.script);
    Client client;
    ASSERT_TRUE(client.Get(server.Url("/x")));
    EXPECT_EQ(client.events.log, std::vector<std::string>{"RequestDone 9"});
    EXPECT_EQ(client.http.StatusCode(), c.status);
    EXPECT_EQ(client.http.ReasonPhrase(), "HTTP no status code (connection closed prematurely)");
  }
}

TEST(HttpClient, BodyCutShortIsNotReportedAsComplete) {
  // One reply is a Content-Length reply cut to its first 60 bytes, the other a chunk announcing
  // 0x10 = 16 bytes that sends only 7; both close in the middle of the body.
  for (const std::string& reply :
       {HttpResponse(std::string(100, 'z')).substr(0, 60),
        std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n0123456")}) {
    ScriptedServer server;
    server.SetScript({step::ReadRequest(), step::Send(reply), step::Close()});
    Client client;
    ASSERT_TRUE(client.Get(server.Url("/x")));
    EXPECT_EQ(client.events.log.back(), "RequestDone 9");
    EXPECT_EQ(client.events.log[client.events.log.size() - 2], "DocEnd");  // the part received is delivered
    EXPECT_EQ(client.http.ReasonPhrase(), "HTTP body incomplete (connection closed prematurely)");
  }
}

// Both replies ask for keep-alive, so the second GET must go out on the first connection with no
// new lookup or connect.
TEST(HttpClient, KeepAliveReusesTheConnectionWithoutALookup) {
  ScriptedServer server;
  const std::string reply = HttpResponse("one", "200 OK", "Connection: keep-alive\r\n");
  server.SetScript({step::ReadRequest(), step::Send(reply), step::ReadRequest(), step::Send(reply)});
  Client client;
  ASSERT_TRUE(client.Get(server.Url("/a")));
  EXPECT_FALSE(client.http.CloseRequested());
  std::vector<THttpState> states;
  // Set only for the second request; its list starts at httpConnected, with no lookup or
  // connecting states.
  client.http.OnStateChange = [&](THttpClient* c) { states.push_back(c->State()); };
  ASSERT_TRUE(client.Get(server.Url("/b")));
  EXPECT_EQ(client.events.error, 0);
  EXPECT_EQ(server.Connections(), 1);
  EXPECT_EQ(states, (std::vector<THttpState>{THttpState::httpConnected, THttpState::httpWaitingHeader,
                                             THttpState::httpWaitingBody, THttpState::httpBodyReceived,
                                             THttpState::httpReady}));
  ASSERT_EQ(server.Requests().size(), 2u);
  // The request line says HTTP/1.0 even though the client sends Connection: Keep-Alive.
  EXPECT_EQ(server.Requests()[1].substr(0, 17), "GET /b HTTP/1.0\r\n");
}

// Five relocations are followed; the sixth raises OnLocationChangeExceeded with count 6, and its
// 302 becomes the final answer.
TEST(HttpClient, SixRelocationsFollowFiveAndEndWithTheSixth) {
  ScriptedServer server;
  std::vector<ServerStep> script;
  for (int i = 1; i <= 6; ++i) {
    script.push_back(step::ReadRequest());
    script.push_back(step::Send("HTTP/1.1 302 Found\r\nLocation: /r" + std::to_string(i) +
                                "\r\nContent-Length: 0\r\nConnection: keep-alive\r\n\r\n"));
  }
  server.SetScript(script);
  Client client;
  int changes = 0, exceeded = 0, exceededCount = 0;
  client.http.OnLocationChange = [&](THttpClient*) { ++changes; };
  client.http.OnLocationChangeExceeded = [&](THttpClient*, int count, bool&) {
    ++exceeded;
    exceededCount = count;
  };
  ASSERT_TRUE(client.Get(server.Url("/start")));
  // Every 302 has a zero-length body, so no document events fire.
  EXPECT_EQ(client.events.log, std::vector<std::string>{"RequestDone 0"});
  EXPECT_EQ(changes, 5);
  EXPECT_EQ(exceeded, 1);
  EXPECT_EQ(exceededCount, 6);
  EXPECT_EQ(client.http.StatusCode(), 302);
  EXPECT_EQ(server.Requests().size(), 6u);
  // The sixth request goes to /r5, the fifth Location; /r6 is recorded but not followed.
  EXPECT_EQ(server.Requests()[5].substr(0, 18), "GET /r5 HTTP/1.0\r\n");
  EXPECT_EQ(client.http.Location(), "http://127.0.0.1/r6");
}

// A Location on another host and port needs a new connection, and only the final document raises
// events, named from its new path.
TEST(HttpClient, RelocationToAnotherServerFollowsWithANewConnection) {
  ScriptedServer target;
  target.SetScript({step::ReadRequest(),
                    step::Send(HttpResponse("moved here", "200 OK", "Content-Type: application/json\r\n"))});
  ScriptedServer first;
  first.SetScript(
      {step::ReadRequest(),
       step::Send("HTTP/1.0 301 Moved\r\nLocation: " + target.Url("/new/GetVelmorSoft") + "\r\n\r\n"),
       step::Close()});
  Client client;
  ASSERT_TRUE(client.Get(first.Url("/old")));
  EXPECT_EQ(client.events.log, (std::vector<std::string>{"DocBegin GetVelmorSoft application/json", "DocData",
                                                         "DocEnd", "RequestDone 0"}));
  EXPECT_EQ(client.events.body.Bytes(), "moved here");
  EXPECT_EQ(client.http.LocationChangeCurCount(), 1);
  ASSERT_EQ(target.Requests().size(), 1u);
  // The Host header is rebuilt for the new server.
  EXPECT_NE(target.Requests()[0].find("Host: " + target.HostPort() + "\r\n"), std::string::npos);
}

TEST(HttpClient, BusyWhileARequestRuns) {
  ScriptedServer server;
  // The pause keeps the first request running, so the second StartGet reaches the busy check.
  server.SetScript({step::ReadRequest(), step::Pause(100), step::Send(HttpResponse("ok"))});
  Client client;
  client.http.URL = server.Url("/x");
  client.http.StartGet();
  try {
    // Throws synchronously with code 1 and the component's name, while the first request runs on
    // to a normal end.
    client.http.StartGet();
    FAIL() << "not busy";
  } catch (const EHttpException& e) {
    EXPECT_STREQ(e.what(), "HTTP component slhtpcl1 is busy");
    EXPECT_EQ(e.ErrorCode(), 1);
  }
  ASSERT_TRUE(WaitFor([&] { return client.events.requestDone == 1; }));
  EXPECT_EQ(client.events.body.Bytes(), "ok");
  EXPECT_EQ(client.events.error, 0);
}

// With no upload data set, POST and PUT each throw code 2 and leave the client ready.
TEST(HttpClient, PostAndPutAreRefusedAsNothingToUpload) {
  THttpClient client;
  for (THttpRequest request : {THttpRequest::httpPOST, THttpRequest::httpPUT}) {
    try {
      client.StartRequest(request);
      FAIL() << "no error";
    } catch (const EHttpException& e) {
      EXPECT_STREQ(e.what(), "HTTP component has nothing to post or put");
      EXPECT_EQ(e.ErrorCode(), 2);
    }
    EXPECT_EQ(client.State(), THttpState::httpReady);
  }
}

TEST(HttpClient, SilentServerEndsOnTheInactivityLimit) {
  ScriptedServer server;
  server.SetScript({step::ReadRequest(), step::Hang()});
  Client client;
  // Timeout counts seconds: with 1, the request ends between 1 and 2.5 seconds in, with error 8.
  client.http.Timeout = 1;
  uint32_t start = platform::GetTickCount();
  ASSERT_TRUE(client.Get(server.Url("/x"), std::chrono::seconds(5)));
  uint32_t took = platform::GetTickCount() - start;
  EXPECT_GE(took, 1000u);
  EXPECT_LT(took, 2500u);
  EXPECT_EQ(client.events.log, std::vector<std::string>{"RequestDone 8"});
  EXPECT_EQ(client.http.ReasonPhrase(), "Request aborted on timeout");
}

TEST(HttpClient, ExceptionInRequestDoneGivesASecondDoneThenTheApplicationHandler) {
  HandlerCapture capture;
  ScriptedServer server;
  server.SetScript(
      {step::ReadRequest(), step::Send(HttpResponse("ok", "200 OK", "Connection: keep-alive\r\n"))});
  Client client;
  std::vector<std::string> order;
  // The third number logged is how many reports the application handler has, and it is 0 in both
  // calls.
  client.http.OnRequestDone = [&](THttpClient* c, THttpRequest, uint16_t err) {
    order.push_back("done " + std::to_string(err) + " " + std::to_string(c->StatusCode()) + " " +
                    std::to_string(capture.messages.size()));
    // Only the first call throws; the client then raises RequestDone again with the same error and
    // status, and only after that passes the exception to the application handler.
    if (order.size() == 1) throw Exception("handler failed");
  };
  client.http.URL = server.Url("/x");
  client.http.StartGet();
  ASSERT_TRUE(WaitFor([&] { return !capture.messages.empty(); }));
  EXPECT_EQ(order, (std::vector<std::string>{"done 0 200 0", "done 0 200 0"}));
  EXPECT_EQ(capture.messages, std::vector<std::string>{"handler failed"});
}

TEST(HttpClient, StreamWriteFailureAbortsTheRequest) {
  // A document that cannot be stored must not end as a success.
  struct FullStream : TMemoryStream {
    // Write returns 0 on every call, so no byte of the document can be stored.
    int64_t Write(const char*, int64_t) override { return 0; }
  } full;
  HandlerCapture capture;
  ScriptedServer server;
  server.SetScript({step::ReadRequest(), step::Send(HttpResponse("data"))});
  Client client;
  // Swapping the stream inside OnDocBegin makes the first body write hit the failing stream.
  client.http.OnDocBegin = [&](THttpClient* c) { c->ReceiveStream = &full; };
  ASSERT_TRUE(client.Get(server.Url("/x")));
  // DocBegin is absent because the handler above replaced the one ClientEvents attached; the
  // request still ends once, with DocEnd and error 3.
  EXPECT_EQ(client.events.log, (std::vector<std::string>{"DocEnd", "RequestDone 3"}));
  EXPECT_EQ(client.events.requestDone, 1);
  EXPECT_EQ(capture.messages, std::vector<std::string>{"Stream write error"});
}

TEST(HttpClient, RequestVersionAndEmptyHost) {
  THttpClient client;
  EXPECT_NO_THROW(client.SetRequestVer("1.1"));
  try {
    // A version other than 1.1 here is refused with code 5.
    client.SetRequestVer("2.0");
    FAIL();
  } catch (const EHttpException& e) {
    EXPECT_STREQ(e.what(), "Insupported HTTP version");
    EXPECT_EQ(e.ErrorCode(), 5);
  }
  ClientEvents events;
  events.Attach(client);
  // An empty host fails the lookup, yet RequestDone reports error 0; the failure shows only in
  // status 404 and the reason phrase.
  client.URL = "http:///nohost";
  client.StartGet();
  ASSERT_TRUE(WaitFor([&] { return events.requestDone == 1; }));
  EXPECT_EQ(events.error, 0);
  EXPECT_EQ(client.StatusCode(), 404);
  EXPECT_EQ(client.ReasonPhrase(), "DNS lookup: invalid host name.");
}

// The document name is where the caller stores the reply: a service that
// redirects must not be able to turn it into a path.
TEST(HttpClient, RelocationsGiveAPlainDocumentName) {
  // Each case gives the Location to send, the document name expected from it, and the request line
  // the server must see: the path is followed unchanged, relative forms are resolved against
  // /start/, and only the name is reduced, with document.htm when the last part is empty, a dot
  // segment or has a colon.
  const struct {
    const char* location;  // "@" stands for the server's own http://127.0.0.1:port
    const char* name;
    const char* requestLine;
  } cases[] = {
      {"/x/..\\..\\pwned", "pwned", "GET /x/..\\..\\pwned HTTP/1.0"},
      {"..\\..\\pwned", "pwned", "GET /start/..\\..\\pwned HTTP/1.0"},
      {"@/d/..\\..\\abs", "abs", "GET /d/..\\..\\abs HTTP/1.0"},
      {"/a/b\\", "document.htm", "GET /a/b\\ HTTP/1.0"},
      {"/..", "document.htm", "GET /.. HTTP/1.0"},
      {"/x/C:evil", "document.htm", "GET /x/C:evil HTTP/1.0"},
      {"/x/%2e%2e", "%2e%2e", "GET /x/%2e%2e HTTP/1.0"},
      {"/x/GetVelmorSoft?k=..\\..\\z", "GetVelmorSoft", "GET /x/GetVelmorSoft?k=..\\..\\z HTTP/1.0"},
  };
  const std::string reply = HttpResponse("{}", "200 OK", "Content-Type: application/json\r\n");
  // Each Location is tried both on the same keep-alive connection and on a fresh one, so that both
  // ways of following a relocation are covered.
  for (bool keepAlive : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.location) + (keepAlive ? " (same connection)" : " (new connection)"));
      ScriptedServer server;
      // "@" is replaced by the server's own URL, so the absolute form points at this test server.
      std::string location = c.location[0] == '@' ? server.Url(c.location + 1) : c.location;
      std::string redirect = "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n" +
                             (keepAlive ? "Connection: keep-alive\r\n" : "") + "\r\n";
      // With keep-alive, one connection carries both exchanges; otherwise the client must open a
      // second one, which AddConnection scripts in turn.
      if (keepAlive) {
        server.AddConnection(
            {step::ReadRequest(), step::Send(redirect), step::ReadRequest(), step::Send(reply)});
      } else {
        server.AddConnection({step::ReadRequest(), step::Send(redirect)});
        server.AddConnection({step::ReadRequest(), step::Send(reply)});
      }
      Client client;
      ASSERT_TRUE(client.Get(server.Url("/start/p")));
      EXPECT_EQ(client.events.log,
                (std::vector<std::string>{std::string("DocBegin ") + c.name + " application/json", "DocData",
                                          "DocEnd", "RequestDone 0"}));
      ASSERT_EQ(server.Requests().size(), 2u);
      // Compares only the request line, up to its first CRLF.
      EXPECT_EQ(server.Requests()[1].substr(0, server.Requests()[1].find("\r\n")), c.requestLine);
    }
  }
}

// A server that never ends a line, a header or a chunk line must not hold the
// request (and its memory) for ever.
TEST(HttpClient, OversizedResponseFramingEndsTheRequest) {
  // Far past every limit: a client without them reads it all and waits for more.
  const uint64_t kFlood = 8 << 20;
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  std::string manyLines = "HTTP/1.1 200 OK\r\n";
  // Adds lines of 7 + 1000 + 2 = 1009 bytes until the header passes kMaxResponseHeader, never
  // sending the blank line that would end it.
  while (manyLines.size() <= THttpClient::kMaxResponseHeader)
    manyLines += "X-Pad: " + std::string(1000, 'p') + "\r\n";
  // A chunk size of 17 hex digits needs more than 64 bits, so it must be refused rather than
  // wrapped.
  struct Case {
    const char* name;
    std::vector<ServerStep> script;
    const char* reason;
    std::vector<std::string> log;
  } cases[] = {
      {"status line without end",
       {step::ReadRequest(), step::SendFill('H', kFlood)},
       "HTTP header line too long",
       {"RequestDone 10"}},
      {"header line without end",
       {step::ReadRequest(), step::Send("HTTP/1.1 200 OK\r\nX-Flood: "), step::SendFill('a', kFlood)},
       "HTTP header line too long",
       {"RequestDone 10"}},
      {"one long header line at once",
       {step::ReadRequest(), step::Send("HTTP/1.1 200 OK\r\nX-Long: " +
                                        std::string(THttpClient::kMaxResponseLine, 'a') + "\r\n\r\n")},
       "HTTP header line too long",
       {"RequestDone 10"}},
      {"header without end",
       {step::ReadRequest(), step::Send(manyLines)},
       "HTTP header too large",
       {"RequestDone 10"}},
      {"endless interim answers",
       {step::ReadRequest(), step::Send([] {
          // Repeats a complete interim reply until the total passes the header limit, so interim
          // answers count toward that limit.
          std::string s;
          while (s.size() <= THttpClient::kMaxResponseHeader) s += "HTTP/1.1 100 Continue\r\n\r\n";
          return s;
        }())},
       "HTTP header too large",
       {"RequestDone 10"}},
      {"chunk size without end",
       {step::ReadRequest(), step::Send(chunked), step::SendFill('0', kFlood)},
       "HTTP chunk line too long",
       {"DocBegin x ", "DocEnd", "RequestDone 10"}},
      {"chunk extension without end",
       {step::ReadRequest(), step::Send(chunked + "5;"), step::SendFill('e', kFlood)},
       "HTTP chunk line too long",
       {"DocBegin x ", "DocEnd", "RequestDone 10"}},
      {"chunk data without its line end",
       {step::ReadRequest(), step::Send(chunked + "2\r\nok"), step::SendFill(' ', kFlood)},
       "HTTP chunk line too long",
       {"DocBegin x ", "DocData", "DocEnd", "RequestDone 10"}},
      {"chunk size beyond 64 bits",
       {step::ReadRequest(), step::Send(chunked + "10000000000000001\r\nx")},
       "HTTP chunk size too large",
       {"DocBegin x ", "DocEnd", "RequestDone 10"}},
  };
  // Failures while reading the header end with RequestDone 10 alone; once a chunked body has
  // begun, DocEnd comes first, after DocData only if some chunk data arrived.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server;
    server.SetScript(c.script);
    Client client;
    ASSERT_TRUE(client.Get(server.Url("/x")));
    EXPECT_EQ(client.events.log, c.log);
    EXPECT_EQ(client.http.ReasonPhrase(), c.reason);
    // The client is ready again after each abort.
    EXPECT_EQ(client.http.State(), THttpState::httpReady);
  }
}

TEST(HttpClient, LinesAndHeaderUpToTheLimitsAreAccepted) {
  // The longest line arrives with its CR first and its LF later.
  const std::string longest = "X-Long: " + std::string(THttpClient::kMaxResponseLine - 8, 'a');
  // "X-Long: " is 8 characters, so longest is exactly kMaxResponseLine characters without its
  // CRLF.
  std::string header = "HTTP/1.1 200 OK\r\n" + longest + "\r\n";
  const std::string tail = "Content-Length: 2\r\n\r\n";
  // Adds lines of 7 + 991 + 2 = 1000 bytes while room is left for one more, the fill line and the
  // tail.
  while (header.size() + 2000 + tail.size() <= THttpClient::kMaxResponseHeader)
    header += "X-Pad: " + std::string(991, 'p') + "\r\n";
  // The fill line takes the exact remainder: its "X-Fill: " prefix and CRLF are the 10 subtracted,
  // so the header plus the tail reaches the limit exactly.
  header +=
      "X-Fill: " + std::string(THttpClient::kMaxResponseHeader - header.size() - tail.size() - 10, 'f') +
      "\r\n";
  ASSERT_EQ(header.size() + tail.size(), THttpClient::kMaxResponseHeader);
  // The status line is 17 bytes, so the first CRLF after it ends longest; the +1 cuts just after
  // its CR, and the LF comes in the second send.
  const size_t cut = header.find("\r\n", 17) + 1;
  ScriptedServer server;
  server.SetScript({step::ReadRequest(), step::Send(header.substr(0, cut)), step::Pause(50),
                    step::Send(header.substr(cut) + tail + "ok")});
  Client client;
  ASSERT_TRUE(client.Get(server.Url("/x")));
  EXPECT_EQ(client.events.log,
            (std::vector<std::string>{"DocBegin x ", "DocData", "DocEnd", "RequestDone 0"}));
  EXPECT_EQ(client.http.ReceivedHeader().at(1), longest);
  EXPECT_EQ(client.events.body.Bytes(), "ok");
}

// With MaxBodySize 100, a declared length above it fails before any document event, other framings
// deliver exactly 100 bytes and then end with error 11, and bodies of exactly 100 bytes succeed.
TEST(HttpClient, BodyCeilingEndsTheRequestWithoutDataPastIt) {
  const uint64_t kFlood = 8 << 20;
  const std::string block(64, 'b');
  struct Case {
    const char* name;
    std::vector<ServerStep> script;
    int error;
    int64_t delivered;
  } cases[] = {
      {"announced length", {step::ReadRequest(), step::Send(HttpResponse(std::string(101, 'b')))}, 11, -1},
      {"until close",
       {step::ReadRequest(), step::Send("HTTP/1.0 200 OK\r\n\r\n"), step::SendFill('b', kFlood)},
       11,
       100},
      {"chunked",
       {step::ReadRequest(), step::Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n40\r\n" +
                                        block + "\r\n40\r\n" + block + "\r\n0\r\n\r\n")},
       11,
       100},
      {"document without header",
       {step::ReadRequest(), step::Send("<html>\n"), step::SendFill('b', kFlood)},
       11,
       100},
      {"length at the ceiling",
       {step::ReadRequest(), step::Send(HttpResponse(std::string(100, 'b')))},
       0,
       100},
      {"until close at the ceiling",
       {step::ReadRequest(), step::Send("HTTP/1.0 200 OK\r\n\r\n" + std::string(100, 'b')), step::Close()},
       0,
       100},
  };
  // The two 64-byte chunks total 128, so the chunked case is cut at 100 like the streamed ones.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server;
    server.SetScript(c.script);
    Client client;
    client.http.MaxBodySize = 100;
    ASSERT_TRUE(client.Get(server.Url("/x")));
    EXPECT_EQ(client.events.requestDone, 1);
    EXPECT_EQ(client.events.error, c.error);
    if (c.delivered < 0) {
      EXPECT_EQ(client.events.log, std::vector<std::string>{"RequestDone 11"});  // no document at all
    } else {
      ASSERT_GE(client.events.log.size(), 2u);
      EXPECT_EQ(client.events.log.back(), "RequestDone " + std::to_string(c.error));
      EXPECT_EQ(client.events.log[client.events.log.size() - 2], "DocEnd");
      // dataBytes, the stored body and RcvdCount must all stop at the ceiling, so no byte past it
      // is passed on.
      EXPECT_EQ(client.events.dataBytes, c.delivered);
      EXPECT_EQ(client.events.body.Size(), c.delivered);
      EXPECT_EQ(client.http.RcvdCount(), c.delivered);
    }
    if (c.error == 11) {
      EXPECT_EQ(client.http.ReasonPhrase(), "HTTP document larger than allowed");
    }
  }
}
