/*
 * Checks how POSIX errno values and getaddrinfo results are turned into WinSock error numbers.
 * Several errno values share one code, and values with no WinSock counterpart, such as EIO or
 * ENOENT, still get a number: 10022, the same one EINVAL gets.
 */
#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>

#include "platform/WinSockCodes.h"

namespace {

TEST(WinSockCodes, ErrnoValues) {
  const struct {
    int err, code;
  } cases[] = {
      {0, 0},
      {EAGAIN, 10035},
      {EWOULDBLOCK, 10035},
      {EINPROGRESS, 10036},
      {EINVAL, 10022},
      {ECONNABORTED, 10053},
      {ECONNRESET, 10054},
      {EPIPE, 10054},  // a send after the peer reset or closed
      {ENOTCONN, 10057},
      {ESHUTDOWN, 10058},
      {ETIMEDOUT, 10060},
      {ECONNREFUSED, 10061},
      {EHOSTUNREACH, 10065},
      {ESTALE, 10070},
      {EIO, 10022},  // no WinSock code: callers still get one
      {ENOENT, 10022},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    EXPECT_EQ(platform::WinSockErrorFromErrno(c.err), c.code);
  }
}

// Every listed resolver failure collapses into 11001. With EAI_SYSTEM, the second argument is an
// errno and goes through the same table as above, so EIO again gives 10022.
TEST(WinSockCodes, ResolverResults) {
  EXPECT_EQ(platform::WinSockErrorFromResolver(0, 0), 0);
  for (int eai : {EAI_NONAME, EAI_AGAIN, EAI_FAIL, EAI_FAMILY, EAI_SERVICE}) {
    SCOPED_TRACE(eai);
    EXPECT_EQ(platform::WinSockErrorFromResolver(eai, 0), 11001);
  }
  EXPECT_EQ(platform::WinSockErrorFromResolver(EAI_MEMORY, 0), 10055);
  EXPECT_EQ(platform::WinSockErrorFromResolver(EAI_SYSTEM, ECONNREFUSED), 10061);
  EXPECT_EQ(platform::WinSockErrorFromResolver(EAI_SYSTEM, EIO), 10022);
}

}  // namespace
