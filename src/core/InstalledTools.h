#pragma once
// What the program has installed, remembered across runs in Config.ini in
// two sections of their own, which the settings readers never look at:
//   [InstalledVersion]  <item key>=<version>
//   [InstalledName]     <item key>=<item name, which names its folder>
// A tool installed before this record existed has no entry.
#include <optional>

#include "platform/AnsiString.h"

struct InstalledTool {
  AnsiString version;
  AnsiString name;
};

// The record of the item with this key, or nothing when there is none (or
// the key cannot be a profile key). Never raises.
std::optional<InstalledTool> FindInstalledTool(const AnsiString& key);

// Remembers that version of the item is now in its folder. A key or text
// that a profile line cannot hold (line breaks, '=' in the key, ...) is not
// recorded. False when Config.ini cannot be written. Never raises.
bool RecordInstalledTool(const AnsiString& key, const InstalledTool& tool);
