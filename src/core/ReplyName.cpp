#include "core/ReplyName.h"

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include "core/WorkingFiles.h"
#include "net/async/Url.h"
#include "platform/AsciiText.h"
#include "platform/Paths.h"

namespace {

// A file name as Windows compares it: ASCII case ignored, trailing dots and
// spaces dropped ("CONFIG.INI. " is Config.ini there).
std::string WindowsFolded(std::string_view name) {
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
  return platform::LowerCase(AnsiString(name));
}

// What the program keeps or starts in its working directory, folded. A
// transfer's temporary files are these names with ".part" and a number.
bool IsOwnedName(const std::string& folded) {
  static const char* const owned[] = {"config.ini", "config.txt", "autoupdate.exe", "log", "res", "download"};
  for (const char* name : owned) {
    const std::string_view own(name);
    if (folded == own) return true;
    if (folded.size() > own.size() && folded.compare(0, own.size(), own) == 0 &&
        folded.compare(own.size(), 5, ".part") == 0)
      return true;
  }
  return false;
}

// The running program's own file name, folded; a build runs in its own folder.
const std::string& ProgramFileName() {
  static const std::string name = [] {
    std::error_code error;
    return WindowsFolded(std::filesystem::read_symlink("/proc/self/exe", error).filename().string());
  }();
  return name;
}

// The usual reply names of the requests running now, folded, once per request.
std::multiset<std::string>& RunningReplyNames() {
  static std::multiset<std::string> names;
  return names;
}

// The names a request's usual name may come back as: itself, and with "htm"
// for an HTML reply.
std::set<std::string> UsualNameForms(const AnsiString& usualName) {
  if (usualName.empty()) return {};
  AnsiString html = net::AdjustDocumentName(usualName, "text/html");
  return {WindowsFolded(usualName), WindowsFolded(html)};
}

bool IsPlainFileName(const AnsiString& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == '\\' || c == '/' || c == ':') return false;
  return true;
}

// Something other than a file the reply may replace: a folder, a link, a device.
bool IsNoPlainFile(const AnsiString& path) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(platform::ToHostPath(path), error);
  return !error && status.type() != std::filesystem::file_type::not_found &&
         status.type() != std::filesystem::file_type::regular;
}

}  // namespace

AnsiString OwnReplyFileName(const AnsiString& name, const AnsiString& usualName) {
  static const AnsiString fallback = "document.htm";
  if (!IsPlainFileName(name)) return fallback;
  const std::string folded = WindowsFolded(name);
  if (IsOwnedName(folded) || folded == ProgramFileName()) return fallback;
  if (RunningReplyNames().count(folded) && !UsualNameForms(usualName).count(folded)) return fallback;
  if (IsNoPlainFile(WorkingDir() + "\\" + name)) return fallback;
  return name;
}

void ClaimReplyName(const AnsiString& usualName) {
  for (const std::string& form : UsualNameForms(usualName)) RunningReplyNames().insert(form);
}

void ReleaseReplyName(const AnsiString& usualName) {
  for (const std::string& form : UsualNameForms(usualName)) {
    auto found = RunningReplyNames().find(form);
    if (found != RunningReplyNames().end()) RunningReplyNames().erase(found);
  }
}
