/*
 * Maps Windows-style program paths to host paths: ANSI text becomes UTF-8, backslashes become
 * slashes, and a leading drive letter becomes the folder DriveFolder picks. FromHostPath and
 * CurrentDir convert back to ANSI.
 */
#include "platform/Paths.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/CodePage.h"

namespace platform {

namespace {

// The letter is upper-cased, so "d:" and "D:" both read FENWIX_DRIVE_D. An empty variable counts
// as unset, and without HOME the root "/" is used.
std::string DriveFolder(char letter) {
  std::string name = "FENWIX_DRIVE_";
  name += static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  if (const char* mapped = std::getenv(name.c_str()); mapped && *mapped) return mapped;
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  return "/";
}

}  // namespace

std::string ToHostPath(const AnsiString& path) {
  std::string host = AnsiToUtf8(path);
  for (char& c : host)
    if (c == '\\') c = '/';
  if (host.size() >= 2 && std::isalpha(static_cast<unsigned char>(host[0])) && host[1] == ':') {
    std::string root = DriveFolder(host[0]);
    std::string rest = host.substr(2);
    while (!root.empty() && root.size() > 1 && root.back() == '/') root.pop_back();
    if (rest.empty()) return root;
    if (rest.front() != '/') rest.insert(rest.begin(), '/');
    // With root "/", "C:\x" gives "/x" rather than "//x".
    return root == "/" ? rest : root + rest;
  }
  return host;
}

AnsiString FromHostPath(const std::string& hostPath) { return Utf8ToAnsi(hostPath); }

AnsiString CurrentDir() {
  std::vector<char> buffer(4096);
  // getcwd fails with ERANGE while the buffer is too small, so the buffer doubles until it fits;
  // any other failure gives ".".
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return ".";
    buffer.resize(buffer.size() * 2);
  }
  std::string dir(buffer.data());
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return FromHostPath(dir);
}

}  // namespace platform
