/*
 * Checks the conversions between UTF-8, UTF-16 and the program's ANSI byte strings. Those strings
 * use code page 936 for the characters it has, and must still round-trip text the page lacks. The
 * exhaustive test asks the system iconv what each two-byte sequence means, then requires both of
 * the program's converters to agree with it. Invalid input decodes to U+FFFD, while the strict
 * UTF-8 reader reports failure and leaves its output as it was.
 */
#include <gtest/gtest.h>
#include <iconv.h>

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

// Texts code page 936 lacks (a home folder /home/jörg, a folder named in
// Hangul or with an emoji) survive the trip through the program's texts.
TEST(CodePage, CharactersBeyondCodePage936RoundTrip) {
  // Each text mixes in characters outside code page 936. No '?' may appear in the bytes, so no
  // character fell back to a mark, and both decoders must give the original text back.
  for (const std::u16string& text : {std::u16string(u"/home/jörg/Straße/año"),
                                     std::u16string(u"도구 \U0001F600 ก"), std::u16string(u"下载 € ö")}) {
    const AnsiString ansi = Utf16ToAnsi(text);
    EXPECT_EQ(ansi.find('?'), AnsiString::npos);
    EXPECT_EQ(AnsiToUtf16(ansi), text);
    EXPECT_EQ(AnsiToUtf8(ansi), Utf16ToUtf8(text));
  }
  EXPECT_EQ(Utf16ToAnsi(u"1€"), "1\x80");  // the euro sign keeps its one byte
  EXPECT_EQ(AnsiToUtf16("1\x80"), u"1€");
  EXPECT_EQ(Utf16ToAnsi(std::u16string(1, u'\xD800') + u"x"), "?x");  // a lone surrogate
}

// Every character code page 936 has keeps its bytes, both ways.
TEST(CodePage, EveryCodePage936CharacterKeepsItsBytes) {
  iconv_t decode = iconv_open("UTF-16LE", "CP936");
  ASSERT_NE(decode, reinterpret_cast<iconv_t>(-1));
  int checked = 0;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      char16_t unit = 0;
      char* in = bytes;
      size_t inLeft = 2, outLeft = 2;
      char* out = reinterpret_cast<char*>(&unit);
      // Passing null input resets iconv's shift state, so a failed pair cannot affect the next
      // one.
      iconv(decode, nullptr, nullptr, nullptr, nullptr);
      // A pair iconv rejects, or one that does not decode to exactly one UTF-16 unit (outLeft not
      // zero), is not a character of the page and is skipped.
      if (iconv(decode, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1) || outLeft != 0) continue;
      const AnsiString ansi(bytes, 2);
      // Lead and trail are printed in hex so a failure names the pair.
      ASSERT_EQ(AnsiToUtf16(ansi), std::u16string(1, unit)) << std::hex << lead << trail;
      ASSERT_EQ(Utf16ToAnsi(std::u16string(1, unit)), ansi) << std::hex << lead << trail;
      ++checked;
    }
  }
  iconv_close(decode);
  EXPECT_GT(checked, 21000);
}

TEST(CodePage, InvalidBytesDecodeToReplacement) {
  EXPECT_EQ(AnsiToUtf16("a\x81"), u"a\uFFFD");
  EXPECT_EQ(AnsiToUtf16("a\xFF"
                        "b"),
            u"a\uFFFDb");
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
    // The preset text in out shows that a failing call leaves its output untouched.
    EXPECT_EQ(TryUtf8ToUtf16(c.bytes, out), c.ok) << c.bytes;
    if (!c.ok) {
      EXPECT_EQ(out, u"untouched");
    }
  }
  std::u16string out;
  // A four-byte sequence becomes a surrogate pair in UTF-16 and must come back as the same four
  // bytes.
  ASSERT_TRUE(TryUtf8ToUtf16("\xF0\x9F\x98\x80", out));
  EXPECT_EQ(out, u"\U0001F600");
  EXPECT_EQ(Utf16ToUtf8(out), "\xF0\x9F\x98\x80");
}
