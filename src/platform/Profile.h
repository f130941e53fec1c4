#pragma once
// Private profile files (Config.ini) with the Windows rules: section and key
// names match in any letter case, blanks around names and values are not part
// of them, a pair of enclosing quotes around a value is removed, and a value
// is read into a 2048-byte buffer (at most 2047 bytes come back). The file is
// opened per call; nothing is cached. Bytes are taken as they are (ANSI).
#include <string>

#include "platform/AnsiString.h"

namespace platform {

constexpr size_t kProfileBufferSize = 2048;

// The value of key in section, or defaultValue when the file, the section or
// the key is missing. Never raises.
AnsiString GetPrivateProfileString(const AnsiString& section, const AnsiString& key,
                                   const AnsiString& defaultValue, const AnsiString& fileName);

// Stores key=value in section: replaces an existing value in place, adds a
// missing key at the end of its section and a missing section at the end of
// the file, creating the file when needed; every other line stays as it was.
// False when the file cannot be written (nothing is changed then).
bool WritePrivateProfileString(const AnsiString& section, const AnsiString& key, const AnsiString& value,
                               const AnsiString& fileName);

}  // namespace platform
