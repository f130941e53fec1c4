#pragma once
// The program's command line, read before anything else happens: with
// --help or --version it prints and ends without a display and without
// touching any folder.
#include <string>

namespace program {

enum class CommandLineOutcome {
  Run,          // start the program
  ExitSuccess,  // printed what was asked (--help, --version): exit 0
  ExitUsage,    // an option or argument the program does not take: exit 2
};

// Reads argv the GNU way: --help/-h and --version/-v print to standard
// output; the toolkit's own options (-platform NAME, -display NAME, -style
// NAME, --style=NAME, -reverse, ...) are left for it. Anything else is told on
// standard error with a hint at --help.
CommandLineOutcome ReadCommandLine(int argc, char** argv);

// The --help text and the --version text (program and libraries).
std::string UsageText();
std::string VersionText();

}  // namespace program
