#pragma once
// The small tagged value that ReadValue and WriteValue exchange: null, float,
// boolean or UTF-16 text.
#include <string>
#include <variant>

#include "platform/Exception.h"

class JsonVariant {
 public:
  enum class Kind { Null, Float, Boolean, Text };

  JsonVariant() = default;
  JsonVariant(long double value) : value_(value) {}
  JsonVariant(double value) : value_(static_cast<long double>(value)) {}
  JsonVariant(int value) : value_(static_cast<long double>(value)) {}
  JsonVariant(bool value) : value_(value) {}
  JsonVariant(std::u16string value) : value_(std::move(value)) {}
  JsonVariant(const char16_t* value) : value_(std::u16string(value)) {}

  Kind GetKind() const { return static_cast<Kind>(value_.index()); }
  bool IsNull() const { return GetKind() == Kind::Null; }

  // The value as a float: booleans give 1 or 0, texts are read with "." as
  // the decimal separator. Raises EConvertError for null or a text that is
  // no number.
  long double AsFloat() const;
  // The value as a boolean: floats are true when not 0, texts "true" and
  // "false" (any case) or a number. Raises EConvertError otherwise.
  bool AsBoolean() const;
  // The value as text: floats in their shortest exact form with ".",
  // booleans as "True"/"False", null as the empty text.
  std::u16string AsText() const;

  bool operator==(const JsonVariant& other) const = default;

 private:
  std::variant<std::monostate, long double, bool, std::u16string> value_;
};
