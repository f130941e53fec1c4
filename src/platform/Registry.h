#pragma once
// Read-only key tests under HKEY_LOCAL_MACHINE, answered from the Wine
// prefix's system.reg ($WINEPREFIX, default ~/.wine): a key exists when its
// section, or a section below it, is there. Names match in any letter case.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/Exception.h"

namespace platform {

// keyPath like "\Software\Microsoft\NET Framework Setup\NDP\v4\Full".
// False when there is no prefix or no such key; raises EOSError when the
// registry file exists but cannot be read.
bool LocalMachineKeyExists(const std::string& keyPath);

// Like LocalMachineKeyExists, for a key a Windows program has just written:
// a running Wine server keeps registry changes in memory and saves them only
// when it ends (a few seconds after the prefix's last program) or about 30 s
// after the change. Checks until the key is seen, the prefix's server has
// ended (waited for with `wineserver -w`) or timeoutMs have passed, passing
// the time in wait(ms), where the caller keeps its windows alive. Raises as
// LocalMachineKeyExists does.
bool WaitForLocalMachineKey(const std::string& keyPath, uint32_t timeoutMs,
                            const std::function<void(uint32_t)>& wait);

}  // namespace platform
