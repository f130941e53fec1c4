#pragma once
// The process-wide application state, the settings file Config.ini and the
// working and download folders.
#include <memory>
#include <vector>

#include "core/CatalogueItem.h"
#include "platform/Exception.h"

// The process-wide values every part of the program reads and writes.
struct ApplicationState {
  AnsiString DownloadRoot;
  AnsiString VersionUrl;
  AnsiString DotNetUrl;
  AnsiString CatalogueUrl;
  AnsiString UpdaterUrl;
  AnsiString AppName;
  AnsiString TodayMarker;
  AnsiString CatalogueText;
  std::vector<std::unique_ptr<CatalogueItem>> CatalogueItems;  // panels refer to them: kept to the end
  AnsiString CurrentVersion;
  AnsiString LatestVersion;
  bool DownloadBusy = false;
};

ApplicationState& AppState();

// Working-directory locations, taken anew on every call.
AnsiString WorkingDir();
AnsiString ConfigFileName();  // working directory + "\Config.ini"
AnsiString
UpdaterFileName();        // working directory + "\AutoUpdate.exe", the updater that is fetched and started
AnsiString IconFolder();  // working directory + "\Res\icon", where the item icons are

// Loads Config.ini and the fixed addresses into the application state. A
// failure is logged (logtag::ReadSettings) and shown; it never escapes.
void ReadFileName();

// True when the folder exists or exactly this one level could be created.
// Never raises.
bool EnsureFolder(const AnsiString& path);

// ReadFileName, then makes sure DownloadRoot and its "download" folder exist,
// telling the user "文件目录创建失败" when one cannot be created.
void EnsureDownloadFolder();

// True on the first call of a new day, after writing today's date into
// Config.ini. Raises EIniFileException ("Unable to write to " + path) when
// the file cannot be written.
bool CheckToday();

// Today as yyyymmdd.
AnsiString TodayText();
