#pragma once
// ASCII text helpers shared by the network libraries, the profile reader and
// the catalogue. Wire texts, header names and profile keys compare and fold
// in ASCII only: bytes from 0x80 up are left as they are, whatever the locale.
#include <string_view>

#include "platform/AnsiString.h"

namespace platform {

// The value of a hexadecimal digit ('0'-'9', 'a'-'f', 'A'-'F'); -1 for any other byte.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// text with 'A'-'Z' turned into 'a'-'z'; every other byte unchanged.
AnsiString LowerCase(AnsiString text);
// text with 'a'-'z' turned into 'A'-'Z'; every other byte unchanged.
AnsiString UpperCase(AnsiString text);
// True when a and b are equal but for the case of ASCII letters.
bool SameText(std::string_view a, std::string_view b);
// text without leading and trailing spaces and control bytes (every byte up to ' ').
AnsiString Trim(std::string_view text);

}  // namespace platform
