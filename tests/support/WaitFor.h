#pragma once
// Runs the event loop until a condition holds or a deadline passes.
#include <chrono>
#include <functional>

namespace testsupport {

// True when the condition became true before the deadline.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds deadline = std::chrono::seconds(10));

}  // namespace testsupport
