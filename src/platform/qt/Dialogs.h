#pragma once
// Modal message boxes and the folder picker, behind a seam that tests use to
// record and answer them (no window is shown while a seam is installed).
#include <optional>
#include <string>

#include "platform/AnsiString.h"

namespace platform {

class DialogSeam {
 public:
  virtual ~DialogSeam() = default;
  virtual void MessageBox(const AnsiString& text, const AnsiString& caption) = 0;
  // The chosen folder as a host path converted to ANSI, or nothing when
  // cancelled. startFolder: the ANSI program path it opens at.
  virtual std::optional<AnsiString> BrowseForFolder(const AnsiString& title,
                                                    const AnsiString& startFolder) = 0;
};

// Installs a seam (nullptr: real dialogs again). The caller keeps ownership.
void SetDialogSeam(DialogSeam* seam);

// Shows a modal message box with one OK button; returns when it is closed.
// Messages keep being processed meanwhile. Once the program is ending
// (EndNow) no box is shown, and an open one is closed as if cancelled.
void ShowMessageBox(const AnsiString& text, const AnsiString& caption);

// Lets the user pick a folder (folders only), opening at startFolder (an ANSI
// program path; the picker's own choice when it does not exist). The path is
// an ANSI host path; nothing when cancelled, or when the program is ending.
std::optional<AnsiString> BrowseForFolder(const AnsiString& title, const AnsiString& startFolder);

}  // namespace platform
