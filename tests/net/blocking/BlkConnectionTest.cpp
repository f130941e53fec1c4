// The connection layer against a scripted loopback server: lines, exact
// reads, reads to a stream with their work events, closes, connects.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "net/blocking/BlkAntiFreeze.h"
#include "net/blocking/BlkExceptions.h"
#include "net/blocking/BlkStreams.h"
#include "net/blocking/BlkTCPClient.h"
#include "net/blocking/BlkTestSupport.h"
#include "platform/Timer.h"
#include "support/RefusingPort.h"
#include "support/ScriptedServer.h"

namespace {

using namespace testsupport;

// Expected bytes for step::SendPattern: byte i is PatternByte(i), so a shifted, lost or repeated
// block shows as a mismatch.
std::string Pattern(uint64_t count) {
  std::string bytes(count, 0);
  for (uint64_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(PatternByte(i));
  return bytes;
}

// Fixture that queues one scripted server connection and opens the client to it over loopback. A
// test may call Connect again: each call adds a new server connection and reopens the same client.
// A StallTimeout of 5000 makes a broken script fail a read instead of hanging the test.
class BlkConnection : public ::testing::Test {
 protected:
  void Connect(std::vector<ServerStep> script) {
    server.AddConnection(std::move(script));
    client.Host = "127.0.0.1";
    client.Port = server.Port();
    client.StallTimeout = 5000;
    client.OpenConnection();
  }
  ScriptedServer server;
  TBlkTCPClient client;
};

// A line of exactly 16384 characters is still accepted. A CR before the LF is dropped, but a lone
// CR inside the line is kept. The custom terminator "st" ends the unterminated final text, and
// none of these reads counts as split.
TEST_F(BlkConnection, LinesUpToTheLimitWithCrHandling) {
  Connect({step::Send(std::string(16384, 'a') + "\n" + "abc\r\n" + "x\ry\n" + "last")});
  EXPECT_EQ(client.ReadTextLine(), std::string(16384, 'a'));
  EXPECT_EQ(client.ReadTextLine(), "abc");
  EXPECT_EQ(client.ReadTextLine(), "x\ry");
  EXPECT_EQ(client.ReadTextLine("st"), "la");
  EXPECT_FALSE(client.ReadLnSplit());
}

// One character over 16384 raises by default, and the failed read leaves the bytes buffered. With
// maSplit, the same line then comes back as 16384 characters flagged as split, and the remaining
// "b" follows as an unsplit line.
TEST_F(BlkConnection, OverlongLineRaisesOrSplits) {
  Connect({step::Send(std::string(16385, 'b') + "\n")});
  try {
    client.ReadTextLine();
    FAIL() << "no error";
  } catch (const EBlkReadLnMaxLineLengthExceeded& e) {
    EXPECT_EQ(e.Message(), "Max line length exceeded.");
  }
  client.MaxLineAction = TBlkMaxLineAction::maSplit;
  EXPECT_EQ(client.ReadTextLine(), std::string(16384, 'b'));
  EXPECT_TRUE(client.ReadLnSplit());
  EXPECT_EQ(client.ReadTextLine(), "b");
  EXPECT_FALSE(client.ReadLnSplit());
}

// Bytes received before the peer closed are still served. Only the read past them raises, and it
// also closes the client and fires OnDisconnected exactly once.
TEST_F(BlkConnection, BufferedBytesAreServedAfterThePeerClosed) {
  int disconnects = 0;
  client.OnDisconnected = [&](TBlkComponent*) { ++disconnects; };
  Connect({step::Send("0123456789"), step::Close()});
  char bytes[10];
  client.ReadExact(bytes, 10);
  EXPECT_EQ(std::string(bytes, 10), "0123456789");
  try {
    client.ReadExact(bytes, 1);
    FAIL() << "no error";
  } catch (const EBlkConnClosedGracefully& e) {
    EXPECT_EQ(e.Message(), "Connection Closed Gracefully.");
  }
  EXPECT_FALSE(client.IsOpen());
  EXPECT_EQ(disconnects, 1);
  // A partial line left when the peer closed ends the read as timed out.
  Connect({step::Send("part"), step::Close()});
  // The unterminated "part" is not returned, and no exception is raised; only the timed-out flag
  // reports the ending.
  EXPECT_EQ(client.ReadTextLine(), "");
  EXPECT_TRUE(client.ReadLnTimedOut());
}

// The length is known in advance, so the begin event carries it. Hang keeps the socket open, so
// the read must stop on the count rather than on a close. Reading the header line first leaves
// some body bytes already buffered.
TEST_F(BlkConnection, ReadToStreamOfAKnownLength) {
  blktest::WorkLog log;
  log.Attach(client);
  Connect({step::Send("head\n"), step::SendPattern(100000), step::Hang()});
  EXPECT_EQ(client.ReadTextLine(), "head");
  TBlkMemoryStream stream;
  client.ReadToStream(stream, 100000, false);
  EXPECT_EQ(stream.DataString(), Pattern(100000));
  ASSERT_EQ(log.events.front(), "begin 100000");
  EXPECT_EQ(log.events.back(), "end");
  ASSERT_FALSE(log.counts.empty());
  EXPECT_EQ(log.counts.back(), 100000);
  // One report for what was buffered, then one per block of at most 32768.
  for (size_t i = 1; i < log.counts.size(); ++i) EXPECT_LE(log.counts[i] - log.counts[i - 1], 32768);
  // At most five reports are allowed: one for the buffered part plus up to four blocks, since 3 ×
  // 32768 = 98304 falls short of 100000.
  EXPECT_LE(log.counts.size(), 5u);
  EXPECT_TRUE(client.IsOpen());
}

// With no length, begin reports 0 and reading runs to the peer's close. The stream still receives
// all 70000 bytes. 70000 = 2 × 32768 + 4464, and the trailing partial block gets no work report,
// so the last count stays below 70000.
TEST_F(BlkConnection, ReadToStreamUntilCloseSkipsTheLastPartialBlock) {
  blktest::WorkLog log;
  log.Attach(client);
  Connect({step::SendPattern(70000), step::Close()});
  TBlkMemoryStream stream;
  client.ReadToStream(stream, -1, true);
  EXPECT_EQ(stream.DataString(), Pattern(70000));
  EXPECT_EQ(log.events.front(), "begin 0");
  EXPECT_EQ(log.events.back(), "end");
  EXPECT_LT(log.counts.back(), 70000);  // 70000 is no whole number of blocks
}

// HoldWrites(-1) collects lines and text on the client, so the server has seen nothing before
// ReleaseWrites. The release sends everything as one request, with SendLine adding each CRLF and
// the empty SendLine ending the headers.
TEST_F(BlkConnection, WritesHeldLeaveInOneSend) {
  Connect({step::ReadRequest(), step::Hang()});
  client.HoldWrites(-1);
  client.SendLine("GET / HTTP/1.1");
  client.SendText("Host: x\r\n");
  EXPECT_EQ(server.Requests().size(), 0u);
  client.SendLine("");
  client.ReleaseWrites();
  ASSERT_TRUE(server.WaitForRequests(1));
  EXPECT_EQ(server.Requests()[0], "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
}

// StallTimeout is lowered after Connect, yet it still governs the following read. The read waits
// about 200 ms with no data before raising; the 190 ms bound leaves room for timer granularity.
TEST_F(BlkConnection, StalledPeerEndsWithReadTimeout) {
  Connect({step::Hang()});
  client.StallTimeout = 200;
  auto start = std::chrono::steady_clock::now();
  try {
    client.ReadTextLine();
    FAIL() << "no error";
  } catch (const EBlkReadTimeout& e) {
    EXPECT_EQ(e.Message(), "Read Timeout");
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
  // An explicit timeout that does not raise returns at once as timed out.
  EXPECT_EQ(client.FillInput(false, 1, false), -1);
}

TEST(BlkConnect, LocalhostInAnyCaseSkipsTheLookup) {
  ScriptedServer server;
  server.SetScript({step::Hang()});
  TBlkTCPClient client;
  std::vector<std::string> statuses;
  client.OnStatus = [&](TBlkComponent*, TBlkStatus, const AnsiString& text) { statuses.push_back(text); };
  client.Host = "LocalHost";
  client.Port = server.Port();
  client.OpenConnection();
  EXPECT_TRUE(client.IsOpen());
  client.CloseConnection();
  EXPECT_EQ(statuses, (std::vector<std::string>{"Resolving hostname LocalHost.", "Connecting to 127.0.0.1.",
                                                "Connected.", "Disconnecting.", "Disconnected."}));
}

// Each failed OpenConnection leaves the client closed. Without an anti-freeze, a refused connect
// carries LastError 10061. While a TBlkAntiFreeze exists, the same refusal is caught as
// EBlkConnectException, with the code and text in its message.
TEST(BlkConnect, FailuresWithAndWithoutAntiFreeze) {
  TBlkTCPClient client;
  client.Host = "no-such-host.invalid";
  client.Port = 80;
  try {
    client.OpenConnection();
    FAIL() << "no error";
  } catch (const EBlkSocketError& e) {
    EXPECT_EQ(e.LastError(), 11001);
    EXPECT_EQ(e.Message(), "Socket Error # 11001\r\nHost not found.");
  }
  EXPECT_FALSE(client.IsOpen());

  client.Host = "127.0.0.1";
  RefusingPort refusing;
  client.Port = refusing.Number();
  try {
    client.OpenConnection();
    FAIL() << "no error";
  } catch (const EBlkSocketError& e) {
    EXPECT_EQ(e.LastError(), 10061);
  }
  TBlkAntiFreeze antiFreeze;
  try {
    client.OpenConnection();
    FAIL() << "no error";
  } catch (const EBlkConnectException& e) {
    EXPECT_EQ(e.Message(), "Socket Error # 10061\r\nConnection refused.");
  }
}

// The silent listener never answers the connect. With the anti-freeze pumping even when not idle,
// AntiFreezeConnectLimit of 500 ms ends the attempt with EBlkConnectTimeout, and the 3000 ms bound
// shows it stops near that limit. At least three ticks of the 20 ms timer show timers ran during
// the wait.
TEST(BlkConnect, UnansweredConnectTimesOutWhilePumping) {
  blktest::SilentListener silent;
  TBlkAntiFreeze antiFreeze;
  antiFreeze.OnlyWhenIdle = false;
  platform::Timer timer;
  int ticks = 0;
  timer.SetInterval(20);
  timer.OnTimer = [&] { ++ticks; };
  TBlkTCPClient client;
  client.Host = "127.0.0.1";
  client.Port = silent.Port();
  client.AntiFreezeConnectLimit = 500;
  auto start = std::chrono::steady_clock::now();
  try {
    client.OpenConnection();
    FAIL() << "no error";
  } catch (const EBlkConnectTimeout& e) {
    EXPECT_EQ(e.Message(), "Connect timed out.");
  }
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(450));
  EXPECT_LT(elapsed, std::chrono::milliseconds(3000));
  EXPECT_GE(ticks, 3);
  EXPECT_FALSE(client.IsOpen());
}

// Each constructed client raises InstanceCount by one, and leaving the scope brings it back to
// where it was.
TEST(BlkConnect, SocketLayerLivesWhileComponentsDo) {
  int before = TBlkComponent::InstanceCount();
  {
    TBlkTCPClient a, b;
    EXPECT_EQ(TBlkComponent::InstanceCount(), before + 2);
  }
  EXPECT_EQ(TBlkComponent::InstanceCount(), before);
}

}  // namespace
