/*
 * Percent-encodes each byte up to 0x20, and 0x7F, as two upper-case hex digits: a blank becomes
 * %20.
 */
#include "platform/RequestTarget.h"

namespace platform {

AnsiString WireRequestTarget(const AnsiString& target) {
  static const char kHex[] = "0123456789ABCDEF";
  AnsiString out;
  out.reserve(target.size());
  for (unsigned char c : target) {
    if (c <= 0x20 || c == 0x7F) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace platform
