/*
 * Picks the folder the program works in. When the executable's folder is writable, nothing
 * changes. Otherwise a per-user folder from XDG_DATA_HOME or HOME is created, given a Res link to
 * the installed artwork, and made the current directory. Filesystem calls report errors through
 * error codes, so no step raises.
 */
#include "core/WorkingFolder.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

namespace {

fs::path AbsoluteFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  // An unset or empty variable, like a relative path, gives an empty path, so the caller falls
  // back.
  if (!value || !*value) return {};
  fs::path path(value);
  return path.is_absolute() ? path : fs::path();
}

}  // namespace

fs::path PerUserWorkingFolder() {
  if (fs::path data = AbsoluteFromEnvironment("XDG_DATA_HOME"); !data.empty()) return data / "fenwix";
  if (fs::path home = AbsoluteFromEnvironment("HOME"); !home.empty()) return home / ".local/share/fenwix";
  return {};
}

bool PrepareWorkingFolder(const fs::path& folder, const fs::path& artwork) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (!fs::is_directory(folder, error)) return false;
  const fs::path res = folder / "Res";
  // fs::exists follows links, so a dangling Res counts as missing and is replaced, while a real
  // Res is kept.
  if (fs::exists(res, error) || !fs::is_directory(artwork, error)) return true;
  fs::remove(res, error);  // a link left by an older installation
  // The target is made absolute so the link holds wherever it is read from.
  fs::create_directory_symlink(fs::absolute(artwork, error), res, error);
  return true;
}

fs::path InstalledWorkingFolder(const fs::path& programFolder) {
  const fs::path folder = PerUserWorkingFolder();
  if (folder.empty()) return {};
  std::error_code error;
  const fs::path artwork = fs::weakly_canonical(programFolder / "../share/fenwix/Res", error);
  // When the artwork path cannot be resolved, an empty path is passed, which is_directory rejects,
  // so no link is made.
  return PrepareWorkingFolder(folder, error ? fs::path() : artwork) ? folder : fs::path();
}

void EnterWorkingFolder() {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  // When /proc/self/exe cannot be read, the program stays in the directory it was started in.
  if (error || ::access(program.parent_path().c_str(), W_OK) == 0) return;
  const fs::path folder = InstalledWorkingFolder(program.parent_path());
  if (folder.empty())
    std::fprintf(stderr, "fenwix: no folder of the user's to work in; working in the current directory\n");
  else if (::chdir(folder.c_str()) != 0)
    std::perror(("fenwix: " + folder.string()).c_str());
}
