#pragma once
// ShellExecuteA with the verb "open" on this host:
//  - a URL ("scheme:..." with a scheme of two or more letters, or "www.")
//    and anything that is not a program go to the desktop's opener, xdg-open;
//  - an ELF binary or a "#!" script runs directly with the parameters;
//  - a file named *.exe counts as a program and gets its run bit first;
//    a Windows program (content starting with "MZ") runs under wine; when
//    wine is not on the PATH it is not started (SE_ERR_NOASSOC), since no
//    desktop opener can run it either.
// The program starts detached in a session of its own, with the current
// directory inherited (or the given one). Nothing waits for it; a finished
// child is reaped from the event loop so it never lingers as a zombie.
#include <functional>
#include <string>
#include <vector>

#include "platform/AnsiString.h"

namespace platform {

constexpr int SW_SHOWNORMAL = 1;

// The Windows result codes: > 32 means started.
constexpr int SE_OK = 42;
constexpr int SE_ERR_FNF = 2;           // file not found
constexpr int SE_ERR_PNF = 3;           // path not found
constexpr int SE_ERR_ACCESSDENIED = 5;  // not allowed to run or open
constexpr int SE_ERR_OOM = 8;           // out of memory or resources
constexpr int ERROR_BAD_FORMAT = 11;    // not a program this host can run
constexpr int SE_ERR_NOASSOC = 31;      // no program opens it (or an unknown verb)

// What the shell decided to start: argv[0] is the program (host paths and
// arguments in UTF-8); directory empty means the current one is inherited.
struct ShellLaunch {
  std::vector<std::string> argv;
  std::string directory;
};

// Opens file as ShellExecuteA(nullptr, operation, file, parameters,
// directory, showCommand) would; showCommand is accepted and not used.
// Returns SE_OK once the program has been started, else one of the error
// codes above. Never raises and never waits for the started program.
int ShellExecute(const AnsiString& operation, const AnsiString& file, const AnsiString& parameters,
                 const AnsiString& directory, int showCommand = SW_SHOWNORMAL);

// True when file (as ShellExecute takes it) is a Windows program and no wine
// is on the PATH to run it: what a failed start of it needs to tell the user.
bool WineMissingFor(const AnsiString& file);

// Splits a Windows command line into arguments (blanks separate, double
// quotes group, backslashes escape a quote).
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// Installs a recorder that receives every launch in place of starting it and
// whose answer ShellExecute returns (an empty function: start for real).
void SetShellRecorder(std::function<int(const ShellLaunch&)> recorder);

}  // namespace platform
