/*
 * Converts text between the ANSI code page, UTF-8 and UTF-16. The page number is read once from an
 * environment variable, with 936 as the default, and mapped to an iconv name. Conversions through
 * iconv use one pair of descriptors per thread, while pure ASCII text and the UTF-8 page (65001)
 * bypass iconv through the hand-written codec here. Under 936 the single byte 0x80 is handled
 * apart from iconv, in both directions.
 */
#include "platform/CodePage.h"

#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

bool IsAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

bool IsAscii(std::u16string_view s) {
  for (char16_t c : s)
    if (c >= 0x80) return false;
  return true;
}

unsigned ReadCodePage() {
  const char* env = std::getenv("FENWIX_CODEPAGE");
  if (env && *env) {
    char* end = nullptr;
    unsigned long value = std::strtoul(env, &end, 10);
    // Only a string made entirely of digits with a nonzero value counts: "936x", "0" or an empty
    // value fall back to 936.
    if (end && *end == '\0' && value > 0) return static_cast<unsigned>(value);
  }
  return 936;
}

std::string IconvName(unsigned codePage) {
  switch (codePage) {
    case 65001:
      return "UTF-8";
    case 936:
      // GB18030's one- and two-byte codes are code page 936's, all but the
      // euro sign (see below), and it writes every other character in four
      // bytes. So stored files stay byte for byte what they always were, and
      // a path under /home/jörg or a tool folder named with Hangul or emoji
      // survives the trip through the program's texts instead of becoming '?'.
      return "GB18030";
    case 1252:
      return "CP1252";
    case 28591:
      return "ISO-8859-1";
    default:
      // Any other number becomes "CP" and its digits, so 1251 gives "CP1251"; if iconv rejects
      // that name, Converters falls back.
      return "CP" + std::to_string(codePage);
  }
}

// iconv descriptors are not thread-safe; each thread keeps its own pair.
struct Converters {
  // -1 cast to iconv_t is iconv_open's failure value, and every caller tests for it.
  iconv_t toUtf16 = reinterpret_cast<iconv_t>(-1);
  iconv_t fromUtf16 = reinterpret_cast<iconv_t>(-1);
  Converters() {
    std::string name = IconvName(AnsiCodePage());
    toUtf16 = iconv_open("UTF-16LE", name.c_str());
    fromUtf16 = iconv_open(name.c_str(), "UTF-16LE");
    // An unsupported name falls back to GB18030; if that fails as well, the descriptor stays -1
    // and the callers use their own fallbacks.
    if (toUtf16 == reinterpret_cast<iconv_t>(-1)) toUtf16 = iconv_open("UTF-16LE", "GB18030");
    if (fromUtf16 == reinterpret_cast<iconv_t>(-1)) fromUtf16 = iconv_open("GB18030", "UTF-16LE");
  }
  ~Converters() {
    if (toUtf16 != reinterpret_cast<iconv_t>(-1)) iconv_close(toUtf16);
    if (fromUtf16 != reinterpret_cast<iconv_t>(-1)) iconv_close(fromUtf16);
  }
};

// Code page 936 writes the euro sign as the single byte 0x80, where GB18030
// has a two-byte code and no meaning for 0x80 alone.
constexpr char16_t kEuro = u'\u20AC';
constexpr unsigned char kEuroByte936 = 0x80;
bool EuroAsOneByte() { return AnsiCodePage() == 936; }

Converters& ThreadConverters() {
  // Built on a thread's first conversion and closed when that thread ends.
  thread_local Converters converters;
  return converters;
}

// For example, U+20AC is written as the three bytes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    // U+1F600 gives 0xF600, then D83D and DE00.
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when malformed.
size_t DecodeUtf8(std::string_view s, size_t i, char32_t& cp) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  size_t len;
  char32_t min;
  if ((c & 0xE0) == 0xC0) {
    len = 2;
    cp = c & 0x1F;
    min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3;
    cp = c & 0x0F;
    min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4;
    cp = c & 0x07;
    min = 0x10000;
  } else
    return 0;
  // A sequence cut off by the end of the text counts as malformed.
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    unsigned char t = static_cast<unsigned char>(s[i + k]);
    if ((t & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (t & 0x3F);
  }
  // This rejects overlong forms (C0 80 gives 0, below the minimum of 0x80), values past U+10FFFF
  // and surrogates.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

unsigned AnsiCodePage() {
  // Computed on first use only, so a later change to the environment is ignored.
  static const unsigned codePage = ReadCodePage();
  return codePage;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp;
    size_t len = DecodeUtf8(utf8, i, cp);
    if (len == 0) {
      // Each bad byte becomes one U+FFFD and decoding resumes at the next byte, so a lone 0xE4
      // followed by 'a' gives U+FFFD and 'a'.
      out += u'\uFFFD';
      ++i;
    } else {
      AppendUtf16(out, cp);
      i += len;
    }
  }
  return out;
}

bool TryUtf8ToUtf16(std::string_view utf8, std::u16string& out) {
  std::u16string result;
  result.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp;
    size_t len = DecodeUtf8(utf8, i, cp);
    // All or nothing: on a malformed sequence, out keeps its old value.
    if (len == 0) return false;
    AppendUtf16(result, cp);
    i += len;
  }
  out = std::move(result);
  return true;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::u16string AnsiToUtf16(std::string_view ansi) {
  // An ASCII byte has the same value as its UTF-16 unit.
  if (IsAscii(ansi)) return std::u16string(ansi.begin(), ansi.end());
  if (AnsiCodePage() == 65001) return Utf8ToUtf16(ansi);
  iconv_t cd = ThreadConverters().toUtf16;
  std::u16string out;
  // Without a descriptor, each byte is widened as it stands.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::u16string(ansi.begin(), ansi.end());
  // Resets the shift state that the thread's previous call left behind.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  out.resize(ansi.size() + 4);
  char* in = const_cast<char*>(ansi.data());
  size_t inLeft = ansi.size();
  char* outPtr = reinterpret_cast<char*>(out.data());
  size_t outLeft = out.size() * 2;
  while (inLeft > 0) {
    // A result other than -1 means all the input was converted; on -1, errno tells why.
    if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      // The offset is taken before the resize, because resizing may move the buffer.
      size_t used = out.size() * 2 - outLeft;
      out.resize(out.size() * 2);
      outPtr = reinterpret_cast<char*>(out.data()) + used;
      outLeft = out.size() * 2 - used;
      continue;
    }
    // An undecodable or incomplete byte: one U+FFFD, then go on after it.
    if (outLeft < 2) {
      size_t used = out.size() * 2 - outLeft;
      out.resize(out.size() * 2);
      outPtr = reinterpret_cast<char*>(out.data()) + used;
      outLeft = out.size() * 2 - used;
    }
    char16_t replacement =
        EuroAsOneByte() && static_cast<unsigned char>(*in) == kEuroByte936 ? kEuro : u'\uFFFD';
    std::memcpy(outPtr, &replacement, 2);
    outPtr += 2;
    outLeft -= 2;
    ++in;
    --inLeft;
  }
  // The byte count is halved to give the number of UTF-16 units.
  out.resize((outPtr - reinterpret_cast<char*>(out.data())) / 2);
  return out;
}

AnsiString Utf16ToAnsi(std::u16string_view text) {
  if (IsAscii(text)) return AnsiString(text.begin(), text.end());
  if (AnsiCodePage() == 65001) return Utf16ToUtf8(text);
  if (EuroAsOneByte()) {
    // Splits at the first euro sign, and the recursion handles the rest: "a€b" becomes "a", the
    // byte 0x80 and "b".
    if (const size_t euro = text.find(kEuro); euro != std::u16string_view::npos)
      return Utf16ToAnsi(text.substr(0, euro)) + static_cast<char>(kEuroByte936) +
             Utf16ToAnsi(text.substr(euro + 1));
  }
  iconv_t cd = ThreadConverters().fromUtf16;
  // Without a descriptor, each UTF-16 unit becomes one '?'.
  if (cd == reinterpret_cast<iconv_t>(-1)) return AnsiString(text.size(), '?');
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  AnsiString out(text.size() * 2 + 4, '\0');
  char* in = reinterpret_cast<char*>(const_cast<char16_t*>(text.data()));
  size_t inLeft = text.size() * 2;
  char* outPtr = out.data();
  size_t outLeft = out.size();
  while (inLeft > 0) {
    if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1)) break;
    // On a full buffer, the buffer grows even for an unconvertible character, so the '?' below
    // always has room; only E2BIG retries the conversion.
    if (errno == E2BIG || outLeft == 0) {
      size_t used = out.size() - outLeft;
      out.resize(out.size() * 2);
      outPtr = out.data() + used;
      outLeft = out.size() - used;
      if (errno == E2BIG) continue;
    }
    // Not representable (or a lone surrogate): the default character, and
    // a surrogate pair counts as one character.
    size_t skip = 2;
    char16_t unit;
    std::memcpy(&unit, in, 2);
    // Both halves of a pair are skipped together, so one emoji gives a single '?'.
    if (unit >= 0xD800 && unit <= 0xDBFF && inLeft >= 4) {
      char16_t next;
      std::memcpy(&next, in + 2, 2);
      if (next >= 0xDC00 && next <= 0xDFFF) skip = 4;
    }
    *outPtr++ = '?';
    --outLeft;
    in += skip;
    inLeft -= skip;
  }
  out.resize(outPtr - out.data());
  return out;
}

AnsiString Utf8ToAnsi(std::string_view utf8) {
  // Under the UTF-8 page, UTF-8 bytes already are the ANSI text.
  if (IsAscii(utf8) || AnsiCodePage() == 65001) return AnsiString(utf8);
  return Utf16ToAnsi(Utf8ToUtf16(utf8));
}

std::string AnsiToUtf8(std::string_view ansi) {
  if (IsAscii(ansi) || AnsiCodePage() == 65001) return std::string(ansi);
  return Utf16ToUtf8(AnsiToUtf16(ansi));
}

}  // namespace platform
