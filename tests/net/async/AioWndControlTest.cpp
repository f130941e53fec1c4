/*
 * Tests how window-message components take numbers from shared message windows, ignore messages
 * that outlive their number, handle exceptions thrown while a message is processed, and delete
 * themselves from the loop. Probe adds its own count of message numbers to those of
 * TAioWndControl, reports the first one, posts to it and logs every message in its own range,
 * throwing there on request. Handle() is what allocates the numbers, so it must run before a
 * number is used. platform::ProcessMessages runs the loop that delivers posted messages.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "net/async/AioWndControl.h"
#include "net/async/HttpClient.h"
#include "platform/ErrorHandler.h"
#include "platform/MessageLoop.h"
#include "support/HandlerCapture.h"

using namespace net;

namespace {

// A component with a number of messages of its own that records what it gets.
class Probe : public TAioWndControl {
 public:
  explicit Probe(int own) : own_(own) {}
  // Reports the base count plus its own, so the window reserves room for both before
  // AllocateMsgHandlers runs.
  int MsgHandlersCount() const override { return TAioWndControl::MsgHandlersCount() + own_; }
  // Handle() allocates the numbers on first use; without it first_ would still be 0.
  uint32_t First() {
    Handle();
    return first_;
  }
  void Post(uint32_t msg) { PostMsg(msg); }

  std::vector<uint32_t> got;
  bool throwOnMessage = false;
  int aborts = 0;

 protected:
  // The base class's numbers are taken first, then own_ more; only the first is kept, because
  // WndProc treats the rest as following it in a row.
  void AllocateMsgHandlers() override {
    TAioWndControl::AllocateMsgHandlers();
    for (int i = 0; i < own_; ++i) {
      uint32_t m = AllocateMsg();
      if (i == 0) first_ = m;
    }
  }
  // Anything outside [first_, first_ + own_) goes to the base class; with own_ = 1 only first_
  // itself is handled here.
  bool WndProc(uint32_t msg, uintptr_t w, intptr_t l) override {
    if (msg < first_ || msg >= first_ + static_cast<uint32_t>(own_))
      return TAioWndControl::WndProc(msg, w, l);
    got.push_back(msg);
    // Throws from inside message handling so that the background exception path runs.
    if (throwOnMessage) throw EAioException("boom in handler");
    return true;
  }
  // Counts instead of tearing down, so tests can see whether an abort was chosen.
  void AbortComponent() override { ++aborts; }

 private:
  int own_;
  uint32_t first_ = 0;
};

using testsupport::HandlerCapture;

}  // namespace

TEST(AioWndControl, ClassesTakeTheirMessageCounts) {
  TSslHttpClient client;
  // Counts are per class: the client takes 4 and the socket it owns takes 13.
  EXPECT_EQ(client.MsgHandlersCount(), 4);
  EXPECT_EQ(client.CtrlSocket().MsgHandlersCount(), 13);
}

TEST(AioWndControl, ComponentsShareAWindowUntilItsSlotsRunOut) {
  // Each TLS client takes 4 numbers and its socket 13: five pairs fill 85 of
  // the 100 slots; the sixth client still fits, its socket needs a second window.
  std::vector<std::unique_ptr<TSslHttpClient>> clients;
  for (int i = 0; i < 6; ++i) {
    clients.push_back(std::make_unique<TSslHttpClient>());
    // Handle() allocates on first use, so this order fixes where each component lands: the client
    // first, then its socket.
    clients.back()->Handle();
    clients.back()->CtrlSocket().Handle();
  }
  const TAioWndHandler* first = clients[0]->WndHandler();
  // Each window numbers its slots from the same base, so a number only means something together
  // with its window.
  EXPECT_EQ(first->MsgLow, 1025u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(clients[i]->WndHandler(), first);
    EXPECT_EQ(clients[i]->CtrlSocket().WndHandler(), first);
  }
  EXPECT_EQ(clients[5]->WndHandler(), first);
  // Five clients and five sockets use 85, and the sixth client's 4 bring it to 89; that socket's
  // 13 would go past 100.
  EXPECT_EQ(first->Used(), 89);
  const TAioWndHandler* second = clients[5]->CtrlSocket().WndHandler();
  EXPECT_NE(second, first);
  EXPECT_EQ(second->MsgLow, 1025u);
  EXPECT_EQ(second->Used(), 13);
}

TEST(AioWndControl, TooManyNumbersIsAProgrammingError) {
  // 100 numbers of its own plus the base class's can never fit in one window, so allocation throws
  // instead of spilling into a second one.
  Probe greedy(100);
  try {
    greedy.Handle();
    FAIL() << "no error";
  } catch (const EAioException& e) {
    EXPECT_STREQ(e.what(), "AIO message IDs out of bounds!");
  }
}

TEST(AioWndControl, MessagePostedBeforeItsNumberIsFreedIsNotDelivered) {
  auto first = std::make_unique<Probe>(1);
  uint32_t number = first->First();
  first->Post(number);
  first.reset();  // frees the number while its message waits

  Probe second(1);
  ASSERT_EQ(second.First(), number);  // the same slot, so a stale message would reach it
  // The stale message is dropped rather than handed to the new owner of the number.
  platform::ProcessMessages();
  EXPECT_TRUE(second.got.empty());

  // A message posted after the number was taken again is delivered normally.
  second.Post(number);
  platform::ProcessMessages();
  EXPECT_EQ(second.got, std::vector<uint32_t>{number});
}

TEST(AioWndControl, BackgroundExceptionAbortsTheComponentAndReachesTheApplication) {
  HandlerCapture capture;
  Probe probe(1);
  bool hookRan = false;
  // With no OnBgException set, the exception runs the abort hook and AbortComponent, then reaches
  // the application handler that HandlerCapture records.
  probe.SetAbortHook([&] { hookRan = true; });
  probe.throwOnMessage = true;
  probe.Post(probe.First());
  platform::ProcessMessages();
  EXPECT_TRUE(hookRan);
  EXPECT_EQ(probe.aborts, 1);
  EXPECT_EQ(capture.messages, std::vector<std::string>{"boom in handler"});
}

TEST(AioWndControl, OnBgExceptionCanKeepTheComponentAndTakesTheReport) {
  HandlerCapture capture;
  Probe probe(1);
  std::string seen;
  // Setting canClose to false keeps the component, and handling the report here keeps it from
  // reaching the application handler.
  probe.OnBgException = [&](TAioWndControl*, const Exception& e, bool& canClose) {
    seen = e.Message();
    canClose = false;
  };
  probe.throwOnMessage = true;
  probe.Post(probe.First());
  platform::ProcessMessages();
  EXPECT_EQ(seen, "boom in handler");
  EXPECT_EQ(probe.aborts, 0);
  EXPECT_TRUE(capture.messages.empty());
}

TEST(AioWndControl, ReleaseDeletesTheComponentFromTheLoop) {
  struct Counted : Probe {
    explicit Counted(bool* gone) : Probe(0), gone_(gone) {}
    ~Counted() override { *gone_ = true; }
    bool* gone_;
  };
  bool gone = false;
  auto* component = new Counted(&gone);
  // Release defers the deletion to the loop, so the object still exists until messages are
  // processed.
  component->Release();
  EXPECT_FALSE(gone);
  platform::ProcessMessages();
  EXPECT_TRUE(gone);
}
