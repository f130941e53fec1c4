#include <gtest/gtest.h>

#include "platform/CodePage.h"

using namespace platform;

TEST(CodePage, Cp936RoundTrips) {
  const std::string utf8 = "下载成功！abc 星期二";
  AnsiString ansi = Utf8ToAnsi(utf8);
  EXPECT_EQ(ansi,
            "\xCF\xC2\xD4\xD8\xB3\xC9\xB9\xA6\xA3\xA1"
            "abc \xD0\xC7\xC6\xDA\xB6\xFE");
  EXPECT_EQ(AnsiToUtf8(ansi), utf8);
  EXPECT_EQ(AnsiToUtf16(ansi), u"下载成功！abc 星期二");
  EXPECT_EQ(Utf16ToAnsi(u"下载成功！abc 星期二"), ansi);
}

TEST(CodePage, UnrepresentableCharactersBecomeTheDefaultCharacter) {
  // An emoji (a surrogate pair) and Thai cannot be held in code page 936.
  EXPECT_EQ(Utf16ToAnsi(u"a\U0001F600b\u0E01c"), "a?b?c");
  EXPECT_EQ(Utf16ToAnsi(std::u16string(1, u'\xD800') + u"x"), "?x");
}

TEST(CodePage, InvalidBytesDecodeToReplacement) {
  EXPECT_EQ(AnsiToUtf16("a\x81"), u"a\uFFFD");
  EXPECT_EQ(Utf8ToUtf16("a\xC3"), u"a\uFFFD");
}

TEST(CodePage, StrictUtf8) {
  struct Case {
    std::string bytes;
    bool ok;
  } cases[] = {
      {"plain", true},
      {"\xE4\xB8\xAD", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xC0\x80", false},          // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xE4\xB8", false},          // cut short
      {"\x80", false},
  };
  for (const auto& c : cases) {
    std::u16string out = u"untouched";
    EXPECT_EQ(TryUtf8ToUtf16(c.bytes, out), c.ok) << c.bytes;
    if (!c.ok) {
      EXPECT_EQ(out, u"untouched");
    }
  }
  std::u16string out;
  ASSERT_TRUE(TryUtf8ToUtf16("\xF0\x9F\x98\x80", out));
  EXPECT_EQ(out, u"\U0001F600");
  EXPECT_EQ(Utf16ToUtf8(out), "\xF0\x9F\x98\x80");
}
