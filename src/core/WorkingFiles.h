#pragma once
// The files the program keeps in its working folder, and the folders it
// makes. The working folder is the process's current directory, chosen once
// at start (EnterWorkingFolder) and the same for every part of the program,
// so these names are taken from it anew on every call rather than carried
// around.
#include "platform/AnsiString.h"

AnsiString WorkingDir();
AnsiString ConfigFileName();  // working directory + "\Config.ini"
AnsiString
UpdaterFileName();        // working directory + "\AutoUpdate.exe", the updater that is fetched and started
AnsiString IconFolder();  // working directory + "\Res\icon", where the item icons are

// True when the folder exists or exactly this one level could be created.
// Never raises.
bool EnsureFolder(const AnsiString& path);
