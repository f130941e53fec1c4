#pragma once
// Header lines "Name: value". Names compare without regard to case; a value
// runs on over following lines that begin with a blank or a tab.
#include <string>
#include <vector>

#include "platform/AnsiString.h"

class TBlkHeaderList {
 public:
  void Clear() { lines_.clear(); }
  void Add(const AnsiString& line) { lines_.push_back(line); }
  size_t Count() const { return lines_.size(); }
  const std::vector<AnsiString>& Lines() const { return lines_; }

  // The value of the first line named name, continuation lines joined with
  // one blank, trimmed; "" when there is none.
  AnsiString Values(const AnsiString& name) const;
  // The values of every line named name, in order.
  std::vector<AnsiString> AllValues(const AnsiString& name) const;
  bool Has(const AnsiString& name) const;
  // Replaces the first line of that name (with its continuation lines) in
  // place, or appends "name: value".
  void SetValue(const AnsiString& name, const AnsiString& value);
  // Lines longer than 1024 characters folded at blanks onto continuation
  // lines that begin with a blank (for sending).
  std::vector<AnsiString> FoldedLines() const;

 private:
  static bool IsContinuation(const AnsiString& line);
  static bool NameIs(const AnsiString& line, const AnsiString& name);
  AnsiString ValueAt(size_t index) const;
  std::vector<AnsiString> lines_;
};
