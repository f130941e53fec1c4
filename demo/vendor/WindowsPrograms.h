#pragma once
// The demo's Windows tool (cross-compiled from demo/windows and built into the
// service): runs under Wine on this host.
#include <string>

namespace vendor {

// A tool: writes "started-<its file name without .exe>.txt" (date, tool,
// folder, arguments, UTF-8) into the folder named by FENWIX_DEMO_MARKERS, or
// else its current folder, and shows nothing.
std::string WindowsStartMarker();

}  // namespace vendor
