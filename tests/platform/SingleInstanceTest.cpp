// One running program per working folder: what a killed run leaves behind
// never blocks the next start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "platform/qt/SingleInstance.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

using platform::SingleInstance;

namespace {

class SingleInstanceTest : public ::testing::Test {
 protected:
  SingleInstanceTest() { environment.Set("XDG_RUNTIME_DIR", dir.Path()); }
  testsupport::TempFolder dir;
  testsupport::ScopedEnvironment environment;
};

// A socket file as a killed run leaves it: bound, never removed.
void LeaveStaleSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

TEST_F(SingleInstanceTest, LeftoversOfAKilledRunDoNotBlockTheNextStart) {
  const std::string key = dir.Path() + "/work";
  // A run that held the lock and was killed with SIGKILL.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    SingleInstance first(key);
    const char byte = first.IsFirst() ? 1 : 0;
    [[maybe_unused]] ssize_t n = ::write(ready[1], &byte, 1);
    ::pause();
    ::_exit(0);
  }
  char held = 0;
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  ASSERT_EQ(held, 1);
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  std::filesystem::remove(SingleInstance::SocketPath(key));
  LeaveStaleSocket(SingleInstance::SocketPath(key));
  ASSERT_TRUE(std::filesystem::exists(SingleInstance::LockPath(key)));

  SingleInstance next(key);
  EXPECT_TRUE(next.IsFirst());
  // Another working folder is another program.
  SingleInstance elsewhere(dir.Path() + "/other");
  EXPECT_TRUE(elsewhere.IsFirst());
}

}  // namespace
