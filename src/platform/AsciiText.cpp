/*
 * ASCII-only case folding, case-blind comparison and trimming.
 */
#include "platform/AsciiText.h"

namespace platform {

namespace {

constexpr char FoldedToLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

AnsiString LowerCase(AnsiString text) {
  for (char& c : text) c = FoldedToLower(c);
  return text;
}

AnsiString UpperCase(AnsiString text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

bool SameText(std::string_view a, std::string_view b) {
  // Different lengths cannot match, so the loop never runs off either string; "Abc" and "aBC"
  // compare equal.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldedToLower(a[i]) != FoldedToLower(b[i])) return false;
  return true;
}

// Comparing as unsigned keeps bytes from 0x80 up, which a signed char would make negative, from
// counting as blanks.
AnsiString Trim(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return AnsiString(text);
}

}  // namespace platform
