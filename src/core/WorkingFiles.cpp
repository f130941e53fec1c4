/*
 * Builds the working-folder paths from the current directory on each call, and creates one folder
 * at a time without raising.
 */
#include "core/WorkingFiles.h"

#include "platform/Files.h"
#include "platform/Paths.h"

AnsiString WorkingDir() { return platform::CurrentDir(); }

AnsiString ConfigFileName() { return WorkingDir() + "\\Config.ini"; }
AnsiString UpdaterFileName() { return WorkingDir() + "\\AutoUpdate.exe"; }
AnsiString IconFolder() { return WorkingDir() + "\\Res\\icon"; }

bool EnsureFolder(const AnsiString& path) {
  try {
    if (platform::DirectoryExists(path)) return true;
    return platform::CreateDir(path);
  } catch (...) {
    return false;
  }
}
