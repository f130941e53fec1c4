/*
 * Checks the message window, the timer, the unhandled-error handler and the date formatting of the
 * platform layer. Posted messages queue up and reach the window's callback in posting order, only
 * once the owning thread processes messages. This holds even when they are posted from another
 * thread through a Poster. Errors thrown from a message callback or a timer tick are passed to the
 * handler installed with SetUnhandledErrorHandler, which the test resets to null at its end.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/ErrorHandler.h"
#include "platform/MessageLoop.h"
#include "platform/Timer.h"
#include "support/WaitFor.h"

using namespace platform;

TEST(MessageWindow, DeliversLaterInPostingOrder) {
  std::vector<uint32_t> got;
  MessageWindow window([&](uint32_t msg, uintptr_t w, intptr_t l) {
    got.push_back(msg);
    EXPECT_EQ(w, msg * 2);
    EXPECT_EQ(l, -static_cast<intptr_t>(msg));
  });
  // Each message m carries w = 2m and l = -m, which the callback checks; for 1025 that is 2050 and
  // -1025.
  for (uint32_t m = 1025; m < 1030; ++m) window.Post(m, m * 2, -static_cast<intptr_t>(m));
  EXPECT_TRUE(got.empty());  // never inside the posting call
  ProcessMessages();
  EXPECT_EQ(got, (std::vector<uint32_t>{1025, 1026, 1027, 1028, 1029}));
}

TEST(MessageWindow, RemovePendingDropsOnlyQueuedMessagesOfThatNumber) {
  std::vector<uint32_t> got;
  MessageWindow window([&](uint32_t msg, uintptr_t, intptr_t) { got.push_back(msg); });
  window.Post(1025);
  window.Post(1026);
  // RemovePending drops 1025 only while it is queued, and 1026 stays in the queue.
  window.RemovePending(1025);
  window.Post(1025);  // posted after the removal: delivered
  ProcessMessages();
  EXPECT_EQ(got, (std::vector<uint32_t>{1026, 1025}));
}

TEST(MessageWindow, PostsFromAnotherThreadArriveOnTheOwner) {
  std::thread::id handledOn;
  bool done = false;
  MessageWindow window([&](uint32_t, uintptr_t, intptr_t) {
    handledOn = std::this_thread::get_id();
    done = true;
  });
  // The worker thread gets only the Poster; the window itself stays on this thread.
  auto poster = window.GetPoster();
  std::thread worker([poster] { poster.Post(1025); });
  worker.join();
  ASSERT_TRUE(testsupport::WaitFor([&] { return done; }));
  // The callback ran on the window's thread, not on the worker that posted.
  EXPECT_EQ(handledOn, std::this_thread::get_id());
}

TEST(MessageWindow, PostingAfterDestructionIsHarmless) {
  std::optional<MessageWindow::Poster> poster;
  {
    // The callback fails the test if anything is delivered after the window is gone.
    MessageWindow window([](uint32_t, uintptr_t, intptr_t) { FAIL(); });
    poster = window.GetPoster();
    window.Post(1025);
  }
  // Neither the message queued before destruction nor this later post may reach the callback.
  poster->Post(1025);
  ProcessMessages();
}

TEST(ErrorHandling, EscapingErrorsReachTheInstalledHandler) {
  std::vector<std::string> seen;
  SetUnhandledErrorHandler(
      [&](const Exception& e) { seen.push_back(std::string(e.ClassName()) + ":" + e.Message()); });
  MessageWindow window([](uint32_t msg, uintptr_t, intptr_t) {
    if (msg == 1) throw EFileError("from a message");
    // std::bad_alloc reaches the handler as EOutOfMemory with the text "Out of memory", as the
    // expectations below show.
    if (msg == 2) throw std::bad_alloc();
    throw EAbort("silent");
  });
  window.Post(1);
  window.Post(2);
  // EAbort adds no entry, so the three entries expected are messages 1 and 2 plus the timer's
  // error.
  window.Post(3);
  Timer timer;
  timer.SetInterval(1);
  timer.OnTimer = [&] {
    // Disabling the timer before throwing keeps later ticks from raising the error again.
    timer.SetEnabled(false);
    throw Exception("from a timer");
  };
  ASSERT_TRUE(testsupport::WaitFor([&] { return seen.size() == 3; }));
  EXPECT_EQ(seen[0], "EFileError:from a message");
  EXPECT_EQ(seen[1], "EOutOfMemory:Out of memory");
  EXPECT_EQ(seen[2], "Exception:from a timer");
  SetUnhandledErrorHandler(nullptr);
}

TEST(Timer, FollowsIntervalAndEnabled) {
  Timer timer;
  int ticks = 0;
  timer.OnTimer = [&] { ++ticks; };
  timer.SetInterval(0);  // interval 0 never fires
  WaitForMessages(30);
  EXPECT_EQ(ticks, 0);
  timer.SetInterval(5);
  ASSERT_TRUE(testsupport::WaitFor([&] { return ticks >= 2; }));
  timer.SetEnabled(false);
  int frozen = ticks;
  WaitForMessages(30);
  EXPECT_EQ(ticks, frozen);
}

TEST(Clock, FormatsWithTheRegionalDefaults) {
  // The fields give 2026-3-7 9:05:00. The last field, 6, is the day that WeekdayShortName names
  // below. Dates are written without leading zeros.
  LocalDateTime t{2026, 3, 7, 9, 5, 0, 6};
  EXPECT_EQ(ShortDateText(t), "2026/3/7");
  EXPECT_EQ(DateTimeText(t), "2026/3/7 9:05:00");
  t.hour = t.minute = 0;
  EXPECT_EQ(DateTimeText(t), "2026/3/7");  // midnight: the date only
  EXPECT_EQ(WeekdayShortName(t), AnsiText("星期六"));
}
