#pragma once
// Read-only key tests under HKEY_LOCAL_MACHINE, answered from the Wine
// prefix's system.reg ($WINEPREFIX, default ~/.wine): a key exists when its
// section, or a section below it, is there. Names match in any letter case.
#include <string>

#include "platform/Exception.h"

namespace platform {

// keyPath like "\Software\Microsoft\NET Framework Setup\NDP\v4\Full".
// False when there is no prefix or no such key; raises EOSError when the
// registry file exists but cannot be read.
bool LocalMachineKeyExists(const std::string& keyPath);

}  // namespace platform
