#pragma once
// ANSI program texts to the toolkit's strings and back. Qt code only.
#include <QString>
#include <string>

#include "platform/CodePage.h"

namespace platform {

inline QString ToQString(const AnsiString& ansi) {
  std::u16string wide = AnsiToUtf16(ansi);
  return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

inline AnsiString FromQString(const QString& text) {
  return Utf16ToAnsi(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())));
}

}  // namespace platform
