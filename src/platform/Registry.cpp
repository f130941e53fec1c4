#include "platform/Registry.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace platform {

namespace {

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

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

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
  size_t start = keyPath.find_first_not_of('\\');
  for (size_t i = start == std::string::npos ? keyPath.size() : start; i < keyPath.size(); ++i) {
    wanted += keyPath[i];
    if (keyPath[i] == '\\') wanted += '\\';
  }
  while (wanted.size() >= 2 && wanted.compare(wanted.size() - 2, 2, "\\\\") == 0)
    wanted.resize(wanted.size() - 2);
  wanted = Lower(wanted);
  if (wanted.empty()) return true;

  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] != '[') continue;
    size_t close = line.find(']');
    if (close == std::string::npos) continue;
    std::string section = Lower(line.substr(1, close - 1));
    if (section == wanted || section.rfind(wanted + "\\\\", 0) == 0) return true;
  }
  if (in.bad()) throw EOSError("Cannot read registry " + file);
  return false;
}

}  // namespace platform
