/*
 * Answers HKEY_LOCAL_MACHINE key tests by scanning the section headers of the Wine prefix's
 * system.reg. For a key just written, it polls that file while a `wineserver -w` child shows
 * whether the prefix's server still runs. The child is killed and reaped on every exit from the
 * wait, also when the caller's wait throws.
 */
#include "platform/Registry.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/AsciiText.h"

extern char** environ;

namespace platform {

namespace {

// WINEPREFIX wins over ~/.wine; an empty result means neither is set, which LocalMachineKeyExists
// reports as no key.
std::string RegistryFile() {
  std::string prefix;
  if (const char* p = std::getenv("WINEPREFIX"); p && *p) {
    prefix = p;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    prefix = std::string(home) + "/.wine";
  } else {
    return {};
  }
  return prefix + "/system.reg";
}

// `wineserver -w` for the current prefix: it ends once the prefix's server
// has ended (at once when none runs). 0 when it cannot be started.
pid_t StartServerWait() {
  char program[] = "wineserver";
  char wait[] = "-w";
  char* argv[] = {program, wait, nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdin comes from /dev/null, so it cannot read the caller's input.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : 0;
}

// The waiting client holds nothing: killed outright, whatever signals it blocks.
void StopServerWait(pid_t pid) {
  if (pid == 0) return;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace

bool WaitForLocalMachineKey(const std::string& keyPath, uint32_t timeoutMs,
                            const std::function<void(uint32_t)>& wait) {
  if (LocalMachineKeyExists(keyPath)) return true;
  pid_t server = StartServerWait();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The poll step is a fiftieth of the timeout, held to 10..100 ms: 5000 ms gives 100, 200 ms
  // gives 10.
  const uint32_t step = std::clamp<uint32_t>(timeoutMs / 50, 10, 100);
  bool found = false;
  try {
    // When wineserver could not start, server is 0, so the loop never runs and the result is
    // false.
    while (server != 0 && std::chrono::steady_clock::now() < deadline) {
      wait(step);
      // Once the server has ended its changes are saved, so the check that follows is the last;
      // server 0 then ends the loop.
      if (::waitpid(server, nullptr, WNOHANG) == server) server = 0;  // ended, so saved: one last look
      found = LocalMachineKeyExists(keyPath);
      if (found) break;
    }
  } catch (...) {
    StopServerWait(server);
    throw;
  }
  StopServerWait(server);
  return found;
}

bool LocalMachineKeyExists(const std::string& keyPath) {
  const std::string file = RegistryFile();
  if (file.empty()) return false;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    throw EOSError("Cannot open registry " + file + ": " + std::strerror(errno));
  }
  // system.reg writes each backslash of a key name twice.
  std::string wanted;
  // Leading backslashes are dropped, each remaining one is doubled and trailing doubled pairs are
  // removed, so "\Software\Wine\" becomes "software\\wine".
  size_t start = keyPath.find_first_not_of('\\');
  for (size_t i = start == std::string::npos ? keyPath.size() : start; i < keyPath.size(); ++i) {
    wanted += keyPath[i];
    if (keyPath[i] == '\\') wanted += '\\';
  }
  while (wanted.size() >= 2 && wanted.compare(wanted.size() - 2, 2, "\\\\") == 0)
    wanted.resize(wanted.size() - 2);
  wanted = LowerCase(wanted);
  // An empty path names the root, which counts as existing.
  if (wanted.empty()) return true;

  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] != '[') continue;
    size_t close = line.find(']');
    if (close == std::string::npos) continue;
    std::string section = LowerCase(line.substr(1, close - 1));
    // A section below the key also counts; the added separator keeps "software\\wine" from
    // matching "software\\winex".
    if (section == wanted || section.rfind(wanted + "\\\\", 0) == 0) return true;
  }
  if (in.bad()) throw EOSError("Cannot read registry " + file);
  return false;
}

}  // namespace platform
