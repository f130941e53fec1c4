#pragma once
// The program's settings: what Config.ini in the working folder holds (the
// download root, the name the program's own version is asked under, the day
// the catalogue was last fetched) and the fixed service addresses. The main
// window owns the one instance and hands it by reference to what reads or
// changes it; tests make their own.
#include "platform/Exception.h"

class Settings {
 public:
  // catalogueText: the catalogue text a failed Load's report carries (its
  // owner's catalogue, which may change meanwhile).
  explicit Settings(const AnsiString& catalogueText);
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  // Empty until the first Load.
  AnsiString DownloadRoot;  // where tools are downloaded and unpacked
  AnsiString VersionUrl;    // the version service, asked with a key appended
  AnsiString DotNetUrl;     // the runtime installer
  AnsiString CatalogueUrl;  // the catalogue service
  AnsiString UpdaterUrl;    // the updater, AutoUpdate.exe
  AnsiString AppName;       // the key the program's own version is asked under
  AnsiString TodayMarker;   // yyyymmdd of the last day the catalogue was fetched

  // Loads Config.ini and the fixed addresses, overwriting every value. A
  // failure is logged (logtag::ReadSettings, with the catalogue text) and
  // shown; values read before it stay. Never raises.
  void Load();

  // Writes DownloadRoot as Configs/FilePathName into Config.ini. False after
  // a failure, which is logged (logtag::WriteDownloadFolder) and shown;
  // never raises.
  bool SaveDownloadRoot() const;

  // Load, then makes sure DownloadRoot and its "download" folder exist,
  // telling the user "文件目录创建失败" when one cannot be created.
  void EnsureDownloadFolder();

  // True on the first call of a new day, after writing today's date into
  // Config.ini; TodayMarker keeps its value until the next Load. Raises
  // EIniFileException ("Unable to write to " + path) when the file cannot
  // be written.
  bool MarkToday() const;

 private:
  const AnsiString& catalogueText_;
};

// Today as yyyymmdd.
AnsiString TodayText();
