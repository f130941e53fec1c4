#include "core/InstalledTools.h"

#include "core/WorkingFiles.h"
#include "platform/Profile.h"

namespace {

constexpr char kVersionSection[] = "InstalledVersion";
constexpr char kNameSection[] = "InstalledName";

bool HasControlCharacter(const AnsiString& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

// A key the profile rules keep as it is: no separators, no blanks at its ends.
bool UsableKey(const AnsiString& key) {
  if (key.empty() || HasControlCharacter(key) || key.find_first_of("=[];") != AnsiString::npos) return false;
  return key.front() != ' ' && key.back() != ' ';
}

// A value read back exactly as written: no line breaks, no blanks at its
// ends, no enclosing quotes to lose.
bool UsableValue(const AnsiString& value) {
  if (value.empty() || HasControlCharacter(value)) return false;
  if (value.front() == ' ' || value.back() == ' ') return false;
  return !(value.size() >= 2 && value.front() == '"' && value.back() == '"');
}

}  // namespace

std::optional<InstalledTool> FindInstalledTool(const AnsiString& key) {
  if (!UsableKey(key)) return std::nullopt;
  InstalledTool tool{platform::GetPrivateProfileString(kVersionSection, key, "", ConfigFileName()),
                     platform::GetPrivateProfileString(kNameSection, key, "", ConfigFileName())};
  if (tool.version.empty() || tool.name.empty()) return std::nullopt;
  return tool;
}

bool RecordInstalledTool(const AnsiString& key, const InstalledTool& tool) {
  if (!UsableKey(key) || !UsableValue(tool.version) || !UsableValue(tool.name)) return false;
  return platform::WritePrivateProfileString(kVersionSection, key, tool.version, ConfigFileName()) &&
         platform::WritePrivateProfileString(kNameSection, key, tool.name, ConfigFileName());
}
