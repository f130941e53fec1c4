// The blocking GET against a scripted loopback server: the request on the
// wire, each kind of reply with its work events, and the failures.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "net/blocking/BlkAntiFreeze.h"
#include "net/blocking/BlkExceptions.h"
#include "net/blocking/BlkHTTP.h"
#include "net/blocking/BlkStreams.h"
#include "net/blocking/BlkTestSupport.h"
#include "platform/MessageLoop.h"
#include "platform/Timer.h"
#include "support/RefusingPort.h"
#include "support/ScriptedServer.h"

namespace {

using namespace testsupport;

// Same pattern as step::SendPattern sends: byte i is PatternByte(i), so a prefix of any length can
// be checked.
std::string Pattern(uint64_t count) {
  std::string bytes(count, 0);
  for (uint64_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(PatternByte(i));
  return bytes;
}

// Result of one Get with any Exception turned into comparable text. replyCode and replyBody are
// filled only for EBlkHTTPProtocolException.
struct Outcome {
  std::string error;  // "ClassName: message", empty on success
  int32_t replyCode = 0;
  std::string replyBody;
};

// The protocol exception is caught first so its reply code and body are kept. Any other Exception
// yields only its class name and message. Anything not derived from Exception escapes and fails
// the test.
Outcome RunGet(TBlkHTTP& http, const std::string& url, TBlkStream& stream) {
  Outcome outcome;
  try {
    http.Get(url, stream);
  } catch (const EBlkHTTPProtocolException& e) {
    outcome.error = std::string(e.ClassName()) + ": " + e.Message();
    outcome.replyCode = e.ReplyCode();
    outcome.replyBody = e.ReplyBody();
  } catch (const Exception& e) {
    outcome.error = std::string(e.ClassName()) + ": " + e.Message();
  }
  return outcome;
}

// The part after # is not sent. The header order and the fixed User-Agent are part of the expected
// wire text, and Host carries the server's host and port.
TEST(BlkHTTPGet, SendsTheExactRequestWithoutFragment) {
  ScriptedServer server;
  server.SetScript({step::ReadRequest(), step::Send(HttpResponse("hello"))});
  TBlkHTTP http;
  TBlkMemoryStream stream;
  http.Get(server.Url("/dir/file.zip?x=1#top"), stream);
  EXPECT_EQ(stream.DataString(), "hello");
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0],
            "GET /dir/file.zip?x=1 HTTP/1.1\r\n"
            "Content-Type: text/html\r\n"
            "Host: " +
                server.HostPort() +
                "\r\n"
                "Accept: text/html, */*\r\n"
                "User-Agent: Mozilla/3.0 (compatible; Blk Library)\r\n"
                "\r\n");
  EXPECT_EQ(http.ResponseCode(), 200);
  EXPECT_TRUE(http.IsOpen());  // an HTTP/1.1 reply keeps the connection
}

// Through a proxy: the whole URL as the target, the proxy's credentials, and
// a text from a reply (a version ending in a line break) that cannot split
// the request line.
TEST(BlkHTTPGet, ThroughAProxyWithTheWholeUrlAndNoWayToAddAHeader) {
  // The proxy serves both requests on one connection: a normal reply first, then a 407 for the
  // second Get.
  ScriptedServer proxy;
  proxy.SetScript({step::ReadRequest(), step::Send(HttpResponse("via proxy")), step::ReadRequest(),
                   step::Send(HttpResponse("denied", "407 Proxy Authentication Required"))});
  TBlkHTTP http;
  http.ProxyParams.ProxyServer = "127.0.0.1";
  http.ProxyParams.ProxyPort = proxy.Port();
  http.ProxyParams.ProxyUsername = "user";
  http.ProxyParams.ProxyPassword = "pass";
  http.ProxyParams.BasicAuthentication = true;
  TBlkMemoryStream stream;
  // CR, LF and space in the URL are percent-encoded as %0D, %0A and %20, so the injected text
  // stays in the request line instead of becoming an X-Added header. Host is taken from the URL,
  // not from the proxy address. The Proxy-Authorization value is the Basic credential the test
  // expects for user and pass.
  http.Get("http://downloads.example:8080/soft/k/123\r\nX-Added: 1.zip", stream);
  EXPECT_EQ(stream.DataString(), "via proxy");
  ASSERT_EQ(proxy.Requests().size(), 1u);
  EXPECT_EQ(proxy.Requests()[0],
            "GET http://downloads.example:8080/soft/k/123%0D%0AX-Added:%201.zip HTTP/1.1\r\n"
            "Content-Type: text/html\r\n"
            "Host: downloads.example:8080\r\n"
            "Accept: text/html, */*\r\n"
            "User-Agent: Mozilla/3.0 (compatible; Blk Library)\r\n"
            "Proxy-Authorization: Basic dXNlcjpwYXNz\r\n"
            "\r\n");
  // A proxy that refuses is an error reply with its status.
  TBlkMemoryStream refused;
  try {
    http.Get("http://downloads.example/soft/k/1.zip", refused);
    FAIL() << "no error";
  } catch (const EBlkHTTPProtocolException& e) {
    EXPECT_EQ(e.ReplyCode(), 407);
  }
}

// One reply scenario. An empty error means success, and events are compared only when non-empty.
// When a check is given with an empty body, the check alone judges the stream.
struct ReplyCase {
  std::string name;
  std::vector<ServerStep> script;
  std::string error;                // expected "ClassName: message" or empty
  std::string body;                 // expected stream contents (on success)
  std::vector<std::string> events;  // expected events, when the sequence is fixed
  std::function<void(const Outcome&, const blktest::WorkLog&, TBlkMemoryStream&)> check;
};

TEST(BlkHTTPGet, EachKindOfReply) {
  const std::string page(500, 'p');
  const std::string body100k = Pattern(100000);
  const std::vector<ReplyCase> cases = {
      {"length 100000",
       {step::ReadRequest(), step::Send(HttpResponse(body100k))},
       "",
       body100k,
       {},
       [](const Outcome&, const blktest::WorkLog& log, TBlkMemoryStream&) {
         // The announced length appears in a single begin event, and the final count reaches all
         // of it.
         EXPECT_EQ(log.events.front(), "begin 100000");
         EXPECT_EQ(log.Count("begin"), 1u);
         EXPECT_EQ(log.counts.back(), 100000);
         EXPECT_EQ(log.events.back(), "end");
       }},
      {"until close",
       {step::ReadRequest(), step::Send("HTTP/1.1 200 OK\r\n\r\n"), step::SendPattern(70000), step::Close()},
       "",
       Pattern(70000),
       {},
       [](const Outcome&, const blktest::WorkLog& log, TBlkMemoryStream&) {
         // Without Content-Length the body runs until the close, so begin reports 0.
         EXPECT_EQ(log.events.front(), "begin 0");
       }},
      {"302 with Location",
       {step::ReadRequest(),
        step::Send("HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n")},
       "EBlkHTTPProtocolException: HTTP/1.1 302 Found",
       "",
       {},
       nullptr},
      {"404 with a page",
       {step::ReadRequest(), step::Send(HttpResponse(page, "404 Not Found"))},
       "EBlkHTTPProtocolException: HTTP/1.1 404 Not Found",
       "",
       {},
       [&page](const Outcome& outcome, const blktest::WorkLog& log, TBlkMemoryStream&) {
         // The 404 page is still read in full. It is kept as the exception's ReplyBody, with the
         // same begin, work and end events a success would give.
         EXPECT_EQ(outcome.replyCode, 404);
         EXPECT_EQ(outcome.replyBody, page);
         EXPECT_EQ(log.events, (std::vector<std::string>{"begin 500", "work 500", "end"}));
       }},
      {"100 then 200",
       {step::ReadRequest(), step::Send("HTTP/1.1 100 Continue\r\n\r\n"), step::Send(HttpResponse("real"))},
       "",
       "real",
       {"begin 4", "work 4", "end"},
       nullptr},
      {"length 0", {step::ReadRequest(), step::Send(HttpResponse(""))}, "", "", {}, nullptr},
      {"Chunked in any case is decoded",
       {step::ReadRequest(),
        step::Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"),
        step::Close()},
       "",
       "abc",
       {},
       nullptr},
      {"two chunks",
       {step::ReadRequest(), step::Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                        "a\r\n0123456789\r\n14 ext\r\nabcdefghijklmnopqrst\r\n0\r\n\r\n")},
       "",
       "0123456789abcdefghijklmnopqrst",
       {"begin 10", "work 10", "end", "begin 20", "work 20", "end"},
       nullptr},
      {"cut short keeps complete blocks",
       {step::ReadRequest(), step::Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n"),
        step::SendPattern(40000), step::Close()},
       "",
       "",
       {},
       [](const Outcome&, const blktest::WorkLog& log, TBlkMemoryStream& stream) {
         // A close after 40000 of 100000 announced bytes raises nothing. The stream ends exactly
         // at the last reported count, below 40000, and holds an unbroken prefix of the pattern.
         // Each step between counts is one 32768-byte block.
         ASSERT_FALSE(log.counts.empty());
         EXPECT_EQ(stream.Size(), log.counts.back());
         EXPECT_LT(stream.Size(), 40000);
         EXPECT_EQ(stream.DataString(), Pattern(static_cast<uint64_t>(stream.Size())));
         for (size_t i = 1; i < log.counts.size(); ++i) EXPECT_EQ(log.counts[i] - log.counts[i - 1], 32768);
       }},
      {"chunked cut short",
       {step::ReadRequest(), step::Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc"),
        step::Close()},
       "EBlkConnClosedGracefully: Connection Closed Gracefully.",
       "",
       {},
       nullptr},
      {"close before the status line",
       {step::ReadRequest(), step::Close()},
       "EBlkConnClosedGracefully: Connection Closed Gracefully.",
       "",
       {},
       nullptr},
      {"2xx after a close in the headers",
       {step::ReadRequest(), step::Send("HTTP/1.1 200 OK\r\nContent-Len"), step::Close()},
       "EBlkException: Undefined situation",
       "",
       {},
       nullptr},
      {"overlong status line",
       {step::ReadRequest(), step::Send(std::string(64 * 1024 + 1, 'H') + "\r\n")},
       "EBlkReadLnMaxLineLengthExceeded: Max line length exceeded.",
       "",
       {},
       nullptr},
      {"reset while reading",
       {step::ReadRequest(), step::Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nabc"),
        step::Pause(50), step::Reset()},
       "EBlkSocketError: Socket Error # 10054\r\nConnection reset by peer.",
       "",
       {},
       nullptr},
      {"error body that never comes: the status is the error",
       {step::ReadRequest(), step::Send("HTTP/1.1 500 Oops\r\nContent-Length: 10\r\n\r\n"), step::Hang()},
       "EBlkHTTPProtocolException: HTTP/1.1 500 Oops",
       "",
       {},
       nullptr},
      {"endless error body: 64 KiB of it are kept",
       {step::ReadRequest(), step::Send("HTTP/1.1 404 Not Found\r\n\r\n"), step::SendFill('e', 64 << 20),
        step::Hang()},
       "EBlkHTTPProtocolException: HTTP/1.1 404 Not Found",
       "",
       {},
       [](const Outcome& outcome, const blktest::WorkLog&, TBlkMemoryStream&) {
         // 64 << 20 bytes of error body are offered, but ReplyBody keeps only the first 64 KiB,
         // and the Get still ends with the status as its error.
         EXPECT_EQ(outcome.replyCode, 404);
         EXPECT_EQ(outcome.replyBody, std::string(64 * 1024, 'e'));
       }},
      {"interim replies before the real one",
       {step::ReadRequest(),
        step::Send("HTTP/1.1 103 Early Hints\r\nLink: </s.css>; rel=preload\r\n\r\n"
                   "HTTP/1.1 102 Processing\r\n\r\n"),
        step::Send(HttpResponse("real"))},
       "",
       "real",
       {"begin 4", "work 4", "end"},
       nullptr},
      {"malformed Content-Range",
       {step::ReadRequest(), step::Send(HttpResponse("x", "206 Partial", "Content-Range: bytes a-9/10\r\n"))},
       "EConvertError: 'a' is not a valid integer value",
       "",
       {},
       nullptr},
  };
  // Each case gets a fresh server, client and log. ErrorBodyTimeout of 300 ms bounds the wait for
  // an error reply's body; the 500 case never sends its announced 10 bytes. StallTimeout of 5000
  // bounds every other read.
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server;
    server.SetScript(c.script);
    TBlkHTTP http;
    http.ErrorBodyTimeout = 300;
    http.StallTimeout = 5000;
    blktest::WorkLog log;
    log.Attach(http);
    TBlkMemoryStream stream;
    Outcome outcome = RunGet(http, server.Url("/f"), stream);
    EXPECT_EQ(outcome.error, c.error);
    // The stream is compared on success unless a check is given with an empty expected body; the
    // cut-short case checks the stream itself.
    if (c.error.empty() && (!c.check || !c.body.empty())) {
      EXPECT_EQ(stream.DataString(), c.body);
    }
    if (!c.events.empty()) {
      EXPECT_EQ(log.events, c.events);
    }
    if (c.body.empty() && c.error.empty() && !c.check) {
      EXPECT_TRUE(log.events.empty());  // length 0: no work events
    }
    if (c.check) c.check(outcome, log, stream);
    // Every case, including interim 1xx replies and failures, must use exactly one connection, so
    // nothing retries or reconnects.
    EXPECT_EQ(server.Connections(), 1);
  }
}

// Each URL fails before a request is sent: https with no IOHandler, an unknown scheme with an
// empty message, a port that is not a number, a host that does not resolve, and a refused port.
TEST(BlkHTTPGet, FailuresBeforeAnyRequest) {
  struct Case {
    std::string url, error;
  };
  RefusingPort refusing;
  const std::vector<Case> cases = {
      {"https://127.0.0.1:1/f", "EBlkIOHandlerPropInvalid: IOHandler value is not valid"},
      {"gopher://127.0.0.1/f", "EBlkUnknownProtocol: "},
      {"http://127.0.0.1:8o/f", "EConvertError: '8o' is not a valid integer value"},
      {"http://no-such-host.invalid/f", "EBlkSocketError: Socket Error # 11001\r\nHost not found."},
      {"http://127.0.0.1:" + std::to_string(refusing.Number()) + "/f",
       "EBlkSocketError: Socket Error # 10061\r\nConnection refused."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    TBlkHTTP http;
    TBlkMemoryStream stream;
    EXPECT_EQ(RunGet(http, c.url, stream).error, c.error);
  }
}

#if !defined(__SANITIZE_ADDRESS__)
// An announced length far beyond memory surfaces as EOutOfMemory, and the stream stays empty even
// though two body bytes arrived.
TEST(BlkHTTPGet, AnnouncedLengthBeyondMemoryIsAnErrorOfOurTree) {
  ScriptedServer server;
  server.SetScript(
      {step::ReadRequest(), step::Send("HTTP/1.1 200 OK\r\nContent-Length: 4000000000000000\r\n\r\nab")});
  TBlkHTTP http;
  TBlkMemoryStream stream;
  EXPECT_EQ(RunGet(http, server.Url("/f"), stream).error, "EOutOfMemory: Out of memory");
  EXPECT_EQ(stream.Size(), 0);
}
#endif

// The first reply keeps the connection, so both Gets share it. After that reply the cookie manager
// holds one cookie, and s=42 goes out on the second request. The second reply's Connection: close
// then closes the client.
TEST(BlkHTTPGet, KeepsTheConnectionAndSendsStoredCookies) {
  ScriptedServer server;
  server.SetScript({step::ReadRequest(),
                    step::Send(HttpResponse("one", "200 OK", "Set-Cookie: s=42; Path=/\r\n")),
                    step::ReadRequest(), step::Send(HttpResponse("two", "200 OK", "Connection: close\r\n"))});
  TBlkHTTP http;
  TBlkMemoryStream first, second;
  http.Get(server.Url("/a"), first);
  ASSERT_NE(http.CookieManager(), nullptr);
  EXPECT_EQ(http.CookieManager()->Count(), 1u);
  http.Get(server.Url("/b"), second);
  EXPECT_EQ(first.DataString() + second.DataString(), "onetwo");
  EXPECT_EQ(server.Connections(), 1);
  ASSERT_EQ(server.Requests().size(), 2u);
  EXPECT_NE(server.Requests()[1].find("\r\nCookie: s=42\r\n"), std::string::npos);
  EXPECT_FALSE(http.IsOpen());  // "Connection: close" ends it
}

// The peer reads the request and goes silent. During the 600 ms read wait the anti-freeze keeps
// the message loop running. The message posted beforehand is delivered and the 20 ms timer ticks
// at least five times before the read times out.
TEST(BlkHTTPGet, WindowsStayAliveWhileWaitingForASilentPeer) {
  ScriptedServer server;
  server.SetScript({step::ReadRequest(), step::Hang()});
  TBlkAntiFreeze antiFreeze;
  antiFreeze.OnlyWhenIdle = false;
  antiFreeze.IdleTimeOut = 50;
  platform::Timer timer;
  int ticks = 0;
  timer.SetInterval(20);
  timer.OnTimer = [&] { ++ticks; };
  bool posted = false;
  platform::MessageWindow window([&](uint32_t msg, uintptr_t, intptr_t) { posted = msg == 1234; });
  window.Post(1234);
  TBlkHTTP http;
  http.StallTimeout = 600;
  TBlkMemoryStream stream;
  EXPECT_EQ(RunGet(http, server.Url("/f"), stream).error, "EBlkReadTimeout: Read Timeout");
  EXPECT_TRUE(posted);
  EXPECT_GE(ticks, 5);
}

TEST(BlkHTTPGet, WindowsRunWhileDataKeepsFlowing) {
  // Data that is always there needs no wait, yet the windows must still run
  // while it comes: a message posted after the first block is handled before
  // the last one (32 MiB take far longer than the few ms between pumps).
  ScriptedServer server;
  const int64_t length = 32 << 20;
  server.SetScript({step::ReadRequest(),
                    step::Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n"),
                    step::SendFill('x', length), step::Hang()});
  TBlkAntiFreeze antiFreeze;
  antiFreeze.OnlyWhenIdle = false;
  bool posted = false, handled = false, handledBeforeEnd = false;
  platform::MessageWindow window(
      [&](uint32_t msg, uintptr_t, intptr_t) { handled = handled || msg == 1234; });
  TBlkHTTP http;
  // Only read work events count. The first one posts the message, and the one carrying the full 32
  // MiB records whether the message had been handled by then.
  http.OnWork = [&](TBlkComponent*, TBlkWorkMode mode, int64_t count) {
    if (mode != TBlkWorkMode::wmRead) return;
    if (!posted) {
      posted = true;
      window.Post(1234);
    }
    if (count == length) handledBeforeEnd = handled;
  };
  // The test relies only on the null stream's Size matching the bytes written, so the 32 MiB body
  // is checked by length alone.
  TBlkNullStream stream;
  EXPECT_EQ(RunGet(http, server.Url("/f"), stream).error, "");
  EXPECT_EQ(stream.Size(), length);
  EXPECT_TRUE(handledBeforeEnd);
}

}  // namespace
