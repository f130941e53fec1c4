/*
 * Polls the condition and pumps platform messages between checks, each wait capped at 20 ms or the
 * time left, whichever is smaller; RunEventsFor passes a condition that never holds, so it pumps
 * for the whole time.
 */
#include "support/WaitFor.h"

#include "platform/MessageLoop.h"

namespace testsupport {

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
  auto end = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    auto now = std::chrono::steady_clock::now();
    if (now >= end) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
    platform::WaitForMessages(static_cast<uint32_t>(left < 20 ? left : 20));
  }
  return true;
}

void RunEventsFor(std::chrono::milliseconds time) {
  WaitFor([] { return false; }, time);
}

}  // namespace testsupport
