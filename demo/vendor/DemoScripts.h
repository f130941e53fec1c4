#pragma once
// The small shell programs the demo vendor hands out in place of real tools,
// of the runtime installer and of the updater.
#include <string>

#include "vendor/DemoContent.h"

namespace vendor {

// A tool's program: writes "started-<name>.txt" (date, tool, folder, arguments)
// into $FENWIX_DEMO_MARKERS or else the current directory. With
// FENWIX_DEMO_SHOW=1 and a display it also pops up a short note when xmessage exists.
std::string ToolScript(const DemoTool& tool);

// The runtime installer: waits $FENWIX_DEMO_INSTALL_SECONDS (default 3), then
// adds the runtime's key section to "$WINEPREFIX/system.reg" (default prefix
// ~/.wine), creating the prefix and the file when missing. About 1.5 MB, so
// its download shows progress.
std::string RuntimeInstallerScript();

// The updater: writes its arguments as the first line of
// "autoupdate-args.txt" in the current directory.
std::string UpdaterScript();

}  // namespace vendor
