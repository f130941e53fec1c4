/*
 * Builds the process list from the numeric entries of /proc: the exe link gives the path, comm the
 * name and cmdline the arguments. A function set through SetProcessListSeam replaces the whole
 * scan.
 */
#include "platform/ProcessList.h"

#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace platform {

namespace {
// A function-local static, so the seam is ready before any use; while it is empty, /proc is read.
std::function<std::vector<ProcessEntry>()>& Seam() {
  static std::function<std::vector<ProcessEntry>()> seam;
  return seam;
}
}  // namespace

void SetProcessListSeam(std::function<std::vector<ProcessEntry>()> seam) { Seam() = std::move(seam); }

std::vector<ProcessEntry> ListProcesses() {
  if (Seam()) return Seam()();
  DIR* proc = ::opendir("/proc");
  if (!proc) throw EOSError(std::string("Cannot list processes: ") + std::strerror(errno));
  std::vector<ProcessEntry> processes;
  while (dirent* entry = ::readdir(proc)) {
    const char* name = entry->d_name;
    if (!std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    ProcessEntry p;
    p.pid = std::atoi(name);
    const std::string base = std::string("/proc/") + name;
    char target[4096];
    // readlink does not end the text with a null byte, so one byte is kept free for it; a failed
    // readlink leaves exePath empty.
    ssize_t n = ::readlink((base + "/exe").c_str(), target, sizeof target - 1);
    if (n > 0) {
      target[n] = '\0';
      p.exePath = target;
      const char* deleted = " (deleted)";
      // The kernel appends " (deleted)" when the executable file was removed; cutting it off
      // restores the path.
      if (p.exePath.size() > std::strlen(deleted) &&
          p.exePath.compare(p.exePath.size() - std::strlen(deleted), std::string::npos, deleted) == 0)
        p.exePath.resize(p.exePath.size() - std::strlen(deleted));
    }
    std::ifstream comm(base + "/comm");
    std::getline(comm, p.name);
    std::ifstream commandLine(base + "/cmdline", std::ios::binary);
    // cmdline separates arguments with null bytes.
    for (std::string argument; std::getline(commandLine, argument, '\0');) p.arguments.push_back(argument);
    if (p.exePath.empty() && p.name.empty()) continue;  // gone meanwhile
    processes.push_back(std::move(p));
  }
  ::closedir(proc);
  return processes;
}

}  // namespace platform
