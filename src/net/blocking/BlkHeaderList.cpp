/*
 * Stores header lines in order and looks them up by name, treating a line that starts with a blank
 * or tab as part of the value of the line before it. NameIs and IsContinuation decide which lines
 * are named lines, and ValueAt joins a line with its continuations. Values, AllValues, Has and
 * SetValue all scan from the top, so the first match wins. FoldedLines works the other way,
 * splitting long lines for sending.
 */
#include "net/blocking/BlkHeaderList.h"

#include <cstddef>

#include "net/blocking/BlkURI.h"
#include "platform/AsciiText.h"

bool TBlkHeaderList::IsContinuation(const AnsiString& line) {
  return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

bool TBlkHeaderList::NameIs(const AnsiString& line, const AnsiString& name) {
  size_t colon = line.find(':');
  // A continuation line that contains a colon is never taken as a named line.
  return colon != AnsiString::npos && !IsContinuation(line) &&
         platform::SameText(line.substr(0, colon), name);
}

AnsiString TBlkHeaderList::ValueAt(size_t index) const {
  const AnsiString& line = lines_[index];
  // This is only called on a line that NameIs matched, so find(':') does not return npos here.
  AnsiString value = platform::Trim(line.substr(line.find(':') + 1));
  for (size_t i = index + 1; i < lines_.size() && IsContinuation(lines_[i]); ++i) {
    value.push_back(' ');
    value.append(platform::Trim(lines_[i]));
  }
  return platform::Trim(value);
}

AnsiString TBlkHeaderList::Values(const AnsiString& name) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (NameIs(lines_[i], name)) return ValueAt(i);
  }
  return "";
}

std::vector<AnsiString> TBlkHeaderList::AllValues(const AnsiString& name) const {
  std::vector<AnsiString> values;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (NameIs(lines_[i], name)) values.push_back(ValueAt(i));
  }
  return values;
}

bool TBlkHeaderList::Has(const AnsiString& name) const {
  for (const AnsiString& line : lines_) {
    if (NameIs(line, name)) return true;
  }
  return false;
}

void TBlkHeaderList::SetValue(const AnsiString& name, const AnsiString& value) {
  AnsiString line;
  line.reserve(name.size() + 2 + value.size());
  line.append(name).append(": ").append(value);
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (!NameIs(lines_[i], name)) continue;
    lines_[i] = line;
    size_t end = i + 1;
    while (end < lines_.size() && IsContinuation(lines_[end])) ++end;
    // The old continuation lines are removed so that they are not joined onto the new value.
    lines_.erase(lines_.begin() + static_cast<ptrdiff_t>(i + 1),
                 lines_.begin() + static_cast<ptrdiff_t>(end));
    return;
  }
  lines_.push_back(line);
}

std::vector<AnsiString> TBlkHeaderList::FoldedLines() const {
  constexpr size_t kLimit = 1024;
  std::vector<AnsiString> folded;
  for (AnsiString line : lines_) {
    // Never fold between the name and its value.
    size_t valueStart = line.find(": ");
    // For "Name: value" the value starts after ": ". Without ": ", the fold may fall at any blank
    // past the first character.
    valueStart = valueStart == AnsiString::npos ? 1 : valueStart + 2;
    while (line.size() > kLimit) {
      // Looks for the last blank at or before position 1024. When none lies within the value, the
      // line is left over-long rather than split inside the name.
      size_t blank = line.rfind(' ', kLimit);
      if (blank == AnsiString::npos || blank < valueStart) break;
      // The remainder now begins with its blank, so any blank from position 1 onward may split it
      // further.
      valueStart = 1;
      folded.push_back(line.substr(0, blank));
      line.erase(0, blank);  // the continuation keeps its leading blank
    }
    folded.push_back(line);
  }
  return folded;
}
