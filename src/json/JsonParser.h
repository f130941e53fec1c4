#pragma once
// Reads a UTF-8 JSON text into a value tree. Tolerant of what the catalogue
// service sends: bytes 0x00-0x20 are whitespace, commas between elements are
// optional and a trailing one is accepted, text after the first value is
// ignored.
#include <memory>
#include <string_view>

#include "json/JsonValues.h"

class TJsonParser {
 public:
  // Lists and objects nested deeper than this make the whole text fail
  // rather than exhaust the stack.
  static constexpr int MaxDepth = 512;

  // The root value, or none for a text that is not JSON. Never raises.
  static std::unique_ptr<TJsonBase> Parse(std::string_view text) noexcept;
};
