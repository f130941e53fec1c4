// A file whose close fails (a network file system or a quota that writes at
// the close) is not complete: the file stream raises it. The close of this
// test program is replaced by one that can be told to fail for a path.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <mutex>
#include <string>

#include "net/blocking/BlkStreams.h"
#include "platform/Exception.h"
#include "support/TempFolder.h"

namespace {

std::mutex failingMutex;
std::string failingPath;  // the next close of this file fails with EIO
std::atomic<bool> armed{false};

bool ShouldFail(int fd) {
  if (!armed) return false;
  char link[PATH_MAX];
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(proc.c_str(), link, sizeof link);
  std::lock_guard<std::mutex> lock(failingMutex);
  if (n <= 0 || std::string(link, static_cast<size_t>(n)) != failingPath) return false;
  armed = false;
  return true;
}

}  // namespace

extern "C" int close(int fd) {
  const bool fail = ShouldFail(fd);
  const long result = ::syscall(SYS_close, fd);
  if (fail) {
    errno = EIO;
    return -1;
  }
  return static_cast<int>(result);
}

namespace {

TEST(BlkFileStream, AFailedCloseIsRaised) {
  testsupport::TempFolder folder;
  const std::string path = folder.File("archive.zip");
  TBlkFileStream file(path);
  file.Write("whole archive", 13);
  {
    std::lock_guard<std::mutex> lock(failingMutex);
    failingPath = path;
  }
  armed = true;
  try {
    file.Close();
    FAIL() << "the close's failure was not raised";
  } catch (const EFileError& e) {
    EXPECT_EQ(e.Message(), "Cannot close file \"" + path + "\". Input/output error");
  }
  EXPECT_FALSE(armed);
}

}  // namespace
