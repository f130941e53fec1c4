#pragma once
// Runs the event loop until a condition holds or a deadline passes.
#include <chrono>
#include <functional>

namespace testsupport {

// True when the condition became true before the deadline.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds deadline = std::chrono::seconds(10));

// Runs the event loop for the whole time, for tests that show that nothing
// happens meanwhile (or let painting settle).
void RunEventsFor(std::chrono::milliseconds time);

}  // namespace testsupport
