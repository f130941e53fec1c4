/*
 * Runs nginx as a child process for a test. The constructor makes a private folder under /tmp
 * holding a www docroot and a tmp folder, then Start writes nginx.conf for a fresh loopback port,
 * spawns the program Program finds and waits until it accepts. A start that fails is stopped and
 * retried, three tries in all, before the folder is removed and the constructor throws. The
 * destructor stops the process by pid and removes the folder with every file WriteFile put there.
 */
#include "support/NginxServer.h"

#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "support/LoopbackPort.h"

extern char** environ;

namespace testsupport {

namespace {}  // namespace

std::string NginxServer::Program() {
  std::vector<std::string> candidates = {"/usr/sbin/nginx"};
  if (const char* path = std::getenv("PATH")) {
    std::string rest = path;
    // The test is `<=` so the entry after the last colon is taken too; PATH "/a:/b" yields
    // "/a/nginx", then "/b/nginx" (start 3, no colon, end 5), then start 6 ends the loop.
    for (size_t start = 0; start <= rest.size();) {
      size_t colon = rest.find(':', start);
      if (colon == std::string::npos) colon = rest.size();
      candidates.push_back(rest.substr(start, colon - start) + "/nginx");
      start = colon + 1;
    }
  }
  for (const std::string& candidate : candidates) {
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

NginxServer::NginxServer(const std::string& serverLines) {
  // mkdtemp rewrites the six X's in place, so pattern then names the created folder.
  char pattern[] = "/tmp/fenwix-nginx-XXXXXX";
  if (!::mkdtemp(pattern)) throw std::runtime_error("NginxServer: no temporary folder");
  folder_ = pattern;
  // Started by root, nginx's worker runs as another user, which must read the files.
  ::chmod(folder_.c_str(), 0755);
  std::filesystem::create_directories(Docroot());
  std::filesystem::create_directories(folder_ + "/tmp");
  ::chmod(Docroot().c_str(), 0755);
  // Each try picks a new port and rewrites nginx.conf in the same folder; a failed Start has
  // already stopped its nginx.
  for (int tries = 0; tries < 3; ++tries) {
    if (Start(serverLines)) return;
  }
  // Removed here because a throwing constructor runs no destructor.
  std::filesystem::remove_all(folder_);
  throw std::runtime_error("NginxServer: nginx did not start (see its error.log)");
}

NginxServer::~NginxServer() {
  Stop();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

bool NginxServer::Start(const std::string& serverLines) {
  port_ = FreeLoopbackPort();
  const std::string conf = folder_ + "/nginx.conf";
  {
    std::ofstream out(conf, std::ios::trunc);
    const std::string& f = folder_;
    // With daemon off, the spawned process stays nginx's master, so pid_ is what WaitUntilServing
    // watches and StopServerProgram ends; pid, logs and temp paths all point into folder_.
    out << "daemon off;\nmaster_process on;\nworker_processes 1;\n"
        << "pid " << f << "/nginx.pid;\nerror_log " << f << "/error.log;\n"
        << "events { worker_connections 64; }\n"
        << "http {\n  access_log off;\n"
        << "  client_body_temp_path " << f << "/tmp; proxy_temp_path " << f << "/tmp;\n"
        << "  fastcgi_temp_path " << f << "/tmp; uwsgi_temp_path " << f << "/tmp; scgi_temp_path " << f
        << "/tmp;\n"
        << "  default_type application/octet-stream;\n"
        << "  server {\n    listen 127.0.0.1:" << port_ << ";\n    root " << Docroot() << ";\n"
        << "    " << serverLines << "\n  }\n}\n";
  }
  const std::string program = Program();
  const std::string errorLog = folder_ + "/error.log";
  // -p sets the prefix to the folder and -e the error log used before the configuration is read.
  std::vector<std::string> args = {program, "-c", conf, "-p", folder_ + "/", "-e", errorLog};
  std::vector<char*> argv;
  // argv points into the strings of args, which must stay alive until the spawn returns.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    pid_ = -1;
    return false;
  }
  // On failure pid_ is either -1 (nginx exited) or a still running nginx; Stop handles both, as
  // StopServerProgram ignores non-positive pids.
  if (WaitUntilServing(pid_, port_)) return true;
  Stop();
  return false;
}

void NginxServer::Stop() { StopServerProgram(pid_); }

void NginxServer::WriteFile(const std::string& name, const std::string& bytes) const {
  std::ofstream out(Docroot() + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Checked after the write, so a failed open and a failed write both throw.
  if (!out) throw std::runtime_error("NginxServer: cannot write " + name);
}

std::string NginxServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace testsupport
