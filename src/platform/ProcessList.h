#pragma once
// The running processes of the machine (in place of a process snapshot).
#include <functional>
#include <string>
#include <vector>

#include "platform/Exception.h"

namespace platform {

struct ProcessEntry {
  int pid = 0;
  std::string exePath;  // the executable's full path, empty when it cannot be read
  std::string name;     // the process name (for a script or a Wine program, its file name)
  std::vector<std::string> arguments = {};  // its command line, argv[0] first (empty when unreadable)
};

// A snapshot of every process now running. Raises EOSError when the list
// cannot be read at all.
std::vector<ProcessEntry> ListProcesses();

// Tests replace the list (an empty function restores the real one).
void SetProcessListSeam(std::function<std::vector<ProcessEntry>()> seam);

}  // namespace platform
