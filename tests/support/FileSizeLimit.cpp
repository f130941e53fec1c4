/*
 * Runs a test body in a forked child whose file size limit makes writes past it fail. The body's
 * text, or the text of its exception, goes back through a pipe. The parent reads until the pipe
 * closes or the deadline passes, kills the child on timeout, and then reaps it.
 */
#include "support/FileSizeLimit.h"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

namespace testsupport {

namespace {

// Stops quietly on any write error, so the parent may get only part of the text.
void WriteAll(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

std::string RunWithFileSizeLimit(uint64_t limit, const std::function<std::string()>& body,
                                 std::chrono::milliseconds deadline) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return "fork failed";
  }
  if (pid == 0) {
    ::close(fds[0]);
    // The soft and hard limits are the same, so the body cannot raise its own limit.
    struct rlimit rl {
      limit, limit
    };
    ::setrlimit(RLIMIT_FSIZE, &rl);
    ::signal(SIGXFSZ, SIG_IGN);
    std::string result;
    try {
      result = body();
    } catch (const std::exception& e) {
      result = std::string("exception: ") + e.what();
    } catch (...) {
      result = "exception: unknown";
    }
    // The text is the child's only report; its exit status is not read.
    WriteAll(fds[1], result);
    ::_exit(0);  // no test framework teardown in the child
  }
  ::close(fds[1]);
  std::string result;
  const auto end = std::chrono::steady_clock::now() + deadline;
  bool timedOut = false;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    struct pollfd p {
      fds[0], POLLIN, 0
    };
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // A poll that timed out loops back, where the recomputed time left ends the wait.
    if (ready <= 0) continue;
    char buffer[4096];
    ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // End of file: every write end is closed, which happens when the child exits.
    if (n <= 0) break;  // the child has ended (or closed its end)
    result.append(buffer, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  // The child is reaped in both cases so it does not stay behind as a zombie.
  if (timedOut) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return timedOut ? "timeout" : result;
}

}  // namespace testsupport
