#pragma once
// Conversions between the ANSI code page (936 unless FENWIX_CODEPAGE names
// another), UTF-16 and UTF-8. Code page 936 is extended the way GB18030
// extends it: its own characters keep their one- and two-byte codes, every
// other character gets a four-byte code, so any text and any path can be
// held. Characters a target cannot hold (another code page, a lone
// surrogate) become the default character '?' (U+003F); undecodable bytes
// become U+FFFD.
#include <string>
#include <string_view>

#include "platform/AnsiString.h"

namespace platform {

// The ANSI code page number in use (936 by default; 65001 means UTF-8).
unsigned AnsiCodePage();

std::u16string AnsiToUtf16(std::string_view ansi);
AnsiString Utf16ToAnsi(std::u16string_view text);

// Lenient UTF-8 decoding: malformed sequences give U+FFFD each.
std::u16string Utf8ToUtf16(std::string_view utf8);
// Strict UTF-8 decoding: false (and out untouched) on any malformed
// sequence, overlong form, surrogate or value above U+10FFFF.
bool TryUtf8ToUtf16(std::string_view utf8, std::u16string& out);
// Unpaired surrogates are written as U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

AnsiString Utf8ToAnsi(std::string_view utf8);
std::string AnsiToUtf8(std::string_view ansi);

}  // namespace platform

namespace platform {
// A program text written in the source (UTF-8) as it is stored at run time:
// in the ANSI code page.
inline AnsiString AnsiText(std::string_view utf8Literal) { return Utf8ToAnsi(utf8Literal); }
}  // namespace platform
