/*
 * Converts the variant's float, boolean and text forms into one another and throws EConvertError,
 * naming both type names, where no conversion exists. Text becomes a number only through
 * TextToFloat, which AsFloat and AsBoolean share, so both read numbers the same way, with "." as
 * the decimal separator.
 */
#include "json/JsonVariant.h"

#include <charconv>
#include <cmath>

namespace {

[[noreturn]] void RaiseConvert(const char* from, const char* to) {
  throw EConvertError(AnsiString("Could not convert variant of type (") + from + ") into type (" + to + ")");
}

// Accepts only ASCII, trims spaces at both ends and one leading '+', which std::from_chars would
// refuse, then requires the rest to parse completely: " +1.5 " gives 1.5, while "1,5", "" and
// "1.5x" fail.
bool TextToFloat(const std::u16string& text, long double& out) {
  std::string narrow;
  narrow.reserve(text.size());
  for (char16_t c : text) {
    if (c >= 0x80) return false;
    narrow += static_cast<char>(c);
  }
  const char* first = narrow.data();
  const char* last = first + narrow.size();
  while (first < last && *first == ' ') ++first;
  while (last > first && last[-1] == ' ') --last;
  if (first < last && *first == '+') ++first;
  auto [end, error] = std::from_chars(first, last, out);
  return error == std::errc() && end == last && first != last;
}

}  // namespace

long double JsonVariant::AsFloat() const {
  switch (GetKind()) {
    case Kind::Float:
      return std::get<long double>(value_);
    case Kind::Boolean:
      return std::get<bool>(value_) ? 1.0L : 0.0L;
    case Kind::Text: {
      long double value = 0;
      if (!TextToFloat(std::get<std::u16string>(value_), value)) RaiseConvert("String", "Double");
      return value;
    }
    case Kind::Null:
      break;
  }
  RaiseConvert("Null", "Double");
}

bool JsonVariant::AsBoolean() const {
  switch (GetKind()) {
    case Kind::Float:
      return std::get<long double>(value_) != 0;
    case Kind::Boolean:
      return std::get<bool>(value_);
    case Kind::Text: {
      // Only ASCII letters are lowered, so "TRUE" matches; other text goes on to the number test,
      // where "0" gives false, "2.5" true and "yes" throws.
      std::u16string lower = std::get<std::u16string>(value_);
      for (char16_t& c : lower)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
      if (lower == u"true") return true;
      if (lower == u"false") return false;
      long double value = 0;
      if (!TextToFloat(lower, value)) RaiseConvert("String", "Boolean");
      return value != 0;
    }
    case Kind::Null:
      break;
  }
  RaiseConvert("Null", "Boolean");
}

std::u16string JsonVariant::AsText() const {
  switch (GetKind()) {
    case Kind::Float: {
      char buffer[64];
      // to_chars without a format writes the shortest text that reads back to the same value, e.g.
      // 0.1 as "0.1".
      auto result = std::to_chars(buffer, buffer + sizeof buffer, std::get<long double>(value_));
      return std::u16string(buffer, result.ptr);
    }
    case Kind::Boolean:
      return std::get<bool>(value_) ? u"True" : u"False";
    case Kind::Text:
      return std::get<std::u16string>(value_);
    case Kind::Null:
      break;
  }
  // Null gives empty text instead of throwing, unlike the other two conversions.
  return std::u16string();
}
