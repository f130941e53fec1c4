#include <gtest/gtest.h>

#include "platform/AsciiText.h"

namespace {

// Header names, profile keys and wire texts fold in ASCII only: a byte from
// 0x80 up (here Latin-1 'É' 0xC9 and 'é' 0xE9) stays as it is.
TEST(AsciiText, FoldsAndComparesAsciiLettersOnly) {
  EXPECT_EQ(platform::LowerCase("Content-TYPE \xC9"), "content-type \xC9");
  EXPECT_EQ(platform::UpperCase("wine.exe \xE9"), "WINE.EXE \xE9");
  EXPECT_TRUE(platform::SameText("Keep-Alive", "KEEP-alive"));
  EXPECT_FALSE(platform::SameText("\xC9", "\xE9"));
  EXPECT_FALSE(platform::SameText("close", "closed"));
  EXPECT_FALSE(platform::SameText("[", "{"));  // 0x5B and 0x7B are no letters
}

TEST(AsciiText, TrimDropsBlanksAndControlBytesAtTheEnds) {
  EXPECT_EQ(platform::Trim(" \t\r\n\x01 chunked ; x \x7F\r\n"), "chunked ; x \x7F");
  EXPECT_EQ(platform::Trim("\xA0value\xA0"), "\xA0value\xA0");
  EXPECT_EQ(platform::Trim(" \r\n"), "");
}

TEST(AsciiText, HexDigitValues) {
  const struct {
    char c;
    int value;
  } cases[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
               {'g', -1}, {'G', -1}, {'/', -1}, {':', -1}, {' ', -1}, {'\xC6', -1}};
  for (const auto& c : cases) EXPECT_EQ(platform::HexDigitValue(c.c), c.value) << c.c;
}

}  // namespace
