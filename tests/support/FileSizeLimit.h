#pragma once
// Runs a piece of a test in a child process whose files cannot grow past a
// limit, as on a full disk: writes past it fail (EFBIG) instead of killing
// the process.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace testsupport {

// Forks, sets RLIMIT_FSIZE to limit and ignores SIGXFSZ in the child, runs
// body there and returns the text it returned ("exception: <what>" when it
// raised). A child that has not ended by the deadline is killed and
// "timeout" is returned.
std::string RunWithFileSizeLimit(uint64_t limit, const std::function<std::string()>& body,
                                 std::chrono::milliseconds deadline = std::chrono::seconds(60));

}  // namespace testsupport
