#pragma once
// Where the program works. It keeps Config.ini, Config.txt, log\, its reply
// files and Res in its current directory. Started from a build or from a
// folder of its own it stays where it was started; installed in a folder it
// cannot write (/usr/bin), it works in a folder of the user's instead.
#include <filesystem>

// $XDG_DATA_HOME/fenwix, or $HOME/.local/share/fenwix when XDG_DATA_HOME is
// unset, empty or not absolute. Empty when neither names an absolute folder.
std::filesystem::path PerUserWorkingFolder();

// Makes `folder` with its parents. When it holds no Res (nothing there, or a
// link that leads nowhere), Res becomes a link to `artwork` if that folder
// exists, so a newer package's artwork is used at once; a Res of the user's
// own is kept. False when the folder cannot be made. Never raises.
bool PrepareWorkingFolder(const std::filesystem::path& folder, const std::filesystem::path& artwork);

// The per-user folder for a program installed in `programFolder`, prepared
// with the installed tree's artwork (programFolder/../share/fenwix/Res).
// Empty when it cannot be made. Never raises.
std::filesystem::path InstalledWorkingFolder(const std::filesystem::path& programFolder);

// When the running program's own folder cannot be written, makes the
// InstalledWorkingFolder the current directory (or tells stderr why not);
// otherwise changes nothing. Call first in main.
void EnterWorkingFolder();
