#include "platform/Profile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <vector>

#include "platform/AsciiText.h"
#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace platform {

namespace {

// Profile lines lose only blanks and a trailing carriage return at their ends;
// other control bytes are part of a name or value.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

struct Line {
  std::string_view text;  // without its line break
  std::string_view full;  // with its line break
};

std::vector<Line> SplitLines(std::string_view content) {
  std::vector<Line> lines;
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    size_t next = end == std::string_view::npos ? content.size() : end + 1;
    std::string_view text =
        content.substr(start, (end == std::string_view::npos ? content.size() : end) - start);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    lines.push_back({text, content.substr(start, next - start)});
    start = next;
  }
  return lines;
}

// The section name when the line is a section header.
bool SectionName(std::string_view line, std::string_view& name) {
  line = TrimBlanks(line);
  if (line.empty() || line.front() != '[') return false;
  size_t close = line.find(']');
  if (close == std::string_view::npos) return false;
  name = TrimBlanks(line.substr(1, close - 1));
  return true;
}

// The key and value when the line holds "key=value".
bool KeyValue(std::string_view line, std::string_view& key, std::string_view& value) {
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  key = TrimBlanks(line.substr(0, eq));
  value = TrimBlanks(line.substr(eq + 1));
  return true;
}

}  // namespace

AnsiString GetPrivateProfileString(const AnsiString& section, const AnsiString& key,
                                   const AnsiString& defaultValue, const AnsiString& fileName) {
  std::string content;
  try {
    content = ReadWholeFile(fileName);
  } catch (const Exception&) {
    return defaultValue.substr(0, kProfileBufferSize - 1);
  }
  bool inSection = false;
  for (const Line& line : SplitLines(content)) {
    std::string_view name;
    if (SectionName(line.text, name)) {
      inSection = SameText(name, TrimBlanks(section));
      continue;
    }
    std::string_view k, v;
    if (!inSection || !KeyValue(line.text, k, v) || !SameText(k, TrimBlanks(key))) continue;
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
      v = v.substr(1, v.size() - 2);
    return AnsiString(v.substr(0, kProfileBufferSize - 1));
  }
  return defaultValue.substr(0, kProfileBufferSize - 1);
}

bool WritePrivateProfileString(const AnsiString& section, const AnsiString& key, const AnsiString& value,
                               const AnsiString& fileName) {
  std::string content;
  if (FileExists(fileName)) {
    // Renaming over a file needs only the folder's permission: a file the
    // user may not write stays as it is.
    if (::access(ToHostPath(fileName).c_str(), W_OK) != 0) return false;
    try {
      content = ReadWholeFile(fileName);
    } catch (const Exception&) {
      return false;
    }
  } else if (DirectoryExists(fileName)) {
    return false;
  }

  const std::string entry = key + "=" + value + "\r\n";
  std::vector<Line> lines = SplitLines(content);
  std::string out;
  out.reserve(content.size() + entry.size() + section.size() + 4);

  bool inSection = false, sectionSeen = false, written = false;
  size_t lastEntryEnd = 0;  // where to add the key when the section lacks it
  for (const Line& line : lines) {
    std::string_view name;
    if (SectionName(line.text, name)) {
      if (inSection && !written) {
        out.insert(lastEntryEnd, entry);
        written = true;
      }
      inSection = !written && SameText(name, TrimBlanks(section));
      sectionSeen = sectionSeen || inSection;
      out += line.full;
      if (line.full.back() != '\n') out += "\r\n";
      if (inSection) lastEntryEnd = out.size();
      continue;
    }
    std::string_view k, v;
    if (inSection && !written && KeyValue(line.text, k, v) && SameText(k, TrimBlanks(key))) {
      out += entry;
      written = true;
      continue;
    }
    out += line.full;
    if (line.full.back() != '\n') out += "\r\n";
    if (inSection && !TrimBlanks(line.text).empty()) lastEntryEnd = out.size();
  }
  if (inSection && !written) {
    out.insert(lastEntryEnd, entry);
    written = true;
  }
  if (!sectionSeen && !written) out += "[" + section + "]\r\n" + entry;

  // Write beside the file and rename over it, so a failed write never leaves
  // half a settings file; fall back to writing in place where the folder does
  // not allow new files.
  const AnsiString temp = fileName + ".tmp" + std::to_string(::getpid());
  try {
    WriteWholeFile(temp, out);
    // The new copy keeps the permissions the user gave the old one.
    struct stat old;
    if (::stat(ToHostPath(fileName).c_str(), &old) == 0)
      ::chmod(ToHostPath(temp).c_str(), old.st_mode & 07777);
    if (RenameFile(temp, fileName)) return true;
    DeleteFile(temp);
    return false;
  } catch (const Exception&) {
    DeleteFile(temp);
  }
  try {
    WriteWholeFile(fileName, out);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace platform
