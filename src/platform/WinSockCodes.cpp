#include "platform/WinSockCodes.h"

#include <netdb.h>

#include <cerrno>
#include <utility>

namespace platform {

namespace {

// WinSock numbers its codes after the BSD errno values; Linux numbers differ.
// EPIPE is a send on a connection the peer has reset or closed: WinSock says
// WSAECONNRESET there (WSAECONNABORTED is an abort by the local stack).
const std::pair<int, int> kErrnoCodes[] = {
    {EINTR, 10004},           {EBADF, 10009},           {EACCES, 10013},        {EPERM, 10013},
    {EFAULT, 10014},          {EINVAL, 10022},          {EMFILE, 10024},        {ENFILE, 10024},
    {EAGAIN, 10035},          {EINPROGRESS, 10036},     {EALREADY, 10037},      {ENOTSOCK, 10038},
    {EDESTADDRREQ, 10039},    {EMSGSIZE, 10040},        {EPROTOTYPE, 10041},    {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045},    {EPFNOSUPPORT, 10046},
    {EAFNOSUPPORT, 10047},    {EADDRINUSE, 10048},      {EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050},
    {ENETUNREACH, 10051},     {ENETRESET, 10052},       {ECONNABORTED, 10053},  {ECONNRESET, 10054},
    {EPIPE, 10054},           {ENOBUFS, 10055},         {ENOMEM, 10055},        {EISCONN, 10056},
    {ENOTCONN, 10057},        {ESHUTDOWN, 10058},       {ETOOMANYREFS, 10059},  {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061},    {ELOOP, 10062},           {ENAMETOOLONG, 10063},  {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065},    {ENOTEMPTY, 10066},       {EUSERS, 10068},        {EDQUOT, 10069},
    {ESTALE, 10070},          {EREMOTE, 10071},
};

}  // namespace

int WinSockErrorFromErrno(int err) {
  if (err == 0) return 0;
  if (err == EWOULDBLOCK) return WSAEWOULDBLOCK;
  for (const auto& [e, code] : kErrnoCodes)
    if (e == err) return code;
  return WSAEINVAL;
}

int WinSockErrorFromResolver(int eai, int errnoValue) {
  switch (eai) {
    case 0:
      return 0;
    case EAI_MEMORY:
      return WSAENOBUFS;
    case EAI_SYSTEM:
      return WinSockErrorFromErrno(errnoValue);
    default:
      // No such name, no address for it, or no name server to ask (an
      // offline machine): all the same to the user, the host is not found.
      return WSAHOST_NOT_FOUND;
  }
}

}  // namespace platform
