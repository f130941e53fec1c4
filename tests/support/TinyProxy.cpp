/*
 * Runs tinyproxy as a child process on a free loopback port, keeping its configuration, log, pid
 * file and console output in a private temp folder. The constructor calls TryStart up to five
 * times, each with a new port and a rewritten configuration, and throws with the captured output
 * if none serves. Requests reads the log back and returns the request lines tinyproxy logged, in
 * log order.
 */
#include "support/TinyProxy.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/LoopbackPort.h"

extern char** environ;

namespace testsupport {

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

TinyProxy::TinyProxy(const TinyProxyOptions& options) {
  std::string pattern = (std::filesystem::temp_directory_path() / "fenwix-proxy-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  folder_ = pattern;
  // A failed try has already stopped its child; a spawn failure throws out of TryStart and the
  // constructor at once.
  for (int attempt = 0; attempt < 5; ++attempt)
    if (TryStart(options)) return;
  const std::string output = ReadFile(folder_ + "/output");
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
  throw std::runtime_error("tinyproxy did not start: " + output);
}

TinyProxy::~TinyProxy() {
  Stop();
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

bool TinyProxy::TryStart(const TinyProxyOptions& options) {
  port_ = FreeLoopbackPort();
  {
    std::ofstream conf(folder_ + "/tinyproxy.conf");
    // Listen and Allow keep the proxy on loopback for loopback clients; the log written here is
    // what Requests reads.
    conf << "Port " << port_ << "\nListen 127.0.0.1\nAllow 127.0.0.1\n"
         << "LogFile \"" << folder_ << "/log\"\nLogLevel Connect\n"
         << "PidFile \"" << folder_ << "/pid\"\n"
         << "MaxClients 50\nTimeout 30\n";
    // Each ConnectPort line permits CONNECT tunnels to that port.
    for (uint16_t port : options.connectPorts) conf << "ConnectPort " << port << "\n";
    // BasicAuth is written only when a user is given.
    if (!options.user.empty()) conf << "BasicAuth " << options.user << " " << options.password << "\n";
  }
  const std::string confPath = folder_ + "/tinyproxy.conf", outputPath = folder_ + "/output";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard output goes to the output file and standard error is duplicated onto it, so start-up
  // messages reach the constructor's exception.
  posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // -d keeps tinyproxy in the foreground, so pid_ is the serving process.
  const char* argv[] = {"tinyproxy", "-d", "-c", confPath.c_str(), nullptr};
  // posix_spawnp searches PATH for the program.
  int rc = posix_spawnp(&pid_, "tinyproxy", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    pid_ = -1;
    throw std::runtime_error("tinyproxy cannot be started (is it installed? scripts/setup)");
  }
  if (WaitUntilServing(pid_, port_)) return true;
  Stop();
  return false;
}

void TinyProxy::Stop() { StopServerProgram(pid_); }

std::vector<std::string> TinyProxy::Requests() const {
  std::vector<std::string> requests;
  std::istringstream log(ReadFile(folder_ + "/log"));
  const std::string marker = "): ";
  for (std::string line; std::getline(log, line);) {
    size_t at = line.find("]: Request (file descriptor ");
    if (at == std::string::npos) continue;
    // For "...]: Request (file descriptor 7): CONNECT host:443 HTTP/1.1" the text after the first
    // "): " past the match, "CONNECT host:443 HTTP/1.1", is kept.
    size_t start = line.find(marker, at);
    if (start != std::string::npos) requests.push_back(line.substr(start + marker.size()));
  }
  return requests;
}

}  // namespace testsupport
