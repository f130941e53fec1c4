/*
 * Produces the shell scripts handed out as tool programs, runtime installer and updater. A tool
 * script comes from a template whose @NAME@, @KEY@ and @VERSION@ markers are replaced with the
 * tool's values, each first checked for single quotes. The installer script gets comment lines
 * appended to make its download large.
 */
#include "vendor/DemoScripts.h"

#include <stdexcept>

namespace vendor {

namespace {

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that contains the marker is not
  // replaced again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The text goes between single quotes in a shell script.
std::string ShellQuotable(const std::string& text) {
  // The name is put inside single quotes in the template, where a quote of its own would end the
  // string early, so such text throws instead.
  if (text.find('\'') != std::string::npos) throw std::runtime_error("quote in demo text: " + text);
  return text;
}

const char kToolTemplate[] = R"sh(#!/bin/sh
# Demo tool of the local vendor service: it only shows that it was started.
name='@NAME@'
dir="${FENWIX_DEMO_MARKERS:-.}"
mkdir -p "$dir" 2>/dev/null
marker="$dir/started-$name.txt"
{
  echo "started: $(date '+%Y-%m-%d %H:%M:%S')"
  echo "tool: $name @KEY@ @VERSION@"
  echo "folder: $(pwd)"
  echo "arguments: $*"
} > "$marker.tmp" && mv -f "$marker.tmp" "$marker"
if [ "${FENWIX_DEMO_SHOW:-0}" = 1 ] && [ -n "$DISPLAY" ] && command -v xmessage >/dev/null 2>&1; then
  xmessage -center -timeout 5 "Demo tool @KEY@ @VERSION@ started" >/dev/null 2>&1 &
fi
exit 0
)sh";

const char kInstallerScript[] = R"sh(#!/bin/sh
# Demo runtime installer: takes a few seconds like a real one, then registers
# the runtime in the Wine prefix's machine registry.
sleep "${FENWIX_DEMO_INSTALL_SECONDS:-3}"
prefix="${WINEPREFIX:-$HOME/.wine}"
reg="$prefix/system.reg"
section='[Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full]'
mkdir -p "$prefix" || exit 1
# A prefix made here is a 64-bit one, as Wine on amd64 makes it: marked
# 32-bit, Wine would refuse to run the 64-bit Windows tool in it later.
if [ ! -f "$reg" ]; then
  printf 'WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n' > "$reg" || exit 1
fi
if ! grep -qiF "$section" "$reg"; then
  printf '\n%s %s\n"Install"=dword:00000001\n"Release"=dword:0005c615\n"Version"="4.5.50709"\n' \
    "$section" "$(date +%s)" >> "$reg" || exit 1
fi
exit 0
)sh";

const char kUpdaterScript[] = R"sh(#!/bin/sh
# Demo updater: records how it was called; a real one would replace the program now.
{
  printf '%s\n' "$*"
  echo "started: $(date '+%Y-%m-%d %H:%M:%S')"
} > autoupdate-args.txt.tmp && mv -f autoupdate-args.txt.tmp autoupdate-args.txt
exit 0
)sh";

// Comment lines after the script's exit: never read by the shell, they only
// give the download a size worth watching.
std::string CommentPadding(size_t size) {
  std::string out;
  out.reserve(size + 80);
  const std::string line = "# padding of the demo installer ........................................\n";
  while (out.size() < size) out += line;
  return out;
}

}  // namespace

std::string ToolScript(const DemoTool& tool) {
  std::string script = ReplaceAll(kToolTemplate, "@NAME@", ShellQuotable(tool.name));
  script = ReplaceAll(script, "@KEY@", ShellQuotable(tool.key));
  return ReplaceAll(script, "@VERSION@", ShellQuotable(tool.version));
}

// The script comes first and ends in exit 0, so the shell stops before the padding; the total is
// at least 1536 KiB.
std::string RuntimeInstallerScript() { return kInstallerScript + CommentPadding(1536 * 1024); }

std::string UpdaterScript() { return kUpdaterScript; }

}  // namespace vendor
