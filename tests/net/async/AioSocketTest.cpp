/*
 * Exercises the asynchronous socket against loopback peers: dotted-address parsing, name lookups
 * and their cancellation, refused connects, queued and partial sends, unread incoming data, and
 * error texts. A Recorder hooks four of the socket's callbacks and logs each as its event name
 * plus error code, so a test can compare the exact order of events. Tests check the log right
 * after a call and again after WaitFor or RunEventsFor, which tells events raised inside the call
 * apart from those delivered later. Helper servers supply either a refusing port or a scripted
 * peer on 127.0.0.1.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "net/async/SslAioSocket.h"
#include "support/RefusingPort.h"
#include "support/ScriptedServer.h"
#include "support/WaitFor.h"

using namespace net;
using namespace testsupport;

namespace {

// Records the socket's events as text, in order.
struct Recorder {
  // One entry per callback, such as "closed 10061"; tests compare the whole vector, so both order
  // and duplicates matter.
  std::vector<std::string> events;
  // Replaces any handlers already set on s for these four events; the lambdas capture this, so the
  // Recorder must outlive every event the socket can still raise.
  explicit Recorder(TCustomAioSocket& s) {
    s.OnDnsLookupDone = [this](TCustomAioSocket*, uint16_t e) {
      events.push_back("lookup " + std::to_string(e));
    };
    s.OnSessionConnected = [this](TCustomAioSocket*, uint16_t e) {
      events.push_back("connected " + std::to_string(e));
    };
    s.OnDataSent = [this](TCustomAioSocket*, uint16_t e) { events.push_back("sent " + std::to_string(e)); };
    s.OnSessionClosed = [this](TCustomAioSocket*, uint16_t e) {
      events.push_back("closed " + std::to_string(e));
    };
  }
  // Counts the entries that start with prefix, because rfind(prefix, 0) only matches at position
  // 0: Count("sent") on {"sent 0", "closed 0"} gives 1.
  int Count(const std::string& prefix) const {
    int n = 0;
    for (const auto& e : events) n += e.rfind(prefix, 0) == 0;
    return n;
  }
};

}  // namespace

// Accepted forms include surrounding spaces and the 0 and 255 extremes; rejected ones cover too
// few or too many parts, an empty part, a part above 255, letters, a name and the empty string.
TEST(AioSocket, DottedAddressTest) {
  for (const char* yes : {"127.0.0.1", "  10.0.0.255  ", "0.0.0.0", "255.255.255.255"})
    EXPECT_TRUE(IsDottedAddress(yes)) << yes;
  for (const char* no :
       {".1.2.3", "1.2.3", "1.2.3.4.5", "1.2.3.256", "1..2.3", "1.2.3.", "a.b.c.d", "localhost", ""})
    EXPECT_FALSE(IsDottedAddress(no)) << no;
}

TEST(AioSocket, LookupOfDottedAddressIsAnsweredBeforeItReturnsNamesLater) {
  TAioSocket s;
  Recorder r(s);
  // A leading space still counts as a dotted address, and the answer is reported synchronously,
  // before DnsLookup returns.
  s.DnsLookup(" 127.0.0.1");
  EXPECT_EQ(r.events, std::vector<std::string>{"lookup 0"});
  EXPECT_EQ(s.ResolvedAddress(), "127.0.0.1");

  r.events.clear();
  // A name goes to the resolver, so its event can only come from a later pass of the loop.
  s.DnsLookup("localhost");
  EXPECT_TRUE(r.events.empty());  // never inside the call for a name
  ASSERT_TRUE(WaitFor([&] { return !r.events.empty(); }));
  EXPECT_EQ(r.events, std::vector<std::string>{"lookup 0"});
  EXPECT_EQ(s.ResolvedAddress(), "127.0.0.1");
  EXPECT_FALSE(s.ResolvedAddressList().empty());
}

TEST(AioSocket, LookupFailuresAndCancel) {
  TAioSocket s;
  Recorder r(s);
  // The .invalid top-level domain never resolves, so this failure is the same on every machine.
  s.DnsLookup("nosuchhost.invalid");
  ASSERT_TRUE(WaitFor([&] { return !r.events.empty(); }));
  EXPECT_EQ(r.events, std::vector<std::string>{"lookup 11001"});

  r.events.clear();
  s.DnsLookup("localhost");
  // Cancelling reports at once with its own code, and the resolver's later answer is dropped
  // rather than raising a second lookup event.
  s.CancelLookup();
  EXPECT_EQ(r.events, std::vector<std::string>{"lookup 10004"});
  // Gives the cancelled lookup time to finish, so that a late event would be caught.
  RunEventsFor(std::chrono::milliseconds(200));
  EXPECT_EQ(r.events.size(), 1u);  // the cancelled answer never arrives

  r.events.clear();
  std::string error;
  s.OnError = [&](TCustomAioSocket* sender) { error = sender->LastErrorText(); };
  // An empty name fails before any lookup: OnError sees the text, and the lookup event still fires
  // inside the call.
  s.DnsLookup("");
  EXPECT_EQ(error, "DNS lookup: invalid host name.");
  EXPECT_EQ(r.events, std::vector<std::string>{"lookup 10022"});
}

TEST(AioSocket, RefusedConnectReportsThenClosesOnceAndResetsSettings) {
  RefusingPort refusing;
  TAioSocket s;
  Recorder r(s);
  s.SetAddr("127.0.0.1");
  // RefusingPort provides a port number on which connects are refused.
  s.SetPort(std::to_string(refusing.Number()));
  s.LocalPort = "0";
  s.LingerTimeout = 7;
  s.FlushTimeout = 5;
  s.Connect();
  // Connect returns at once in the connecting state; the refusal only shows up later from the
  // loop.
  EXPECT_EQ(s.State(), TSocketState::wsConnecting);
  EXPECT_TRUE(r.events.empty());
  ASSERT_TRUE(WaitFor([&] { return r.Count("closed") > 0; }));
  EXPECT_EQ(r.events, (std::vector<std::string>{"connected 10061", "closed 10061"}));
  EXPECT_EQ(s.State(), TSocketState::wsClosed);
  // The close restores these fields to their defaults, so values set before a connect do not
  // survive its failure.
  EXPECT_EQ(s.LingerTimeout, 0);
  EXPECT_EQ(s.FlushTimeout, 60);
  EXPECT_EQ(s.Proto, "tcp");
  EXPECT_EQ(s.LocalAddr, "0.0.0.0");
  EXPECT_EQ(s.Addr(), "127.0.0.1");  // still readable, but no longer counts as set
  // The port no longer counts as set, so a second Connect throws synchronously instead of raising
  // events.
  try {
    s.Connect();
    FAIL() << "connect without a port";
  } catch (const ESocketException& e) {
    EXPECT_STREQ(e.what(), "Connect: No Port Specified");
  }
}

TEST(AioSocket, SendQueuesInChunksAndReportsDataSentOnceFromTheLoop) {
  ScriptedServer server;
  server.SetScript({step::ReadRequest(), step::Send("done"), step::Close()});
  TAioSocket s;
  Recorder r(s);
  std::string received;
  s.OnDataAvailable = [&](TCustomAioSocket* sender, uint16_t) { received += sender->ReceiveStr(); };
  s.SetAddr("127.0.0.1");
  s.SetPort(std::to_string(server.Port()));
  s.Connect();
  ASSERT_TRUE(WaitFor([&] { return r.Count("connected") == 1; }));
  // A sent event follows the connect on its own before anything is queued; the log is cleared so
  // that only the test's own send is counted.
  ASSERT_TRUE(WaitFor([&] { return r.Count("sent") == 1; }));  // the write readiness after connect
  r.events.clear();

  const std::string head = "PUT / HTTP/1.0\r\nContent-Length: 4960\r\n\r\n";  // 40 bytes
  std::string bytes = head + std::string(5000 - head.size(), 'x');
  ASSERT_EQ(bytes.size(), 5000u);
  // Queues without writing, cutting the data into chunks of at most 1460 bytes.
  s.PutDataInSendBuffer(bytes.data(), 5000);
  EXPECT_EQ(s.SendQueue().InUseCount(), 4);  // 1460 + 1460 + 1460 + 620
  EXPECT_EQ(s.BufferedByteCount(), 5000);
  // A zero-length Send flushes the queue; all 5000 bytes are written here, so every chunk moves to
  // the free list.
  EXPECT_EQ(s.Send(nullptr, 0), 0);
  EXPECT_TRUE(r.events.empty());  // never inside Send
  EXPECT_EQ(s.SendQueue().InUseCount(), 0);
  EXPECT_EQ(s.SendQueue().FreeCount(), 4);  // chunks are kept for reuse

  // The server closes after its reply, so this wait ends on the peer's close.
  ASSERT_TRUE(WaitFor([&] { return r.Count("closed") == 1; }));
  s.Close();  // a close of our own after the peer's: still one report
  EXPECT_EQ(r.events, (std::vector<std::string>{"sent 0", "closed 0"}));
  EXPECT_EQ(received, "done");
  ASSERT_EQ(server.Requests().size(), 1u);
  // The server got the bytes unchanged and in order across the chunk boundaries.
  EXPECT_EQ(server.Requests()[0], bytes);
}

// Small buffers at both ends and a server that sleeps before reading force Send to stop part way
// and finish the rest as the socket becomes writable again.
TEST(AioSocket, PartialSendsWaitForWriteReadiness) {
  ScriptedServer server;
  server.SetReceiveBuffer(64 * 1024);
  // The pause keeps the server from reading while the client fills the buffers.
  server.SetScript({step::Pause(1000), step::ReadRequest(), step::Close()});
  TAioSocket s;
  Recorder r(s);
  s.SetAddr("127.0.0.1");
  s.SetPort(std::to_string(server.Port()));
  s.Connect();
  ASSERT_TRUE(WaitFor([&] { return r.Count("sent") == 1; }));
  r.events.clear();

  const size_t bodySize = 4 << 20;  // far more than the socket buffers take at once
  std::string bytes = "PUT / HTTP/1.0\r\nContent-Length: " + std::to_string(bodySize) + "\r\n\r\n";
  bytes.append(bodySize, 'y');
  int small = 64 * 1024;  // both ends hold little, so the send must stop part way
  ::setsockopt(s.HSocket(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  // The remainder stays queued; a single sent event should come only once all of it has gone.
  s.Send(bytes.data(), static_cast<int>(bytes.size()));
  EXPECT_GT(s.BufferedByteCount(), 0);  // the system took only a part
  // A 4 MiB body against 64 KiB buffers takes many write rounds, hence the longer deadline.
  ASSERT_TRUE(WaitFor([&] { return r.Count("sent") == 1; }, std::chrono::seconds(20)));
  // WriteCount totals the bytes actually written, so equality shows nothing was lost or sent
  // twice.
  EXPECT_EQ(s.WriteCount(), static_cast<int64_t>(bytes.size()));
  ASSERT_TRUE(server.WaitForRequests(1));
  EXPECT_EQ(server.Requests()[0].size(), bytes.size());
  ASSERT_TRUE(WaitFor([&] { return r.Count("closed") == 1; }));
  // Still exactly one sent event, however many partial writes it took.
  EXPECT_EQ(r.Count("sent"), 1);
}

// No OnDataAvailable handler is set, yet all 10000 bytes are read and counted before the close is
// reported.
TEST(AioSocket, DataWithoutAReaderIsDiscarded) {
  ScriptedServer server;
  server.SetScript({step::SendPattern(10000), step::Close()});
  TAioSocket s;
  Recorder r(s);
  s.SetAddr("127.0.0.1");
  s.SetPort(std::to_string(server.Port()));
  s.Connect();
  ASSERT_TRUE(WaitFor([&] { return r.Count("closed") == 1; }));
  EXPECT_EQ(s.ReadCount(), 10000);
}

TEST(AioSocket, SendWhenNotConnectedIsReported) {
  TAioSocket s;
  std::string error;
  s.OnError = [&](TCustomAioSocket* sender) { error = sender->LastErrorText(); };
  // On an unconnected socket, Send returns -1 rather than throwing, and sets both LastError and
  // the OnError text.
  EXPECT_EQ(s.Send("x", 1), -1);
  EXPECT_EQ(s.LastError, 10057);
  EXPECT_EQ(error, "Socket is not connected (#10057 in Send)");
}

TEST(AioSocket, ErrorTextsAndCodes) {
  // The text joins the description, the code and the operation name; an unknown code gets a fixed
  // fallback description.
  EXPECT_EQ(WSocketErrorText(10061, "Connect"), "Connection refused (#10061 in Connect)");
  EXPECT_EQ(WSocketErrorDesc(11001), "Host not found");
  EXPECT_EQ(WSocketErrorDesc(12345), "Not a WinSock error");
}
