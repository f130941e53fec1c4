#include "json/JsonParser.h"

#include <charconv>
#include <cstring>
#include <new>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "json/JsonArena.h"
#include "platform/AsciiText.h"

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighBits = 0x8080808080808080ULL;

// Nonzero when one of the eight bytes of x is zero.
inline uint64_t HasZeroByte(uint64_t x) { return (x - kOnes) & ~x & kHighBits; }

// The UTF-16 length of valid UTF-8 bytes: one unit per leading byte, two for
// a four-byte sequence. Sizes a text exactly before decoding into it; for
// invalid bytes it is still at least what Decode writes before failing.
size_t Utf16Length(const unsigned char* p, size_t n) {
  size_t units = 0;
  for (size_t i = 0; i < n; ++i) units += ((p[i] & 0xC0) != 0x80) + (p[i] >= 0xF0);
  return units;
}

// ASCII bytes widened to code units.
void Widen(const unsigned char* p, size_t n, char16_t* out) {
  size_t k = 0;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  for (; k + 16 <= n; k += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k + 8), _mm_unpackhi_epi8(bytes, zero));
  }
#endif
  for (; k < n; ++k) out[k] = p[k];
}

// Strict UTF-8 decoding into out, which has room for Utf16Length units: the
// end of what was written, or none on a malformed, overlong or truncated
// sequence, an encoded surrogate or a value above U+10FFFF. Characters above
// U+FFFF become surrogate pairs.
char16_t* DecodeUtf8(const unsigned char* p, size_t n, char16_t* out) {
  size_t i = 0;
  while (i < n) {
    // Eight ASCII bytes at a time.
    while (i + 8 <= n) {
      uint64_t block;
      std::memcpy(&block, p + i, 8);
      if (block & kHighBits) break;
      for (size_t k = 0; k < 8; ++k) out[k] = p[i + k];
      out += 8;
      i += 8;
    }
    if (i >= n) break;
    const unsigned char c = p[i];
    if (c < 0x80) {
      *out++ = c;
      ++i;
      continue;
    }
    size_t len;
    char32_t cp;
    char32_t min;
    if ((c & 0xE0) == 0xC0) {
      len = 2, cp = c & 0x1Fu, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, cp = c & 0x0Fu, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, cp = c & 0x07u, min = 0x10000;
    } else {
      return nullptr;
    }
    if (n - i < len) return nullptr;
    for (size_t k = 1; k < len; ++k) {
      const unsigned char t = p[i + k];
      if ((t & 0xC0) != 0x80) return nullptr;
      cp = (cp << 6) | (t & 0x3Fu);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return nullptr;
    if (cp < 0x10000) {
      *out++ = static_cast<char16_t>(cp);
    } else {
      cp -= 0x10000;
      *out++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
    i += len;
  }
  return out;
}

// Decodes UTF-8 bytes onto the end of out; false (out unchanged) when they
// are not valid.
bool AppendUtf8(const unsigned char* p, size_t n, JsonText& out) {
  const size_t old = out.size();
  out.resize(old + Utf16Length(p, n));
  char16_t* end = DecodeUtf8(p, n, out.data() + old);
  out.resize(end ? static_cast<size_t>(end - out.data()) : old);
  return end != nullptr;
}

class Reader {
 public:
  explicit Reader(std::string_view text)
      : p_(reinterpret_cast<const unsigned char*>(text.data())), n_(text.size()) {}

  std::unique_ptr<TJsonBase> Document() {
    if (n_ == 0) return nullptr;
    if (n_ >= 3 && p_[0] == 0xEF && p_[1] == 0xBB && p_[2] == 0xBF) {
      pos_ = 3;
      if (n_ == 3) return nullptr;
    }
    std::unique_ptr<TJsonBase> root = Value();
    if (fatal_) return nullptr;
    return root;
  }

 private:
  void SkipWhitespace() {
    while (pos_ < n_ && p_[pos_] <= 0x20) ++pos_;
  }

  bool Matches(const char* word, size_t length) const {
    return n_ - pos_ >= length && std::memcmp(p_ + pos_, word, length) == 0;
  }

  // The value rule: boolean, null, number, string, list, object. Each step
  // recognises its own first byte, so the first byte picks the step. None
  // (position unchanged) when no step succeeds; fatal_ set when the whole
  // text must fail.
  std::unique_ptr<TJsonBase> Value() {
    SkipWhitespace();
    if (pos_ >= n_) return nullptr;
    switch (p_[pos_]) {
      case 't':
      case 'f':
        return Boolean();
      case 'n':
        return Null();
      case '"': {
        auto string = std::make_unique<TJsonString>();
        if (!String(string->Value)) return nullptr;
        return string;
      }
      case '[':
        return List();
      case '{':
        return Object();
      default:
        return Number();
    }
  }

  std::unique_ptr<TJsonBase> Boolean() {
    auto boolean = std::make_unique<TJsonBoolean>();
    if (Matches("true", 4)) {
      boolean->Value = true;
      pos_ += 4;
    } else if (Matches("false", 5)) {
      pos_ += 5;
    } else {
      return nullptr;
    }
    return boolean;
  }

  std::unique_ptr<TJsonBase> Null() {
    if (!Matches("null", 4)) return nullptr;
    pos_ += 4;
    return std::make_unique<TJsonNull>();
  }

  size_t Digits(size_t i) const {
    while (i < n_ && p_[i] >= '0' && p_[i] <= '9') ++i;
    return i;
  }

  std::unique_ptr<TJsonBase> Number() {
    size_t i = pos_;
    if (p_[i] == '+' || p_[i] == '-') ++i;
    const size_t digitsStart = i;
    i = Digits(i);
    if (i == digitsStart) return nullptr;
    const size_t integerEnd = i;
    if (i < n_ && p_[i] == '.') {
      const size_t fraction = i + 1;
      i = Digits(fraction);
      if (i == fraction) return nullptr;
    }
    if (i < n_ && (p_[i] == 'e' || p_[i] == 'E')) {
      size_t exponent = i + 1;
      if (exponent < n_ && (p_[exponent] == '+' || p_[exponent] == '-')) ++exponent;
      i = Digits(exponent);
      if (i == exponent) return nullptr;
    }

    auto number = std::make_unique<TJsonNumber>();
    if (i == integerEnd && integerEnd - digitsStart <= 18) {
      // A plain integer of up to 18 digits is exact in the extended float.
      uint64_t value = 0;
      for (size_t k = digitsStart; k < integerEnd; ++k) value = value * 10 + (p_[k] - '0');
      number->Value = static_cast<long double>(value);
      if (p_[pos_] == '-') number->Value = -number->Value;
    } else {
      // from_chars reads "." whatever the locale and takes no "+".
      const char* first = reinterpret_cast<const char*>(p_ + pos_);
      const char* last = reinterpret_cast<const char*>(p_ + i);
      if (*first == '+') ++first;
      auto [end, error] = std::from_chars(first, last, number->Value);
      if (error != std::errc() || end != last) {
        fatal_ = true;
        return nullptr;
      }
    }
    pos_ = i;
    return number;
  }

  // The string rule into out: false (position unchanged) when there is no
  // closing quote or, with fatal_ set, when a \u escape is not hexadecimal.
  // Invalid UTF-8 gives the empty text.
  bool String(JsonText& out) {
    if (pos_ >= n_ || p_[pos_] != '"') return false;
    const size_t start = pos_ + 1;
    size_t i = start;
    bool escaped = false;
    bool high = false;
    for (;;) {
      i = SkipPlain(i, high);
      if (i >= n_) return false;
      if (p_[i] == '"') break;
      escaped = true;  // a backslash and the byte after it
      i += 2;
    }
    const size_t end = i;
    const size_t length = end - start;

    out.clear();
    if (escaped) {
      if (!Unescape(start, end, out)) return false;
    } else if (!high) {
      if (length <= kShortText) {
        char16_t units[kShortText];
        Widen(p_ + start, length, units);
        Store(units, length, out);
      } else {
        JsonText text(length, u'\0');
        Widen(p_ + start, length, text.data());
        out = std::move(text);
      }
    } else {
      const size_t room = Utf16Length(p_ + start, length);
      if (room <= kShortText) {
        char16_t units[kShortText];
        if (const char16_t* last = DecodeUtf8(p_ + start, length, units))
          Store(units, static_cast<size_t>(last - units), out);
      } else {
        JsonText text(room, u'\0');
        if (const char16_t* last = DecodeUtf8(p_ + start, length, text.data())) {
          text.resize(static_cast<size_t>(last - text.data()));
          out = std::move(text);
        }
      }
    }
    pos_ = end + 1;
    return true;
  }

  // From i, the position of the first quote or backslash (n_ or more when
  // there is none); high is set when a byte on the way is not ASCII.
  size_t SkipPlain(size_t i, bool& high) const {
#ifdef __SSE2__
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    while (i + 16 <= n_) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_ + i));
      const unsigned stops = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash))));
      const unsigned highs = static_cast<unsigned>(_mm_movemask_epi8(bytes));
      if (stops) {
        const unsigned first = static_cast<unsigned>(__builtin_ctz(stops));
        high |= (highs & ((1u << first) - 1)) != 0;
        return i + first;
      }
      high |= highs != 0;
      i += 16;
    }
#else
    while (i + 8 <= n_) {
      uint64_t block;
      std::memcpy(&block, p_ + i, 8);
      if (HasZeroByte(block ^ (kOnes * '"')) | HasZeroByte(block ^ (kOnes * '\\'))) break;
      high |= (block & kHighBits) != 0;
      i += 8;
    }
#endif
    while (i < n_ && p_[i] != '"' && p_[i] != '\\') {
      high |= p_[i] >= 0x80;
      ++i;
    }
    return i;
  }

  // Texts up to this many code units are built on the stack first.
  static constexpr size_t kShortText = 64;

  // Units into the empty out at their exact length: growing a text would
  // double its room.
  static void Store(const char16_t* units, size_t count, JsonText& out) {
    if (count <= out.capacity())
      out.assign(units, count);
    else
      out = JsonText(units, count);
  }

  // Unescapes and decodes the raw bytes [from, to): runs of plain bytes are
  // decoded as UTF-8, each \u escape adds its one code unit. False with
  // fatal_ set for a \u escape that is not four hexadecimal digits.
  bool Unescape(size_t from, size_t to, JsonText& out) {
    out.reserve(to - from);
    bool valid = true;
    size_t run = from;
    std::string plain;  // escape results between raw bytes keep UTF-8 sequences whole
    size_t i = from;
    auto flushRun = [&](size_t upTo) { plain.append(reinterpret_cast<const char*>(p_ + run), upTo - run); };
    while (i < to) {
      if (p_[i] != '\\') {
        ++i;
        continue;
      }
      flushRun(i);
      const unsigned char e = p_[i + 1];
      i += 2;
      char simple = 0;
      switch (e) {
        case '"':
          simple = '"';
          break;
        case '\'':
          simple = '\'';
          break;
        case '/':
          simple = '/';
          break;
        case '\\':
          simple = '\\';
          break;
        case 'b':
          simple = '\b';
          break;
        case 'f':
          simple = '\f';
          break;
        case 'n':
          simple = '\n';
          break;
        case 'r':
          simple = '\r';
          break;
        case 't':
          simple = '\t';
          break;
        case 'u': {
          if (to - i < 4) {
            fatal_ = true;
            return false;
          }
          unsigned unit = 0;
          for (size_t k = 0; k < 4; ++k) {
            const int digit = platform::HexDigitValue(static_cast<char>(p_[i + k]));
            if (digit < 0) {
              fatal_ = true;
              return false;
            }
            unit = unit * 16 + static_cast<unsigned>(digit);
          }
          i += 4;
          if (valid && !AppendUtf8(reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), out))
            valid = false;
          plain.clear();
          out.push_back(static_cast<char16_t>(unit));
          break;
        }
        default:
          break;  // an unknown escape drops both bytes
      }
      if (simple) plain.push_back(simple);
      run = i;
    }
    flushRun(to);
    if (valid && !AppendUtf8(reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), out))
      valid = false;
    if (!valid) out.clear();
    return true;
  }

  bool Enter() {
    if (++depth_ > TJsonParser::MaxDepth) {
      fatal_ = true;
      return false;
    }
    return true;
  }

  // Elements and fields gather on scratch_ until their container is
  // complete; the container then takes them with its storage sized once.
  std::unique_ptr<TJsonBase> List() {
    const size_t start = pos_;
    if (!Enter()) return nullptr;
    ++pos_;
    const size_t base = scratch_.size();
    for (;;) {
      std::unique_ptr<TJsonBase> element = Value();
      if (!element) break;
      scratch_.push_back(std::move(element));
      SkipWhitespace();
      if (pos_ < n_ && p_[pos_] == ',') ++pos_;
    }
    --depth_;
    SkipWhitespace();
    if (fatal_ || pos_ >= n_ || p_[pos_] != ']') {
      scratch_.resize(base);
      pos_ = start;
      return nullptr;
    }
    ++pos_;
    auto list = std::make_unique<TJsonList>();
    list->Reserve(static_cast<int>(scratch_.size() - base));
    for (size_t k = base; k < scratch_.size(); ++k) list->AppendChild(std::move(scratch_[k]));
    scratch_.resize(base);
    return list;
  }

  std::unique_ptr<TJsonBase> Object() {
    const size_t start = pos_;
    if (!Enter()) return nullptr;
    ++pos_;
    const size_t base = scratch_.size();
    while (Field()) {
      SkipWhitespace();
      if (pos_ < n_ && p_[pos_] == ',') ++pos_;
    }
    --depth_;
    SkipWhitespace();
    if (fatal_ || pos_ >= n_ || p_[pos_] != '}') {
      scratch_.resize(base);
      pos_ = start;
      return nullptr;
    }
    ++pos_;
    auto object = std::make_unique<TJsonObject>(true);
    object->Reserve(static_cast<int>(scratch_.size() - base));
    for (size_t k = base; k < scratch_.size(); ++k) object->AppendChild(std::move(scratch_[k]));
    object->IndexNamesLater(object->ChildCount());
    scratch_.resize(base);
    return object;
  }

  // One field onto scratch_; false (position unchanged) when there is none.
  bool Field() {
    const size_t start = pos_;
    SkipWhitespace();
    if (pos_ >= n_ || p_[pos_] != '"') {
      pos_ = start;
      return false;
    }
    auto pair = std::make_unique<TJsonObjectMethod>();
    if (!String(pair->Name)) {
      pos_ = start;
      return false;
    }
    SkipWhitespace();
    if (pos_ >= n_ || p_[pos_] != ':') {
      pos_ = start;
      return false;
    }
    ++pos_;
    pair->Value = Value();
    if (!pair->Value) {
      pos_ = start;
      return false;
    }
    scratch_.push_back(std::move(pair));
    return true;
  }

  const unsigned char* p_;
  size_t n_;
  size_t pos_ = 0;
  int depth_ = 0;
  bool fatal_ = false;
  std::vector<std::unique_ptr<TJsonBase>> scratch_;
};

}  // namespace

std::unique_ptr<TJsonBase> TJsonParser::Parse(std::string_view text) noexcept {
  try {
    json_detail::JsonArena::Scope arena(text.size());
    return Reader(text).Document();
  } catch (...) {
    // Exhausted memory, like any other failure, yields none.
    return nullptr;
  }
}
